// The Direct3D object: the one adapter, its formats and capabilities, device creation, and the
// forced failures and device losses of test control.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d9/D3D9Internal.h"
#include "platform/d3d9/DeviceImpl.h"
#include "platform/d3d9/GL.h"
#include "platform/win32/TestControl.h"
#include "platform/win32/Win32Internal.h"
#include "platform/win32/Win32Window.h"

namespace d3d9impl {
namespace {

// Presents the host's OpenGL as a single Direct3D adapter: it answers mode, format and capability
// queries, creates devices and stages the failures that test control asks for. Driver strings and
// video memory are read once from a GL context and cached, and a failed read is tried again on the
// next query. A device that sets up successfully hooks the frame and SDL event observers, which
// walk the shared device list to take devices away and let them be reset. Test control values and
// the setters in d3d9internal take precedence over what the driver or the defaults say.
constexpr int kGlxRendererVideoMemoryMesa = 0x8187;
constexpr int kGpuMemoryTotalNvx = 0x9048;
constexpr int kTextureFreeMemoryAti = 0x87FC;

struct GlFacts {
    // Set last by a completed read. While it is false the strings are empty and memoryMB is 0, so
    // callers need fallbacks.
    bool known = false;
    std::string vendor, renderer, version;
    int memoryMB = 0;
};

GlFacts g_facts;
// Overrides by format. A format without an entry gets the default answer of DepthFormatSupported.
std::map<D3DFORMAT, bool> g_depthSupport;
// Signed, because releases are counted as negative deltas; VideoMemoryInUse clamps a negative sum
// to 0.
int64_t g_gpuBytes = 0;
// Non-owning pointers. A device has to be unregistered before it is destroyed, or the frame and
// event observers would call into a dead object.
std::vector<Device*> g_devices;
// The frame at which the forced loss began, or 0 when none is running.
int g_forcedLossFrame = 0;
bool g_clipControlAllowed = true;

// Walks the indexed extension list, since a core profile context no longer offers the single
// extension string. It needs a current context.
bool HasExtension(const char* name) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (e && std::strcmp(e, name) == 0) return true;
    }
    return false;
}

// The driver's answer for the context that is current.
int MemoryOfCurrentContext() {
    while (glGetError() != GL_NO_ERROR) {
    }
    if (HasExtension("GL_NVX_gpu_memory_info")) {
        GLint kb = 0;
        glGetIntegerv(kGpuMemoryTotalNvx, &kb);
        // The driver reports kilobytes: 8388608 becomes 8192 MB. A zero or negative answer falls
        // through to the next source.
        if (kb > 0) return kb / 1024;
    }
    if (HasExtension("GL_ATI_meminfo")) {
        GLint v[4] = {};
        glGetIntegerv(kTextureFreeMemoryAti, v);
        // The first of the four values is the total free memory of the texture pool, so this
        // source yields what is free now, not what the card holds.
        if (v[0] > 0) return v[0] / 1024;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    // The last source is a GLX entry point, which has a meaning only under SDL's x11 driver. It
    // already answers in megabytes, so nothing is divided.
    if (driver && std::strcmp(driver, "x11") == 0) {
        typedef int (*QueryRenderer)(int attribute, unsigned int* value);
        auto query = reinterpret_cast<QueryRenderer>(SDL_GL_GetProcAddress("glXQueryCurrentRendererIntegerMESA"));
        unsigned int mb = 0;
        if (query && query(kGlxRendererVideoMemoryMesa, &mb) && mb > 0) return static_cast<int>(mb);
    }
    return 0;
}

void ReadFactsOfCurrentContext() {
    auto str = [](GLenum name) {
        // glGetString may return null, which std::string must not be built from; an empty string
        // stands for no answer.
        const char* s = reinterpret_cast<const char*>(glGetString(name));
        return std::string(s ? s : "");
    };
    g_facts.vendor = str(GL_VENDOR);
    g_facts.renderer = str(GL_RENDERER);
    g_facts.version = str(GL_VERSION);
    g_facts.memoryMB = MemoryOfCurrentContext();
    g_facts.known = true;
}

// Reads the GL facts once, through a short-lived hidden window and context when no device exists.
const GlFacts& Facts() {
    if (g_facts.known) return g_facts;
    if (CurrentDevice()) {
        // The device's context stays current afterwards, whereas the path without a device puts
        // the previous context back.
        CurrentDevice()->MakeCurrent();
        ReadFactsOfCurrentContext();
        return g_facts;
    }
    if (!win32::EnsureSdlVideo()) return g_facts;
    // Creating a context makes it current, so the caller's window and context are remembered here
    // and restored once the temporary ones are gone.
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
    SDL_Window* w = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) return g_facts;
    // If no context can be made, known stays false and the window is still destroyed below.
    if (SDL_GLContext c = SDL_GL_CreateContext(w)) {
        ReadFactsOfCurrentContext();
        SDL_GL_DeleteContext(c);
    }
    SDL_DestroyWindow(w);
    if (previousContext) SDL_GL_MakeCurrent(previousWindow, previousContext);
    return g_facts;
}

// Also serves as the test for adapter formats in the Check methods.
bool IsBackBufferFormat(D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8 || f == D3DFMT_R5G6B5; }

// Each back buffer format is a render target format too; the float and 16-bit formats are valid
// for off-screen targets but not for a back buffer.
bool IsRenderTargetFormat(D3DFORMAT f) {
    return IsBackBufferFormat(f) || f == D3DFMT_R32F || f == D3DFMT_G16R16F || f == D3DFMT_A16B16G16R16F ||
           f == D3DFMT_A1R5G5B5 || f == D3DFMT_A4R4G4B4;
}

void OnFrame(int frame) {
    const testcontrol::Controls& tc = testcontrol::Get();
    // The exact match makes the loss strike once, and 0 turns it off.
    if (tc.iDeviceLostAtFrame > 0 && frame == tc.iDeviceLostAtFrame) {
        g_forcedLossFrame = frame;
        for (Device* d : g_devices) d->Lose(true);
    }
    // With a loss at frame 100 and iDeviceLostFrames at 5, frames 100 to 104 stay lost and frame
    // 105 allows the reset. Clearing g_forcedLossFrame keeps this from repeating on later frames.
    if (g_forcedLossFrame > 0 && frame >= g_forcedLossFrame + tc.iDeviceLostFrames) {
        g_forcedLossFrame = 0;
        for (Device* d : g_devices) d->AllowReset();
    }
    // Devices hear of the frame after the loss and recovery steps, so they see the state that
    // holds for this frame.
    for (Device* d : g_devices) d->OnFrameBegun(frame);
}

// A full-screen device on a desktop is lost when its window loses the focus.
void OnSdlEvent(const void* event) {
    const SDL_Event* e = static_cast<const SDL_Event*>(event);
    // Headless runs ignore window events, so there a loss comes from OnFrame alone.
    if (e->type != SDL_WINDOWEVENT || win32::IsHeadless()) return;
    for (Device* d : g_devices) {
        // Matching the window id keeps a focus change in one window from affecting a device that
        // draws to another.
        if (!d->Fullscreen() || SDL_GetWindowID(d->Window()) != e->window.windowID) continue;
        if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            d->Lose(false);
        else if (e->window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            d->AllowReset();
    }
}

// Cuts text that is too long to size - 1 characters and still terminates it, as the identifier's
// fields are fixed arrays.
void Copy(char* dst, size_t size, const std::string& src) { std::snprintf(dst, size, "%s", src.c_str()); }

// The sizes a headless adapter offers.
const std::pair<int, int> kHeadlessModes[] = {{640, 480},   {800, 600},  {1024, 768}, {1280, 720},
                                              {1280, 1024}, {1366, 768}, {1600, 900}, {1920, 1080}};
const UINT kModeRefreshRate = 60;

// The adapter's modes in X8R8G8B8, each size once, in the display's order.
std::vector<D3DDISPLAYMODE> AdapterModes() {
    // Sources in order of preference: the list from test control, the sizes of display 0, then the
    // built-in table. The table also steps in when the display reports nothing usable.
    std::vector<std::pair<int, int>> sizes = testcontrol::Get().displayModes;
    std::vector<D3DDISPLAYMODE> modes;
    if (sizes.empty() && !win32::IsHeadless() && win32::EnsureSdlVideo()) {
        // SDL lists a size once for each refresh rate and pixel format. 1920x1080 at 60 and at 144
        // Hz therefore becomes one entry, placed where it first appeared.
        const int n = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < n; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) == 0 && m.w > 0 && m.h > 0 &&
                std::find(sizes.begin(), sizes.end(), std::make_pair(m.w, m.h)) == sizes.end())
                sizes.emplace_back(m.w, m.h);
        }
    }
    if (sizes.empty()) sizes.assign(std::begin(kHeadlessModes), std::end(kHeadlessModes));
    for (const auto& [w, h] : sizes)
        modes.push_back(D3DDISPLAYMODE{static_cast<UINT>(w), static_cast<UINT>(h), kModeRefreshRate, D3DFMT_X8R8G8B8});
    return modes;
}

class Direct3D9 final : public RefCounted<IDirect3D9> {
public:
    UINT GetAdapterCount() override { return 1; }

    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
        // The current mode comes from the Win32 layer, not from AdapterModes, so it carries its
        // own refresh rate.
        DEVMODE dm{};
        if (!EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &dm)) return D3DERR_NOTAVAILABLE;
        mode->Width = dm.dmPelsWidth;
        mode->Height = dm.dmPelsHeight;
        mode->RefreshRate = dm.dmDisplayFrequency;
        mode->Format = D3DFMT_X8R8G8B8;
        return D3D_OK;
    }

    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
        // Modes are offered in X8R8G8B8 alone; another format counts zero modes and is an invalid
        // call in EnumAdapterModes.
        if (adapter != 0 || format != D3DFMT_X8R8G8B8) return 0;
        return static_cast<UINT>(AdapterModes().size());
    }

    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* out) override {
        if (adapter != 0 || format != D3DFMT_X8R8G8B8 || !out) return D3DERR_INVALIDCALL;
        // The list is rebuilt on each call, so an index from GetAdapterModeCount holds as long as
        // the source of the sizes stays the same.
        const std::vector<D3DDISPLAYMODE> modes = AdapterModes();
        if (index >= modes.size()) return D3DERR_INVALIDCALL;
        *out = modes[index];
        return D3D_OK;
    }

    HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) override {
        if (adapter != 0 || !id) return D3DERR_INVALIDCALL;
        *id = D3DADAPTER_IDENTIFIER9{};
        // May open a hidden window and context on first use. If that fails, the generic texts
        // below fill the fields.
        const GlFacts& f = Facts();
        Copy(id->Driver, sizeof id->Driver, "OpenGL " + (f.version.empty() ? std::string("3.3") : f.version));
        Copy(id->Description, sizeof id->Description,
             f.renderer.empty() ? std::string("OpenGL renderer") : f.renderer + " (" + f.vendor + ")");
        Copy(id->DeviceName, sizeof id->DeviceName, "\\\\.\\DISPLAY1");
        id->WHQLLevel = 1;
        return D3D_OK;
    }

    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT format, BOOL, D3DMULTISAMPLE_TYPE type,
                                       DWORD* qualityLevels) override {
        if (adapter != 0) return D3DERR_INVALIDCALL;
        // Multisampling is not offered: a known format passes with D3DMULTISAMPLE_NONE and gets
        // one quality level.
        if (type != D3DMULTISAMPLE_NONE || !InfoOf(format)) return D3DERR_NOTAVAILABLE;
        if (qualityLevels) *qualityLevels = 1;
        return D3D_OK;
    }

    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE type,
                              D3DFORMAT format) override {
        if (adapter != 0) return D3DERR_INVALIDCALL;
        if (!IsBackBufferFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
        const FormatInfo* info = InfoOf(format);
        if (!info) return D3DERR_NOTAVAILABLE;
        // Depth usage is settled first and wholly by DepthFormatSupported. Past this point a depth
        // format is refused, because it was asked for without that usage.
        if (usage & D3DUSAGE_DEPTHSTENCIL) return DepthFormatSupported(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
        if (info->depth) return D3DERR_NOTAVAILABLE;
        if ((usage & D3DUSAGE_RENDERTARGET) && !IsRenderTargetFormat(format)) return D3DERR_NOTAVAILABLE;
        // Volume textures and buffers end here, since plain surfaces and flat or cube textures are
        // the accepted resources.
        if (type != D3DRTYPE_TEXTURE && type != D3DRTYPE_CUBETEXTURE && type != D3DRTYPE_SURFACE)
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }

    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT adapterFormat, D3DFORMAT renderTarget,
                                   D3DFORMAT depthStencil) override {
        if (adapter != 0) return D3DERR_INVALIDCALL;
        if (!IsBackBufferFormat(adapterFormat) || !IsRenderTargetFormat(renderTarget) ||
            !DepthFormatSupported(depthStencil))
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }

    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps) override {
        if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
        FillCaps(caps);
        return D3D_OK;
    }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE, HWND focusWindow, DWORD, D3DPRESENT_PARAMETERS* params,
                         IDirect3DDevice9** device) override {
        if (!params || !device || adapter != 0) return D3DERR_INVALIDCALL;
        *device = nullptr;
        testcontrol::Controls& tc = testcontrol::Get();
        // A count of 2 makes the next two calls fail and the third go ahead. It sits after the
        // argument checks, so an invalid call doesn't use up a failure.
        if (tc.iCreateDeviceFailures > 0) {
            --tc.iCreateDeviceFailures;
            return D3DERR_NOTAVAILABLE;
        }
        // D3DFMT_UNKNOWN means the desktop's format and is accepted for windowed devices; full
        // screen must name one.
        const bool formatOk = IsBackBufferFormat(params->BackBufferFormat) ||
                              (params->Windowed && params->BackBufferFormat == D3DFMT_UNKNOWN);
        if (!formatOk || params->MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
        if (params->EnableAutoDepthStencil && !DepthFormatSupported(params->AutoDepthStencilFormat))
            return D3DERR_INVALIDCALL;
        if (!win32::EnsureSdlVideo()) return D3DERR_NOTAVAILABLE;

        // The focus window wins over hDeviceWindow. If neither maps to an SDL window, a hidden one
        // is created and marked as the device's own, 640x480 where a size is 0.
        SDL_Window* window = win32::SdlWindowOf(focusWindow ? focusWindow : params->hDeviceWindow);
        const bool own = window == nullptr;
        if (own) {
            const int w = params->BackBufferWidth ? static_cast<int>(params->BackBufferWidth) : 640;
            const int h = params->BackBufferHeight ? static_cast<int>(params->BackBufferHeight) : 480;
            window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                      SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if (!window) {
                std::fprintf(stderr, "Direct3D: no window for the device: %s\n", SDL_GetError());
                return D3DERR_NOTAVAILABLE;
            }
        }
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (!context) {
            std::fprintf(stderr, "Direct3D: no OpenGL 3.3 context: %s\n", SDL_GetError());
            // No Device exists yet to take over the window, so it is destroyed here, and only if
            // it was created here.
            if (own) SDL_DestroyWindow(window);
            return D3DERR_NOTAVAILABLE;
        }
        Device* d = new Device(this, window, own, context);
        const HRESULT hr = d->Setup(*params);
        if (FAILED(hr)) {
            // The window, the ownership flag and the context were handed to the Device, so cleanup
            // goes through its Release and *device stays null.
            d->Release();
            return hr;
        }
        // Registered after a successful Setup, so a failed creation adds no observers.
        testcontrol::AddFrameObserver(&OnFrame);
        win32::AddSdlEventObserver(&OnSdlEvent);
        *device = d;
        return D3D_OK;
    }
};

}

// Starts from zero, so a capability not set below reads as unsupported. The stage, plane and
// stream limits use the constants that size the device's own arrays.
void FillCaps(D3DCAPS9* caps) {
    *caps = D3DCAPS9{};
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    caps->TextureCaps = D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP;
    caps->TextureFilterCaps = D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                              D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    caps->CubeTextureFilterCaps = caps->TextureFilterCaps;
    caps->MaxTextureWidth = 8192;
    caps->MaxTextureHeight = 8192;
    caps->MaxAnisotropy = 16;
    caps->MaxTextureBlendStages = kMaxStages;
    caps->MaxSimultaneousTextures = kMaxStages;
    caps->MaxUserClipPlanes = kMaxClipPlanes;
    caps->MaxPrimitiveCount = 0xFFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    caps->MaxStreams = kMaxStreams;
    caps->MaxStreamStride = 255;
    caps->VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps->MaxVertexShaderConst = 256;
    // Test control can lower the pixel shader version to 2.0 to exercise a caller's fallback path;
    // the vertex shader version stays at 3.0.
    caps->PixelShaderVersion = testcontrol::Get().bNoPixelShader30 ? D3DPS_VERSION(2, 0) : D3DPS_VERSION(3, 0);
    caps->NumSimultaneousRTs = 1;
}

bool DepthFormatSupported(D3DFORMAT format) {
    const FormatInfo* info = InfoOf(format);
    // Checked before the overrides, so an override can't turn a colour format into a depth format.
    if (!info || !info->depth) return false;
    auto it = g_depthSupport.find(format);
    if (it != g_depthSupport.end()) return it->second;
    return format != D3DFMT_D15S1 && format != D3DFMT_D24X4S4;
}

void CountGpuBytes(int64_t delta) { g_gpuBytes += delta; }

int TotalVideoMemoryMB() {
    constexpr int kDefaultVideoMemoryMB = 256;
    // Tested first, so a forced size avoids the driver query and the temporary context it may
    // need.
    if (testcontrol::Get().iVideoMemoryMB > 0) return testcontrol::Get().iVideoMemoryMB;
    const int driver = d3d9internal::QueryVideoMemoryMB();
    return driver > 0 ? driver : kDefaultVideoMemoryMB;
}

bool ClipControlAllowed() { return g_clipControlAllowed; }

void RegisterDevice(Device* d) { g_devices.push_back(d); }
// Removing a device that isn't in the list changes nothing.
void UnregisterDevice(Device* d) {
    g_devices.erase(std::remove(g_devices.begin(), g_devices.end(), d), g_devices.end());
}

}

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    // A null return is how Direct3D reports failure here, as the function has no result code.
    if (testcontrol::Get().bNoDirect3D || sdkVersion != D3D_SDK_VERSION) return nullptr;
    if (!win32::EnsureSdlVideo()) return nullptr;
    return new d3d9impl::Direct3D9();
}

namespace d3d9internal {

int QueryVideoMemoryMB() {
    // Called for its effect of filling g_facts; memoryMB stays 0 if the read failed or no source
    // answered.
    d3d9impl::Facts();
    return d3d9impl::g_facts.memoryMB;
}

uint64_t VideoMemoryInUse() { return d3d9impl::g_gpuBytes > 0 ? static_cast<uint64_t>(d3d9impl::g_gpuBytes) : 0; }

// The override lasts until ResetDepthFormatSupport and affects format checks, depth matching and
// device creation alike.
void SetDepthFormatSupported(D3DFORMAT format, bool supported) { d3d9impl::g_depthSupport[format] = supported; }

void ResetDepthFormatSupport() { d3d9impl::g_depthSupport.clear(); }

void SetClipControlAllowed(bool allowed) { d3d9impl::g_clipControlAllowed = allowed; }

}
