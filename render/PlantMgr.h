#pragma once
// Grass and trees placed by the engine itself: a grid of cells over the world, each probed once
// with a ray and a small render of the ground mask, cached beside the world file, and drawn around
// the camera from vertex buffers refilled whenever the camera enters another square.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/ObjectHandle.h"
#include "platform/d3d9/D3D9.h"
#include "render/RenderHandles.h"

const int PLANT_ROTATIONS = 16;
const int PLANT_TREE_KINDS = 3;
const int32_t PLANT_CACHE_VERSION = 7;
// Bytes of one cell record, in memory and in the cache file.
const size_t PLANT_CELL_BYTES = 48;
const size_t PLANT_CACHE_HEADER_BYTES = 36;
// The largest grid a cache file may describe (the generated one is 1000 x 500).
const uint32_t PLANT_MAX_CELLS = 1000000;
const uint32_t PLANT_MAX_SIDE = 4096;
const int PLANT_GRASS_WINDOW = 100;
const int PLANT_TREE_WINDOW = 300;
const uint32_t PLANT_GRASS_QUADS = 20000;
const uint32_t PLANT_TREE_QUADS = 45000;
// The grass buffer's side while it matches its size; -1 makes the next update build it again.
const int32_t PLANT_GRASS_SIDE = 100;

enum EPlantKind : uint8_t { PLANT_GRASS = 0, PLANT_TREE_LEAVES = 1, PLANT_TREE_SPRUCE = 2, PLANT_TREE_OAK = 3 };

struct strPlantCell {
    float position[3];
    float size[3];
    uint8_t flip;
    uint8_t kind;
    uint8_t rotation;
    uint8_t pad0;
    float textureColumn;
    float direction[3];
    uint8_t present;
    uint8_t pad1[3];
};
static_assert(sizeof(strPlantCell) == PLANT_CELL_BYTES, "the cell record is also the cache file's record");

// Three horizontal (front, side) pairs 120 degrees apart: the three quads of a tree.
struct strPlantRotation {
    float front[3][3];
    float side[3][3];
};

// The probe: a 16 x 16 render of one mesh from just above a point, read back at its centre.
class ERenderOccluder {
public:
    void CreateTarget();
    void ReleaseTarget();
    void SetTarget();
    void RestoreTarget();
    D3DCOLOR RenderMeshes(const float* point, HOBJECT object);
    bool HasTarget() const { return m_pSurface && m_pDepth && m_pCalculateSurface; }

private:
    IDirect3DTexture9* m_pTexture = nullptr;
    IDirect3DSurface9* m_pSurface = nullptr;
    IDirect3DSurface9* m_pDepth = nullptr;
    IDirect3DSurface9* m_pCalculateSurface = nullptr;
    IDirect3DSurface9* m_pSavedTarget = nullptr;
    IDirect3DSurface9* m_pSavedDepth = nullptr;
    D3DVIEWPORT9 m_SavedViewport = {};
};

// The plant kind a probe's mask colour gives: 0..3, or -1 for none. Tree kinds only in tree cells.
int PlantKindFromMask(D3DCOLOR colour, bool treeCell);
// The 48-unit square (cell size x 12) of a camera coordinate.
int32_t PlantSquareOf(float coordinate);

class EPlantMgr {
public:
    EPlantMgr();
    virtual ~EPlantMgr() = default;

    void OnEnterWorld();
    void OnExitWorld();
    void OnLostDevice() { m_Probe.ReleaseTarget(); }
    void OnResetDevice() { m_Probe.CreateTarget(); }
    void CreatePlants() { GeneratePlants(); }
    void GeneratePlants();
    bool LoadCache();
    void SaveCache() const;
    void FreePlants();

    void Update();
    void FillGrassVB();
    void FillTreeVBs();
    void Render();
    void RenderGrass();
    void RenderTrees(int kind);

    // The cache file of the current world ("%s.grs" with the world name).
    void GetCacheName(char* out, size_t size) const;
    const strPlantCell* GetCells() const { return m_pPlants; }
    strPlantCell* GetCells() { return m_pPlants; }
    uint32_t GetCols() const { return m_uCols; }
    uint32_t GetRows() const { return m_uRows; }
    const float* GetAreaCentre() const { return m_vAreaCentre; }
    const float* GetAreaSize() const { return m_vAreaSize; }
    uint32_t GetPlantCount() const { return m_uPlantCount; }
    uint32_t GetGrassQuads() const { return m_iGrassQuads; }
    uint32_t GetTreeQuads(int kind) const { return kind >= 0 && kind < PLANT_TREE_KINDS ? m_iTreeQuads[kind] : 0; }
    int32_t GetLastCellX() const { return m_iLastCellX; }
    int32_t GetLastCellZ() const { return m_iLastCellZ; }
    const strPlantRotation& GetRotation(int i) const { return m_Rotations[i & (PLANT_ROTATIONS - 1)]; }
    // Test seam: a grid made by hand (cols x rows cells over the area), owned by the manager.
    void SetGrid(const float* centre, const float* size, uint32_t cols, uint32_t rows);
    // One cell record as the cache stores it, and back (a foreign rotation index is kept in range,
    // a cell of an unknown kind or with non-finite numbers is read as empty).
    static void EncodeCell(const strPlantCell& cell, uint8_t* out);
    static void DecodeCell(const uint8_t* in, strPlantCell* cell);

private:
    bool AllocateGrid(uint32_t cols, uint32_t rows);
    // The grid alone; the textures and buffers stay.
    void FreeGrid();
    void PlaceCell(strPlantCell* cell, const float* point, int kind) const;
    // Calls `take(cell, col, row)` for each cell of the N x N window that the distance rule accepts.
    template <class Take>
    void WalkWindow(int n, const float* eye, Take take) const;

    strPlantRotation m_Rotations[PLANT_ROTATIONS];
    strPlantCell* m_pPlants = nullptr;
    ERenderOccluder m_Probe;
    HTEXTURE m_hGrassTexture = 0;
    HTEXTURE m_hTreeTexture[PLANT_TREE_KINDS] = {};
    IDirect3DVertexBuffer9* m_pGrassVB = nullptr;
    uint32_t m_iGrassQuads = 0;
    IDirect3DVertexBuffer9* m_pTreeVB[PLANT_TREE_KINDS] = {};
    uint32_t m_iTreeQuads[PLANT_TREE_KINDS] = {};
    int32_t m_iGrassSide = PLANT_GRASS_SIDE;
    uint32_t m_uCellSize = 4;
    float m_fGrassSize = 4.0f;
    float m_fTreeSize = 8.0f;
    float m_vAreaCentre[3] = {};
    float m_vAreaSize[3] = {};
    uint32_t m_uCols = 0;
    uint32_t m_uRows = 0;
    int32_t m_iLastCellX = 40000;
    int32_t m_iLastCellZ = 40000;
    int32_t m_iVersion = PLANT_CACHE_VERSION;
    uint32_t m_uPlantCount = 0;
};

extern EPlantMgr PlantMgr;
