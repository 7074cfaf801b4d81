#pragma once
// The generator's steps, run in the order of their table. Each writes its files into the data
// directory and returns false when one of them could not be made.
#include <cstddef>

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
// The first truck: its body "prefabs\samochody\beetwin6600_nocenter.X", the truck wheels "prefabs\samochody\kolo_przod.x" and
// "prefabs\samochody\kolo_tyl.x", and the truck's socket file "scripts\mesh_sockets\beetwin6600.txt".
bool GenerateTrucks(CDataDir& dir);
// The traffic: the civilian cars "prefabs\samochody_nocenter\*_nocenter.x" (combi, osobowy, pickup,
// sportowy, terenowy), the police car "police_nocenter.x", their wheels "kolo_osobowy.x" and
// "kolo_police.x", the opponents' other trucks and the socket files of all of them.
bool GenerateTraffic(CDataDir& dir);
// The meshes' textures and the white texture "bialy.tga" (TGA, in the data's root folder).
bool GenerateTextures(CDataDir& dir);

}
