#pragma once
// Sprite objects.

class ESpriteMgr {
public:
    virtual ~ESpriteMgr() = default;
    void Init() {}
    void Update() {}
    void Render() {}
    void DeleteAll() {}
};

extern ESpriteMgr SpriteMgr;
