#pragma once
// The generator's steps; main.cpp runs them in the order of its table. Each writes its files
// into the data directory and returns false when one of them could not be made.
#include "tools/datagen/Common.h"

namespace datagen {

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
// "prefabs\trasa\teren.x", "prefabs\trasa\droga.x", "prefabs\budynki\dom.x",
// "prefabs\trucks\truck0.x", "prefabs\sky\niebo.x": the sample race world's meshes (".x" text).
bool GenerateMeshes(CDataDir& dir);
// The meshes' textures, the white texture "bialy.tga" and the loading screen's
// "hud_progress_bar.tga" (TGA, in the data's root folder).
bool GenerateTextures(CDataDir& dir);
// The front end's pictures: cursor, frame, logo, sliders, arrows, the icons of every menu screen,
// the profile panel's icons, the three city maps and their place icons (TGA), the profiles backdrop
// "misc\hud\hud_menu.bmp" and the front end's loading picture "misc\loading\intro.bmp".
bool GenerateMenuPictures(CDataDir& dir);
// "prefabs\gar_war\garaz.x" and "prefabs\gar_war\warsztat.x": the front end's garage and workshop.
bool GenerateShowroomMeshes(CDataDir& dir);

}
