#pragma once
// Shader effects.

class EEffectMgr {
public:
    virtual ~EEffectMgr() = default;
    void Init() {}
    void Release() {}
    void OnLostDevice() {}
    void OnResetDevice() {}
};

extern EEffectMgr EffectMgr;
