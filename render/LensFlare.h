#pragma once
// The lens flare.

class ELensFlare {
public:
    virtual ~ELensFlare() = default;
    void Update() {}
};

extern ELensFlare LensFlare;
