/*
 * Runs the text console, its named variables and the world loading screen. Printed text goes to
 * the log file and into a scrolling array of lines, whose newest ones Render draws over the
 * picture. Commands come from a file or a single line, are split into name and value by ApplyLine,
 * and reach ApplyVariable, which stores the number and then looks for a table entry that acts on
 * it. For a world load, StartLoadingBlock has to come first; the two progress calls then redraw
 * the screen until ReleaseLoadingScreen clears m_bLoading.
 */
#include "core/Console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/Camera.h"
#include "core/D3DMain.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/Helpers.h"
#include "core/Orientation.h"
#include "core/Settings.h"
#include "core/TextMgr.h"
#include "game/GameServices.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32System.h"
#include "render/Env.h"
#include "render/Font.h"
#include "render/PostProcess.h"
#include "render/Rect.h"
#include "render/Surface.h"

namespace {

// Limits what is shown, not what is logged. At 79 characters a line, a full 1023 characters fill
// 13 output lines, the last with 75.
const int kMaxPrinted = 1023;
// The part of the progress total that does not depend on the world. StartLoadingBlock adds one for
// each mesh line, so a world with 100 of them has a total of 421.
const int kLoadingBaseTotal = 321;
const double kLoadingRedrawInterval = 0.5;
const DWORD kBarFVF = 0x44;  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
const D3DCOLOR kBarColour = 0xFFA6A392;
const D3DCOLOR kCaptionColour = 0xFFD9D5BF;
const int kCaptionFont = 1;

// The member order and the 20-byte size have to match kBarFVF: a position already in screen
// pixels, then the colour. DrawProgressBar passes the size as the stream stride.
struct BarVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// The "mesh" lines of a world file, as ReadScriptLine reads the lines one after another (a line
// longer than `max` is cut, the character at the cut dropped, and goes on as the next line), from one
// read of the file: reading it a character at a time cost more than the counting.
int CountMeshLines(FILE* f, int max) {
    std::string text;
    char chunk[16384];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    int count = 0;
    std::string line;
    for (size_t at = 0; at < text.size();) {
        line.clear();
        while (at < text.size()) {
            const char c = text[at++];
            // The character that ends the loop is already consumed. With max 256, a 300-character
            // line gives 256 characters, loses the 257th and leaves 43 for the next line.
            if (c == '\n' || static_cast<int>(line.size()) >= max) break;
            line.push_back(c == '\t' ? ' ' : c);
        }
        // The text ends at its first zero byte; only text-table references change it.
        line.resize(std::strlen(line.c_str()));
        // Expansion can turn a reference into the keyword, so such a line is tested after
        // ExpandKeys has run. The line holds at most max characters, so the resize adds at least
        // one zero as terminator and gives ExpandKeys a buffer of max + 1 bytes.
        if (line.find('>') != std::string::npos) {
            std::vector<char> expanded(line.begin(), line.end());
            expanded.resize(static_cast<size_t>(max) + 1, '\0');
            TextMgr.ExpandKeys(expanded.data(), expanded.size());
            if (IsKeyword(expanded.data(), "mesh")) ++count;
        } else if (IsKeyword(line.c_str(), "mesh")) {
            ++count;
        }
    }
    return count;
}

}

// The background picture and the growing part of the progress bar. The outline around the bar is
// not here but in the console's own vertex buffer, m_pProgressFrame.
struct strLoadingScreen {
    ESurface Picture;
    ERect ProgressFill;
};

// The record lives as long as the process, as the console does, and is never destroyed: its members
// report to the debug registry and the console as they go, which static destruction has already
// taken down, and a program that ends from inside a world load (a missing texture) leaves the
// screen's buffers to the process's end, reachable through the console.
EConsole::EConsole() : m_pLoadingScreen(new strLoadingScreen) {
    if (!::getcwd(m_szStartDirectory, sizeof m_szStartDirectory)) m_szStartDirectory[0] = '\0';
    // The list head has to be null before the SetVar call at the end of the constructor, which
    // searches the list and links a new entry to it.
    m_pZmienne = nullptr;
    m_fPictureOffset = 0.0f;
    m_pProgressFrame = nullptr;
    ClearOutput();
    m_iOverlayLines = 5;
    m_bLoading = false;
    m_iLoadingTotal = kLoadingBaseTotal;
    m_iLoadingDone = 0;
    m_iMeshesInFile = 0;
    m_iMeshesLoaded = 0;
    // No real step is -1, so the first StepLoadingProgress call counts as a change even when it
    // computes step 0.
    m_iProgressStep = -1;
    m_fLastLoadingDraw = 0.0;
    SetVar("quit", 0.0f);
}

EConsole::~EConsole() { FreeVars(); }

void EConsole::Init() { m_bLoading = false; }

void EConsole::SetStartDirectory(const char* path) { BoundedCopy(m_szStartDirectory, sizeof m_szStartDirectory, path); }

void EConsole::ClearOutput() { std::memset(m_Lines, 0, sizeof m_Lines); }

// Index 0 is the oldest line and CONSOLE_LINES - 1 the newest. Other indices give an empty string,
// so the result is not null.
const char* EConsole::GetLine(int i) const { return (i >= 0 && i < CONSOLE_LINES) ? m_Lines[i] : ""; }

// Scrolls by one: row 0 is lost and the others move up. The last row still holds a copy of the
// previous newest line after the move, hence the clearing; a null text leaves it blank.
void EConsole::PutLine(const char* text) {
    std::memmove(m_Lines[0], m_Lines[1], sizeof(m_Lines[0]) * (CONSOLE_LINES - 1));
    std::memset(m_Lines[CONSOLE_LINES - 1], 0, CONSOLE_LINE_CHARS);
    if (text) BoundedCopy(m_Lines[CONSOLE_LINES - 1], CONSOLE_LINE_CHARS, text);
}

// A null or empty text adds a blank line on screen and nothing to the log. Other text is logged
// whole, before the cut to kMaxPrinted.
void EConsole::Print(const char* text) {
    if (!text || !*text) {
        PutLine(nullptr);
        return;
    }
    AppendLogLine(text, "!console.txt");
    char shown[kMaxPrinted + 1];
    BoundedCopy(shown, sizeof shown, text);
    const size_t length = std::strlen(shown);
    // Long lines continue on further output lines of 79 characters each.
    for (size_t at = 0; at < length; at += CONSOLE_LINE_CHARS - 1) {
        char piece[CONSOLE_LINE_CHARS];
        BoundedCopy(piece, sizeof piece, shown + at);
        PutLine(piece);
    }
}

// The joining variants build their text in 256 bytes, so both the screen and the log get at most
// 255 characters of it. A null part counts as empty.
void EConsole::Print_ss(const char* a, const char* b) {
    char t[256];
    std::snprintf(t, sizeof t, "%s%s", a ? a : "", b ? b : "");
    Print(t);
}

void EConsole::Print_sss(const char* a, const char* b, const char* c) {
    char t[256];
    std::snprintf(t, sizeof t, "%s%s%s", a ? a : "", b ? b : "", c ? c : "");
    Print(t);
}

void EConsole::Print_ssss(const char* a, const char* b, const char* c, const char* d) {
    char t[256];
    std::snprintf(t, sizeof t, "%s%s%s%s", a ? a : "", b ? b : "", c ? c : "", d ? d : "");
    Print(t);
}

void EConsole::Print_sf(const char* a, float f) {
    char t[256];
    std::snprintf(t, sizeof t, "%s%f", a ? a : "", static_cast<double>(f));
    Print(t);
}

void EConsole::Print_slf(const char* a, double f) {
    char t[256];
    std::snprintf(t, sizeof t, "%s%f", a ? a : "", f);
    Print(t);
}

// The integer is printed in floating-point form: 5 comes out as "5.000000". Print_sd and Print_si
// give plain digits.
void EConsole::Print_sif(const char* a, int i) {
    char t[256];
    std::snprintf(t, sizeof t, "%s%f", a ? a : "", static_cast<double>(i));
    Print(t);
}

void EConsole::Print_sd(const char* a, int i) {
    char t[256];
    std::snprintf(t, sizeof t, "%s%d", a ? a : "", i);
    Print(t);
}

void EConsole::Print_si(const char* a, int i) {
    char t[256];
    std::snprintf(t, sizeof t, "%s%i", a ? a : "", i);
    Print(t);
}

void EConsole::Print_ssi(const char* a, const char* b, int i) {
    char t[256];
    std::snprintf(t, sizeof t, "%s%s%i", a ? a : "", b ? b : "", i);
    Print(t);
}

// On level frame 0 with no menu up, the loading caption takes the place of the output lines, and
// it draws nothing itself unless a load is running.
void EConsole::Render() {
    if (GameLevelFrame() == 0 && !GameMenuActive()) {
        DrawLoadingCaption();
        return;
    }
    const int n = m_iOverlayLines < 0 ? 0 : (m_iOverlayLines > CONSOLE_LINES ? CONSOLE_LINES : m_iOverlayLines);
    for (int j = 0; j < n; ++j) {
        // Picks the newest n lines and keeps the latest at the bottom. With n = 5, j = 0 is the
        // fifth line from the end and j = 4 the last one, drawn 84 units down.
        const char* line = m_Lines[CONSOLE_LINES - n + j];
        // The black copy, one unit right and down, is drawn first so that the green text lies over
        // its own shadow.
        TTFont.DrawTextScaled(line, 3.0f, 21.0f * static_cast<float>(j) + 1.0f, 0xFF000000);
        TTFont.DrawTextScaled(line, 2.0f, 21.0f * static_cast<float>(j), 0xFF80FF80);
    }
}

// Resets the counters, counts the world's mesh lines and prepares the picture, the bar's outline
// and its fill before the first draw. If the world file cannot be opened, it returns without
// setting m_bLoading, with the total at its base value.
void EConsole::StartLoadingBlock(const char* worldFile) {
    // "Never drawn": the clock counts from the process start, so the first draw must not wait.
    m_fLastLoadingDraw = -kLoadingRedrawInterval;
    m_iMeshesInFile = 0;
    m_iMeshesLoaded = 0;
    m_iLoadingTotal = kLoadingBaseTotal;
    m_iLoadingDone = 0;
    FILE* f = FileOpen(worldFile, "rt");
    if (!f) return;
    m_iMeshesInFile = CountMeshLines(f, 256);
    m_iLoadingTotal += m_iMeshesInFile;
    std::fclose(f);
    m_iProgressStep = -1;
    m_bLoading = true;

    // In 64 bits: the product of any screen width and 800 fits.
    const int64_t pictureHeight = static_cast<int64_t>(Settings.screenwidth) * 800 / 1280;
    const UINT width = static_cast<UINT>(Settings.screenwidth);
    const UINT height = static_cast<UINT>(pictureHeight);
    m_pLoadingScreen->Picture.Load("misc\\loading\\loading.bmp", width, height);
    // Centres the picture vertically. A 1280x1024 screen gives a height of 800 and an offset of
    // 112; 1920x1080 gives 1200 and -60, so 60 rows fall off at the top and at the bottom.
    m_fPictureOffset = static_cast<float>(Settings.screenheight - pictureHeight) / 2.0f;

    // The outline buffer is made once and kept until ReleaseLoadingScreen. Its vertices are scaled
    // pixel positions, so they keep the screen scale in force when it was made.
    if (g_pD3DInterface && !m_pProgressFrame &&
        SUCCEEDED(g_pD3DInterface->CreateVertexBuffer(8 * sizeof(BarVertex), D3DUSAGE_WRITEONLY, kBarFVF,
                                                      D3DPOOL_MANAGED, &m_pProgressFrame, nullptr)) &&
        m_pProgressFrame) {
        Debug.AddAllocation("ProgressBarVB");
        void* data = nullptr;
        // Without its vertices the buffer is useless, so both it and its debug registry entry are
        // taken back, which keeps the registry balanced.
        if (FAILED(m_pProgressFrame->Lock(0, 0, &data, 0)) || !data) {
            m_pProgressFrame->Release();
            m_pProgressFrame = nullptr;
            Debug.RemoveAllocation("ProgressBarVB");
            return;
        }
        const float sx = Settings.ScreenScaleX, sy = Settings.ScreenScaleY;
        // The first corner is repeated at the end so that side i can run from corner i to corner i
        // + 1. Four sides of two vertices each make the eight vertices of the line list.
        const float corners[5][2] = {{298, 718}, {726, 718}, {726, 726}, {298, 726}, {298, 718}};
        BarVertex v[8];
        for (int i = 0; i < 4; ++i) {
            v[2 * i] = BarVertex{corners[i][0] * sx, corners[i][1] * sy, 0, 1, kBarColour};
            v[2 * i + 1] = BarVertex{corners[i + 1][0] * sx, corners[i + 1][1] * sy, 0, 1, kBarColour};
        }
        std::memcpy(data, v, sizeof v);
        m_pProgressFrame->Unlock();
    }
    // This rectangle is a placeholder: DrawProgressBar sets the real position and colour before
    // each draw.
    m_pLoadingScreen->ProgressFill.Create("hud_progress_bar.tga", 0, 0, 64, 64, 0xFFFFFFFF);
    DrawLoadingScreen();
}

// This count is what lengthens the bar. It goes up even when no load is running, but
// StartLoadingBlock sets it back to 0.
void EConsole::AddLoadingProgress(int n) {
    m_iLoadingDone += n;
    if (m_bLoading) DrawLoadingScreen();
}

// Counts a loaded mesh and asks for a redraw when another eighth of them is done; the bar's length
// comes from AddLoadingProgress instead. The + 1 avoids a division by zero for a world without
// meshes. With 99 mesh lines, the 13th mesh gives 104 / 100 = 1 and the 99th gives 792 / 100 = 7.
void EConsole::StepLoadingProgress() {
    if (!m_bLoading) return;
    ++m_iMeshesLoaded;
    const int step = (m_iMeshesLoaded * 8) / (m_iMeshesInFile + 1);
    if (step == m_iProgressStep) return;
    m_iProgressStep = step < 0 ? 0 : (step > 7 ? 7 : step);
    DrawLoadingScreen();
}

// Draws and presents a complete frame of its own, so it must not be called between another frame's
// BeginScene and EndScene.
void EConsole::DrawLoadingScreen() {
    if (!m_bLoading) return;
    if (g_pD3DInterface) g_pD3DInterface->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    const double now = TimerQuery(TIMER_GETABSOLUTETIME);
    // Progress calls can come far faster than frames are worth showing. Calls within half a second
    // of the last draw stop here, so the bar may lag behind the counters until a later call.
    if (now - m_fLastLoadingDraw < kLoadingRedrawInterval) return;
    m_fLastLoadingDraw = now;
    if (!g_pD3DInterface) return;
    g_pD3DInterface->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    g_pD3DInterface->BeginScene();
    // The picture goes first, since the bar and the caption are drawn on top of it.
    m_pLoadingScreen->Picture.DrawAt(0, static_cast<LONG>(m_fPictureOffset));
    DrawProgressBar();
    DrawLoadingCaption();
    g_pD3DInterface->EndScene();
    g_pD3DInterface->Present(nullptr, nullptr, nullptr, nullptr);
}

// Lighting and fog are saved and put back. The world transform, and with an outline buffer also
// the texture, shaders, vertex format and stream, are left as set here, so later drawing has to
// set its own.
void EConsole::DrawProgressBar() {
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d) return;
    DWORD lighting = 0, fog = 0;
    d->GetRenderState(D3DRS_LIGHTING, &lighting);
    d->GetRenderState(D3DRS_FOGENABLE, &fog);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    d->SetTransform(D3DTS_WORLD, &identity);
    if (m_pProgressFrame) {
        d->SetTexture(0, nullptr);
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        d->SetFVF(kBarFVF);
        d->SetStreamSource(0, m_pProgressFrame, 0, sizeof(BarVertex));
        d->DrawPrimitive(D3DPT_LINELIST, 0, 4);
    }
    // AddLoadingProgress may overshoot the total, so the count is cut back here. The next two
    // lines guard against a total of 0 and a negative count.
    if (m_iLoadingDone > m_iLoadingTotal) m_iLoadingDone = m_iLoadingTotal;
    float fraction = m_iLoadingTotal > 0 ? static_cast<float>(m_iLoadingDone) / static_cast<float>(m_iLoadingTotal) : 0;
    fraction = fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction);
    const float sx = Settings.ScreenScaleX, sy = Settings.ScreenScaleY;
    // The fill sits two units inside the outline, from 300 to 724. Half done at scale 1, its right
    // edge is 300 + 0.5 * 424 = 512.
    m_pLoadingScreen->ProgressFill.SetRect(300 * sx, 720 * sy, (300 + fraction * 424) * sx, 724 * sy);
    m_pLoadingScreen->ProgressFill.SetColour(kBarColour);
    m_pLoadingScreen->ProgressFill.BeginDraw(false);
    m_pLoadingScreen->ProgressFill.Draw(true);
    m_pLoadingScreen->ProgressFill.EndDraw();
    d->SetRenderState(D3DRS_LIGHTING, lighting);
    d->SetRenderState(D3DRS_FOGENABLE, fog);
}

void EConsole::DrawLoadingCaption() {
    if (!m_bLoading) return;
    char caption[512];
    const char* level = Engine.m_szLevelText;
    // With a level text the caption is the ">LD00" text, a blank and the level, closed by a full
    // stop unless it already ends in "." or "!". The check for an empty text also keeps level[n -
    // 1] inside the string.
    if (level[0] != '\0') {
        const size_t n = std::strlen(level);
        const bool stop = level[n - 1] == '.' || level[n - 1] == '!';
        std::snprintf(caption, sizeof caption, "%s %s%s", TextMgr.GetText(">LD00"), level, stop ? "" : ".");
    } else {
        BoundedCopy(caption, sizeof caption, TextMgr.GetText(">S22"));
    }
    // The caption's own font slot holds no font; the second size serves it.
    TTFont.Select(kCaptionFont);
    TTFont.DrawText(caption, 298 * Settings.ScreenScaleX, 688 * Settings.ScreenScaleY, kCaptionColour);
    // Render draws its lines without selecting a font, so the selection is put back to 0 here.
    TTFont.Select(0);
}

// Ends the loading state. The registry entry is removed only if the outline buffer existed, and
// the cleared pointer lets the next StartLoadingBlock make a new one.
void EConsole::ReleaseLoadingScreen() {
    m_pLoadingScreen->Picture.Release();
    if (m_pProgressFrame) {
        m_pProgressFrame->Release();
        Debug.RemoveAllocation("ProgressBarVB");
    }
    m_pProgressFrame = nullptr;
    m_pLoadingScreen->ProgressFill.ReleaseVB();
    m_bLoading = false;
}

// The name is built from the local time with hyphens, as Windows file names cannot hold colons.
// FALSE lets the copy replace a file of the same name, so two backups within one second leave one.
void EConsole::CopyConsoleToBackup() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char name[128];
    std::snprintf(name, sizeof name, "!Console %i-%i-%i at %i-%i-%i.txt", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    CopyFile("!Console.txt", name, FALSE);
}

// The log is deleted whether or not it was copied, so output after this call starts a new one. The
// BackupConsole variable has to be set beforehand for the copy to happen.
void EConsole::BackupConsole() {
    float backup = 0.0f;
    if (GetVar("BackupConsole", &backup) && backup != 0.0f) CopyConsoleToBackup();
    DeleteFile("!Console.txt");
}

// Unlike BackupConsole, this leaves the log in place when no backup is wanted, so the output of
// the run can still be read.
void EConsole::BackupConsoleAtExit() {
    float backup = 0.0f;
    if (!GetVar("BackupConsole", &backup) || backup == 0.0f) return;
    CopyConsoleToBackup();
    DeleteFile("!Console.txt");
}

// Links the entry in at the head of the list. The caller has to fill in the name, and the registry
// entry made here is matched by the removal in FreeVars.
ConsoleVar* EConsole::NewVar() {
    ConsoleVar* v = new ConsoleVar{};
    Debug.AddAllocation("zmienna konsoli");
    v->next = m_pZmienne;
    if (m_pZmienne) m_pZmienne->prev = v;
    m_pZmienne = v;
    return v;
}

// Names match without regard to case, so "Fog" and "fog" are one variable. A null name finds
// nothing.
ConsoleVar* EConsole::FindVar(const char* name) {
    if (!name) return nullptr;
    for (ConsoleVar* v = m_pZmienne; v; v = v->next)
        if (StrCmpNoCase(v->name, name) == 0) return v;
    return nullptr;
}

// Creates the variable on first use and overwrites its value afterwards. Entries do not move in
// memory, so the returned pointer holds until FreeVars.
ConsoleVar* EConsole::SetVar(const char* name, float value) {
    if (!name) return nullptr;
    ConsoleVar* v = FindVar(name);
    if (!v) {
        v = NewVar();
        BoundedCopy(v->name, sizeof v->name, name);
    }
    v->value = value;
    return v;
}

// An unknown variable writes 0 to out, the same as a stored 0; the return value tells the two
// apart.
bool EConsole::GetVar(const char* name, float* out) {
    const ConsoleVar* v = FindVar(name);
    if (out) *out = v ? v->value : 0.0f;
    return v != nullptr;
}

void EConsole::FreeVars() {
    while (m_pZmienne) {
        // The link has to be read before its entry is deleted. The loop leaves the head null, so
        // the list can be filled again.
        ConsoleVar* next = m_pZmienne->next;
        delete m_pZmienne;
        Debug.RemoveAllocation("zmienna konsoli");
        m_pZmienne = next;
    }
}

namespace {

bool Is(const char* name, const char* what) { return StrCmpNoCase(name, what) == 0; }

const float kChannelMax = 255.0f;

// A colour channel, 0 to 255.
float Channel(const char* value) { return TextToFloatIn(value, 0.0f, kChannelMax); }

float ClampChannel(float c) { return c < 0.0f ? 0.0f : (c > kChannelMax ? kChannelMax : c); }

// The three-number forms read their numbers as a vector is read; a missing number reads as 0.
D3DXVECTOR3 ThreeChannels(const char* value) {
    // Starting from zeros gives a missing number its 0. Channels of 300, -5 and 40 come out as
    // 255, 0 and 40.
    D3DXVECTOR3 v(0.0f, 0.0f, 0.0f);
    ParseVector(value, &v);
    return D3DXVECTOR3(ClampChannel(v.x), ClampChannel(v.y), ClampChannel(v.z));
}

// A light direction from two angle variables in degrees: yaw = rotation, pitch = pitch.
D3DXVECTOR3 DirectionFromAngles(EConsole& console, const char* rotationVar, const char* pitchVar) {
    // Both angles come from the variable store, so a command that changes one keeps the other; an
    // angle not set yet counts as 0.
    float rotation = 0.0f, pitch = 0.0f;
    console.GetVar(rotationVar, &rotation);
    console.GetVar(pitchVar, &pitch);
    return FrontFromDegrees(rotation, pitch);
}

// What a variable does beyond storing its value: false ends the command there, before the colour
// forms' variables are cleared.
using ApplyFn = bool (*)(EConsole& console, const char* value, float number, bool startUp);
// A setter given the value as a number, or as a colour channel (0 to 255).
using SetFn = void (*)(float value);

bool WipeOut(EConsole&, const char*, float number, bool) {
    Engine.WipeOut(number);
    return false;
}

bool FireAction(EConsole&, const char* value, float, bool) {
    Engine.FireObjectAction(value, false);
    return false;
}

// A name that does not fit is refused rather than cut, as a cut name would mean another world.
// During start-up the name is only stored in Settings; later the engine is also told to start that
// world.
bool RunWorld(EConsole& console, const char* value, float, bool startUp) {
    if (std::strlen(value) >= sizeof Settings.runworld) {
        console.Print_ss("World name too long, refused: ", value);
        return false;
    }
    BoundedCopy(Settings.runworld, sizeof Settings.runworld, value);
    if (!startUp) {
        Engine.SetWorldToStart(value);
        return false;
    }
    return true;
}

bool GiveMoney(EConsole&, const char* value, float, bool) {
    GameGiveMoney(std::atoi(value));
    return true;
}

// Sector 0 is skipped, so a value that reads as 0 changes nothing. ShowAllSectors likewise begins
// at 1.
bool SetSector(const char* value, bool hidden) {
    const int32_t sector = TextToInt(value);
    if (sector != 0) EngineObject.SetSectorHidden(sector, hidden);
    return true;
}
bool ShowSector(EConsole&, const char* value, float, bool) { return SetSector(value, false); }
bool HideSector(EConsole&, const char* value, float, bool) { return SetSector(value, true); }

bool ShowAllSectors(EConsole&, const char*, float, bool) {
    for (int sector = 1; sector <= 255; ++sector) EngineObject.SetSectorHidden(sector, false);
    return true;
}

bool SetSkyPhase(EConsole&, const char* value, float, bool) {
    // Phases count from 1 on the console; bounded before the 1 comes off.
    const int32_t phase = TextToInt(value);
    // Console phase 3 becomes 2 and ENV_PHASES becomes ENV_PHASES - 1; 0 and anything below become
    // -1. Clamping first also keeps the subtraction from overflowing on the smallest integer.
    Env.SetPhase((phase < 0 ? 0 : (phase > ENV_PHASES ? ENV_PHASES : phase)) - 1);
    return true;
}

// Serves both BloomCone and BloomPower. ApplyVariable has already stored the new number, so
// reading both back combines it with the other's last value.
bool ApplyBloom(EConsole& console, const char*, float, bool) {
    float cone = 0.0f, power = 0.0f;
    console.GetVar("BloomCone", &cone);
    console.GetVar("BloomPower", &power);
    SetBloomParams(cone, power);
    return true;
}

bool SetWideScreen(EConsole&, const char* value, float, bool) {
    g_bWideScreen = TextToFlag(value);
    return true;
}

bool SetFly(EConsole&, const char* value, float, bool) {
    const bool on = TextToFlag(value);
    // The angles are seeded only on the change from off to on. Repeating the command while flying
    // would otherwise reset the direction the player has turned to.
    if (on && !Settings.mucha) Camera.SeedFlyAngles();
    Settings.mucha = on;
    return true;
}

bool SetFOV(EConsole&, const char*, float number, bool) {
    Settings.FOV = Settings.CurrentFOV = number;
    Camera.SetupCamera();
    return true;
}

bool SetDrawFog(EConsole&, const char* value, float, bool) {
    if (TextToFlag(value))
        Env.EnableFog();
    else
        Env.DisableFog();
    return true;
}

bool SetConsoleLines(EConsole& console, const char* value, float, bool) {
    console.SetOverlayLines(TextToInt(value));
    return true;
}

bool SetFog(EConsole&, const char* value, float, bool) {
    const D3DXVECTOR3 c = ThreeChannels(value);
    Env.SetFogR(c.x, 0);
    Env.SetFogG(c.y, 0);
    Env.SetFogB(c.z, 0);
    return true;
}

bool SetAmbient(EConsole&, const char* value, float, bool) {
    const D3DXVECTOR3 c = ThreeChannels(value);
    Env.SetAmbientR(c.x, 0);
    Env.SetAmbientG(c.y, 0);
    Env.SetAmbientB(c.z, 0);
    return true;
}

bool SetSkyLight(EConsole&, const char* value, float, bool) {
    const D3DXVECTOR3 c = ThreeChannels(value);
    // The sky light setters take their index first, whereas the fog and ambient setters take the 0
    // last. A swapped pair could still compile through number conversions.
    Env.SetSkyLightR(0, c.x);
    Env.SetSkyLightG(0, c.y);
    Env.SetSkyLightB(0, c.z);
    return true;
}

bool ApplySkyLightDirection(EConsole& console, const char*, float, bool) {
    console.ApplySkyLightDirection();
    return true;
}

bool ApplyLensFlareDirection(EConsole& console, const char*, float, bool) {
    console.ApplyLensFlareDirection();
    return true;
}

// Bool, Int, IntFromFloat and Float store the value in their settings field; a screen size stores
// it unless it is no pixels; the setters pass it on; Call runs its function, Text the same for a
// value that need not be a number.
enum class Kind { Bool, Int, ScreenSize, IntFromFloat, Float, Setter, ChannelSetter, Call, Text };

// The kind decides which members count, and ApplyVariable casts field on its word alone: Bool
// needs a bool, Float a float, and Int, ScreenSize and IntFromFloat an int32_t. Both setter kinds
// need set; Call and Text need apply.
struct SettingVariable {
    const char* name;
    Kind kind;
    void* field;
    SetFn set = nullptr;
    ApplyFn apply = nullptr;
};

// The console's setting variables: most copy their value into the settings field of the same name,
// the rest do what their function says.
const SettingVariable* FindSettingVariable(const char* name) {
    GlobalSettings& s = Settings;
    // Built on the first call, with pointers into the global Settings. The search ignores case and
    // takes the first match; a name without an entry gives null, and ApplyVariable then merely
    // stores its number.
    static const SettingVariable kTable[] = {
        {"HideHUD", Kind::Bool, &s.HideHUD},
        {"UpdatePhysics", Kind::Bool, &s.UpdatePhysics},
        {"UpdateRuchMgr", Kind::Bool, &s.UpdateRuchMgr},
        {"DrawPlants", Kind::Bool, &s.DrawPlants},
        {"DrawCharacterTextures", Kind::Bool, &s.DrawCharacterTextures},
        {"RaportUndefinedTextures", Kind::Bool, &s.RaportUndefinedTextures},
        {"RaportDoubleTextures", Kind::Bool, &s.RaportDoubleTextures},
        {"DrawShadowcasterLitObjects", Kind::Bool, &s.DrawShadowcasterLitObjects},
        {"DrawSkylightLitObjects", Kind::Bool, &s.DrawSkylightLitObjects},
        {"DrawProjectors", Kind::Bool, &s.DrawProjectors},
        {"PrintShakeScreenDistance", Kind::Bool, &s.PrintShakeScreenDistance},
        {"DrawStickMarkers", Kind::Bool, &s.DrawStickMarkers},
        {"SingleSkyLight", Kind::Bool, &s.SingleSkyLight},
        {"DrawNotImportant", Kind::Bool, &s.DrawNotImportant},
        {"DrawDetail", Kind::Bool, &s.DrawDetail},
        {"UsePS30", Kind::Bool, &s.UsePS30},
        {"RecalculateSkyLightEveryFrame", Kind::Bool, &s.RecalculateSkyLightEveryFrame},
        {"RaportVariables", Kind::Bool, &s.RaportVariables},
        {"LoadOneLevelTextureOnly", Kind::Bool, &s.LoadOneLevelTextureOnly},
        {"AddFX", Kind::Bool, &s.AddFX},
        {"UpdateBezier", Kind::Bool, &s.UpdateBezier},
        {"UpdateModels", Kind::Bool, &s.UpdateModels},
        {"DrawModels", Kind::Bool, &s.DrawModels},
        {"UpdateObjects", Kind::Bool, &s.UpdateObjects},
        {"DrawFX", Kind::Bool, &s.DrawFX},
        {"DebugPerformance", Kind::Bool, &s.DebugPerformance},
        {"DebugVM", Kind::Bool, &s.DebugVM},
        {"RecalculateCamera", Kind::Bool, &s.RecalculateCamera},
        {"RecalculateSkyShadow", Kind::Bool, &s.RecalculateSkyShadow},
        {"UseSkyLight", Kind::Bool, &s.UseSkyLight},
        {"DrawFPS", Kind::Bool, &s.DrawFPS},
        {"PrintPolygonCount", Kind::Bool, &s.PrintPolygonCount},
        {"DrawTransparent", Kind::Bool, &s.DrawTransparent},
        {"DrawAnimatedShadows", Kind::Bool, &s.DrawAnimatedShadows},
        {"DrawShadows", Kind::Bool, &s.DrawShadows},
        {"DrawDisplace", Kind::Bool, &s.DrawDisplace},
        {"DrawSky", Kind::Bool, &s.DrawSky},
        {"DrawWater", Kind::Bool, &s.DrawWater},
        {"raportsubsets", Kind::Bool, &s.raportsubsets},
        {"raporttextures", Kind::Bool, &s.raporttextures},
        {"sound", Kind::Bool, &s.sound},
        {"extractusedtextures", Kind::Bool, &s.extractusedtextures},
        {"raporttechs", Kind::Bool, &s.raporttechs},
        {"WireFrame", Kind::Bool, &s.WireFrame},
        {"DrawSprites", Kind::Bool, &s.DrawSprites},
        {"StartMenu", Kind::Bool, &s.StartMenu},
        {"EnableAntialiasing", Kind::Bool, &s.EnableAntialiasing},
        {"steering", Kind::Int, &s.steering},
        {"OstatniaTrasa", Kind::Int, &s.OstatniaTrasa},
        {"NumApprovedLights", Kind::Int, &s.NumApprovedLights},
        {"screenwidth", Kind::ScreenSize, &s.screenwidth},
        {"screenheight", Kind::ScreenSize, &s.screenheight},
        {"Difficulty", Kind::Int, &s.Difficulty},
        {"Debug", Kind::Int, &s.Debug},
        {"SystemDebug", Kind::Int, &s.SystemDebug},
        {"DebugLights", Kind::IntFromFloat, &s.DebugLights},
        {"SkinmeshLightCoef", Kind::Float, &s.SkinmeshLightCoef},
        {"LightPowerMultiplier", Kind::Float, &s.LightPowerMultiplier},
        {"SkinMeshSpeed", Kind::Float, &s.SkinMeshSpeed},
        {"GlobalTimeSpeed", Kind::Float, &s.GlobalTimeSpeed},
        {"MuchaSpeed", Kind::Float, &s.MuchaSpeed},
        {"WipeOut", Kind::Call, nullptr, nullptr, WipeOut},
        {"Action", Kind::Text, nullptr, nullptr, FireAction},
        {"runworld", Kind::Text, nullptr, nullptr, RunWorld},
        {"gimme", Kind::Call, nullptr, nullptr, GiveMoney},
        {"SectorShow", Kind::Call, nullptr, nullptr, ShowSector},
        {"SectorHide", Kind::Call, nullptr, nullptr, HideSector},
        {"SectorShowAll", Kind::Call, nullptr, nullptr, ShowAllSectors},
        {"AODepth", Kind::Setter, nullptr, [](float n) { PostProcess.SetAODepth(n); }},
        {"AOIntensity", Kind::Setter, nullptr, [](float n) { PostProcess.SetAOIntensity(n); }},
        {"NieboSetFaza", Kind::Call, nullptr, nullptr, SetSkyPhase},
        {"BloomCone", Kind::Call, nullptr, nullptr, ApplyBloom},
        {"BloomPower", Kind::Call, nullptr, nullptr, ApplyBloom},
        {"WideScreen", Kind::Call, nullptr, nullptr, SetWideScreen},
        {"SkyLightPower", Kind::Setter, nullptr, [](float n) { Env.m_fSkyLightPower[0] = n; }},
        {"mucha", Kind::Call, nullptr, nullptr, SetFly},
        {"FOV", Kind::Call, nullptr, nullptr, SetFOV},
        {"DrawFog", Kind::Call, nullptr, nullptr, SetDrawFog},
        {"numconsolelines", Kind::Call, nullptr, nullptr, SetConsoleLines},
        {"farz", Kind::Setter, nullptr, [](float n) { Camera.SetFarZ(n); }},
        {"fogfar", Kind::Setter, nullptr, [](float n) { Env.SetFogFar(n, 0); }},
        {"fognear", Kind::Setter, nullptr, [](float n) { Env.SetFogNear(n, 0); }},
        {"fogr", Kind::ChannelSetter, nullptr, [](float c) { Env.SetFogR(c, 0); }},
        {"fogg", Kind::ChannelSetter, nullptr, [](float c) { Env.SetFogG(c, 0); }},
        {"fogb", Kind::ChannelSetter, nullptr, [](float c) { Env.SetFogB(c, 0); }},
        {"Fog", Kind::Call, nullptr, nullptr, SetFog},
        {"ambientr", Kind::ChannelSetter, nullptr, [](float c) { Env.SetAmbientR(c, 0); }},
        {"ambientg", Kind::ChannelSetter, nullptr, [](float c) { Env.SetAmbientG(c, 0); }},
        {"ambientb", Kind::ChannelSetter, nullptr, [](float c) { Env.SetAmbientB(c, 0); }},
        {"ambient", Kind::Call, nullptr, nullptr, SetAmbient},
        {"skylightr", Kind::ChannelSetter, nullptr, [](float c) { Env.SetSkyLightR(0, c); }},
        {"skylightg", Kind::ChannelSetter, nullptr, [](float c) { Env.SetSkyLightG(0, c); }},
        {"skylightb", Kind::ChannelSetter, nullptr, [](float c) { Env.SetSkyLightB(0, c); }},
        {"SkyLight", Kind::Call, nullptr, nullptr, SetSkyLight},
        {"SkyLightRotation", Kind::Call, nullptr, nullptr, ApplySkyLightDirection},
        {"SkyLightPitch", Kind::Call, nullptr, nullptr, ApplySkyLightDirection},
        {"LensFlareRotation", Kind::Call, nullptr, nullptr, ApplyLensFlareDirection},
        {"LensFlarePitch", Kind::Call, nullptr, nullptr, ApplyLensFlareDirection},
        {"Gamma", Kind::Setter, nullptr, [](float n) { Camera.SetGamma(n); }},
        {"GammaR", Kind::Setter, nullptr, [](float n) { Camera.SetGammaR(n); }},
        {"GammaG", Kind::Setter, nullptr, [](float n) { Camera.SetGammaG(n); }},
        {"GammaB", Kind::Setter, nullptr, [](float n) { Camera.SetGammaB(n); }},
    };
    for (const SettingVariable& v : kTable)
        if (StrCmpNoCase(v.name, name) == 0) return &v;
    return nullptr;
}

}

void EConsole::ApplyVariable(const char* name, const char* value, bool startUp) {
    if (!name) return;
    // Tested before the value, since this command needs none. It stores no variable and leaves the
    // colour variables alone.
    if (Is(name, "DropDebug")) {
        Print("............");
        Debug.PrintAllocations();
        return;
    }
    if (!value) return;
    const SettingVariable* v = FindSettingVariable(name);
    // A value too large for a float is refused whole: it would be stored as infinity.
    float number = 0.0f;
    // Action and runworld take names, so a value that fails to read as a number is let through for
    // them. For the others nothing is stored or applied after a refusal.
    if (!ReadFloat(value, &number) && !(v && v->kind == Kind::Text)) {
        Print_sss(name, ": number out of range, refused: ", value);
        return;
    }
    // The number has to be stored before the entry runs, because the bloom and light direction
    // functions fetch it from the store.
    SetVar(name, number);

    if (v) {
        switch (v->kind) {
        case Kind::Bool: *static_cast<bool*>(v->field) = TextToFlag(value); break;
        case Kind::Int: *static_cast<int32_t*>(v->field) = TextToInt(value); break;
        case Kind::ScreenSize: {
            const int32_t n = TextToInt(value);
            // A screen of no pixels cannot be made; the old size stays.
            if (n <= 0)
                Print_ss("Refused screen size value: ", value);
            else
                *static_cast<int32_t*>(v->field) = n;
            break;
        }
        case Kind::IntFromFloat: *static_cast<int32_t*>(v->field) = TextToIntFromFloat(value); break;
        case Kind::Float: *static_cast<float*>(v->field) = number; break;
        case Kind::Setter: v->set(number); break;
        case Kind::ChannelSetter: v->set(Channel(value)); break;
        case Kind::Call:
        case Kind::Text:
            // A false result leaves the whole function, so the colour variables below keep their
            // values.
            if (!v->apply(*this, value, number, startUp)) return;
            break;
        }
    }

    // The three-number forms have no single number to keep, so their variables go back to 0. This
    // happens after any command that gets this far, and it creates the variables if they are
    // missing.
    SetVar("Fog", 0.0f);
    SetVar("Ambient", 0.0f);
    SetVar("SkyLight", 0.0f);
}

// Takes 0 as "show none" and cuts larger counts to CONSOLE_LINES. Render repeats the limit before
// it uses the count as an array offset.
void EConsole::SetOverlayLines(int lines) {
    m_iOverlayLines = lines < 0 ? 0 : (lines > CONSOLE_LINES ? CONSOLE_LINES : lines);
}

void EConsole::ApplySkyLightDirection() {
    const D3DXVECTOR3 front = DirectionFromAngles(*this, "SkyLightRotation", "SkyLightPitch");
    Env.SetSkyLightDirection(0, &front);
}

void EConsole::ApplyLensFlareDirection() {
    const D3DXVECTOR3 front = DirectionFromAngles(*this, "LensFlareRotation", "LensFlarePitch");
    Env.SetLensFlareDirection(&front);
}

// Runs a file line by line. A missing file is passed over silently, and the screen scale is then
// not recomputed.
void EConsole::ExecFile(const char* path) {
    if (!path) return;
    FILE* f = FileOpen(path, "rt");
    if (!f) return;
    // Start-up mode depends on the path being exactly "qz.cfg", in any case. It makes runworld
    // store the name without asking the engine to switch worlds.
    const bool startUp = StrCmpNoCase(path, "qz.cfg") == 0;
    char line[257];
    while (!std::feof(f)) {
        // The limit of 256 characters leaves the last byte of the buffer for the terminator.
        ReadScriptLine(f, line, 256);
        TrimRight(line);
        ApplyLine(line, startUp);
    }
    std::fclose(f);
    // Lines of the file may have changed screenwidth or screenheight, so the scale is worked out
    // once, after the last of them.
    Settings.RecomputeScreenScale();
}

void EConsole::Exec(const char* path) {
    if (path && *path) ExecFile(path);
}

// A single line does not count as start-up, so a runworld given this way goes to the engine at
// once.
void EConsole::ExecLine(const char* line) { ApplyLine(line, false); }

// A line of a name (up to its first blank) and a value (the rest of the line).
void EConsole::ApplyLine(const char* line, bool startUp) {
    if (!line) return;
    char name[CONSOLE_VAR_NAME * 2];
    // The limit leaves room for the terminator. "Fog 10 20 30" gives the name "Fog" and the value
    // "10 20 30".
    CopyWord(name, sizeof name, LeadingWord(line, sizeof name - 1));
    char value[512];
    BoundedCopy(value, sizeof value, GetRestOfLine(line));
    ApplyVariable(name, value, startUp);
}
