#pragma once
// ID3DXBuffer: a block of bytes handed out by the D3DX loaders (materials, adjacency, error texts).
#include "platform/win32/Win32Types.h"

#define D3DXERR_INVALIDMESH ((HRESULT)0x88760B54L)
#define D3DXERR_INVALIDDATA ((HRESULT)0x88760B59L)
#define D3DXERR_CANNOTATTRSORT ((HRESULT)0x88760B52L)

struct ID3DXBuffer : IUnknown {
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};

HRESULT D3DXCreateBuffer(DWORD numBytes, ID3DXBuffer** buffer);
