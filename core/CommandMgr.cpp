#include "core/CommandMgr.h"

HRESULT CCommandMgr::CreateKeyboard(HWND) {
    m_bKeyboard = true;
    return S_OK;
}

void CCommandMgr::ReleaseKeyboard() { m_bKeyboard = false; }

void CCommandMgr::Poll() {}
