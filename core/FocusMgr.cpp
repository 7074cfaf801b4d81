/*
 * Tracks whether the Direct3D device is usable and takes input and rendering through a loss and a
 * reset. CheckState polls the device and picks the step: the member LoseFocus once when a loss is
 * seen, then GainFocus when a reset is possible. m_bOnFocus tells which side of that cycle the
 * manager is on, and it turns true again only after a successful Reset.
 */
#include "core/FocusMgr.h"

#include "core/Camera.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Mouse.h"
#include "game/GameServices.h"
#include "render/DepthMgr.h"
#include "render/EffectMgr.h"
#include "render/Env.h"
#include "render/Font.h"
#include "render/PlantMgr.h"
#include "render/PostProcess.h"
#include "render/SkyProjector.h"
#include "render/Surface.h"

void LoseFocus() {
    Trace("LoseFocus");
    Trace("Exiting LoseFocus");
}

// True lets the caller go on with the device. The turn that regains focus still returns false, and
// the next call reports the device as usable.
bool EFocusMgr::CheckState() {
    if (!g_pD3DInterface) return false;
    const HRESULT hr = g_pD3DInterface->TestCooperativeLevel();
    if (hr == D3D_OK) {
        if (m_bOnFocus) return true;
        Console.Print("*** TestCooperativeLevel()==D3D_OK, but m_bOnFocus==false!");
        GainFocus();
        return false;
    }
    if (hr == D3DERR_DEVICELOST) {
        // The member function, not the global trace hook. The flag keeps later polls of the same
        // loss from saving the mouse and fog state again.
        if (m_bOnFocus) LoseFocus();
        return false;
    }
    if (hr == D3DERR_DEVICENOTRESET) {
        // A device that went from usable straight to resettable still needs its loss steps first.
        if (m_bOnFocus) LoseFocus();
        Console.Print("hr==D3DERR_DEVICENOTRESET, trying to gain focus");
        GainFocus();
        return false;
    }
    return true;
}

void EFocusMgr::LoseFocus() {
    Mouse.SaveState();
    Env.GetFogColour(&m_dwSavedFogColour, 0);
    Mouse.Release();
    Engine.ReleaseKeyboard();
    EffectMgr.OnLostDevice();
    m_bOnFocus = false;
    m_bLossStepsDone = true;
}

void EFocusMgr::GainFocus() {
    ::LoseFocus();
    // Reset fails while default-pool resources are still held, so these releases must come before
    // it.
    DepthMgr.OnLostDevice();
    SkyProjector.OnLostDevice();
    PostProcess.OnLostDevice();
    PlantMgr.OnLostDevice();
    TTFont.OnLostDevice();
    if (g_pBackBuffer) g_pBackBuffer->Release();
    // Nulled so that another attempt after a failed Reset does not release it twice.
    g_pBackBuffer = nullptr;
    ESurface::ReleaseDeviceCopies();

    const HRESULT hr = g_pD3DInterface->Reset(&g_d3dpp);
    if (FAILED(hr)) {
        Console.Print("Reset failed!");
        switch (hr) {
        case D3DERR_INVALIDCALL: Console.Print("Invalid call!"); break;
        case D3DERR_OUTOFVIDEOMEMORY: Console.Print("Out of video memory!"); break;
        case E_OUTOFMEMORY: Console.Print("Out of memory!"); break;
        case D3DERR_DEVICEREMOVED: Console.Print("Device removed"); break;
        case D3DERR_DEVICELOST: Console.Print("Device lost"); break;
        case D3DERR_DRIVERINTERNALERROR: Console.Print("Driver internal error"); break;
        default: break;
        }
        // m_bOnFocus is still false here, so a later CheckState can try again.
        return;
    }

    Mouse.Init(Engine.m_hWnd);
    Mouse.RestoreState();
    if (!GameMenuActive()) {
        Engine.AcquireKeyboard();
        Engine.ReleaseKeyboard();
        Engine.AcquireKeyboard();
    }
    // Reset puts device states back to their defaults, so they are set up anew.
    InitRenderStates();
    // This call adds a reference, which the Release before the next Reset gives back.
    g_pD3DInterface->GetRenderTarget(0, &g_pBackBuffer);
    Camera.SetGamma(Camera.GetGamma());
    Camera.SetFarZ(Camera.GetFarZ());
    EffectMgr.OnResetDevice();
    DepthMgr.OnResetDevice();
    SkyProjector.OnResetDevice();
    PostProcess.OnResetDevice();
    PlantMgr.OnResetDevice();
    TTFont.OnResetDevice();
    // Restored only if LoseFocus saved a colour; otherwise the member's initial 0 could overwrite
    // the fog.
    if (m_bLossStepsDone) Env.SetFogColour(m_dwSavedFogColour, 0);
    m_bLossStepsDone = false;
    m_bOnFocus = true;
    Console.Print("Focus gained");
    Trace("*** Focus gained");
}
