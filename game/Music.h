#pragma once
// The playlist of the player's own music folder (played once the playlist is built).
class CMusic {
public:
    virtual ~CMusic() = default;
    void Rescan() {}
    void Update() {}
    void OnEnterWorld() {}
    void OnExitWorld() {}
    void RenderTrackTab() {}
    void NextTrack() {}
    void PreviousTrack() {}
};

extern CMusic Music;
