#pragma once
// The sample race world "worlds\1do1p.w", loaded through the engine on a headless device in a
// temporary copy of the build's data directory, for the benchmarks that measure on it: the view from
// its start line, the renderer's frame of it and the picture read back.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/BezierMgr.h"
#include "core/Camera.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/Object.h"
#include "core/Orientation.h"
#include "core/Settings.h"
#include "platform/win32/Win32System.h"
#include "render/EffectMgr.h"
#include "render/Mesh.h"
#include "render/MeshMgr.h"
#include "render/Renderer.h"
#include "tests/support/PlatformTestSupport.h"

namespace benchworld {

namespace fs = std::filesystem;

inline const char kWorld[] = "worlds\\1do1p.w";
// The resolution of the sample data's "qz.cfg".
inline constexpr UINT kWidth = 1024;
inline constexpr UINT kHeight = 768;

// The generated data beside the build's bench folder.
inline fs::path DataDir() { return fs::canonical("/proc/self/exe").parent_path().parent_path() / "data"; }

class SampleWorld {
public:
    SampleWorld() = default;
    SampleWorld(const SampleWorld&) = delete;
    SampleWorld& operator=(const SampleWorld&) = delete;
    ~SampleWorld() { Close(); }

    // A device of the given size, the effects, then the world; false (with the reason in Error())
    // when any of them fails.
    bool Open(const char* name, UINT width, UINT height) { return OpenDevice(name, width, height) && LoadWorld(); }

    // The data copy, the device (the game's screen) with a surface to read its pictures back, and
    // the effects.
    bool OpenDevice(const char* name, UINT width, UINT height) {
        setenv("QZ_HEADLESS", "1", 0);
        Settings.screenwidth = static_cast<int32_t>(width);
        Settings.screenheight = static_cast<int32_t>(height);
        // As the program's entry point does.
        KeepFreedMemoryForReuse();
        std::error_code ec;
        m_dir = fs::temp_directory_path() / ("kestrin_bench_" + std::string(name) + "_" + std::to_string(getpid()));
        fs::remove_all(m_dir, ec);
        fs::copy(DataDir(), m_dir, fs::copy_options::recursive, ec);
        if (ec) return Fail("no sample data beside the build: " + ec.message());
        fs::create_directories(m_dir / "!opt" / "rigid_body_physics_parameters", ec);
        fs::current_path(m_dir);
        Console.SetStartDirectory(m_dir.c_str());

        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!m_d3d) return Fail("no Direct3D");
        D3DPRESENT_PARAMETERS p = testsupport::HeadlessPresentParameters(width, height);
        if (FAILED(m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                       &p, &m_device)))
            return Fail("no headless device");
        m_width = width;
        m_height = height;
        if (FAILED(m_device->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &m_readback,
                                                         nullptr)))
            return Fail("no surface to read pictures back");
        // The device owner keeps its depth format for every depth surface made later (the shadow maps').
        Settings.DepthStencilFormat = static_cast<int32_t>(p.AutoDepthStencilFormat);
        g_pD3DInterface = m_device;
        m_device->CreateVertexDeclaration(g_MeshVertexElements, &g_pMeshVertexDecl);
        MeshMgr.Init();
        EffectMgr.Init();
        return true;
    }

    // The video settings a first start of the game chooses on this device (no "save\video.cfg" yet):
    // the defaults of the device owner for the video memory the layer reports (car shadows and
    // post-processing on where it has enough), pixel shader 3.0 as the device reports it.
    void UseDefaultVideoSettings() {
        D3DCAPS9 caps{};
        if (m_device) m_device->GetDeviceCaps(&caps);
        Settings.PS30Supported = caps.PixelShaderVersion >= D3DPS_VERSION(3, 0);
        Settings.UsePS30 = Settings.PS30Supported;
        g_D3DMain.SetDefaultVideoConfig();
    }

    // The world through the engine's own world start.
    bool LoadWorld() {
        if (!m_device) return Fail("no device");
        if (!Engine.ProcessStartWorld(kWorld)) return Fail(std::string("the engine did not load ") + kWorld);
        m_bLoaded = true;
        return true;
    }

    void Close() {
        if (m_bLoaded) Engine.ProcessStartWorld("*");
        m_bLoaded = false;
        Console.ReleaseLoadingScreen();
        Renderer.DeleteAllTextures();
        if (m_readback) m_readback->Release();
        m_readback = nullptr;
        if (g_pMeshVertexDecl) g_pMeshVertexDecl->Release();
        g_pMeshVertexDecl = nullptr;
        if (m_device) m_device->Release();
        m_device = nullptr;
        g_pD3DInterface = nullptr;
        if (m_d3d) m_d3d->Release();
        m_d3d = nullptr;
        std::error_code ec;
        if (!m_dir.empty()) {
            fs::current_path(fs::temp_directory_path(), ec);
            fs::remove_all(m_dir, ec);
        }
        m_dir.clear();
    }

    // The world's mesh objects that the normal passes draw (flags bit 0), created.
    std::vector<HOBJECT> DrawnMeshes() const {
        std::vector<HOBJECT> out;
        for (int i = OBJECTS_MESH_FIRST; i < OBJECTS_SKINMESH_FIRST; ++i) {
            EObject& o = Engine.m_Objects[i];
            const EMesh* mesh =
                o.m_bUsed && o.m_iType == OT_MESH ? static_cast<const EMesh*>(o.m_pRenderable) : nullptr;
            if (mesh && mesh->m_bCreated && (o.m_dwFlags & 1)) out.push_back(&o);
        }
        return out;
    }

    // A point of route 0 some way along from its start, and the direction the route runs there.
    static bool RoutePoint(double distance, D3DXVECTOR3* position, D3DXVECTOR3* direction) {
        if (!BezierMgr.FindNode("0")) return false;
        BezierMgr.GetPointAtDistance("0", distance, position, direction);
        return true;
    }

    // The view from the start line: from a little above route 0 some way along, along the route.
    static bool StartView(D3DXVECTOR3* eye, D3DXVECTOR3* at) {
        D3DXVECTOR3 direction;
        if (!RoutePoint(28.0, eye, &direction) || !RoutePoint(128.0, at, &direction)) return false;
        eye->y += 3.0f;
        at->y += 1.5f;
        return true;
    }

    // The engine's camera at the start view, as the game's camera would see it.
    static bool PlaceCameraAtStart() {
        D3DXVECTOR3 eye, at;
        if (!StartView(&eye, &at)) return false;
        D3DXVECTOR3 look = at - eye;
        D3DXVec3Normalize(&look, &look);
        EOrientation o;
        o.SetDirection(look);
        Camera.SetOrientation(&o);
        const float position[3] = {eye.x, eye.y, eye.z};
        Camera.SetPosition(position);
        Camera.SetupCamera();
        return true;
    }

    // The camera's matrices and position set straight to the start view, for a frame of the
    // renderer alone (no engine camera step).
    bool LookFromStart() const {
        D3DXVECTOR3 eye, at;
        if (!StartView(&eye, &at)) return false;
        const D3DXVECTOR3 up(0, 1, 0);
        D3DXMatrixLookAtLH(&Camera.m_mView, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&Camera.m_mProjection, 1.0f, static_cast<float>(m_width) / m_height, 1.0f, 5000.0f);
        Camera.m_vPosition = eye;
        return true;
    }

    // A frame's target and depth cleared to black, the scene begun.
    void BeginFrame() const {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        m_device->BeginScene();
    }

    // Ends the scene and waits for the frame by reading its picture back.
    void EndFrame() const {
        m_device->EndScene();
        ReadBack();
    }

    // The renderer's scene of its lists as they stand (shadow maps first), on black.
    void DrawScene() const {
        BeginFrame();
        Renderer.PreRenderScene();
        Renderer.RenderScene();
        EndFrame();
    }

    // The back buffer's picture into the read-back surface (which waits for the frame).
    void ReadBack() const {
        IDirect3DSurface9* bb = nullptr;
        if (m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb) == D3D_OK) {
            m_device->GetRenderTargetData(bb, m_readback);
            bb->Release();
        }
    }

    // The picture read back last, its colour channels, row by row; empty when it cannot be read.
    std::vector<uint32_t> Pixels() const {
        std::vector<uint32_t> out;
        D3DLOCKED_RECT lr;
        if (!m_readback || m_readback->LockRect(&lr, nullptr, D3DLOCK_READONLY) != D3D_OK) return out;
        out.resize(static_cast<size_t>(m_width) * m_height);
        for (UINT y = 0; y < m_height; ++y) {
            std::memcpy(&out[static_cast<size_t>(y) * m_width], static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch,
                        m_width * 4);
            for (UINT x = 0; x < m_width; ++x) out[static_cast<size_t>(y) * m_width + x] &= 0x00FFFFFFu;
        }
        m_readback->UnlockRect();
        return out;
    }

    // FNV-1a of the colour channels of the picture read back last, so that two builds' pictures can
    // be compared.
    uint64_t Checksum() const {
        uint64_t h = 1469598103934665603ull;
        for (const uint32_t c : Pixels())
            for (int k = 0; k < 3; ++k) h = (h ^ ((c >> (8 * k)) & 0xFF)) * 1099511628211ull;
        return h;
    }

    IDirect3DDevice9* Device() const { return m_device; }
    const std::string& Error() const { return m_error; }

private:
    bool Fail(const std::string& why) {
        m_error = why;
        return false;
    }

    fs::path m_dir;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    IDirect3DSurface9* m_readback = nullptr;
    UINT m_width = 0, m_height = 0;
    bool m_bLoaded = false;
    std::string m_error;
};

}  // namespace benchworld
