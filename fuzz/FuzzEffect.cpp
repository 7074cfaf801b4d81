// Effect files ("fx\*.fxc", our text format with GLSL programs), parsed and built on a device.
#include "FuzzSupport.h"
#include "platform/d3dx/D3DXEffect.h"

// Writes each input to e.fxc, builds an effect from it and, if that succeeds, begins and ends its
// passes before releasing it.
void FuzzInit() { fuzzsupport::Device(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IDirect3DDevice9* device = fuzzsupport::Device();
    if (!device) return 0;
    fuzzsupport::WriteInput("e.fxc", data, size);
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    if (SUCCEEDED(D3DXCreateEffectFromFileA(device, "e.fxc", nullptr, nullptr, 0, nullptr, &effect, &errors))) {
        UINT passes = 0;
        if (SUCCEEDED(effect->Begin(&passes, 0))) {
            for (UINT p = 0; p < passes; ++p)
                if (SUCCEEDED(effect->BeginPass(p))) effect->EndPass();
            effect->End();
        }
        effect->Release();
    }
    // Sits outside the success branch because D3DX can fill the error buffer when a build fails as
    // well as when it succeeds.
    if (errors) errors->Release();
    return 0;
}
