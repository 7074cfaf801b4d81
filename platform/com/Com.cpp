#include "platform/com/Com.h"

#include <cstring>

#include "platform/com/DirectDraw.h"
#include "platform/d3d9/D3D9Internal.h"
#include "platform/win32/TestControl.h"

const GUID CLSID_DirectDraw7 = {0xD7B70EE0, 0x4340, 0x11CF, {0xB0, 0x63, 0x00, 0x20, 0xAF, 0xC2, 0xCD, 0x35}};
const GUID IID_IDirectDraw7 = {0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};

namespace {

const int kDefaultVideoMemoryMB = 256;

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// The memory the layer reports: a setting of the run wins, then what the GL driver tells, then a
// default size.
DWORD TotalVideoMemoryBytes() {
    int mb = testcontrol::Get().iVideoMemoryMB;
    if (mb <= 0) mb = d3d9gl::DriverVideoMemoryMB();
    if (mb <= 0) mb = kDefaultVideoMemoryMB;
    if (mb > 4095) mb = 4095;
    return static_cast<DWORD>(mb) << 20;
}

class DirectDraw final : public IDirectDraw7 {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    HRESULT Initialize(GUID*) override {
        m_bInitialised = true;
        return S_OK;
    }
    HRESULT GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free) override {
        if (!m_bInitialised) return DDERR_INVALIDOBJECT;
        if (!caps || !(caps->dwCaps & DDSCAPS_LOCALVIDMEM)) return E_INVALIDARG;
        const DWORD t = TotalVideoMemoryBytes();
        const uint64_t used = d3d9gl::VideoMemoryInUse();
        if (total) *total = t;
        if (free) *free = used >= t ? 0 : static_cast<DWORD>(t - used);
        return S_OK;
    }

private:
    ~DirectDraw() = default;
    ULONG m_refs = 1;
    bool m_bInitialised = false;
};

}

HRESULT CoInitializeEx(void*, DWORD) { return S_OK; }

void CoUninitialize() {}

HRESULT CoCreateInstance(const GUID& classId, IUnknown*, DWORD, const GUID& interfaceId, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!SameGuid(classId, CLSID_DirectDraw7) || !SameGuid(interfaceId, IID_IDirectDraw7)) return E_NOINTERFACE;
    *out = static_cast<IDirectDraw7*>(new DirectDraw());
    return S_OK;
}
