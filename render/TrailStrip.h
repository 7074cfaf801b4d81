#pragma once
// A textured ribbon through a list of edge-point pairs (a tyre mark behind a wheel): every pair
// fades over time, and once one has faded out every older pair is freed.
#include <cstdint>

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/RenderHandles.h"

const int TRAIL_STRIP_SEGMENTS = 64;
const int TRAIL_STRIP_TEXTURE_NAME_SIZE = 128;
const int TRAIL_STRIP_SAVED_STATES = 17;

class ETrailStrip {
public:
    struct strPair {
        D3DXVECTOR3 vA;
        D3DXVECTOR3 vB;
        uint32_t dwColour;
        float fAlpha;
        strPair* pNext;  // the older pair
    };

    ETrailStrip() = default;
    ~ETrailStrip() { Release(); }
    ETrailStrip(const ETrailStrip&) = delete;
    ETrailStrip& operator=(const ETrailStrip&) = delete;

    void Create(const char* textureName, float fadeSpeed, uint32_t colour);
    void Release();
    void AddPoint(const D3DXVECTOR3* edgeA, const D3DXVECTOR3* edgeB);
    void Update();
    void FillVertexBuffer();
    void BeginDraw();
    void Draw();
    void EndDraw();

    const strPair* GetPairs() const { return m_pHead; }
    int32_t GetSegmentCount() const { return m_iSegments; }
    bool HasVertexBuffer() const { return m_pVB != nullptr; }
    int32_t PairCount() const {
        int32_t n = 0;
        for (const strPair* p = m_pHead; p; p = p->pNext) ++n;
        return n;
    }

private:
    float m_fFrameTime = 0.0f;
    float m_fFadeSpeed = 1.0f;
    uint32_t m_dwColour = 0xFFFFFFFF;
    int32_t m_iSegments = 0;
    strPair* m_pHead = nullptr;
    IDirect3DVertexBuffer9* m_pVB = nullptr;
    DWORD m_dwSavedStates[TRAIL_STRIP_SAVED_STATES] = {};
    HTEXTURE m_hTexture = 0;
    char m_szTextureName[TRAIL_STRIP_TEXTURE_NAME_SIZE] = {};
};
