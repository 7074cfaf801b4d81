#pragma once
// Render states the passes set through one cache.

class ERenderStateCache {
public:
    virtual ~ERenderStateCache() = default;
    void SetCullCCW();
};

extern ERenderStateCache RenderStateCache;
