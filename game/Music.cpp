/*
 * Builds a playlist from the Ogg files of one folder, plays it during a race and draws a tab
 * naming the current track. Rescan fills the table. OnEnterWorld forgets the current track, and
 * Update then starts another whenever nothing is playing. Skipping either way stops and releases
 * the old sound, picks an index and hands over to PlayCurrent, which also restarts the clock that
 * hides the tab.
 */
#include "game/Music.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "game/MainGame.h"
#include "game/Menu.h"
#include "platform/win32/Win32Files.h"
#include "render/Font.h"

namespace {

const char kFolder[] = "Music";
const char kTabTexture[] = "hud_tab_muzyka.tga";
// Entries in use stay below the table's size.
const unsigned kMaxInUse = MUSIC_MAX_TRACKS - 1;
const int kFirstFrame = 220;
const float kShowSeconds = 8.0f;
const size_t kLongTitle = 26;
const D3DCOLOR kTextColour = 0xff5c91ae;

}  // namespace

void CMusic::Rescan() {
    m_iNumTracks = 0;
    m_iCurrent = MUSIC_NO_TRACK;
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "%s\\*.ogg", kFolder);
    for (const strFolderEntry& e : ListFolder(pattern)) {
        if (e.sName[0] == '.' || e.bFolder) continue;
        char path[MAX_PATH + 64];
        std::snprintf(path, sizeof path, "%s\\%s", kFolder, e.sName.c_str());
        AddTrack(path);
    }
}

void CMusic::AddTrack(const char* path) {
    if (!path || std::strlen(path) < 4 || m_iNumTracks >= kMaxInUse) return;
    // The entry is filled in place but counted last, so an early return leaves it unused and the
    // next call overwrites it.
    strMusicTrack& t = m_Tracks[m_iNumTracks];
    BoundedCopy(t.m_szPath, sizeof t.m_szPath, path);
    const char* slash = std::strrchr(t.m_szPath, '\\');
    char name[sizeof t.m_szPath];
    BoundedCopy(name, sizeof name, slash ? slash + 1 : t.m_szPath);
    const size_t length = std::strlen(name);
    if (length < 4) return;
    name[length - 4] = '\0';
    // The artist keeps its "-": "Band-Song" shows "Band-" over "Song".
    const char* dash = std::strchr(name, '-');
    const char* title = dash ? dash + 1 : "";
    // The title is copied before the cut below, because the cut puts its terminator on the title's
    // first character. "Song.ogg" has no dash, so "Song" becomes the artist and the title stays
    // empty.
    BoundedCopy(t.m_szTitle, sizeof t.m_szTitle, title);
    name[dash ? static_cast<size_t>(dash - name) + 1 : length - 4] = '\0';
    BoundedCopy(t.m_szArtist, sizeof t.m_szArtist, name);
    ++m_iNumTracks;
}

void CMusic::OnEnterWorld() {
    SoundMgr.Music_Stop();
    SoundMgr.Music_Release();
    Create(kTabTexture, 0, 0, 64, 64, 0xFFFFFFFF);
    m_iCurrent = MUSIC_NO_TRACK;
}

void CMusic::OnExitWorld() {
    ReleaseVB();
    SoundMgr.Music_Stop();
    SoundMgr.Music_Release();
}

void CMusic::Update() {
    // Set ahead of the returns, so a changed volume also applies while the menu is up.
    SoundMgr.Music_SetVolume(Settings.MusicVolume);
    if (MainGame.m_iLicznik < kFirstFrame || Menu.m_bActive) return;
    m_fShowTime += Engine.m_fFrameTime;
    // An empty list has to leave here, or the modulo below would divide by zero.
    if (SoundMgr.Music_IsPlaying() || m_iNumTracks == 0) return;
    // The first track of a race is the one after a random one.
    if (m_iCurrent == MUSIC_NO_TRACK) m_iCurrent = static_cast<unsigned>(std::rand()) % m_iNumTracks;
    NextTrack();
}

// Expects m_iCurrent to index a filled entry. The tab draws from the copies made here, not from
// the table.
void CMusic::PlayCurrent(bool loop) {
    const strMusicTrack& t = m_Tracks[m_iCurrent];
    BoundedCopy(m_szShownArtist, sizeof m_szShownArtist, t.m_szArtist);
    BoundedCopy(m_szShownTitle, sizeof m_szShownTitle, t.m_szTitle);
    SoundMgr.Music_Play(t.m_szPath, loop);
    m_fShowTime = 0.0f;
}

void CMusic::NextTrack() {
    SoundMgr.Music_Stop();
    SoundMgr.Music_Release();
    if (m_iNumTracks == 0) return;
    // From "no track yet" (64) the count is passed too: both wrap to the first entry.
    m_iCurrent = m_iCurrent + 1 >= m_iNumTracks ? 0 : m_iCurrent + 1;
    PlayCurrent(false);
}

void CMusic::PreviousTrack() {
    SoundMgr.Music_Stop();
    SoundMgr.Music_Release();
    if (m_iNumTracks == 0) return;
    // Index 0 has its own case because 0 - 1 would wrap round in an unsigned; with 5 tracks it
    // goes to 4.
    m_iCurrent = m_iCurrent == 0 ? m_iNumTracks - 1 : m_iCurrent - 1;
    // A track chosen backwards repeats until the player skips.
    PlayCurrent(true);
}

bool CMusic::IsTabShown() const {
    if (MainGame.m_iLicznik < kFirstFrame || Menu.m_bActive || m_fShowTime > kShowSeconds) return false;
    // Before the first track of the world there is nothing to name.
    return m_iCurrent != MUSIC_NO_TRACK && Engine.m_iScreenshotCountdown == 0 && !Settings.HideHUD;
}

void CMusic::Render() {
    if (!IsTabShown()) return;
    const float sx = Settings.ScreenScaleX, sy = Settings.ScreenScaleY;
    // A title of 26 characters keeps the short tab; from 27 on the right edge moves from 430 to
    // 494, before scaling.
    const float right = std::strlen(m_szShownTitle) > kLongTitle ? 430.0f + 64.0f : 430.0f;
    SetRect(10.0f * sx, 500.0f * sy, right * sx, 552.5f * sy);
    BeginDraw(false);
    Draw(true);
    EndDraw();
    TTFont.DrawTextScaled(m_szShownArtist, 74, 508, kTextColour);
    TTFont.DrawTextScaled(m_szShownTitle, 74, 528, kTextColour);
}
