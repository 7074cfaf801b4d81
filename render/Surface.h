#pragma once
// A picture from an image file in an off-screen system-memory surface, copied straight into the
// back buffer. A copy on the device (made once per decoded picture) is what is drawn when there is
// one, so that drawing copies on the device instead of uploading the pixels each time.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx/D3DXTexture.h"

class ESurface {
public:
    ESurface();
    virtual ~ESurface();

    // 0 when loaded, -1 on any failure (no surface is left then).
    int LoadEx(const char* file, bool backBufferSize, UINT width, UINT height);
    int Load(const char* file, UINT width, UINT height) { return LoadEx(file, false, width, height); }
    void SetSourceRect(LONG left, LONG top, LONG right, LONG bottom);
    void Draw(IDirect3DSurface9* source);
    void DrawAt(LONG x, LONG y);
    void Release();
    // The device copies of every picture go (the device resets only without them); drawing falls back
    // to the system-memory surface, and the next load makes the copy again.
    static void ReleaseDeviceCopies();

    bool IsLoaded() const { return m_pSurface != nullptr; }

private:
    void MakeDeviceCopy();
    void ReleaseKept();
    bool KeptFits(const char* file, UINT width, UINT height, D3DFORMAT format);
    void ReleaseDeviceCopy();
    bool HasDeviceCopy();

    IDirect3DSurface9* m_pSurface;
    // The kept picture on the device, kept through Release like the pixels below.
    IDirect3DTexture9* m_pDeviceCopy = nullptr;
    D3DXIMAGE_INFO m_Info;
    RECT m_Source;
    POINT m_Destination;
    // The last picture decoded here, kept through Release: the file's bytes, the size and format it
    // was decoded for and its system-memory surface, so that loading the same file again (every world
    // start loads the loading picture) takes that surface instead of decoding and scaling the file
    // again.
    IDirect3DSurface9* m_pKept = nullptr;
    std::string m_KeptName;
    std::vector<uint8_t> m_KeptFile;
    UINT m_KeptWidth = 0, m_KeptHeight = 0;
    D3DFORMAT m_KeptFormat = D3DFMT_UNKNOWN;
    D3DXIMAGE_INFO m_KeptInfo{};
};
