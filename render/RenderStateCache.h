#pragma once
// Render states the passes set through one cache.

class ERenderStateCache {
public:
    virtual ~ERenderStateCache() = default;
    void SetCullCCW();
    // Culling on (counter-clockwise) or off.
    void SetCullMode(bool on);
};

extern ERenderStateCache RenderStateCache;
