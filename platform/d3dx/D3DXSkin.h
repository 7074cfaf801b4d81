#pragma once
// D3DX frame hierarchies and skinned meshes: ".x" files read into frames and mesh containers made by
// the caller's allocator, skin information (bones, their offset matrices and vertex weights) and
// its conversion into an indexed-blended mesh split into bone combinations that fit one palette.
#include "platform/d3dx/D3DXMath.h"
#include "platform/d3dx/D3DXMesh.h"

struct ID3DXSkinInfo;
struct D3DXMESHCONTAINER;

struct D3DXFRAME {
    LPSTR Name;
    D3DXMATRIX TransformationMatrix;
    D3DXMESHCONTAINER* pMeshContainer;
    D3DXFRAME* pFrameSibling;
    D3DXFRAME* pFrameFirstChild;
};

enum D3DXMESHDATATYPE { D3DXMESHTYPE_MESH = 1, D3DXMESHTYPE_PMESH = 2, D3DXMESHTYPE_PATCHMESH = 3 };

struct D3DXMESHDATA {
    D3DXMESHDATATYPE Type;
    ID3DXMesh* pMesh;
};

struct D3DXMESHCONTAINER {
    LPSTR Name;
    D3DXMESHDATA MeshData;
    D3DXMATERIAL* pMaterials;
    D3DXEFFECTINSTANCE* pEffects;
    DWORD NumMaterials;
    DWORD* pAdjacency;
    ID3DXSkinInfo* pSkinInfo;
    D3DXMESHCONTAINER* pNextMeshContainer;
};

// One group of faces drawn with one palette: BoneId holds the palette's bones (UINT_MAX where unused).
struct D3DXBONECOMBINATION {
    DWORD AttribId;
    DWORD FaceStart;
    DWORD FaceCount;
    DWORD VertexStart;
    DWORD VertexCount;
    DWORD* BoneId;
};

struct ID3DXAllocateHierarchy {
    virtual HRESULT CreateFrame(LPCSTR name, D3DXFRAME** newFrame) = 0;
    virtual HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData, const D3DXMATERIAL* materials,
                                        const D3DXEFFECTINSTANCE* effectInstances, DWORD numMaterials,
                                        const DWORD* adjacency, ID3DXSkinInfo* skinInfo,
                                        D3DXMESHCONTAINER** newMeshContainer) = 0;
    virtual HRESULT DestroyFrame(D3DXFRAME* frame) = 0;
    virtual HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* meshContainer) = 0;
};

// Loader of user data objects of a ".x" file; the hierarchy loader reads none.
struct ID3DXLoadUserData;
// The animation sets of a ".x" file; the hierarchy loader makes none (animations come from elsewhere).
struct ID3DXAnimationController : IUnknown {};

struct ID3DXSkinInfo : IUnknown {
    virtual DWORD GetNumBones() = 0;
    virtual LPCSTR GetBoneName(DWORD bone) = 0;
    virtual HRESULT SetBoneName(DWORD bone, LPCSTR name) = 0;
    virtual D3DXMATRIX* GetBoneOffsetMatrix(DWORD bone) = 0;
    virtual HRESULT SetBoneOffsetMatrix(DWORD bone, const D3DXMATRIX* offset) = 0;
    virtual DWORD GetNumBoneInfluences(DWORD bone) = 0;
    virtual HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, float* weights) = 0;
    virtual HRESULT SetBoneInfluence(DWORD bone, DWORD numInfluences, const DWORD* vertices, const float* weights) = 0;
    virtual HRESULT SetMinBoneInfluence(float minInfluence) = 0;
    virtual float GetMinBoneInfluence() = 0;
    // The most bones that move one vertex (at most four are kept per vertex).
    virtual HRESULT GetMaxVertexInfluences(DWORD* maxVertexInfluences) = 0;
    // A copy of the mesh whose vertices carry blend weights and palette indices, its faces grouped
    // by material into bone combinations of at most `paletteSize` bones; the mesh's attribute ids
    // are the combination numbers.
    virtual HRESULT ConvertToIndexedBlendedMesh(ID3DXMesh* mesh, DWORD options, DWORD paletteSize,
                                                const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                                                ID3DXBuffer** vertexRemap, DWORD* maxVertexInfluences,
                                                DWORD* numBoneCombinations, ID3DXBuffer** boneCombinationTable,
                                                ID3DXMesh** meshOut) = 0;
};

HRESULT D3DXCreateSkinInfo(DWORD numVertices, const D3DVERTEXELEMENT9* declaration, DWORD numBones,
                           ID3DXSkinInfo** skinInfo);

// Reads a ".x" file's frames and meshes through the allocator. Top-level frames are the root and its
// siblings; meshes outside any frame hang on a frame of their own, first. The animation controller
// is always null.
HRESULT D3DXLoadMeshHierarchyFromXA(const char* fileName, DWORD options, IDirect3DDevice9* device,
                                    ID3DXAllocateHierarchy* alloc, ID3DXLoadUserData* userDataLoader,
                                    D3DXFRAME** frameHierarchy, ID3DXAnimationController** animController);
D3DXFRAME* D3DXFrameFind(const D3DXFRAME* root, LPCSTR name);
HRESULT D3DXFrameDestroy(D3DXFRAME* root, ID3DXAllocateHierarchy* alloc);
