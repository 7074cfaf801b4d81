/*
 * Declares a 2D quad that keeps its texture handle, colour, edges and vertex buffer pointer
 * between draws.
 */
#pragma once
// A screen-space textured, coloured rectangle (or free quadrilateral) with its own vertex buffer.
#include "platform/d3d9/D3D9.h"
#include "render/RenderHandles.h"

// 0x004 + 0x040 + 0x100: vertices arrive already transformed, each laid out as x, y, z, rhw,
// colour, u, v, 28 bytes in all.
const DWORD ERECT_FVF = 0x144;  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1

class ERect {
public:
    ERect();
    virtual ~ERect();

    void Create(const char* textureFile, float left, float top, float right, float bottom, D3DCOLOR colour);
    void SetRect(float left, float top, float right, float bottom);
    void SetColour(D3DCOLOR colour);
    // Corners are free, but one depth serves all four and the texture area stays an upright
    // rectangle.
    void SetQuad(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, float uLeft,
                 float uRight, float vTop, float vBottom, float depth);
    void BeginDraw(bool additive);
    void Draw(bool setTexture);
    void EndDraw();
    void ReleaseVB();

    bool IsCreated() const { return m_bCreated; }
    D3DCOLOR GetColour() const { return m_dwColour; }

private:
    void FillVertexBuffer();

    DWORD m_dwFVF;
    DWORD m_SavedStates[16];
    bool m_bCreated;
    HTEXTURE m_hTexture;
    IDirect3DVertexBuffer9* m_pVB;
    float m_fLeft, m_fTop, m_fRight, m_fBottom;
    D3DCOLOR m_dwColour;
};
