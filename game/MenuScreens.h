// The helpers the menu's screen files share beside the screen scale: drawing at virtual coordinates,
// the current profile and saving it. Included only by the Menu*.cpp screen files.
#pragma once

#include "game/MenuScale.h"
#include "game/ProfileMgr.h"
#include "render/Font.h"

namespace {

const D3DCOLOR kCaption = 0xFF5C91AE;
const D3DCOLOR kPanelText = 0xFFD9D5BF;

inline void DrawV(const char* text, float vx, float vy, D3DCOLOR colour, bool centre = true) {
    TTFont.DrawText(text, vx * SX(), vy * SY(), colour, centre, false);
}

inline strProfile* Profile() { return ProfileMgr.m_pProfile; }

inline void Save() {
    if (ProfileMgr.m_pProfile) ProfileMgr.SaveProfile(ProfileMgr.m_iCurrentSlot);
}

}
