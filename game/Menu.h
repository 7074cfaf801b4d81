#pragma once
// The front-end and pause menus.

const int MENU_SCREEN_MAIN = 10;
const int MENU_SCREEN_PAUSE = 13;
const int MENU_SCREEN_RACE_OVER = 14;

class CMenu {
public:
    virtual ~CMenu() = default;
    // Opens the menu on a screen; a full front end also brings the showroom.
    void Open(int screen, bool fullFrontEnd);
    void Close() { m_bActive = false; }
    void Update() {}
    void Render() {}
    void OnKeyDown(int virtualKey);
    void OnEnterWorld() {}
    void OnExitWorld() {}
    void LayoutRacePins() {}

    bool m_bActive = false;
    int m_iScreen = 0;
    bool m_bFullFrontEnd = false;
};

extern CMenu Menu;
