#pragma once
// What a pass that draws into a texture of its own puts back afterwards: the device's viewport,
// render target 0 and depth-stencil surface.
#include "platform/d3d9/D3D9.h"

template <typename T>
void ReleaseDeviceRef(T** p) {
    if (*p) (*p)->Release();
    *p = nullptr;
}

struct strSavedRenderTarget {
    IDirect3DSurface9* pTarget = nullptr;
    IDirect3DSurface9* pDepth = nullptr;
    D3DVIEWPORT9 Viewport = {};

    void Save(IDirect3DDevice9* device) {
        if (!device) return;
        device->GetViewport(&Viewport);
        device->GetRenderTarget(0, &pTarget);
        device->GetDepthStencilSurface(&pDepth);
    }
    // Puts the saved surfaces back and lets go of the references the save took.
    void Restore(IDirect3DDevice9* device) {
        if (device) {
            device->SetDepthStencilSurface(pDepth);
            device->SetRenderTarget(0, pTarget);
            device->SetViewport(&Viewport);
        }
        ReleaseDeviceRef(&pDepth);
        ReleaseDeviceRef(&pTarget);
    }
};
