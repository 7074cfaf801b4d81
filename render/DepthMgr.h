#pragma once
// Depth maps of shadow-casting lights.

class EDepthMgr {
public:
    virtual ~EDepthMgr() = default;
    void OnLostDevice() {}
    void OnResetDevice() {}
    void Update() {}
    void OnEnterWorld() {}
    void OnExitWorld() {}
    // No depth texture is granted yet, so there is none to take back.
    void ReleaseDepthTexture(int) {}
    // Water reflections and the per-frame grants of depth textures come with the depth maps.
    void RenderWaterReflection() {}
    void RefreshGrants() {}
};

extern EDepthMgr DepthMgr;
