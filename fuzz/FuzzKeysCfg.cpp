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
    bool displayOption = false, fileOption = false;
    int32_t cameraChoice = 0;
    bool automaticGearbox = true, panelLayout = false;
    float steeringSpeed = 0.5f, steeringReturnSpeed = 0.5f, steeringLinearity = 0.5f;
} g_Defaults;

}

void FuzzInit() {
    g_Defaults = {Settings,          Camera.GetGamma(),   Player.m_bDisplayOption, Player.m_bFileOption,
                  Player.m_iCameraChoice, g_bAutomaticGearbox, g_bPanelLayout, g_fSteeringSpeed,
                  g_fSteeringReturnSpeed, g_fSteeringLinearity};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("save/keys.cfg", data, size);
    CmdMgr.LoadCfg();
    CmdMgr.SetDefaultConfig();
    const Options& d = g_Defaults;
    Settings = d.settings;
    Camera.SetGamma(d.gamma);
    Player.m_bDisplayOption = d.displayOption;
    Player.m_bFileOption = d.fileOption;
    Player.m_iCameraChoice = d.cameraChoice;
    g_bAutomaticGearbox = d.automaticGearbox;
    g_bPanelLayout = d.panelLayout;
    g_fSteeringSpeed = d.steeringSpeed;
    g_fSteeringReturnSpeed = d.steeringReturnSpeed;
    g_fSteeringLinearity = d.steeringLinearity;
    return 0;
}
