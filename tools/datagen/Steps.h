#pragma once
// The generator's steps, run in the order of their table. Each writes its files into the data
// directory and returns false when one of them could not be made.
#include <cstddef>
#include <string>

#include "tools/datagen/Common.h"

namespace datagen {

struct SStep {
    const char* name;
    bool (*run)(CDataDir& dir);
};

// Every step, in the order the generator runs them.
const SStep* AllSteps(size_t* count);

// "intro.avi": the intro movie.
bool GenerateIntroMovie(CDataDir& dir);
// "misc\loading\loading.bmp": the picture behind the loading progress bar.
bool GenerateLoadingPicture(CDataDir& dir);
// "hud_progress_bar.tga": the fill of the loading progress bar.
bool GenerateProgressBar(CDataDir& dir);
// "sounds\*.wav": the engine, horn, hit, skid, gravel, siren, gear-change, explosion and beep sounds.
bool GenerateSounds(CDataDir& dir);
// "music\MainTheme.ogg", "music\misc\mexico.ogg" and the playlist tracks in "Music".
bool GenerateMusic(CDataDir& dir);
// "prefabs\trasa\teren_nocenter.x", "prefabs\trasa\droga_nocenter.x", "prefabs\budynki\dom.x",
// "prefabs\trucks\truck0.x", "prefabs\sky\niebo.x": the sample race world's meshes (".x" text).
bool GenerateMeshes(CDataDir& dir);
// The rigid bodies' construction meshes under "prefabs\special" and the sample world's loose crate
// and barrel under "prefabs\luzne".
bool GenerateRigidBodyMeshes(CDataDir& dir);
// The first truck: its body "prefabs\samochody\beetwin6600_nocenter.X", the truck wheels "prefabs\samochody\kolo_przod.x" and
// "prefabs\samochody\kolo_tyl.x", and the truck's socket file "scripts\mesh_sockets\beetwin6600.txt".
bool GenerateTrucks(CDataDir& dir);
// The other four trucks' bodies and socket files, every truck's steering wheel, paint, cargo-box
// and skin textures.
bool GenerateTruckFleet(CDataDir& dir);
// "save\0.prf": the sample driver's profile with the first truck, written only when missing.
bool GenerateSampleProfile(CDataDir& dir);
// The race table's other fourteen worlds ("worlds\*.w" with their ".bzr" routes), their terrain,
// road, gravel, tunnel and bridge meshes, and the gravel texture.
bool GenerateRaceWorlds(CDataDir& dir);
// The traffic: the civilian cars "prefabs\samochody_nocenter\*_nocenter.x" (combi, osobowy, pickup,
// sportowy, terenowy), the police car "police_nocenter.x", their wheels "kolo_osobowy.x" and
// "kolo_police.x" and the socket files of all of them; the opponents drive the fleet's trucks.
bool GenerateTraffic(CDataDir& dir);
// The meshes' textures and the white texture "bialy.tga" (TGA, in the data's root folder).
bool GenerateTextures(CDataDir& dir);
// The particle effects' sprites: "spr_dymek_0.tga" to "spr_dymek_2.tga", "spr_zwir.tga",
// "checkpoint.tga", "spr_blysk.tga" and the fire atlas "spr_ogien.tga".
bool GenerateParticleTextures(CDataDir& dir);
// The lens flare's sprites: "flara_slonce.tga", "flara_halo.tga", "flara_pierscien.tga" and
// "flara_plamka.tga".
bool GenerateLensFlare(CDataDir& dir);
// The front end's pictures: cursor, frame, logo, sliders, arrows, the icons of every menu screen,
// the profile panel's icons, the three city maps and their place icons (TGA), the profiles backdrop
// "misc\hud\hud_menu.bmp" and the front end's loading picture "misc\loading\intro.bmp".
bool GenerateMenuPictures(CDataDir& dir);
// "prefabs\gar_war\garaz.x" and "prefabs\gar_war\warsztat.x": the front end's garage and workshop.
bool GenerateShowroomMeshes(CDataDir& dir);
// The in-race display's gauges, signs, icons and plates (TGA), the score icons "ico_pkty_*.tga",
// the power-up models "prefabs\powerups\*.x" and the package "prefabs\obiekty\paczka.x".
bool GenerateHudPictures(CDataDir& dir);
// "models\ludzik\ludzik.x": the sample skinned person with its texture, animations, descriptions,
// sockets and collision elements; "models\common\kiwa.bin", a common animation, and its parameters.
bool GenerateCharacters(CDataDir& dir);
// "ludzik_b.tga": the sample person's second set of clothes.
bool GenerateTextureVariants(CDataDir& dir);
// The rain's drop and splash, the tyre marks' front and rear textures and the playlist's track tab.
bool GenerateWeather(CDataDir& dir);
// The objects that set a generated race world's weather (its level start), or nothing.
std::string WeatherObjects(const std::string& worldStem);
// The six sky-phase textures, the post-process noise, the grass and tree textures, the plant mask and
// the sample world's forest ground "prefabs\trasa\las_nocenter.x" with its texture "las.tga".
bool GenerateSkyAndPlants(CDataDir& dir);
// "projector_spot.tga", the lamp post "prefabs\budynki\latarnia.x" and the crate stack
// "prefabs\budynki\skrzynie.x" with its broken remains "prefabs\budynki\skrzynie_rozbite.x".
bool GenerateLightsAndBreakables(CDataDir& dir);
// "models\ludzik\death": the sample person's rag-doll particles, sticks and limits.
bool GenerateRagDoll(CDataDir& dir);
// "prefabs\woda\staw.x": the sample world's pond, with its water texture "woda.tga" and its ripples
// "woda_n.tga".
bool GenerateWater(CDataDir& dir);
// The race-over backdrops "misc\hud\hud_menu_sukces.bmp", "hud_menu_porazka.bmp" and "hud_menu_policja.bmp".
bool GenerateResultPictures(CDataDir& dir);
// The street obstacles "prefabs\obiekty\pachol_uliczny.X", "znak_ograniczenie.x", "koziol.x" and
// "stroper.x", the fuel drum "beczka_paliwa.x" and its burnt remains "beczka_spalona.x", the chimney
// "prefabs\budynki\komin.x", the shed "szopa.x", the quad "prefabs\special\visibility_blocker.x",
// the trigger gate "prefabs\special\wyzwalacz.x", their textures and the oil drops "spr_kropla_*.tga".
bool GenerateStreetObjects(CDataDir& dir);
// "X_n.tga" for every mesh texture "X.tga" the normal-mapped passes draw, made from the texture; the
// last step, after every texture is written.
bool GenerateNormalMaps(CDataDir& dir);

}
