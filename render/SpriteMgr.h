#pragma once
// Sprite objects.

class ESpriteMgr {
public:
    virtual ~ESpriteMgr() = default;
    void Update() {}
};

extern ESpriteMgr SpriteMgr;
