#pragma once
// The front-end and pause menus.

class CMenu {
public:
    virtual ~CMenu() = default;
    void Open() { m_bActive = true; }
    void Close() { m_bActive = false; }
    void Render() {}
    void OnKeyDown(int virtualKey);
    void LayoutRacePins() {}

    bool m_bActive = false;
};

extern CMenu Menu;
