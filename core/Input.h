#pragma once
// DirectInput and the game controllers.

class EInput {
public:
    virtual ~EInput() = default;
    // Creates the DirectInput object and lists the controllers.
    bool Create();
    void Release();
    // The controllers' poll of the input timer.
    void Poll();

private:
    bool m_bCreated = false;
};

extern EInput Input;
