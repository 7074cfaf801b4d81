#pragma once
// The sky lights' shadow projector.

const int SKY_PROJECTOR_SLOTS = 3;

struct ESkyProjectorSlot {
    int iParam0;
    int iParam1;
    int iParam2;
    float fParam3;
};

class ESkyProjector {
public:
    virtual ~ESkyProjector() = default;
    void OnLostDevice() {}
    void OnResetDevice() {}
    void SetSlotParams(int slot, int a, int b, int c, float d);
    void GetSlotParams(int slot, int* a, int* b, int* c, float* d) const;
    // The shadow maps of the sky lights come with the projector's drawing; none is made yet.
    void Create() {}
    void Destroy() {}
    void Update() {}
    // Shadow-casting objects changed: the sky lights' maps are drawn again (none is drawn yet).
    void InvalidateShadowMaps() {}
    // Whether a slot holds a drawn shadow map that the lit passes may look up; none is drawn yet.
    bool HasShadowMap(int /*slot*/) const { return false; }

private:
    ESkyProjectorSlot m_Slots[SKY_PROJECTOR_SLOTS] = {};
};

extern ESkyProjector SkyProjector;
