#include "render/PlantMgr.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/BezierMgr.h"
#include "core/Camera.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "core/Orientation.h"
#include "core/Settings.h"
#include "physics/IntersectSegment.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32System.h"
#include "render/EffectMgr.h"
#include "render/Env.h"
#include "render/Mesh.h"
#include "render/RenderStateCache.h"
#include "render/Renderer.h"

namespace {

const int kProbeSize = 16;
const DWORD kPlantFVF = D3DFVF_XYZ | D3DFVF_TEX1;  // 0x102
const UINT kPlantVertexBytes = 20;
const UINT kQuadVertices = 6;
const UINT kQuadBytes = kPlantVertexBytes * kQuadVertices;
const float kGeneratedCentre[3] = {0.0f, 0.0f, 0.0f};
const float kGeneratedSize[3] = {4000.0f, 800.0f, 2000.0f};
const float kTreeJitter = 2.5f;
const float kGrassJitter = 1.0f;
// Plants keep this far (across the ground) from the race route's paths.
const float kRoadClearance = 9.0f;
const char* const kRoutePaths[] = {"0", "1"};
const float kTreeTurn = 2.0943952f;  // 120 degrees
const float kTreeFrontOffset = 0.2f;
const float kVerticalLimit = 512.0f;
const int32_t kSquare = 48;  // cell size x 12
const int32_t kFillPending = 999999999;
const char* const kTreeTextures[PLANT_TREE_KINDS] = {"drzewo_liscie.tga", "swierk.tga", "drzewo_dab.tga"};
const char kGrassTexture[] = "spr_trawa01.tga";
const char kMaskTexture[] = "zielenina.tga";

struct PlantVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(PlantVertex) == kPlantVertexBytes, "vertex format 0x102");

// Sign (+1 when the next random integer is odd), then R in 0..32767: sign x R x spread / 65536.
float Spread(float spread) {
    const float sign = (rand() & 1) ? 1.0f : -1.0f;
    const float r = static_cast<float>(rand() & 0x7FFF);
    return sign * r * spread / 65536.0f;
}

// Puts the game's random sequence back where it was when it goes out of scope.
class KeptRandomSequence {
public:
    KeptRandomSequence() : m_uState(GetRandState()) {}
    ~KeptRandomSequence() { srand(m_uState); }
    KeptRandomSequence(const KeptRandomSequence&) = delete;
    KeptRandomSequence& operator=(const KeptRandomSequence&) = delete;

private:
    unsigned int m_uState;
};

void PutFloat(uint8_t* out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

float GetFloat(const uint8_t* in) {
    const uint32_t bits = static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                          (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

bool Finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Six vertices of one quad: P - S + U, P + S + U, P + S - U, P + S - U, P - S - U, P - S + U.
PlantVertex* Quad(PlantVertex* out, const float* p, const float* s, const float* u, float uL, float uR, float vT,
                  float vB) {
    const float sx[6] = {-1, 1, 1, 1, -1, -1}, ux[6] = {1, 1, -1, -1, -1, 1};
    for (int i = 0; i < 6; ++i) {
        out[i].x = p[0] + sx[i] * s[0] + ux[i] * u[0];
        out[i].y = p[1] + sx[i] * s[1] + ux[i] * u[1];
        out[i].z = p[2] + sx[i] * s[2] + ux[i] * u[2];
        out[i].u = sx[i] < 0 ? uL : uR;
        out[i].v = ux[i] > 0 ? vT : vB;
    }
    return out + 6;
}

IDirect3DVertexBuffer9* CreatePlantVB(UINT bytes, const char* allocation) {
    IDirect3DVertexBuffer9* vb = nullptr;
    if (!g_pD3DInterface || FAILED(g_pD3DInterface->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, kPlantFVF,
                                                                       D3DPOOL_MANAGED, &vb, nullptr)))
        return nullptr;
    Debug.AddAllocation(allocation);
    return vb;
}

void ReleasePlantVB(IDirect3DVertexBuffer9** vb, const char* allocation) {
    if (!*vb) return;
    (*vb)->Release();
    *vb = nullptr;
    Debug.RemoveAllocation(allocation);
}

}  // namespace

int PlantKindFromMask(D3DCOLOR colour, bool treeCell) {
    const uint32_t a = colour >> 24, r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    if (treeCell) {
        if (r >= 0x80) return PLANT_TREE_LEAVES;
        if (g >= 0x80) return PLANT_TREE_SPRUCE;
        if (b >= 0x80) return PLANT_TREE_OAK;
    }
    return a >= 0x7F ? PLANT_GRASS : -1;
}

int32_t PlantSquareOf(float coordinate) {
    const int32_t n = static_cast<int32_t>(coordinate);
    return n - static_cast<int32_t>(static_cast<uint32_t>(n) % static_cast<uint32_t>(kSquare));
}

// ---- The probe ----

void ERenderOccluder::CreateTarget() {
    Trace("ERenderOccluder::CreateTarget");
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d) return;
    ReleaseTarget();
    if (FAILED(d->CreateTexture(kProbeSize, kProbeSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                &m_pTexture, nullptr))) {
        m_pTexture = nullptr;
        Console.Print("Unable to create R32F depth map for render occluder");
        return;
    }
    const D3DFORMAT depthFormat =
        Settings.DepthStencilFormat ? static_cast<D3DFORMAT>(Settings.DepthStencilFormat) : D3DFMT_D16;
    if (FAILED(d->CreateDepthStencilSurface(kProbeSize, kProbeSize, depthFormat, D3DMULTISAMPLE_NONE, 0, TRUE,
                                            &m_pDepth, nullptr))) {
        m_pDepth = nullptr;
        Console.Print("Unable to create depth/stencil surface for render occluder");
        return;
    }
    m_pTexture->GetSurfaceLevel(0, &m_pSurface);
    if (FAILED(d->CreateOffscreenPlainSurface(kProbeSize, kProbeSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                              &m_pCalculateSurface, nullptr))) {
        m_pCalculateSurface = nullptr;
        Console.Print("Unable to create m_pCalculateSurface for render occluder");
        return;
    }
    Trace("exiting ERenderOccluder::CreateTarget");
}

void ERenderOccluder::ReleaseTarget() {
    IDirect3DSurface9** surfaces[] = {&m_pSurface, &m_pDepth, &m_pCalculateSurface, &m_pSavedTarget, &m_pSavedDepth};
    for (IDirect3DSurface9** s : surfaces) {
        if (*s) (*s)->Release();
        *s = nullptr;
    }
    if (m_pTexture) m_pTexture->Release();
    m_pTexture = nullptr;
}

void ERenderOccluder::SetTarget() {
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d || !HasTarget()) return;
    d->GetViewport(&m_SavedViewport);
    if (FAILED(d->GetRenderTarget(0, &m_pSavedTarget))) m_pSavedTarget = nullptr;
    if (FAILED(d->GetDepthStencilSurface(&m_pSavedDepth))) m_pSavedDepth = nullptr;
    d->SetRenderTarget(0, m_pSurface);
    d->SetDepthStencilSurface(m_pDepth);
}

void ERenderOccluder::RestoreTarget() {
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d) return;
    if (m_pSavedDepth) {
        d->SetDepthStencilSurface(m_pSavedDepth);
        m_pSavedDepth->Release();
        m_pSavedDepth = nullptr;
    }
    if (m_pSavedTarget) {
        d->SetRenderTarget(0, m_pSavedTarget);
        m_pSavedTarget->Release();
        m_pSavedTarget = nullptr;
        d->SetViewport(&m_SavedViewport);
    }
    Camera.SetupCamera();
}

D3DCOLOR ERenderOccluder::RenderMeshes(const float* point, HOBJECT object) {
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d || !HasTarget()) return 0;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    const float eye[3] = {point[0], point[1] + 2.0f, point[2]};
    D3DXVECTOR3 down(0.03f, -0.97f, 0.03f);
    D3DXVec3Normalize(&down, &down);
    const EOrientation look(&down.x);
    Camera.SetPosition(eye);
    Camera.SetOrientation(&look);
    Camera.UpdateView();
    HEFFECT e = EffectMgr.FindEffect("ambient");
    if (!e || !e->effect) return 0;
    ID3DXEffect* fx = e->effect;
    RenderStateCache.AlphaBlendOff(e);
    RenderStateCache.AlphaTestOff(e);
    d->SetTexture(0, nullptr);
    d->SetPixelShader(nullptr);
    d->SetVertexShader(nullptr);
    d->SetFVF(0);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    fx->SetMatrix(e->g_mView, &Camera.m_mView);
    fx->SetMatrix(e->g_mProj, &Camera.m_mProjection);
    RenderStateCache.BeginTechniqueByName(fx, "RenderPlantProbe", true);
    d->SetVertexDeclaration(g_pMeshVertexDecl);
    Trace("0");
    EMesh* mesh = MeshOf(object);
    D3DXMATRIX world, wvp, viewProj;
    if (mesh)
        mesh->GetWorldMatrix(&world);
    else
        D3DXMatrixIdentity(&world);
    D3DXMatrixMultiply(&viewProj, &Camera.m_mView, &Camera.m_mProjection);
    D3DXMatrixMultiply(&wvp, &world, &viewProj);
    fx->SetMatrix(e->g_mWorldViewProjection, &wvp);
    fx->SetMatrix(e->g_mWorld, &world);
    if (mesh && mesh->m_pMesh && mesh->m_iNumSubsets > 0) {
        const strtexture* mask = Renderer.GetTextureRecord(CreateOptionalTexture(kMaskTexture));
        if (!mask) {
            Console.Print("*** Cannot find zielenina.tga for plant probe mask!");
        } else if (!mask->m_pTexture) {
            Console.Print("*** zielenina.tga for plant probe mask - LPDIRECT3DTEXTURE9 does not exist!");
        } else {
            d->SetTexture(0, mask->m_pTexture);
            fx->SetMatrix(e->g_mWorldViewProjection, &wvp);
            fx->SetMatrix(e->g_mWorld, &world);
            fx->CommitChanges();
            for (uint32_t s = 0; s < mesh->m_iNumSubsets; ++s) mesh->m_pMesh->DrawSubset(s);
            Trace("exiting ERenderOccluder::RenderMeshes");
        }
    }
    RenderStateCache.EndTechnique(fx);
    if (FAILED(d->GetRenderTargetData(m_pSurface, m_pCalculateSurface))) {
        Console.Print("GetRenderTargetData failed!");
        return 0;
    }
    D3DLOCKED_RECT locked{};
    if (FAILED(m_pCalculateSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return 0;
    const int centre = kProbeSize / 2;
    D3DCOLOR colour = 0;
    std::memcpy(&colour, static_cast<const uint8_t*>(locked.pBits) + centre * locked.Pitch + centre * 4, 4);
    m_pCalculateSurface->UnlockRect();
    return colour;
}

// ---- The grid and its cache ----

EPlantMgr::EPlantMgr() { std::memset(m_Rotations, 0, sizeof m_Rotations); }

void EPlantMgr::OnEnterWorld() {
    if (Settings.TextureQuality > 1) return;
    const float up[3] = {0.0f, 1.0f, 0.0f};
    for (strPlantRotation& r : m_Rotations) {
        EOrientation o(RandomFloat(6.2831855f), 0.0f, 0.0f);
        for (int k = 0; k < 3; ++k) {
            if (k > 0) o.RotateAxis(up, kTreeTurn);
            std::memcpy(r.front[k], o.m_vFront, sizeof r.front[k]);
            std::memcpy(r.side[k], o.m_vSide, sizeof r.side[k]);
        }
    }
    m_Probe.CreateTarget();
}

void EPlantMgr::OnExitWorld() {
    FreePlants();
    m_Probe.ReleaseTarget();
    m_iGrassSide = -1;
}

void EPlantMgr::GetCacheName(char* out, size_t size) const { std::snprintf(out, size, "%s.grs", Engine.m_szWorldName); }

bool EPlantMgr::AllocateGrid(uint32_t cols, uint32_t rows) {
    if (cols == 0 || rows == 0 || cols > PLANT_MAX_SIDE || rows > PLANT_MAX_SIDE ||
        static_cast<uint64_t>(cols) * rows > PLANT_MAX_CELLS)
        return false;
    m_pPlants = new strPlantCell[static_cast<size_t>(cols) * rows]();
    Debug.AddAllocation("m_pPlants");
    m_uCols = cols;
    m_uRows = rows;
    return true;
}

void EPlantMgr::SetGrid(const float* centre, const float* size, uint32_t cols, uint32_t rows) {
    FreeGrid();
    std::memcpy(m_vAreaCentre, centre, sizeof m_vAreaCentre);
    std::memcpy(m_vAreaSize, size, sizeof m_vAreaSize);
    AllocateGrid(cols, rows);
}

void EPlantMgr::EncodeCell(const strPlantCell& c, uint8_t* out) {
    std::memset(out, 0, PLANT_CELL_BYTES);
    for (int i = 0; i < 3; ++i) {
        PutFloat(out + 4 * i, c.position[i]);
        PutFloat(out + 12 + 4 * i, c.size[i]);
        PutFloat(out + 32 + 4 * i, c.direction[i]);
    }
    out[24] = c.flip;
    out[25] = c.kind;
    out[26] = c.rotation;
    PutFloat(out + 28, c.textureColumn);
    out[44] = c.present;
}

void EPlantMgr::DecodeCell(const uint8_t* in, strPlantCell* c) {
    *c = strPlantCell{};
    for (int i = 0; i < 3; ++i) {
        c->position[i] = GetFloat(in + 4 * i);
        c->size[i] = GetFloat(in + 12 + 4 * i);
        c->direction[i] = GetFloat(in + 32 + 4 * i);
    }
    c->flip = in[24];
    c->kind = in[25];
    // The rotation indexes a table of 16: a foreign value is kept inside it.
    c->rotation = static_cast<uint8_t>(in[26] & (PLANT_ROTATIONS - 1));
    c->textureColumn = GetFloat(in + 28);
    c->present = in[44] && in[25] <= PLANT_TREE_OAK && Finite3(c->position) && Finite3(c->size) ? 1 : 0;
}

bool EPlantMgr::LoadCache() {
    char name[sizeof Engine.m_szWorldName + 8];
    GetCacheName(name, sizeof name);
    FILE* f = FileOpen(name, "rb");
    if (!f) {
        // A folder in the cache's place is no cache: it goes, so the generated one can be written.
        if (GetFileAttributes(name) == FILE_ATTRIBUTE_DIRECTORY) DiscardCacheFile(name);
        return false;
    }
    // A cache of another version is generated again and overwritten; one that does not hold what its
    // header says (cut short by a full disk or a killed run, or damaged) is deleted first.
    auto damaged = [&]() {
        std::fclose(f);
        DiscardCacheFile(name);
        return false;
    };
    uint8_t header[PLANT_CACHE_HEADER_BYTES];
    if (!ReadBytes(f, header, sizeof header)) return damaged();
    int32_t version, cols, rows;
    std::memcpy(&version, header, 4);
    std::memcpy(&cols, header + 28, 4);
    std::memcpy(&rows, header + 32, 4);
    float centre[3], size[3];
    for (int i = 0; i < 3; ++i) {
        centre[i] = GetFloat(header + 4 + 4 * i);
        size[i] = GetFloat(header + 16 + 4 * i);
    }
    if (version != m_iVersion) {
        std::fclose(f);
        return false;
    }
    if (!Finite3(centre) || !Finite3(size) || cols <= 0 || rows <= 0) return damaged();
    FreeGrid();
    std::memcpy(m_vAreaCentre, centre, sizeof centre);
    std::memcpy(m_vAreaSize, size, sizeof size);
    if (!AllocateGrid(static_cast<uint32_t>(cols), static_cast<uint32_t>(rows))) return damaged();
    const size_t cells = static_cast<size_t>(m_uCols) * m_uRows;
    std::vector<uint8_t> block(cells * PLANT_CELL_BYTES);
    const bool whole = ReadBytes(f, block.data(), block.size()) && std::fgetc(f) == EOF && !std::ferror(f);
    if (!whole) {
        FreeGrid();
        return damaged();
    }
    std::fclose(f);
    m_uPlantCount = 0;
    for (size_t i = 0; i < cells; ++i) {
        DecodeCell(&block[i * PLANT_CELL_BYTES], &m_pPlants[i]);
        m_uPlantCount += m_pPlants[i].present;
    }
    return true;
}

void EPlantMgr::SaveCache() const {
    if (!m_pPlants) return;
    char name[sizeof Engine.m_szWorldName + 8];
    GetCacheName(name, sizeof name);
    const size_t cells = static_cast<size_t>(m_uCols) * m_uRows;
    std::vector<uint8_t> block(PLANT_CACHE_HEADER_BYTES + cells * PLANT_CELL_BYTES);
    const int32_t cols = static_cast<int32_t>(m_uCols), rows = static_cast<int32_t>(m_uRows);
    std::memcpy(&block[0], &m_iVersion, 4);
    for (int i = 0; i < 3; ++i) {
        PutFloat(&block[4 + 4 * i], m_vAreaCentre[i]);
        PutFloat(&block[16 + 4 * i], m_vAreaSize[i]);
    }
    std::memcpy(&block[28], &cols, 4);
    std::memcpy(&block[32], &rows, 4);
    for (size_t i = 0; i < cells; ++i)
        EncodeCell(m_pPlants[i], &block[PLANT_CACHE_HEADER_BYTES + i * PLANT_CELL_BYTES]);
    // Not written, the old cache (or none) stays and a later visit generates again.
    WriteFileAtomically(name, block.data(), block.size());
}

void EPlantMgr::FreeGrid() {
    if (m_pPlants) {
        delete[] m_pPlants;
        m_pPlants = nullptr;
        Debug.RemoveAllocation("m_pPlants");
    }
    m_uCols = m_uRows = 0;
    m_uPlantCount = 0;
}

void EPlantMgr::FreePlants() {
    FreeGrid();
    ReleasePlantVB(&m_pGrassVB, "TrawyVB");
    m_iGrassQuads = 0;
    for (int k = 0; k < PLANT_TREE_KINDS; ++k) {
        ReleasePlantVB(&m_pTreeVB[k], "Tree VB");
        m_iTreeQuads[k] = 0;
    }
    m_hGrassTexture = 0;
}

void EPlantMgr::PlaceCell(strPlantCell* cell, const float* point, int kind) const {
    cell->flip = static_cast<uint8_t>(rand() & 1);
    cell->present = 1;
    cell->kind = static_cast<uint8_t>(kind);
    std::memcpy(cell->position, point, sizeof cell->position);
    cell->rotation = static_cast<uint8_t>(rand() & (PLANT_ROTATIONS - 1));
    if (kind == PLANT_GRASS) {
        cell->size[0] = m_fGrassSize + Spread(m_fGrassSize * 0.5f);
        cell->size[1] = 1.6f + Spread(m_fGrassSize * 0.25f);
        cell->size[2] = m_fGrassSize + Spread(m_fGrassSize * 0.5f);
        cell->position[1] += cell->size[1] * 0.5f;
        D3DXVECTOR3 dir;
        dir.x = Spread(2.0f);
        dir.y = 0.0f;
        dir.z = Spread(2.0f);
        const float length = std::sqrt(dir.x * dir.x + dir.z * dir.z);
        if (length > 0.0f) dir /= length;
        std::memcpy(cell->direction, &dir.x, sizeof cell->direction);
        return;
    }
    const float s = RandomFloat(m_fTreeSize * 0.8f);
    const float side = kind == PLANT_TREE_OAK ? (m_fTreeSize + s) * 0.5f : m_fTreeSize + s;
    cell->size[0] = cell->size[1] = cell->size[2] = side;
    cell->position[1] += side * 0.5f;
    cell->textureColumn = static_cast<float>(rand() % 4) * 0.25f;
}

void EPlantMgr::GeneratePlants() {
    FreePlants();
    m_hGrassTexture = CreateOptionalTexture(kGrassTexture);
    for (int k = 0; k < PLANT_TREE_KINDS; ++k) m_hTreeTexture[k] = CreateOptionalTexture(kTreeTextures[k]);
    if (LoadCache()) {
        Console.Print("Data read");
        return;
    }
    // A visit that reads the cache draws none of the generation's random numbers: the sequence is put
    // back, so that what follows (traffic, effects) draws the same on the first visit as on later ones.
    const KeptRandomSequence kept;
    // Without the probe every cell would read the cleared target: nothing to place, and no cache that
    // would keep a later visit (with the probe) from generating.
    if (!m_Probe.HasTarget()) return;
    m_Probe.SetTarget();
    std::memcpy(m_vAreaCentre, kGeneratedCentre, sizeof m_vAreaCentre);
    std::memcpy(m_vAreaSize, kGeneratedSize, sizeof m_vAreaSize);
    AllocateGrid(static_cast<uint32_t>(m_vAreaSize[0]) / m_uCellSize,
                 static_cast<uint32_t>(m_vAreaSize[2]) / m_uCellSize);
    uint32_t count = 0;
    // With no forest ground loaded no ray can find a plant's place: the grid stays empty without them
    // (the jitter still draws its random numbers, so what follows sees the same sequence).
    bool anyForest = false;
    for (HTEXTURE t = 1; t < MAX_TEXTURES && !anyForest; ++t)
        if (const strtexture* record = Renderer.GetTextureRecord(t)) anyForest = record->m_bForest != 0;
    Debug.StartProfileTimer(1);
    const float cell = static_cast<float>(m_uCellSize);
    for (uint32_t r = 0; r < m_uRows; ++r) {
        char progress[32];
        std::snprintf(progress, sizeof progress, "%u z %u", r, m_uRows);
        Console.Print(progress);
        for (uint32_t c = 0; c < m_uCols; ++c) {
            const bool treeCell = (r % 2 == 0) && (c % 2 == 0);
            float x = static_cast<float>(c) * cell - m_vAreaSize[0] / 2.0f + m_vAreaCentre[0];
            float z = static_cast<float>(r) * cell - m_vAreaSize[2] / 2.0f + m_vAreaCentre[2];
            const float top = m_vAreaSize[1] / 2.0f - 1.0f + m_vAreaCentre[1];
            const float jitter = treeCell ? kTreeJitter : kGrassJitter;
            x += Spread(jitter);
            z += Spread(jitter);
            if (!anyForest) continue;
            D3DXVECTOR3 from(x, top, z), to(x, top - m_vAreaSize[1], z);
            strIntersectQuery q;
            q.m_pStart = &from;
            q.m_pEnd = &to;
            strIntersectResult hit;
            if (!IntersectSegment.Intersect(&q, &hit) || !hit.m_bHit) continue;
            const strtexture* ground = Renderer.GetTextureRecord(hit.m_hTexture);
            if (!ground || !ground->m_bForest) continue;
            const int kind = PlantKindFromMask(m_Probe.RenderMeshes(&hit.m_vPoint.x, hit.m_hObject), treeCell);
            if (kind < 0) continue;
            bool nearRoad = false;
            for (const char* path : kRoutePaths) {
                // A missing path leaves `nearest` far away: it keeps no plant off the ground.
                D3DXVECTOR3 nearest(1e30f, 0.0f, 1e30f);
                double distance = 0.0;
                BezierMgr.FindNearestPoint(path, &hit.m_vPoint, &nearest, &distance);
                const float dx = nearest.x - hit.m_vPoint.x, dz = nearest.z - hit.m_vPoint.z;
                if (std::sqrt(dx * dx + dz * dz) < kRoadClearance) nearRoad = true;
            }
            if (nearRoad) continue;
            ++count;
            PlaceCell(&m_pPlants[static_cast<size_t>(r) * m_uCols + c], &hit.m_vPoint.x, kind);
        }
    }
    m_uPlantCount = count;
    char line[96];
    std::snprintf(line, sizeof line, "Success: %u Time: %f", count, Debug.GetProfileTime(1));
    Console.Print(line);
    m_Probe.RestoreTarget();
    SaveCache();
}

// ---- Drawing ----

template <class Take>
void EPlantMgr::WalkWindow(int n, const float* eye, Take take) const {
    const float h = 2.0f * static_cast<float>(n);
    const float span = 4.0f * static_cast<float>(n);
    const float minX = m_vAreaCentre[0] - m_vAreaSize[0] / 2.0f, maxX = m_vAreaCentre[0] + m_vAreaSize[0] / 2.0f;
    const float minZ = m_vAreaCentre[2] - m_vAreaSize[2] / 2.0f, maxZ = m_vAreaCentre[2] + m_vAreaSize[2] / 2.0f;
    const float cell = static_cast<float>(m_uCellSize);
    for (int i = 0; i < n; ++i) {
        const int b = (i % 2 == 0) ? i / 2 : n - 1 - i / 2;
        const float z = static_cast<float>(b) * cell - h + static_cast<float>(m_iLastCellZ);
        if (z < minZ || z > maxZ) continue;
        // A cache's area can be far larger than its grid: the row is checked before it becomes an integer.
        const float rowAt = std::floor(z - minZ) / cell;
        if (!(rowAt >= 0.0f && rowAt < static_cast<float>(m_uRows))) continue;
        const uint32_t row = static_cast<uint32_t>(static_cast<int32_t>(z - minZ)) / m_uCellSize;
        if (row >= m_uRows) continue;
        for (int j = 0; j < n; ++j) {
            const int a = (j % 2 == 0) ? j / 2 : n - 1 - j / 2;
            const float x = static_cast<float>(a) * cell - h + static_cast<float>(m_iLastCellX);
            if (x < minX || x > maxX) continue;
            const float colAt = std::floor(x - minX) / cell;
            if (!(colAt >= 0.0f && colAt < static_cast<float>(m_uCols))) continue;
            const uint32_t col = static_cast<uint32_t>(static_cast<int32_t>(x - minX)) / m_uCellSize;
            if (col >= m_uCols) continue;
            const strPlantCell& c = m_pPlants[static_cast<size_t>(row) * m_uCols + col];
            if (!c.present) continue;
            const float dx = c.position[0] - eye[0], dy = c.position[1] - eye[1], dz = c.position[2] - eye[2];
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (d > span / 2.0f) continue;
            if (d > span / 4.0f && ((col & 1u) ^ (row & 1u)) == 0) continue;
            if (std::fabs(dy) > kVerticalLimit) continue;
            take(c);
        }
    }
}

void EPlantMgr::Update() {
    if (!Settings.DrawPlants) return;
    if (m_iGrassSide != PLANT_GRASS_SIDE || !m_pGrassVB) {
        m_iGrassSide = PLANT_GRASS_SIDE;
        ReleasePlantVB(&m_pGrassVB, "TrawyVB");
        m_pGrassVB = CreatePlantVB(PLANT_GRASS_WINDOW * PLANT_GRASS_WINDOW * 2 * kQuadBytes, "TrawyVB");
        m_iLastCellX = m_iLastCellZ = kFillPending;
    }
    for (int k = 0; k < PLANT_TREE_KINDS; ++k)
        if (!m_pTreeVB[k]) m_pTreeVB[k] = CreatePlantVB(PLANT_TREE_QUADS * kQuadBytes, "Tree VB");
    if (!m_pGrassVB) return;
    const int32_t x = PlantSquareOf(Camera.m_vPosition.x), z = PlantSquareOf(Camera.m_vPosition.z);
    if (x == m_iLastCellX && z == m_iLastCellZ) return;
    m_iLastCellX = x;
    m_iLastCellZ = z;
    FillGrassVB();
    FillTreeVBs();
}

void EPlantMgr::FillGrassVB() {
    m_iGrassQuads = 0;
    if (!m_pGrassVB || !m_pPlants) return;
    void* data = nullptr;
    if (FAILED(m_pGrassVB->Lock(0, 0, &data, 0)) || !data) return;
    PlantVertex* out = static_cast<PlantVertex*>(data);
    uint32_t quads = 0;
    WalkWindow(PLANT_GRASS_WINDOW, &Camera.m_vPosition.x, [&](const strPlantCell& c) {
        if (c.kind != PLANT_GRASS || quads + 2 > PLANT_GRASS_QUADS) return;
        const float vT = c.flip ? 0.01f : 0.51f, vB = c.flip ? 0.47f : 0.97f;
        const float up[3] = {0.0f, c.size[1] / 2.0f, 0.0f};
        const float w = c.size[0] / 2.0f;
        const float s1[3] = {c.direction[0] * w, c.direction[1] * w, c.direction[2] * w};
        const float s2[3] = {-c.direction[2] * w, 0.0f, c.direction[0] * w};
        out = Quad(out, c.position, s1, up, 0.01f, 0.49f, vT, vB);
        out = Quad(out, c.position, s2, up, 0.51f, 0.99f, vT, vB);
        quads += 2;
    });
    m_pGrassVB->Unlock();
    m_iGrassQuads = quads;
}

void EPlantMgr::FillTreeVBs() {
    for (int k = 0; k < PLANT_TREE_KINDS; ++k) {
        m_iTreeQuads[k] = 0;
        if (!m_pTreeVB[k]) {
            char line[32];
            std::snprintf(line, sizeof line, "No m_pTreeVB %i", k);
            Console.Print(line);
            return;
        }
    }
    if (!m_pPlants) return;
    PlantVertex* out[PLANT_TREE_KINDS] = {};
    for (int k = 0; k < PLANT_TREE_KINDS; ++k) {
        void* data = nullptr;
        if (FAILED(m_pTreeVB[k]->Lock(0, 0, &data, 0)) || !data) {
            for (int u = 0; u < k; ++u) m_pTreeVB[u]->Unlock();
            return;
        }
        out[k] = static_cast<PlantVertex*>(data);
    }
    uint32_t quads[PLANT_TREE_KINDS] = {};
    WalkWindow(PLANT_TREE_WINDOW, &Camera.m_vPosition.x, [&](const strPlantCell& c) {
        if (c.kind < PLANT_TREE_LEAVES || c.kind > PLANT_TREE_OAK) return;
        const int k = c.kind - 1;
        if (quads[k] + 3 > PLANT_TREE_QUADS) return;
        const strPlantRotation& r = m_Rotations[c.rotation & (PLANT_ROTATIONS - 1)];
        const float up[3] = {0.0f, c.size[1] / 2.0f, 0.0f};
        const float uL = c.textureColumn, uR = uL + 0.25f;
        for (int q = 0; q < 3; ++q) {
            const float w = c.size[0] / 2.0f;
            const float s[3] = {r.side[q][0] * w, r.side[q][1] * w, r.side[q][2] * w};
            const float p[3] = {c.position[0] + r.front[q][0] * kTreeFrontOffset,
                                c.position[1] + r.front[q][1] * kTreeFrontOffset,
                                c.position[2] + r.front[q][2] * kTreeFrontOffset};
            out[k] = Quad(out[k], p, s, up, uL, uR, 0.01f, 0.99f);
        }
        quads[k] += 3;
    });
    for (int k = 0; k < PLANT_TREE_KINDS; ++k) {
        m_pTreeVB[k]->Unlock();
        m_iTreeQuads[k] = quads[k];
    }
}

void EPlantMgr::Render() {
    if (!Settings.DrawPlants) return;
    for (int k = 0; k < PLANT_TREE_KINDS; ++k)
        if (m_pTreeVB[k] && m_pPlants && m_hTreeTexture[k] && m_iTreeQuads[k] > 0) RenderTrees(k);
    if (m_pGrassVB && m_pPlants && m_hGrassTexture && m_iGrassQuads > 0) RenderGrass();
}

namespace {

// The shared steps of the grass and tree draws, between their own blending.
HEFFECT BeginPlantPass() {
    HEFFECT e = EffectMgr.FindEffect("skylight");
    if (!e) {
        Console.Print("No skylight HEFFECT");
        return nullptr;
    }
    if (!e->effect) {
        Console.Print("No skylight ID3DXEffect");
        return nullptr;
    }
    IDirect3DDevice9* d = g_pD3DInterface;
    ID3DXEffect* fx = e->effect;
    for (DWORD s = 0; s < 16; ++s) d->SetTexture(s, nullptr);
    RenderStateCache.EndTechnique(fx);
    d->SetVertexDeclaration(nullptr);
    d->SetFVF(kPlantFVF);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    RenderStateCache.BeginTechniqueByName(fx, "RenderScenePlant", true);
    d->SetFVF(kPlantFVF);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);

    D3DXVECTOR4 diffuse[4];
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t colour = 0;
        float power = 0.0f;
        if (i < ENV_SKY_LIGHTS) {
            Env.GetSkyLightColour(i, &colour);
            Env.GetSkyLightPower(i, &power);
        }
        diffuse[i] = D3DXVECTOR4(static_cast<float>((colour >> 16) & 0xFF) / 255.0f * power,
                                 static_cast<float>((colour >> 8) & 0xFF) / 255.0f * power,
                                 static_cast<float>(colour & 0xFF) / 255.0f * power, 1.0f);
    }
    fx->SetVectorArray(e->g_SkyLightDiffuse, diffuse, 4);
    D3DXMATRIX viewInv, viewProj, identity;
    D3DXMatrixInverse(&viewInv, nullptr, &Camera.m_mView);
    D3DXMatrixMultiply(&viewProj, &Camera.m_mView, &Camera.m_mProjection);
    D3DXMatrixIdentity(&identity);
    fx->SetMatrix(e->g_mView, &Camera.m_mView);
    fx->SetMatrix(e->g_mViewInv, &viewInv);
    fx->SetMatrix(e->g_mProj, &Camera.m_mProjection);
    const D3DXVECTOR4 eye(Camera.m_vPosition.x, Camera.m_vPosition.y, Camera.m_vPosition.z, 0.0f);
    fx->SetVector(e->g_CameraPosition, &eye);
    fx->SetMatrix(e->g_mWorld, &identity);
    fx->SetMatrix(e->g_mWorldView, &Camera.m_mView);
    fx->SetMatrix(e->g_mWorldViewProjection, &viewProj);
    const uint32_t ambient = Env.GetAmbientColour(0);
    uint32_t fog = 0;
    Env.GetFogColour(&fog, 0);
    const auto rgb = [](uint32_t c) {
        return D3DXVECTOR4(static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                           static_cast<float>(c & 0xFF) / 255.0f, 1.0f);
    };
    const D3DXVECTOR4 ambientColour = rgb(ambient), fogColour = rgb(fog);
    fx->SetVector(e->g_AmbientLightDiffuse, &ambientColour);
    fx->SetVector(e->g_FogColor, &fogColour);
    float fogFar = 0.0f, fogNear = 0.0f;
    Env.GetFogFar(&fogFar, 0);
    Env.GetFogNear(&fogNear, 0);
    fx->SetFloat(e->g_FogFar, fogFar);
    fx->SetFloat(e->g_FogNear, fogNear);
    fx->CommitChanges();
    return e;
}

void DrawPlantBuffer(HEFFECT e, HTEXTURE texture, IDirect3DVertexBuffer9* vb, uint32_t quads) {
    IDirect3DDevice9* d = g_pD3DInterface;
    RenderStateCache.SetCullMode(false);
    Renderer.SetTexture(0, texture);
    e->effect->CommitChanges();
    d->SetStreamSource(0, vb, 0, kPlantVertexBytes);
    d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, quads * 2);
}

}  // namespace

void EPlantMgr::RenderGrass() {
    if (!g_pD3DInterface) return;
    HEFFECT e = BeginPlantPass();
    if (!e) return;
    RenderStateCache.AlphaBlendOn(e);
    g_pD3DInterface->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    DrawPlantBuffer(e, m_hGrassTexture, m_pGrassVB, m_iGrassQuads);
    RenderStateCache.AlphaBlendOff(e);
    g_pD3DInterface->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    RenderStateCache.SetCullMode(true);
    RenderStateCache.EndTechnique(e->effect);
}

void EPlantMgr::RenderTrees(int kind) {
    if (!g_pD3DInterface || kind < 0 || kind >= PLANT_TREE_KINDS) return;
    HEFFECT e = BeginPlantPass();
    if (!e) return;
    RenderStateCache.AlphaTestOn(e);
    DrawPlantBuffer(e, m_hTreeTexture[kind], m_pTreeVB[kind], m_iTreeQuads[kind]);
    RenderStateCache.AlphaTestOff(e);
    RenderStateCache.SetCullMode(true);
    RenderStateCache.EndTechnique(e->effect);
}
