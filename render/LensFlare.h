#pragma once
// The lens flare.
#include "core/Helpers.h"

class ELensFlare {
public:
    virtual ~ELensFlare() = default;
    void Update() {}
    void Load() {}
    void Unload() {}
    // The definition file a world names; loaded at world entry.
    void SetScriptName(const char* name) { BoundedCopy(m_szScript, sizeof m_szScript, name); }
    const char* GetScriptName() const { return m_szScript; }

private:
    char m_szScript[256] = {};
};

extern ELensFlare LensFlare;
