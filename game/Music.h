#pragma once
// The playlist of the player's own music: every Ogg file of the folder "Music", named
// Artist-Title.ogg. A race starts at a random track and moves on when one ends; the player skips
// forward and back; a tab shows the artist and title for the first seconds of each track.
#include <cstdint>

#include "render/Rect.h"

const unsigned MUSIC_MAX_TRACKS = 64;
const unsigned MUSIC_NO_TRACK = 64;

struct strMusicTrack {
    char m_szPath[256] = {};
    char m_szArtist[64] = {};
    char m_szTitle[64] = {};
};

class CMusic : public ERect {
public:
    void Rescan();
    void AddTrack(const char* path);
    void Update();
    void OnEnterWorld();
    void OnExitWorld();
    void Render();
    void NextTrack();
    void PreviousTrack();
    // The tab is up for the first seconds of a track, in a race past its start, with no menu up.
    bool IsTabShown() const;

    strMusicTrack m_Tracks[MUSIC_MAX_TRACKS];
    unsigned m_iNumTracks = 0;
    unsigned m_iCurrent = MUSIC_NO_TRACK;
    char m_szShownArtist[64] = {};
    char m_szShownTitle[64] = {};
    float m_fShowTime = 0.0f;

private:
    void PlayCurrent(bool loop);
};

extern CMusic Music;
