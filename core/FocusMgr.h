#pragma once
// Watches the device once per main-loop turn: releases what lives in the default pool when the
// device is lost, resets it and restores everything when it can be reset.
#include "platform/win32/Win32Types.h"

class EFocusMgr {
public:
    virtual ~EFocusMgr() = default;
    void Init() { m_bOnFocus = true; }
    bool CheckState();
    void LoseFocus();
    void GainFocus();

    D3DCOLOR m_dwSavedFogColour = 0;
    bool m_bOnFocus = false;

private:
    // The loss steps ran and their releases are still in force.
    bool m_bLossStepsDone = false;
};

// The engine's loss hook (trace only).
void LoseFocus();

extern EFocusMgr FocusMgr;
