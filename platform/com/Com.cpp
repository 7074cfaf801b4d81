/*
 * Offers just enough COM to hand out a DirectDraw object that reports video memory. Both creation
 * functions build the same class and differ in one flag: CoCreateInstance leaves it uninitialised,
 * DirectDrawCreateEx does not. The memory figures come from the d3d9gl layer.
 */
#include "platform/com/Com.h"

#include <algorithm>
#include <cstring>

#include "platform/d3d9/D3D9Internal.h"

const CLSID CLSID_DirectDraw7 = {0x3c305196, 0x50db, 0x11d3, {0x9c, 0xfe, 0x00, 0xc0, 0x4f, 0xd9, 0x30, 0xc5}};
const IID IID_IDirectDraw7 = {0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};

namespace {

// Counts nested CoInitializeEx calls, including those answered with S_FALSE, so S_OK comes again
// only after as many CoUninitialize calls.
int g_initialised = 0;

class DirectDraw7 final : public IDirectDraw7 {
public:
    explicit DirectDraw7(bool initialised) : m_initialised(initialised) {}
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    HRESULT Initialize(GUID*) override {
        m_initialised = true;
        return DD_OK;
    }
    HRESULT GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free) override {
        if (!m_initialised) return DDERR_NOTINITIALIZED;
        if (!caps || (!total && !free)) return DDERR_INVALIDPARAMS;
        if (!(caps->dwCaps & (DDSCAPS_LOCALVIDMEM | DDSCAPS_VIDEOMEMORY | DDSCAPS_TEXTURE))) return DDERR_INVALIDPARAMS;
        // Megabytes become bytes in 64 bits, then are capped to fit a DWORD: 256 gives 268435456,
        // while 4096 would give 4294967296 and is cut to 4294967295.
        const uint64_t bytes = std::min<uint64_t>(static_cast<uint64_t>(d3d9gl::TotalVideoMemoryMB()) << 20, 0xFFFFFFFFu);
        const uint64_t used = d3d9gl::VideoMemoryInUse();
        if (total) *total = static_cast<DWORD>(bytes);
        // Use above the reported total gives 0 instead of wrapping to a huge unsigned value.
        if (free) *free = static_cast<DWORD>(bytes > used ? bytes - used : 0);
        return DD_OK;
    }

private:
    // Starts at 1 for the creator, whose Release deletes the object if nobody called AddRef.
    ULONG m_refs = 1;
    bool m_initialised;
};

}

bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

HRESULT CoInitializeEx(LPVOID, DWORD) { return g_initialised++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
    if (g_initialised > 0) --g_initialised;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, LPVOID* object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (outer) return E_NOINTERFACE;
    if (!(clsid == CLSID_DirectDraw7)) return REGDB_E_CLASSNOTREG;
    if (!(iid == IID_IDirectDraw7)) return E_NOINTERFACE;
    *object = static_cast<IDirectDraw7*>(new DirectDraw7(false));
    return S_OK;
}

HRESULT DirectDrawCreateEx(GUID*, LPVOID* object, REFIID iid, IUnknown* outer) {
    if (!object) return DDERR_INVALIDPARAMS;
    *object = nullptr;
    if (outer || !(iid == IID_IDirectDraw7)) return E_NOINTERFACE;
    *object = static_cast<IDirectDraw7*>(new DirectDraw7(true));
    return DD_OK;
}
