/*
 * Owns the Direct3D 9 device: creates it, draws frames with it, releases it, and keeps the video
 * options in a small binary file. Init needs g_pD3D to be set already; it creates the device with
 * a plain 16-bit depth buffer, then resets it to the format that FindStencilFormat picks. Render
 * works through the global device pointer and skips the frame while the device is lost or the
 * window is out of focus. LoadVideoConfig fills Settings from the file or falls back to
 * SetDefaultVideoConfig, which chooses by video memory and saves the result. Init reads Settings
 * for resolution, antialiasing and shader model, so those values must be in place before it runs.
 */
#include "core/D3DMain.h"

#include <cstdio>
#include <cstring>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/FocusMgr.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "core/TextMgr.h"
#include "game/GameServices.h"
#include "platform/win32/Win32.h"
#include "render/Env.h"
#include "render/FX.h"
#include "render/Font.h"
#include "render/RenderStateCache.h"
#include "render/Renderer.h"
#include "render/SpriteMgr.h"

IDirect3D9* g_pD3D = nullptr;
// Set by Init as soon as CreateDevice succeeds. It holds the one device reference that Shutdown
// releases; m_pDevice is a plain copy of the pointer.
IDirect3DDevice9* g_pD3DInterface = nullptr;
// GetRenderTarget adds a reference, so this must be released. Reset fails while a back buffer
// reference is held, which is why Init fetches it only after its resets.
IDirect3DSurface9* g_pBackBuffer = nullptr;
D3DPRESENT_PARAMETERS g_d3dpp;
IDirect3DVertexDeclaration9* g_pMeshVertexDecl = nullptr;
IDirect3DVertexDeclaration9* g_pSkinVertexDecl = nullptr;

// Offsets are running byte sums: each FLOAT3 takes 12 bytes and the final FLOAT2 8, so one vertex
// is 56 bytes. Vertex buffers used with this declaration must match that layout.
const D3DVERTEXELEMENT9 g_MeshVertexElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
    {0, 36, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BINORMAL, 0},
    {0, 48, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

// The weights take 16 bytes (12 to 27) and the four byte-sized indices 4 (28 to 31), which moves
// the normal to 32. One vertex is 76 bytes.
const D3DVERTEXELEMENT9 g_SkinVertexElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDWEIGHT, 0},
    {0, 28, D3DDECLTYPE_UBYTE4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDINDICES, 0},
    {0, 32, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 44, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
    {0, 56, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BINORMAL, 0},
    {0, 68, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

namespace {

const char kVideoConfig[] = "save\\video.cfg";

// The HRESULT argument is evaluated before the call, so the device work wrapped in TraceResult
// still happens when raporttechs is off; only the log line is dropped.
void TraceResult(const char* call, HRESULT hr) {
    if (!Settings.raporttechs) return;
    char line[128];
    std::snprintf(line, sizeof line, "g_pD3DInterface->%s() %s", call, SUCCEEDED(hr) ? "OK" : "failed");
    Trace(line);
}

int32_t ClampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}

D3DMain::D3DMain() {
    m_iVideoConfigVersion = VIDEO_CONFIG_VERSION;
    m_iMinDepthBits = 15;
    m_iMinStencilBits = 4;
    m_bDeviceCreated = false;
    m_pD3D = nullptr;
    m_pDevice = nullptr;
}

// Returns the first format in kOrder that meets the minimum bits in g_D3DMain and that the adapter
// accepts. On false, *out is left untouched.
bool FindStencilFormat(D3DFORMAT adapterFormat, D3DFORMAT* out) {
    struct Candidate {
        D3DFORMAT format;
        int maxDepth;    // the condition: min depth bits at most this
        int maxStencil;  // min stencil bits at most this (0: none allowed)
    };
    // Order decides the result. With minimums 15 and 4, the entries with 0 or 1 stencil bits drop
    // out, leaving D24S8, then D24X4S4. With 15 and 1, D15S1 also qualifies and is tried before
    // both.
    static const Candidate kOrder[] = {
        {D3DFMT_D16, 16, 0},   {D3DFMT_D15S1, 15, 1},   {D3DFMT_D24X8, 24, 0},
        {D3DFMT_D24S8, 24, 8}, {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D32, 32, 0},
    };
    if (!g_pD3D || !out) return false;
    const int d = g_D3DMain.m_iMinDepthBits;
    const int s = g_D3DMain.m_iMinStencilBits;
    for (const Candidate& c : kOrder) {
        if (d > c.maxDepth || s > c.maxStencil) continue;
        if (FAILED(g_pD3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                             D3DRTYPE_SURFACE, c.format)))
            continue;
        // A depth format can exist on the adapter and still not pair with the colour format, so
        // both checks must pass. The adapter format stands in for the render target format here.
        if (FAILED(g_pD3D->CheckDepthStencilMatch(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, adapterFormat, adapterFormat,
                                                  c.format)))
            continue;
        *out = c.format;
        return true;
    }
    return false;
}

void InitRenderStates() {
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d) return;
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    RenderStateCache.SetCullCCW();
    // WireFrame is read at the time of the call, so a later change needs another call to reach the
    // device from here.
    d->SetRenderState(D3DRS_FILLMODE, Settings.WireFrame ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    d->SetRenderState(D3DRS_CLIPPING, TRUE);
    d->SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
    d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    // With FOGENABLE off these fog modes have no visible effect; they only decide how fog is
    // computed once something enables it.
    d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    d->SetRenderState(D3DRS_RANGEFOGENABLE, FALSE);
}

// Returns nothing, so m_bDeviceCreated tells whether it got through: it turns true only after a
// successful Reset. g_pD3DInterface is set earlier and can be non-null even when Init gave up at
// the reset.
void D3DMain::Init(HWND hWnd) {
    Trace("D3DMain::Init()");
    if (Settings.UsePS30) {
        Settings.ShadowMapsOn = Settings.DrawShadows;
        Settings.VideoFlag13 = true;
    }
    m_pD3D = g_pD3D;
    if (!g_pD3D) {
        Trace("Invalid DX Version");
        MessageBox(hWnd, "DX9.0c or newer could not have been found!", "Qz message", MB_OK);
        return;
    }
    Trace("DirectX version OK");

    D3DDISPLAYMODE mode;
    // The desktop format fetched here is what FindStencilFormat later tests depth formats against.
    if (FAILED(g_pD3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) return;
    Trace("GetAdapterDisplayMode OK");

    D3DADAPTER_IDENTIFIER9 id;
    std::memset(&id, 0, sizeof id);
    if (SUCCEEDED(g_pD3D->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &id))) {
        char line[600];
        std::snprintf(line, sizeof line, "> Driver: %s", id.Driver);
        Console.Print(line);
        std::snprintf(line, sizeof line, "> Description: %s", id.Description);
        Console.Print(line);
    }

    D3DPRESENT_PARAMETERS pp;
    std::memset(&pp, 0, sizeof pp);
    pp.Windowed = FALSE;
    // Direct3D 9 allows multisampling only with the DISCARD swap effect, so the antialiasing
    // choice below depends on this line.
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferWidth = static_cast<UINT>(Settings.screenwidth);
    pp.BackBufferHeight = static_cast<UINT>(Settings.screenheight);
    pp.BackBufferCount = 1;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    Settings.DepthStencilFormat = D3DFMT_D16;
    pp.FullScreen_RefreshRateInHz = D3DPRESENT_RATE_DEFAULT;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // With a null device window, Direct3D uses the focus window passed to CreateDevice, here hWnd.
    pp.hDeviceWindow = nullptr;
    Settings.AntialiasingSupported = SUCCEEDED(g_pD3D->CheckDeviceMultiSampleType(
        D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, D3DMULTISAMPLE_4_SAMPLES, nullptr));
    pp.MultiSampleType = (Settings.AntialiasingSupported && Settings.EnableAntialiasing) ? D3DMULTISAMPLE_4_SAMPLES
                                                                                         : D3DMULTISAMPLE_NONE;

    // Two further hardware attempts with other back-buffer formats, then software vertex processing;
    // the reset below sets X8R8G8B8 again.
    IDirect3DDevice9* device = nullptr;
    HRESULT hr = g_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hWnd, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                      &pp, &device);
    if (FAILED(hr)) {
        Console.Print("First Create failed, checking for different format");
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        hr = g_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hWnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                  &device);
    }
    if (FAILED(hr)) {
        Console.Print("Second Create failed, checking for last different format");
        pp.BackBufferFormat = D3DFMT_R5G6B5;
        hr = g_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hWnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                  &device);
    }
    // Only the vertex processing changes here; pp still carries R5G6B5 from the third attempt.
    if (FAILED(hr)) {
        Console.Print("Switching to no light mode");
        Console.Print("Your video hardware seems to be not compatible with hardware TnL");
        Console.Print("You will not have light in the game, sorry.");
        Settings.NoLightMode = true;
        hr = g_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hWnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                  &device);
    }
    if (FAILED(hr) || !device) {
        Trace("CreateDevice failed");
        AppendLogLine("First CreateDevice failed");
        MessageBox(hWnd, TextMgr.GetText(">NoMode"), "Tolvanir", MB_OK);
        return;
    }
    Trace("CreateDevice OK");
    m_pDevice = device;
    g_pD3DInterface = device;
    Debug.RememberFreeVideoMemory();

    D3DFORMAT stencil = D3DFMT_D16;
    m_iMinDepthBits = 15;
    m_iMinStencilBits = 4;
    bool found = FindStencilFormat(mode.Format, &stencil);
    if (!found) {
        AppendLogLine("4-bit stencil failed");
        Trace("4 bit stencil failed");
        // The lower minimum stays in the member afterwards, so later FindStencilFormat calls also
        // accept D15S1 until Init sets it back to 4.
        m_iMinStencilBits = 1;
        found = FindStencilFormat(mode.Format, &stencil);
        if (!found) {
            AppendLogLine("Second FindStencilFormat failed");
            Trace("Second FindStencilFormat failed");
            Console.Print("Running game WITHOUT stencil shadows!");
        }
    }
    Trace("StencilFormat found");

    Trace("Setting mode WITH stencil support");
    // Creation may have ended with another back buffer format; both resets below ask for X8R8G8B8
    // regardless.
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    bool reset = false;
    if (found) {
        pp.AutoDepthStencilFormat = stencil;
        reset = SUCCEEDED(device->Reset(&pp));
        if (reset) Settings.DepthStencilFormat = stencil;
    }
    // Reached both when no stencil format was found and when the reset with one failed. The retry
    // goes back to D16, and Settings.DepthStencilFormat is updated only after a reset succeeds, so
    // it names the format in use.
    if (!reset) {
        Trace("Stencil mode reset failed");
        pp.AutoDepthStencilFormat = D3DFMT_D16;
        reset = SUCCEEDED(device->Reset(&pp));
        if (!reset) return;
        Settings.DepthStencilFormat = D3DFMT_D16;
    }
    Trace("Stencil mode reset OK!");

    device->CreateVertexDeclaration(g_MeshVertexElements, &g_pMeshVertexDecl);
    device->CreateVertexDeclaration(g_SkinVertexElements, &g_pSkinVertexDecl);
    m_bDeviceCreated = true;
    device->GetRenderTarget(0, &g_pBackBuffer);
    g_d3dpp = pp;

    TTFont.Create();
    FirstRender();
    Trace("RenderTarget obtained OK");

    D3DCAPS9 caps;
    std::memset(&caps, 0, sizeof caps);
    device->GetDeviceCaps(&caps);
    if (caps.PixelShaderVersion < D3DPS_VERSION(3, 0)) {
        Console.Print("PixelShader model 3.0 not supported!");
        // Saved only when the option was really on, so that the next LoadVideoConfig does not
        // switch it on again from the file.
        if (Settings.UsePS30) {
            Settings.UsePS30 = false;
            SaveVideoConfig();
        }
    } else {
        Settings.PS30Supported = true;
        Console.Print("PixelShader model 3.0 detected.");
        Settings.PS30Detected = true;
    }
    Trace("DeviceCaps checked");
    Trace("DirectInput initialized");

    Engine.Init(hWnd);
    Trace("Engine initialized");
    // Runs after Engine.Init, so these values win over any render state set there.
    InitRenderStates();
    Env.SetFogColour(0x00000000, 0);
    Env.SetFogFar(10000.0f, 0);
    Env.SetFogNear(0.0f, 0);
    Trace("InitRenderStates setup");
    Trace("Exiting D3DMain::Init");
}

// Puts one caption frame on screen; Init calls it before Engine.Init, so the window is not left
// undrawn during that step.
void D3DMain::FirstRender() {
    if (!g_pD3DInterface) return;
    g_pD3DInterface->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, Camera.GetBackgroundColor(), 1.0f, 0);
    g_pD3DInterface->BeginScene();
    Console.DrawLoadingCaption();
    g_pD3DInterface->EndScene();
    g_pD3DInterface->Present(nullptr, nullptr, nullptr, nullptr);
}

void D3DMain::Render() {
    if (!g_pD3DInterface) return;
    // This fails both for a lost device and for one that is ready to be reset. The frame is simply
    // skipped; no reset is attempted here.
    if (FAILED(g_pD3DInterface->TestCooperativeLevel())) {
        Trace("Wykryto defoka z D3DMain::Render");
        return;
    }
    if (!FocusMgr.m_bOnFocus) {
        Trace("Proba wywolania D3DMain::Render z defoka!");
        return;
    }
    Trace(" D3DMain::Render()");
    // The preparation steps run before Clear and BeginScene, so sprite and scene updates are
    // finished when drawing starts.
    GamePreRender();
    Trace("After MainGame.PreRender()");
    Engine.Prerender();
    Trace("After Engine.Prerender()");
    Renderer.PreRenderScene();
    Trace("After Renderer.PreRenderScene()");
    SpriteMgr.Update();
    Trace("After SpriteMgr.Update()");
    FX.UpdateSprites();
    Trace("After FX.UpdateSprites()");

    const D3DCOLOR clear = Engine.m_bWorldLoaded ? Camera.GetBackgroundColor() : 0xFF000000;
    TraceResult("Clear", g_pD3DInterface->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                                                clear, 1.0f, 0));
    TraceResult("BeginScene", g_pD3DInterface->BeginScene());
    // With neither a menu nor a loaded world, only the console is drawn, over the black clear
    // colour. An active menu replaces the game's own drawing but Engine.Render still runs under
    // it.
    if (GameMenuActive() || Engine.m_bWorldLoaded) {
        Engine.Render();
        Trace("After Engine.Render()");
        if (GameMenuActive())
            GameMenuRender();
        else
            GameRender();
        Trace("After MainGame.Render()");
    }
    // Drawn last inside the scene so that its output lies on top of everything else.
    Console.Render();
    Trace("After Console.Render()");
    TraceResult("EndScene", g_pD3DInterface->EndScene());
    // The screenshot is read from the back buffer before it is presented (a discarded swap leaves
    // nothing defined behind it).
    if (Engine.m_iScreenshotCountdown != 0) Engine.TakeScreenshot();
    TraceResult("Present", g_pD3DInterface->Present(nullptr, nullptr, nullptr, nullptr));
    Trace("Exiting D3DMain::Render");
}

// The world, game and engine are shut down first, while the device still exists. The null checks
// let this run after an Init that stopped halfway, and clearing each pointer prevents a second
// release.
void D3DMain::Shutdown() {
    Engine.OnExitWorld();
    GameShutdown();
    Engine.ReleaseAll();
    if (g_pMeshVertexDecl) g_pMeshVertexDecl->Release();
    if (g_pSkinVertexDecl) g_pSkinVertexDecl->Release();
    g_pMeshVertexDecl = nullptr;
    g_pSkinVertexDecl = nullptr;
    TTFont.Release();
    if (g_pBackBuffer) g_pBackBuffer->Release();
    g_pBackBuffer = nullptr;
    if (g_pD3DInterface) g_pD3DInterface->Release();
    g_pD3DInterface = nullptr;
    m_pDevice = nullptr;
    if (g_pD3D) g_pD3D->Release();
    g_pD3D = nullptr;
    m_pD3D = nullptr;
    m_bDeviceCreated = false;
}

// Sorts the card into a tier, 0 having the most memory: 211 MB or more gives 0, 130 to 210 gives
// 1, and 129 or less gives 2.
void D3DMain::MeasureVideoMemory() {
    Settings.VideoMemoryMB = static_cast<int32_t>(Debug.GetTotalVideoMemory() / (1024 * 1024));
    Settings.VideoMemoryTier = Settings.VideoMemoryMB > 210 ? 0 : (Settings.VideoMemoryMB > 129 ? 1 : 2);
}

// The layout is fixed: version at 0, thirteen flag bytes at 4 to 16, four 32-bit values at 17 to
// 32, and three flag bytes at 33 to 35. That is 36 bytes, and LoadVideoConfig reads the same
// offsets, so change both together.
void D3DMain::SaveVideoConfig() {
    unsigned char b[VIDEO_CONFIG_SIZE];
    // Writes the low byte first whatever the machine's byte order: 258 becomes 2, 1, 0, 0. The
    // unsigned cast keeps the shifts well defined for negative values.
    auto put32 = [&b](int at, int32_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(u >> (8 * i));
    };
    const GlobalSettings& s = Settings;
    put32(0, m_iVideoConfigVersion);
    // A flag's position is its only identity in the file. Reordering this list without the
    // matching one in LoadVideoConfig would load options into the wrong settings.
    const bool flags[13] = {s.DrawAnimatedShadows, s.DrawNotImportant, s.DrawShadows, s.CarShadows,
                            s.ShadowMapsOn,        s.DepthOfField,     s.PostProcess, s.SkipSceneEffects,
                            s.SingleSkyLight,      s.VideoFlag13,      s.VideoFlag14, s.HighDetail,
                            s.DrawDisplace};
    for (int i = 0; i < 13; ++i) b[4 + i] = flags[i] ? 1 : 0;
    put32(17, s.SkinTextureQuality);
    put32(21, s.ShadowQuality);
    put32(25, s.TextureQuality);
    put32(29, s.ShadowMapSize);
    b[33] = s.UsePS30 ? 1 : 0;
    b[34] = s.UsePS30Passes ? 1 : 0;
    b[35] = s.ReduceObjects ? 1 : 0;
    // The result is ignored because the call also fails when the directory already exists; a real
    // problem shows up in the write below.
    CreateDirectory("save", nullptr);
    if (!WriteFileAtomically(kVideoConfig, b, sizeof b)) Console.Print_ss("Could not save ", kVideoConfig);
}

// Returns true only when a complete file of the current version was read. Otherwise the defaults
// are applied and written out, and it returns false.
bool D3DMain::LoadVideoConfig() {
    MeasureVideoMemory();
    unsigned char b[VIDEO_CONFIG_SIZE];
    bool read = false;
    if (FILE* f = FileOpen(kVideoConfig, "rb")) {
        read = std::fread(b, 1, sizeof b, f) == sizeof b;
        std::fclose(f);
    }
    auto get32 = [&b](int at) {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b[at + i]) << (8 * i);
        return static_cast<int32_t>(u);
    };
    // read is tested first so that get32 never looks at a buffer that was not completely filled.
    if (!read || get32(0) != VIDEO_CONFIG_VERSION) {
        SetDefaultVideoConfig();
        return false;
    }
    GlobalSettings& s = Settings;
    bool* flags[13] = {&s.DrawAnimatedShadows, &s.DrawNotImportant, &s.DrawShadows, &s.CarShadows,
                       &s.ShadowMapsOn,        &s.DepthOfField,     &s.PostProcess, &s.SkipSceneEffects,
                       &s.SingleSkyLight,      &s.VideoFlag13,      &s.VideoFlag14, &s.HighDetail,
                       &s.DrawDisplace};
    for (int i = 0; i < 13; ++i) *flags[i] = b[4 + i] != 0;
    // Keeps a damaged or edited file within range: a stored 5 becomes 2 and a stored -1 becomes 0.
    s.SkinTextureQuality = ClampInt(get32(17), 0, 2);
    s.ShadowQuality = ClampInt(get32(21), 0, 2);
    s.TextureQuality = ClampInt(get32(25), 0, 2);
    s.ShadowMapSize = ClampInt(get32(29), 0, 2);
    s.UsePS30 = b[33] != 0;
    s.UsePS30Passes = b[34] != 0;
    s.ReduceObjects = b[35] != 0;
    // These five settings are derived again, so their stored bytes have no lasting effect. For
    // example, with UsePS30 on and ReduceObjects on, HighDetail ends up false even if the file
    // says 1.
    s.ShadowMapsOn = s.DrawShadows;
    s.VideoFlag13 = true;
    s.VideoFlag14 = true;
    s.HighDetail = !s.ReduceObjects && s.UsePS30;
    s.UsePS30Passes = s.UsePS30;
    return true;
}

// Overwrites the quality options but leaves UsePS30, UsePS30Passes and ReduceObjects as they are;
// their current values go into the saved file.
void D3DMain::SetDefaultVideoConfig() {
    MeasureVideoMemory();
    GlobalSettings& s = Settings;
    s.DrawShadows = s.ShadowMapsOn = s.CarShadows = s.DrawNotImportant = s.PostProcess = true;
    s.VideoFlag13 = s.VideoFlag14 = s.HighDetail = true;
    s.DrawAnimatedShadows = s.DepthOfField = s.SkipSceneEffects = s.SingleSkyLight = s.DrawDisplace = false;
    // The tier overrides the common values set above. Larger quality numbers go with less memory:
    // tier 0 gets 0 throughout, tier 2 gets 2.
    switch (s.VideoMemoryTier) {
    case 0:
        s.CarShadows = true;
        s.SingleSkyLight = false;
        s.SkinTextureQuality = s.ShadowQuality = s.TextureQuality = s.ShadowMapSize = 0;
        break;
    case 1:
        s.CarShadows = false;
        s.SingleSkyLight = true;
        s.SkinTextureQuality = 2;
        s.ShadowQuality = 1;
        s.TextureQuality = 0;
        s.ShadowMapSize = 1;
        break;
    default:
        s.CarShadows = false;
        s.SingleSkyLight = true;
        s.SkinTextureQuality = s.ShadowQuality = s.TextureQuality = s.ShadowMapSize = 2;
        s.DrawShadows = s.ShadowMapsOn = s.PostProcess = s.VideoFlag13 = s.HighDetail = false;
        break;
    }
    // PS30Supported is set by the capability check in Init, so HighDetail survives here only once
    // that check has passed and UsePS30 is on.
    if (!(s.UsePS30 && s.PS30Supported)) s.HighDetail = false;
    SaveVideoConfig();
}
