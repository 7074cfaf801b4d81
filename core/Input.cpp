#include "core/Input.h"

bool EInput::Create() {
    m_bCreated = true;
    return true;
}

void EInput::Release() { m_bCreated = false; }

void EInput::Poll() {}
