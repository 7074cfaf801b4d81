// Textures and pictures (TGA, DDS, BMP, PNG): the image information, 2D textures as the renderer
// loads them (whole, with the top DDS levels skipped, and scaled into another format with a colour
// key), a cube texture, and a picture loaded into a surface.
#include "FuzzSupport.h"
#include "platform/d3dx/D3DXTexture.h"

void FuzzInit() { fuzzsupport::Device(); }

namespace {

void CreateTexture(IDirect3DDevice9* device, UINT w, UINT h, D3DFORMAT format, DWORD filter, DWORD mipFilter,
                   D3DCOLOR key) {
    IDirect3DTexture9* texture = nullptr;
    if (SUCCEEDED(D3DXCreateTextureFromFileExA(device, "t.tga", w, h, D3DX_DEFAULT, 0, format, D3DPOOL_MANAGED, filter,
                                               mipFilter, key, nullptr, nullptr, &texture)))
        texture->Release();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IDirect3DDevice9* device = fuzzsupport::Device();
    if (!device) return 0;
    fuzzsupport::WriteInput("t.tga", data, size);
    D3DXIMAGE_INFO info{};
    if (FAILED(D3DXGetImageInfoFromFileA("t.tga", &info))) return 0;
    CreateTexture(device, 0, 0, D3DFMT_UNKNOWN, D3DX_DEFAULT, D3DX_DEFAULT, 0);
    CreateTexture(device, 0, 0, D3DFMT_UNKNOWN, D3DX_DEFAULT, D3DX_SKIP_DDS_MIP_LEVELS(2, D3DX_FILTER_LINEAR), 0);
    CreateTexture(device, 7, 5, D3DFMT_DXT5, D3DX_FILTER_POINT, D3DX_DEFAULT, 0xFF000000);
    IDirect3DCubeTexture9* cube = nullptr;
    if (SUCCEEDED(D3DXCreateCubeTextureFromFileA(device, "t.tga", &cube))) cube->Release();
    IDirect3DSurface9* surface = nullptr;
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr))) {
        D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, "t.tga", nullptr, D3DX_DEFAULT, 0xFF000000, nullptr);
        surface->Release();
    }
    return 0;
}
