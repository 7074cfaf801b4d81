#pragma once
// Commands and their key bindings; the keyboard device.
#include "platform/win32/Win32Types.h"

class CCommandMgr {
public:
    virtual ~CCommandMgr() = default;
    HRESULT CreateKeyboard(HWND hWnd);
    void ReleaseKeyboard();
    // The keyboard poll of the input timer.
    void Poll();

private:
    bool m_bKeyboard = false;
};

extern CCommandMgr CommandMgr;
