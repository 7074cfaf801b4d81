#pragma once
// The timed checkpoints of races with traffic and without opponents, outside the time mode: four
// gates along the route from the start to the finish, each section with the same time budget.
#include <cstdint>

#include "platform/d3dx/D3DXMath.h"

struct strFXParticle;

struct strCheckpointGate {
    D3DXVECTOR3 vPosition;
    D3DXVECTOR3 vDirection;
    D3DXVECTOR3 vPostA;
    D3DXVECTOR3 vPostB;
    double dDistance;
};

const int CHECKPOINT_GATES = 4;

class CCheckpoint {
public:
    virtual ~CCheckpoint() {}
    void OnEnterWorld();
    void OnExitWorld();
    void Start();
    // False when the section time ran out.
    bool Update();
    void RenderMessage();
    void ShowNextMarker();
    void ShowPassEffect();

    bool m_bActive = false;
    strFXParticle* m_pMarker = nullptr;
    float m_fFrameTime = 0.0f;
    float m_fSectionTime = 0.0f;
    float m_fMessageTimer = 0.0f;
    strCheckpointGate m_Gates[CHECKPOINT_GATES] = {};
    int32_t m_iCurrentGate = 0;
    float m_fTimeLeft = 0.0f;
};

extern CCheckpoint Checkpoint;
