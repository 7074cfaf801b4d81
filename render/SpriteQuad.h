#pragma once
// The camera-facing quad that sprites and sprite particles share: its vertex and its six corners.
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx/D3DXMath.h"

// Position, diffuse colour and one texture coordinate set (24 bytes).
const DWORD kSpriteFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct SSpriteVertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(SSpriteVertex) == 24);

// Two triangles about the centre Q with half-axes U (up) and S (side), the texture window from
// (uL, vT) to (uR, vB); returns the vertex after the sixth.
inline SSpriteVertex* WriteQuad(SSpriteVertex* v, const D3DXVECTOR3& Q, const D3DXVECTOR3& U, const D3DXVECTOR3& S,
                                D3DCOLOR c, float uL = 0.0f, float vT = 0.0f, float uR = 1.0f, float vB = 1.0f) {
    auto at = [c](const D3DXVECTOR3& p, float u, float t) { return SSpriteVertex{p.x, p.y, p.z, c, u, t}; };
    *v++ = at(Q + U - S, uL, vT);
    *v++ = at(Q + U + S, uR, vT);
    *v++ = at(Q + S - U, uR, vB);
    *v++ = at(Q + S - U, uR, vB);
    *v++ = at(Q - S - U, uL, vB);
    *v++ = at(Q + U - S, uL, vT);
    return v;
}

// The blending of one sprite pass: stage 0 takes the texture as its first colour and alpha
// argument, and the destination is blended by addition.
struct SSpriteBlend {
    DWORD colourOp, colourArg2, alphaArg2, srcBlend, destBlend;
};

// The device states both sprite renderers change: saved and set up by Begin (culling and depth
// writing off, world identity, stages 1 to 4 off), put back by End (culling counter-clockwise).
class CSpriteStates {
public:
    void Begin(IDirect3DDevice9* device);
    void SetBlend(const SSpriteBlend& blend);
    // Depth testing on or off, set only when it changes.
    void SetDepthTest(bool on);
    void End();

private:
    IDirect3DDevice9* m_pDevice = nullptr;
    DWORD m_dwSaved[9] = {};
    DWORD m_dwDepthTest = 0;
};
