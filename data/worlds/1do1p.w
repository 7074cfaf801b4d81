world Piasek1 - Miasto1: a country road from the sand pit to the first town
fog 9413302 1200 150 1
fog1 7965856 1200 150
global_ambient_light 5263440
global_ambient_light1 3158064
background_color 9413302
farz 1400
sky_light_direction 45 315
sky_light_color 16773344
sky_light_power 1.0
skylight_use 1 1
skylight_direction 1 25 120
skylight_color 1 8421536
skylight_power 1 0.8
lens_flare_direction 45 315
lensflare_script scripts\lensflare.txt
bloom_params 4 0.4
sky_mesh prefabs\sky\niebo.x
use_sky_light 1

mesh prefabs\trasa\teren_nocenter.x
name teren
xpos 0
ypos 0
zpos 0
flags 9437197

mesh prefabs\trasa\droga_nocenter.x
name droga
xpos 0
ypos 0.05
zpos 0
flags 1048589
mesh_light_control_params 1
mesh_light_control2_light 0 lampa_cien

mesh prefabs\trasa\las_nocenter.x
name las
xpos 0
ypos 0
zpos 0

mesh prefabs\budynki\dom.x
name dom_przy_starcie
xpos 615.5
ypos 5.6
zpos 92.3
rotation_angles 0 72 0

mesh prefabs\budynki\dom.x
name dom_przy_starcie2
xpos 537.5
ypos 5.6
zpos 122.4
rotation_angles 0 61 0

mesh prefabs\budynki\dom.x
name dom_przy_mecie
xpos 214.6
ypos 5.6
zpos -414.7
rotation_angles 0 90 0
ambient_light_idx 1
fog_idx 1
death_params_1 1 0 0 0 0 0 1 1 1 0 250

mesh prefabs\budynki\dom.x
name brama_miasta
xpos 148.3
ypos 5.6
zpos -347.0
rotation_angles 0 -90 0
action_general_opt 1 1
action_ifset brama_otwarta
action_dest_set brama_minieta

mesh prefabs\trucks\truck0.x
name Finish0
xpos 224.8
ypos 0
zpos -370.9
invisible_in_game 1

mesh prefabs\trucks\truck0.x
name Blokada0
xpos 300.0
ypos 0
zpos -346.4
invisible_in_game 1

mesh prefabs\trucks\truck0.x
name Finish1
xpos 594.2
ypos 0
zpos 55.7
invisible_in_game 1

mesh prefabs\trucks\truck0.x
name Blokada1
xpos 600.0
ypos 0
zpos 0.0
invisible_in_game 1

light
name latarnia_miasto
xpos 188.4
ypos 9
zpos -394.1
range 180
power 3.5
diffuse 1.0 0.85 0.6

projector
name reflektor_bramy
xpos 131.9
ypos 12
zpos -370.0
rotation_angles 60 90 0
cone 45
range 120
texture_for_projector projector_spot.tga

# A lamp post by the road at the start (the mesh is centred, so it stands half its height up): its
# lamp blinks between a glow and full power, and a second lamp under its head casts shadows, so it is
# lent a depth map while it is among the approved lights. The road, the post and the crates beyond are
# lit by that lamp: the post and the crates throw their shadows.
mesh prefabs\budynki\latarnia.x
name slup_latarni
xpos 600
ypos 4.5
zpos 58
rotation_angles 0 -90 0
mesh_light_control_params 1
mesh_light_control2_light 0 lampa_cien

light
name lampa_migajaca
xpos 601.7
ypos 8.4
zpos 58
range 60
power 2.5
diffuse 1.0 0.9 0.7
blinking1 1 0.4 0 2.5 0.5 0.8 0.2

light
name lampa_cien
xpos 598.3
ypos 8.1
zpos 58
flags 29
range 40
power 0.8
diffuse 0.9 0.9 1.0

# A stack of crates at the roadside that the player smashes by driving up to it: broken crates take
# its place.
mesh prefabs\budynki\skrzynie.x
name skrzynie
xpos 603
ypos 0
zpos 70
rotation_angles 0 15 0
death_params_1 1 0 0 0 0 1 1 1 1 0 5
death_params_kill_if_player_closer_than 5
death_params_CreateMeshOnDeath prefabs\budynki\skrzynie_rozbite.x
death_params_created_mesh_name skrzynie_rozbite
death_params_SetWhenDead skrzynie_rozbite
death_params_console_print Skrzynie rozbite!
mesh_light_control_params 1
mesh_light_control2_light 0 lampa_cien

mesh prefabs\trucks\truck0.x
name level_start
xpos 560
ypos 0
zpos 40
invisible_in_game 1
action_general_opt 1 0
action_give_action_to___mesh przelot_cel
action_give_action_to___delay 0
action_sound_ambient_sound sounds\wiatr.wav
action_sound_volume_ambient_sound 0.5

# The fly-by at the level start: the camera rides the path "przelot" down from above the start
# over the roadworks, looking ahead along the road to the bend by the house while that point rises
# (its motion lasts the fly-by), zooming in as it goes; then the lift of the town gate starts.
mesh prefabs\trucks\truck0.x
name przelot_cel
xpos 560
ypos 2
zpos 150
invisible_in_game 1
action_general_opt 1 0
action_moving 0 1 0 0.5 1.2
action_camera_position_mesh 1 przelot_kamera
action_camera_positioning 1 0.75 0.15 0 0 0 6
action_make_object_move_on_bezier_object_name przelot_kamera
action_make_object_move_on_bezier_bezier_name przelot
action_give_action_to___mesh winda
action_give_action_to___delay 1

mesh prefabs\trucks\truck0.x
name przelot_kamera
xpos 612
ypos 30
zpos 18
invisible_in_game 1
bezier_moving_____start_node_name przelot
bezier_moving_____params0 1 1 0 0 0 0 0

mesh prefabs\brama\winda.x
name winda
xpos 589.8
ypos 0.2
zpos 35.1
action_general_opt 1 0
action_moving 0 1 0 2 5
action_give_action_to___mesh drzwi_bramy
action_give_action_to___delay 4
sound_for_mesh 80 sounds\wiatr.wav

mesh prefabs\brama\skrzynka.x
name skrzynka
xpos 589.8
ypos 1
zpos 35.1
mesh_link_by_socket 1 winda hak

mesh prefabs\brama\drzwi_nocenter.x
name drzwi_bramy
xpos 604.4
ypos 0
zpos 39.6
rotation_angles 0 -6 0
action_general_opt 1 1
action_general_2 1 0
action_door 1 0 90 60 3
action_knob_general 1 45 90
action_knob_object klamka_bramy
action_knob_socket klamka
action_give_action_to___mesh winda
action_give_action_to___delay 0

mesh prefabs\brama\klamka_nocenter.x
name klamka_bramy
xpos 607
ypos 1.9
zpos 39.6

# A truck waits at the crossing ahead of the start: the level script sets it off at level frame
# 250, it holds at the crossing's blocker node until the script opens it at frame 500, pauses
# beyond the road and stops at the end of its path.
mesh prefabs\trucks\truck0.x
name wagonik
xpos 598
ypos 0
zpos 110
bezier_moving_____start_node_name wagon
bezier_moving_____params0 1 1 0 0 0 0 0

mesh prefabs\trucks\truck0.x
name start_wagonika
xpos 598
ypos 0
zpos 116
invisible_in_game 1
action_general_opt 1 0
action_make_object_move_on_bezier_object_name wagonik
action_make_object_move_on_bezier_bezier_name wagon

mesh prefabs\trucks\truck0.x
name zwrotnica
xpos 590
ypos 0
zpos 116
invisible_in_game 1
action_general_opt 1 0
action_allow_passing_blockers wagonik
action_console_print Przejazd otwarty

# Loose crates stacked beside the road ahead of the start and barrels across from them: rigid bodies
# that pushes and explosions wake. The top crate is tied to the one below it; the first one wakes
# the watchman's dog; the last barrel is not important (it stays asleep while many bodies move).
mesh prefabs\luzne\skrzynia.x
name skrzynia1
xpos 600.20
ypos 0.30
zpos 75.00
rotation_angles 0 0 0
rigid_body_physics_general 1 20
rigid_body_physics_give_action_to pies_stroza
rigid_body_physics_sound_filename sounds\hit2.wav
rigid_body_physics_sound_params 1 40
mesh_light_control_params 1
mesh_light_control2_light 0 lampa_cien

mesh prefabs\luzne\skrzynia.x
name skrzynia2
xpos 601.50
ypos 0.30
zpos 75.30
rotation_angles 0 8 0
rigid_body_physics_general 1 20
rigid_body_physics_sound_filename sounds\hit2.wav
rigid_body_physics_sound_params 1 40
mesh_light_control_params 1
mesh_light_control2_light 0 lampa_cien

mesh prefabs\luzne\skrzynia.x
name skrzynia3
xpos 600.90
ypos 0.30
zpos 76.50
rotation_angles 0 -5 0
rigid_body_physics_general 1 20
rigid_body_physics_sound_filename sounds\hit2.wav
rigid_body_physics_sound_params 1 40
mesh_light_control_params 1
mesh_light_control2_light 0 lampa_cien

mesh prefabs\luzne\skrzynia.x
name skrzynia4
xpos 600.90
ypos 1.50
zpos 75.60
rotation_angles 0 20 0
rigid_body_physics_general 1 20
rigid_body_physics_joint_general 1
rigid_body_physics_joint_to_object skrzynia2
rigid_body_physics_sound_filename sounds\hit2.wav
rigid_body_physics_sound_params 1 40
mesh_light_control_params 1
mesh_light_control2_light 0 lampa_cien

mesh prefabs\luzne\beczka.x
name beczka1
xpos 574.70
ypos 0.25
zpos 84.00
rigid_body_physics_general 4 15
rigid_body_physics_construction_prefab_filename prefabs\luzne\beczka.x
rigid_body_physics_sound_filename sounds\hit4.wav
rigid_body_physics_sound_params 1 40

mesh prefabs\luzne\beczka.x
name beczka2
xpos 574.10
ypos 0.25
zpos 85.00
rigid_body_physics_general 4 15
rigid_body_physics_construction_prefab_filename prefabs\luzne\beczka.x
rigid_body_physics_sound_filename sounds\hit4.wav
rigid_body_physics_sound_params 1 40

mesh prefabs\luzne\beczka.x
name beczka3
xpos 575.00
ypos 0.25
zpos 85.60
rigid_body_physics_general 4 15
rigid_body_physics_not_important 1
rigid_body_physics_construction_prefab_filename prefabs\luzne\beczka.x
rigid_body_physics_sound_filename sounds\hit4.wav
rigid_body_physics_sound_params 1 40

# A pond right of the road ahead of the start, before the house; its name gives the plane of the
# water's reflection.
mesh prefabs\woda\staw.x
name water
xpos 610
ypos -0.22
zpos 72

# A man by the road ahead of the start waves at the trucks (the person is made at the engine's
# size of a person, in centimetres; this world is in metres).
skinmesh models\ludzik\ludzik.x
name ludzik
xpos 601.5
ypos 0.3
zpos 55
rotation_angles 0 -165 0
scaling_axis 0.01 0.01 0.01

# His friend beside him wears the other clothes the texture substitutes give the person.
skinmesh models\ludzik\ludzik.x
name ludzik2
xpos 603
ypos 0.3
zpos 56
rotation_angles 0 -150 0
scaling_axis 0.01 0.01 0.01

# Roadworks on the way out of the sand pit: bollards, a speed-limit sign, sawhorses and road blocks
# along the road (street obstacles: the truck knocks them over for points). The bollards stand
# across the right lane ahead of the start, the first in the middle of the truck's way.
mesh prefabs\obiekty\pachol_uliczny.X
name pachol1
xpos 600.2
ypos 0.53
zpos 47
flags 4109

mesh prefabs\obiekty\pachol_uliczny.X
name pachol2
xpos 597.6
ypos 0.53
zpos 49
flags 4109

mesh prefabs\obiekty\pachol_uliczny.X
name pachol3
xpos 602.0
ypos 0.53
zpos 51
flags 4109

mesh prefabs\obiekty\znak_ograniczenie.x
name znak1
xpos 571.0
ypos 1.15
zpos 136.2
rotation_angles 0 -28 0
flags 4109

mesh prefabs\obiekty\koziol.x
name koziol1
xpos 542.4
ypos 0.55
zpos 181.2
rotation_angles 0 -37 0
flags 4109

mesh prefabs\obiekty\koziol.x
name koziol2
xpos 375.8
ypos 0.55
zpos 318.6
rotation_angles 0 -62 0
flags 4109

mesh prefabs\obiekty\stroper.x
name stroper1
xpos 346.6
ypos 0.45
zpos 320.4
rotation_angles 0 -65 0
flags 4109

mesh prefabs\obiekty\stroper.x
name stroper2
xpos -17.6
ypos 0.45
zpos 405.8
rotation_angles 0 -91 0
flags 4109

# A fuel drum left on the road among the roadworks, short of the loose crates: the truck driving
# into it sets it off. The blast ("z_wybuch" and its sparks, oil drops, fire and smoke) pushes the
# crates, wakes them and their joint, a burnt drum takes its place, and the camera shakes.
mesh prefabs\obiekty\beczka_paliwa.x
name beczka_paliwa
xpos 594.4
ypos 0.6
zpos 66
death_params_1 1 1 0 0 0 1 1 1 1 1 50
death_params_kill_if_player_closer_than 3
death_params_FX_On_Death z_wybuch
death_params_SoundName sounds\expl_big.wav
death_params_CreateMeshOnDeath prefabs\obiekty\beczka_spalona.x
death_params_created_mesh_name beczka_spalona
death_params_ActivateObjectName wstrzas
death_params_SetWhenDead beczka_wybuchla
death_params_console_print Beczka z paliwem wybuchla!

# The truck's nose reaches the drum as the truck drives through this invisible gate across the road.
mesh prefabs\special\wyzwalacz.x
name zderzenie_z_beczka
xpos 595.6
ypos 2
zpos 53
rotation_angles 0 90 0
invisible_in_game 1
action_general_opt 1 1
action_general_2 1 1
action_kill_object beczka_paliwa

mesh prefabs\trucks\truck0.x
name wstrzas
xpos 594.4
ypos 0
zpos 66
invisible_in_game 1
action_general_opt 1 0
action_shake_screen 1
action_short_shake_screen 1
action_short_shake_params 0.05 0.12 0.04 0.15 0.03 0.1 120 1.2

# When the crates are knocked about, the night watchman's dog in the yard barks.
mesh prefabs\trucks\truck0.x
name pies_stroza
xpos 606
ypos 0
zpos 82
invisible_in_game 1
action_general_opt 1 0
action_sounds_activate sounds\horn4.wav
action_sounds_range 200

# A chimney on the house by the start, smoking.
mesh prefabs\budynki\komin.x
name komin
xpos 616.4
ypos 12.4
zpos 89.45
rotation_angles 0 72 0
set_fx z_dym_komin

# A shed in the yard behind the house across the road from the start, hidden from the road by the
# house: a visibility blocker stands in the house.
mesh prefabs\budynki\szopa.x
name szopa
xpos 521
ypos 1.0
zpos 122
rotation_angles 0 61 0

mesh prefabs\special\visibility_blocker.x
name blokada_widoku
xpos 537.5
ypos 5.6
zpos 122.4
rotation_angles 0 90 0

# The people by the road stop waving and nod to the truck (the common animation "kiwa") as it
# drives up to them through this invisible gate across the road.
mesh prefabs\special\wyzwalacz.x
name machanie
xpos 596
ypos 2
zpos 40
rotation_angles 0 90 0
invisible_in_game 1
action_general_opt 1 1
action_general_2 1 1
action_set_anim_for_object_name ludzik
action_set_anim_for_animation_name kiwa
action_give_action_to___mesh machanie2
action_give_action_to___delay 0.4

mesh prefabs\trucks\truck0.x
name machanie2
xpos 603
ypos -5
zpos 56
invisible_in_game 1
action_general_opt 1 0
action_set_anim_for_object_name ludzik2
action_set_anim_for_animation_name kiwa
