// The key bindings and options file "save\keys.cfg".
#include "FuzzSupport.h"
#include "core/Camera.h"
#include "core/CommandMgr.h"
#include "core/Settings.h"
#include "game/GameOptions.h"
#include "game/Player.h"

namespace {

// Everything the file sets beyond the bindings, as it stood before the first input.
struct Options {
    GlobalSettings settings;
    float gamma = 1.0f;
    bool showMap = false, lookBack = false;
    int32_t cameraChoice = 0;
    bool automaticGearbox = true, panelLayout = false;
    float steeringSpeed = 0.5f, steeringReturnSpeed = 0.5f, steeringLinearity = 0.5f;
} g_Defaults;

}

void FuzzInit() {
    // The values fill Options by position, so they must follow its member order. A member added at
    // the end without a value here would silently keep its initialiser, and the restore after each
    // run would then write that instead of the start-up value.
    g_Defaults = {Settings,    Camera.GetGamma(), Player.m_bShowMap, Player.m_bLookBack, Player.m_iCamera,
                  GearboxAuto, PanelGauges,       SteeringSpeed,     SteeringReturn,     SteeringLinearity};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("save/keys.cfg", data, size);
    CmdMgr.LoadCfg();
    // Bindings are reset here and the other options from the snapshot below, so one input's
    // settings don't carry into the next run and results depend on the current input.
    CmdMgr.SetDefaultConfig();
    const Options& d = g_Defaults;
    Settings = d.settings;
    Camera.SetGamma(d.gamma);
    Player.m_bShowMap = d.showMap;
    Player.m_bLookBack = d.lookBack;
    Player.m_iCamera = d.cameraChoice;
    GearboxAuto = d.automaticGearbox;
    PanelGauges = d.panelLayout;
    SteeringSpeed = d.steeringSpeed;
    SteeringReturn = d.steeringReturnSpeed;
    SteeringLinearity = d.steeringLinearity;
    return 0;
}
