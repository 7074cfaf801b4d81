#pragma once
// The device owner: creates the Direct3D 9 device with its fall-backs, renders every frame in a fixed
// order, takes the device down at shutdown, and keeps the graphics settings file "save\video.cfg".
#include <cstdint>

#include "platform/d3d9/D3D9.h"

const int32_t VIDEO_CONFIG_VERSION = 8;
const long VIDEO_CONFIG_SIZE = 36;

class D3DMain {
public:
    D3DMain();
    virtual ~D3DMain() = default;

    void Init(HWND hWnd);
    void Render();
    void FirstRender();
    void Shutdown();
    bool LoadVideoConfig();
    void SaveVideoConfig();
    void SetDefaultVideoConfig();
    // The video memory in megabytes into `VideoMemoryMB` and its tier into `VideoMemoryTier`.
    void MeasureVideoMemory();

    int32_t m_iVideoConfigVersion;
    int32_t m_iMinDepthBits;
    int32_t m_iMinStencilBits;
    bool m_bDeviceCreated;
    IDirect3D9* m_pD3D;
    IDirect3DDevice9* m_pDevice;
};

bool FindStencilFormat(D3DFORMAT adapterFormat, D3DFORMAT* out);
void InitRenderStates();

extern D3DMain g_D3DMain;
extern IDirect3D9* g_pD3D;
extern IDirect3DDevice9* g_pD3DInterface;
extern IDirect3DSurface9* g_pBackBuffer;
extern D3DPRESENT_PARAMETERS g_d3dpp;
extern IDirect3DVertexDeclaration9* g_pMeshVertexDecl;
// The element lists behind the two declarations: 56-byte mesh and 76-byte skinned vertices.
extern const D3DVERTEXELEMENT9 g_MeshVertexElements[];
extern const D3DVERTEXELEMENT9 g_SkinVertexElements[];
extern IDirect3DVertexDeclaration9* g_pSkinVertexDecl;
