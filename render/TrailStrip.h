#pragma once
// A fading textured ribbon through a list of point pairs (a tyre mark behind a wheel): the owner
// adds a pair of edge points as the wheel moves, every pair fades, and once one has faded out every
// older pair is freed. The vertex buffer holds the newest 64 segments.
#include <cstdint>

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/RenderHandles.h"

const int TRAIL_MAX_SEGMENTS = 64;
const int TRAIL_SAVED_STATES = 17;

struct strTrailPair {
    float vA[3];
    float vB[3];
    D3DCOLOR dwColour;
    float fAlpha;
    strTrailPair* pNext;  // the older pair
};

class ETrailStrip {
public:
    ETrailStrip() = default;
    ~ETrailStrip() { Release(); }
    ETrailStrip(const ETrailStrip&) = delete;
    ETrailStrip& operator=(const ETrailStrip&) = delete;

    void Create(const char* textureFile, float fadeSpeed, D3DCOLOR colour);
    void Release();
    void AddPoint(const D3DXVECTOR3* edgeA, const D3DXVECTOR3* edgeB);
    void Update();
    void FillVertexBuffer();
    static void BeginDraw();
    void Draw();
    static void EndDraw();

    int PairCount() const;

    float m_fFrameTime = 0.0f;
    float m_fFadeSpeed = 1.0f;
    D3DCOLOR m_dwColour = 0xFFFFFFFF;
    int32_t m_iSegments = 0;
    strTrailPair* m_pHead = nullptr;
    IDirect3DVertexBuffer9* m_pVB = nullptr;
    HTEXTURE m_hTexture = 0;
    char m_szTexture[128] = {};

private:
    void FreePairs(strTrailPair* first);
    // The device states are shared by every strip drawn between one BeginDraw and EndDraw.
    static DWORD s_SavedStates[TRAIL_SAVED_STATES];
};
