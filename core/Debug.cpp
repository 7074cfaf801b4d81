/*
 * Keeps debugging counters in fixed tables and draws or prints them on demand. Other code feeds
 * the counters: named allocations are added and removed in pairs, a video memory measure is opened
 * and then closed, and a profile slot is started before it is read. The Render methods turn these
 * numbers into shadowed text laid out with Settings.ScreenScaleX and ScreenScaleY, while the Print
 * methods write to the console. Video memory figures are differences between two readings of free
 * memory, so they rest on the baseline taken by RememberFreeVideoMemory. RenderDebugLights also
 * picks the mesh in front of the camera and hands it to RenderObjectLights.
 */
#include "core/Debug.h"

#include <cstdio>
#include <cstring>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "platform/com/Com.h"
#include "platform/win32/Win32System.h"
#include "physics/IntersectSegment.h"
#include "render/FX.h"
#include "render/Font.h"

namespace {

// Length of the pick ray in RenderDebugLights, in world units; it reaches well past the far plane
// of 10240 that EEngine::Init sets.
const float kDebugLightsReach = 40000.0f;

// Reads free or total local video memory through a DirectDraw 7 object made for the purpose.
// 64 bits: 2 GiB and more would go negative in a signed 32-bit count.
int64_t QueryVideoMemory(bool total) {
    // The object comes from COM, so COM must already be initialised on the calling thread. If
    // creation fails the result is 0, which callers cannot tell apart from a card with no free
    // memory.
    IDirectDraw7* dd = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                                reinterpret_cast<void**>(&dd))) ||
        !dd)
        return 0;
    DWORD totalBytes = 0, freeBytes = 0;
    DDSCAPS2 caps{};
    // Restricts the query to memory on the card itself, leaving out system memory the card can
    // reach.
    caps.dwCaps = DDSCAPS_LOCALVIDMEM;
    // An object made by CoCreateInstance has to be initialised before any other call; the null
    // argument selects the primary display driver. The && keeps GetAvailableVidMem from running
    // when that fails.
    const bool ok =
        SUCCEEDED(dd->Initialize(nullptr)) && SUCCEEDED(dd->GetAvailableVidMem(&caps, &totalBytes, &freeBytes));
    // Released before the result is tested, so the failure path does not leak the object.
    dd->Release();
    if (!ok) return 0;
    return static_cast<int64_t>(total ? totalBytes : freeBytes);
}

// Draws the text twice: a black copy shifted right and down first, then the coloured one over it.
// In the other order the shadow would cover the text. The shift is 2 units times the screen scale,
// so a scale of 0.5 gives 1 pixel; x and y must already be scaled by the caller.
void ShadowedRight(const char* text, float x, float y, D3DCOLOR colour) {
    TTFont.DrawText(text, x + 2.0f * Settings.ScreenScaleX, y + 2.0f * Settings.ScreenScaleY, 0xFF000000, false, true);
    TTFont.DrawText(text, x, y, colour, false, true);
}

// Same two-pass drawing as ShadowedRight, but with the default layout arguments of DrawText.
void ShadowedLeft(const char* text, float x, float y, D3DCOLOR colour) {
    TTFont.DrawText(text, x + 2.0f * Settings.ScreenScaleX, y + 2.0f * Settings.ScreenScaleY, 0xFF000000);
    TTFont.DrawText(text, x, y, colour);
}

}

int64_t GetFreeVideoMemory() { return QueryVideoMemory(false); }

EDebug::EDebug() {
    // The members are cleared one at a time because the class has virtual methods; a memset over
    // the whole object would wipe its virtual table pointer.
    std::memset(&m_Polygons, 0, sizeof m_Polygons);
    std::memset(&m_Performance, 0, sizeof m_Performance);
    m_iFXRendered = 0;
    ClearAllocations();
    std::memset(m_ProfileStarts, 0, sizeof m_ProfileStarts);
    m_iBaselineFreeVideoMemory = 0;
    std::memset(m_VideoMemoryByCategory, 0, sizeof m_VideoMemoryByCategory);
    m_iMeasureCategory = 0;
    m_iMeasureStart = 0;
}

void EDebug::ClearAllocations() {
    std::memset(m_Names, 0, sizeof m_Names);
    std::memset(m_Counts, 0, sizeof m_Counts);
    std::memset(m_Used, 0, sizeof m_Used);
}

// Counts one more allocation under a name, ignoring case. Nothing is recorded while SystemDebug is
// 0, so an allocation made then has no entry to match if its removal comes after the setting is
// turned on. A new name is dropped silently when all slots are taken.
void EDebug::AddAllocation(const char* name) {
    if (Settings.SystemDebug == 0 || !name) return;
    for (int i = 0; i < MAX_DEBUG_ALLOCATIONS; ++i)
        if (m_Used[i] && StrCmpNoCase(m_Names[i], name) == 0) {
            ++m_Counts[i];
            return;
        }
    // A free slot is looked for only after the whole table has been searched, because removals
    // leave holes. With A in slot 0 and B in slot 1, removing A and adding B again must raise the
    // count in slot 1, not open a second B in slot 0.
    for (int i = 0; i < MAX_DEBUG_ALLOCATIONS; ++i)
        if (!m_Used[i]) {
            BoundedCopy(m_Names[i], MAX_DEBUG_NAME, name);
            m_Used[i] = true;
            m_Counts[i] = 1;
            return;
        }
}

void EDebug::RemoveAllocation(const char* name) {
    if (Settings.SystemDebug == 0 || !name) return;
    for (int i = 0; i < MAX_DEBUG_ALLOCATIONS; ++i)
        if (m_Used[i] && StrCmpNoCase(m_Names[i], name) == 0) {
            // The last allocation under a name frees its slot for reuse; a count of 3 merely drops
            // to 2.
            if (m_Counts[i] <= 1) {
                m_Used[i] = false;
                m_Counts[i] = 0;
                m_Names[i][0] = '\0';
            } else {
                --m_Counts[i];
            }
            return;
        }
    // Reached when no used slot has this name, meaning a removal without a recorded addition.
    Console.Print_sss("Remove ", name, " nie ma odpowiednika!");
}

// Unlike the add and remove calls this does not look at SystemDebug, so counts gathered earlier
// stay readable after the setting is turned off.
int32_t EDebug::GetAllocationCount(const char* name) const {
    if (!name) return 0;
    for (int i = 0; i < MAX_DEBUG_ALLOCATIONS; ++i)
        if (m_Used[i] && StrCmpNoCase(m_Names[i], name) == 0) return m_Counts[i];
    return 0;
}

void EDebug::PrintAllocations() {
    if (Settings.SystemDebug == 0) return;
    Console.Print("*** Current memory allocations:");
    char line[128];
    for (int i = 0; i < MAX_DEBUG_ALLOCATIONS; ++i)
        if (m_Used[i]) {
            std::snprintf(line, sizeof line, "%s: %i", m_Names[i], m_Counts[i]);
            Console.Print(line);
        }
}

int64_t EDebug::GetTotalVideoMemory() { return QueryVideoMemory(true); }

// Sets the zero point for RenderVideoMemoryStats. Until it is called the baseline is 0 and the
// total taken comes out as minus the free memory.
void EDebug::RememberFreeVideoMemory() { m_iBaselineFreeVideoMemory = GetFreeVideoMemory(); }

// Opens a measure. There is one start value and one category, so measures cannot be nested: a
// second Begin replaces the first.
void EDebug::BeginVideoMemoryMeasure(int32_t category) {
    m_iMeasureCategory = category;
    m_iMeasureStart = GetFreeVideoMemory();
}

// Adds the drop in free memory since Begin to the open category. Going from 200 MB free to 180 MB
// adds 20 MB, and memory released in between counts as negative. A category outside 0 to 2 is
// ignored here. The start value is kept, so a second End without a new Begin would count the same
// span again.
void EDebug::EndVideoMemoryMeasure() {
    if (m_iMeasureCategory >= 0 && m_iMeasureCategory < 3)
        m_VideoMemoryByCategory[m_iMeasureCategory] += m_iMeasureStart - GetFreeVideoMemory();
}

void EDebug::StartProfileTimer(int slot) {
    if (slot >= 0 && slot < MAX_PROFILE_TIMERS) m_ProfileStarts[slot] = TimerQuery(TIMER_GETABSOLUTETIME);
}

// Time since StartProfileTimer was called on this slot, in the units of TimerQuery. A slot never
// started holds 0, so it yields the absolute time; a slot out of range yields 0. Reading does not
// stop the timer.
double EDebug::GetProfileTime(int slot) const {
    if (slot < 0 || slot >= MAX_PROFILE_TIMERS) return 0.0;
    return TimerQuery(TIMER_GETABSOLUTETIME) - m_ProfileStarts[slot];
}

void EDebug::RenderVideoMemoryStats() {
    const int64_t freeNow = GetFreeVideoMemory();
    const int64_t taken = m_iBaselineFreeVideoMemory - freeNow;
    // The third value is what remains of the total after categories 2 and 1. With 100 MB taken, 30
    // in category 2 and 20 in category 1, it shows 50. Category 0 has no line of its own and
    // therefore falls into this remainder. The order must match the format strings below.
    const int64_t values[4] = {m_VideoMemoryByCategory[2], m_VideoMemoryByCategory[1],
                               taken - m_VideoMemoryByCategory[2] - m_VideoMemoryByCategory[1], taken};
    const char* formats[4] = {"Render targets (sky+projectors): %lld", "Post processing surfaces: %lld",
                              "Other resources (screen+meshes+textures): %lld", "Total video memory taken: %lld"};
    char line[128];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(line, sizeof line, formats[i], static_cast<long long>(values[i]));
        ShadowedRight(line, 504.0f * Settings.ScreenScaleX,
                      (260.0f + 20.0f * static_cast<float>(i)) * Settings.ScreenScaleY, 0xFFD0D0FF);
    }
}

void EDebug::RenderPolygonStats() {
    const EDebugPolygonStats& p = m_Polygons;
    const unsigned switched = static_cast<unsigned>(p.iSwitchedSubsets);
    // With nothing drawn through the mesh passes the average and the shares show 0.
    auto share = [switched](int32_t count) { return switched ? static_cast<unsigned>(count) * 100u / switched : 0u; };
    // The top group is not counted by the renderer but derived, so the four groups add up to the
    // switched subsets. With 50 switched and 20, 15 and 10 in the lower groups, 5 are left, shown
    // as 10%. Shares are rounded down and may total less than 100.
    const int32_t above1000 = p.iSwitchedSubsets - p.iSubsetsBelow100 - p.iSubsets100To499 - p.iSubsets500To999;
    char lines[10][128];
    std::snprintf(lines[0], 128, "Visible mesh polygons: %i", p.iVisibleMeshPolygons);
    std::snprintf(lines[1], 128, "Rendered mesh polygons: %i", p.iRenderedMeshPolygons);
    std::snprintf(lines[2], 128, "Visible mesh shadow polygons: %i", p.iVisibleMeshShadowPolygons);
    std::snprintf(lines[3], 128, "Switched subsets: %i", p.iSwitchedSubsets);
    std::snprintf(lines[4], 128, "Average faces per subset: %i",
                  switched ? static_cast<int>(static_cast<unsigned>(p.iRenderedMeshPolygons) / switched) : 0);
    std::snprintf(lines[5], 128, "Subsets with less than 100 faces: %i (%i%%)", p.iSubsetsBelow100,
                  static_cast<int>(share(p.iSubsetsBelow100)));
    std::snprintf(lines[6], 128, "Subsets 100-499 faces: %i (%i%%)", p.iSubsets100To499,
                  static_cast<int>(share(p.iSubsets100To499)));
    std::snprintf(lines[7], 128, "Subsets 500-999 faces: %i (%i%%)", p.iSubsets500To999,
                  static_cast<int>(share(p.iSubsets500To999)));
    std::snprintf(lines[8], 128, "Subsets 1000 faces and above: %i (%i%%)", above1000,
                  static_cast<int>(share(above1000)));
    std::snprintf(lines[9], 128, "Technique switches: %i", p.iTechniqueSwitches);
    for (int i = 0; i < 10; ++i)
        ShadowedRight(lines[i], 504.0f * Settings.ScreenScaleX,
                      (390.0f + 20.0f * static_cast<float>(i)) * Settings.ScreenScaleY, 0xFFFFFFD0);
}

void EDebug::RenderDebugLights() {
    int lightsRendered = 0;
    // Lights occupy the object slots from OBJECTS_LIGHT_FIRST up to, but not including,
    // OBJECTS_SPRITE_FIRST.
    for (int i = OBJECTS_LIGHT_FIRST; i < OBJECTS_SPRITE_FIRST; ++i)
        if (Engine.m_Objects[i].m_bUsed && Engine.m_Objects[i].m_bVisible) ++lightsRendered;
    m_iFXRendered = FX.GetRenderedCount();
    char line[128];
    std::snprintf(line, sizeof line, "Total FX rendered: %i", m_iFXRendered);
    ShadowedLeft(line, 520.0f * Settings.ScreenScaleX, 260.0f * Settings.ScreenScaleY, 0xFFFFFFD0);
    std::snprintf(line, sizeof line, "Total lights rendered: %i", lightsRendered);
    ShadowedLeft(line, 520.0f * Settings.ScreenScaleX, 280.0f * Settings.ScreenScaleY, 0xFFFFFFD0);

    float eye[3], front[3];
    Camera.GetPosition(eye);
    Camera.GetFrontVector(front);
    D3DXVECTOR3 from(eye[0], eye[1], eye[2]);
    D3DXVECTOR3 to = from + D3DXVECTOR3(front[0], front[1], front[2]) * kDebugLightsReach;
    strIntersectQuery query;
    // The query holds pointers to these two local vectors, so they must outlive the Intersect
    // call.
    query.m_pStart = &from;
    query.m_pEnd = &to;
    query.m_pFilter = IntersectFilterNoPlayer;
    strIntersectResult hit;
    if (IntersectSegment.Intersect(&query, &hit) && hit.m_hObject &&
        (hit.m_hObject->m_iType == OT_MESH || hit.m_hObject->m_iType == OT_SKINMESH))
        RenderObjectLights(hit.m_hObject);
}

// Lists the lights attached to an object as text, then draws a line in the world from each light
// to the object. Does nothing for an object without a renderable.
void EDebug::RenderObjectLights(HOBJECT object) {
    if (!object || !object->m_pRenderable) return;
    const float sx = Settings.ScreenScaleX, sy = Settings.ScreenScaleY;
    float y = 300.0f;
    char line[320];
    std::snprintf(line, sizeof line, "Name: %s (radius == %i)", object->m_szName, static_cast<int>(object->m_fRange));
    ShadowedLeft(line, 220.0f * sx, y * sy, 0xFFFFFFFF);
    y += 20.0f;
    ShadowedLeft(object->m_szFileName, 220.0f * sx, y * sy, 0xFFFFFFFF);
    y += 20.0f;
    const bool forced = object->m_pLightControlParams && object->m_pLightControlParams->bForceLightControl;
    // Both formats take exactly one integer, so the same argument fits either choice. The number
    // printed is the object's own count, before the limit below.
    std::snprintf(line, sizeof line, forced ? "Lights: %i (bForceLightControl)" : "Lights: %i",
                  static_cast<int>(object->m_iNumLights));
    ShadowedLeft(line, 220.0f * sx, y * sy, 0xFFFFFFFF);
    // Keeps the loops inside m_hLights even if the object reports more lights than the array
    // holds.
    const uint32_t count = object->m_iNumLights < MAX_OBJECT_LIGHTS ? object->m_iNumLights : MAX_OBJECT_LIGHTS;
    for (uint32_t i = 0; i < count; ++i) {
        const EObject* light = object->m_hLights[i];
        // The first test that fails names the state, so a light that is both invisible and turned
        // off shows "!bRender". The null test has to stay first because the later ones read the
        // light.
        const char* state = !light                     ? "null light object"
                            : !light->m_bUsed          ? "light object not used"
                            : !light->m_bIsLight       ? "NOT light!"
                            : !light->m_bVisible       ? "!bRender"
                            : !light->m_bLightOn       ? "turned off"
                            : !light->m_bApprovedLight ? "light render not approved"
                                                       : " ";
        y += 20.0f;
        std::snprintf(line, sizeof line, "%s (radius == %i%s) %s %s %s", light ? light->m_szName : "",
                      light ? static_cast<int>(light->m_fRange) : 0,
                      light && (light->m_dwFlags & 0x10) ? ", shadowcaster" : "",
                      light && light->m_bVisible ? "Rendered" : "NOT rendered", state,
                      light && light->m_bHasDepthMap ? "HasDepthBuffer" : "No depth buffer");
        ShadowedLeft(line, 252.0f * sx, y * sy, 0xFFFFFFD0);
    }

    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d || count == 0) return;
    // Member order and size must follow the FVF used below: position, then diffuse colour, 16
    // bytes per vertex. Three lights need 6 vertices, or 96 bytes.
    struct LineVertex {
        float x, y, z;
        D3DCOLOR colour;
    };
    IDirect3DVertexBuffer9* vb = nullptr;
    if (FAILED(d->CreateVertexBuffer(count * 2 * sizeof(LineVertex), D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE,
                                     D3DPOOL_MANAGED, &vb, nullptr)) ||
        !vb) {
        Console.Print("CreateVertexBuffer failed!");
        return;
    }
    void* data = nullptr;
    if (SUCCEEDED(vb->Lock(0, 0, &data, 0)) && data) {
        LineVertex* v = static_cast<LineVertex*>(data);
        // The lines end 8 units above the object's position on the y axis.
        const D3DXVECTOR3 target = object->m_vPosition + D3DXVECTOR3(0.0f, 8.0f, 0.0f);
        for (uint32_t i = 0; i < count; ++i) {
            // A null light gets a line of zero length at the target, so every index has its two
            // vertices and the primitive count can stay equal to count.
            const D3DXVECTOR3 at = object->m_hLights[i] ? object->m_hLights[i]->m_vPosition : target;
            v[2 * i] = LineVertex{at.x, at.y, at.z, 0xFFFFFF69};
            v[2 * i + 1] = LineVertex{target.x, target.y, target.z, 0xFFFFFF69};
        }
        vb->Unlock();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        // The vertices are already in world space, so the world matrix must be identity. Shaders
        // are cleared because the lines use the fixed pipeline. None of these states is restored
        // afterwards.
        d->SetTransform(D3DTS_WORLD, &identity);
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        d->SetStreamSource(0, vb, 0, sizeof(LineVertex));
        d->DrawPrimitive(D3DPT_LINELIST, 0, count);
    }
    // Reached whether or not the lock succeeded, so the buffer made for this one call is given
    // back either way.
    vb->Release();
}

// Prints the recorded times as percentages, each indented line relative to its parent. An update
// of 4 and a render of 6 give 40 and 60.
void EDebug::PrintPerformance() {
    const EDebugPerformance& p = m_Performance;
    const double total = p.fUpdate + p.fRender;
    if (total == 0.0) {
        Console.Print("fTotal==0");
        return;
    }
    // These values are divisors or main parts of the report, so a zero in one of them ends it
    // before any division.
    if (p.fUpdate == 0.0 || p.fRender == 0.0 || p.fEngineUpdate == 0.0) {
        Console.Print("Szczatkowe == 0");
        return;
    }
    Console.Print("Debug performance");
    Console.Print_slf("Update: ", p.fUpdate / total * 100.0);
    Console.Print_slf("  MainGame: ", p.fGameUpdate / p.fUpdate * 100.0);
    Console.Print_slf("  Engine: ", p.fEngineUpdate / p.fUpdate * 100.0);
    Console.Print_slf("    EngineObject: ", p.fEngineObject / p.fEngineUpdate * 100.0);
    Console.Print_slf("    Renderer: ", p.fRendererUpdate / p.fEngineUpdate * 100.0);
    Console.Print_slf("    Movable: ", p.fMovable / p.fEngineUpdate * 100.0);
    // The engine time not covered by the three parts above. For an engine update of 2.0 with parts
    // 0.5, 1.0 and 0.2, the rest is 0.3, or 15%.
    Console.Print_slf("    ----: ",
                      (p.fEngineUpdate - p.fEngineObject - p.fRendererUpdate - p.fMovable) / p.fEngineUpdate * 100.0);
    Console.Print_slf("Render: ", p.fRender / total * 100.0);
    LARGE_INTEGER frequency;
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
        Console.Print_slf("Using QPF with timer ", static_cast<double>(frequency.QuadPart));
    else
        Console.Print("NOT Using QPF");
}
