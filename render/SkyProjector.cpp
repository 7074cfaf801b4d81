#include "render/SkyProjector.h"

void ESkyProjector::SetSlotParams(int slot, int a, int b, int c, float d) {
    if (slot < 0 || slot >= SKY_PROJECTOR_SLOTS) return;
    m_Slots[slot] = ESkyProjectorSlot{a, b, c, d};
}

void ESkyProjector::GetSlotParams(int slot, int* a, int* b, int* c, float* d) const {
    if (slot < 0 || slot >= SKY_PROJECTOR_SLOTS) return;
    const ESkyProjectorSlot& s = m_Slots[slot];
    if (a) *a = s.iParam0;
    if (b) *b = s.iParam1;
    if (c) *c = s.iParam2;
    if (d) *d = s.fParam3;
}
