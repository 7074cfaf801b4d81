// Textures and pictures (TGA, DDS, BMP and the rest stb_image reads): the image information, a 2D
// texture, a cube texture and a surface load, each as the engine calls them.
#include "FuzzSupport.h"
#include "platform/d3dx/D3DXTexture.h"

void FuzzInit() { fuzzsupport::Device(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IDirect3DDevice9* device = fuzzsupport::Device();
    if (!device) return 0;
    fuzzsupport::WriteInput("t.tga", data, size);
    D3DXIMAGE_INFO info{};
    if (FAILED(D3DXGetImageInfoFromFileA("t.tga", &info))) return 0;
    IDirect3DTexture9* texture = nullptr;
    if (SUCCEEDED(D3DXCreateTextureFromFileExA(device, "t.tga", D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0xFF000000,
                                               nullptr, nullptr, &texture)))
        texture->Release();
    IDirect3DCubeTexture9* cube = nullptr;
    if (SUCCEEDED(D3DXCreateCubeTextureFromFileA(device, "t.tga", &cube))) cube->Release();
    IDirect3DSurface9* surface = nullptr;
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr))) {
        D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, "t.tga", nullptr, D3DX_DEFAULT, 0, nullptr);
        surface->Release();
    }
    return 0;
}
