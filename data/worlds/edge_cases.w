loader edge cases: every line here exercises one rule of the world loader
   mesh prefabs\trasa\droga_nocenter.x
name blanks_before_keyword
fog 0 100 10 0
xpos 999
sector_idx 7
mesh x
name still_blanks_before_keyword
mesh prefabs\trasa\droga_nocenter.x
ambient_light_idx 7
fog_idx 2
rotation_angles 10 90 0
mesh prefabs\other\VISIBILITY_BLOCKER.X
name blocker
xpos 5
skylight_color 3 255
skylight_color 2 65280
projector
cone 90
light
power 3.5
lensflare_script scripts\lensflare\sun.txt
