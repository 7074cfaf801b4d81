#pragma once
// D3DX meshes: ".x" files in text and binary form, the mesh object with its vertex, index and
// attribute data on the CPU side, and the preparation steps (clone, clean, weld, validate, optimise,
// tangent frame). Drawing goes through the device the mesh was made for.
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx/D3DXBuffer.h"

#define D3DXMESH_32BIT 0x001
#define D3DXMESH_SYSTEMMEM 0x110
#define D3DXMESH_MANAGED 0x220

#define D3DXMESHOPT_COMPACT 0x01000000
#define D3DXMESHOPT_ATTRSORT 0x02000000
#define D3DXMESHOPT_VERTEXCACHE 0x04000000

#define D3DXCLEAN_BACKFACING 0x00000001
#define D3DXCLEAN_BOWTIES 0x00000002
#define D3DXCLEAN_SIMPLIFICATION (D3DXCLEAN_BACKFACING | D3DXCLEAN_BOWTIES)

#define D3DXWELDEPSILONS_WELDALL 0x1
#define D3DXWELDEPSILONS_WELDPARTIALMATCHES 0x2

#define D3DXTANGENT_GENERATE_IN_PLACE 0x400

#define D3DXF_FILEFORMAT_BINARY 0
#define D3DXF_FILEFORMAT_TEXT 1

#ifndef D3DX_DEFAULT
#define D3DX_DEFAULT ((UINT)-1)
#endif

struct D3DXMATERIAL {
    D3DMATERIAL9 MatD3D;
    LPSTR pTextureFilename;
};

struct D3DXEFFECTINSTANCE;

struct D3DXATTRIBUTERANGE {
    DWORD AttribId;
    DWORD FaceStart;
    DWORD FaceCount;
    DWORD VertexStart;
    DWORD VertexCount;
};

struct D3DXWELDEPSILONS {
    float Position;
    float BlendWeights;
    float Normal;
    float PSize;
    float Specular;
    float Diffuse;
    float Texcoord[8];
    float Tangent;
    float Binormal;
    float TessFactor;
};

struct ID3DXMesh : IUnknown {
    virtual HRESULT DrawSubset(DWORD attribId) = 0;
    virtual DWORD GetNumFaces() = 0;
    virtual DWORD GetNumVertices() = 0;
    virtual DWORD GetFVF() = 0;
    virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9 declaration[MAXD3DDECLLENGTH]) = 0;
    virtual DWORD GetNumBytesPerVertex() = 0;
    virtual DWORD GetOptions() = 0;
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT CloneMesh(DWORD options, const D3DVERTEXELEMENT9* declaration, IDirect3DDevice9* device,
                              ID3DXMesh** cloneMesh) = 0;
    virtual HRESULT LockVertexBuffer(DWORD flags, void** data) = 0;
    virtual HRESULT UnlockVertexBuffer() = 0;
    virtual HRESULT LockIndexBuffer(DWORD flags, void** data) = 0;
    virtual HRESULT UnlockIndexBuffer() = 0;
    virtual HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) = 0;
    virtual HRESULT UnlockAttributeBuffer() = 0;
    virtual HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* tableSize) = 0;
    // Three neighbours per face (across edges 0-1, 1-2, 2-0), 0xFFFFFFFF where there is none.
    // Vertices closer than the epsilon in position count as one.
    virtual HRESULT GenerateAdjacency(float epsilon, DWORD* adjacency) = 0;
    virtual HRESULT OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                                    ID3DXBuffer** vertexRemap) = 0;
    // Names what the vertices, indices and attribute table hold now: a new mesh and every change to
    // them (a lock without D3DLOCK_READONLY, an optimisation, a weld) take a value no mesh had before,
    // and a clone copied whole (the same layout) shares its source's until either is written. What
    // was measured from a mesh stays true of every mesh with the same stamp.
    virtual uint64_t GetContentStamp() = 0;
};

HRESULT D3DXCreateMesh(DWORD numFaces, DWORD numVertices, DWORD options, const D3DVERTEXELEMENT9* declaration,
                       IDirect3DDevice9* device, ID3DXMesh** mesh);

// Reads a ".x" file (text or binary) into one mesh: every mesh of the file, placed by its frames.
// The materials buffer holds `numMaterials` D3DXMATERIAL records followed by their texture names.
HRESULT D3DXLoadMeshFromXA(const char* fileName, DWORD options, IDirect3DDevice9* device, ID3DXBuffer** adjacency,
                           ID3DXBuffer** materials, ID3DXBuffer** effectInstances, DWORD* numMaterials,
                           ID3DXMesh** mesh);
// The layer keeps what each file read by D3DXLoadMeshFromXA made, with the file's bytes, so that the
// same bytes read again give their mesh without being parsed. A round ends with each world: what was
// not read in the last four rounds (two worlds and the world passed through between them) is dropped;
// a round that read no file does not count. Release drops everything, the frame-hierarchy files'
// kept objects too (shutdown).
void D3DXEndMeshFileRound();
void D3DXReleaseMeshFiles();
HRESULT D3DXSaveMeshToXA(const char* fileName, ID3DXMesh* mesh, const DWORD* adjacency, const D3DXMATERIAL* materials,
                         const D3DXEFFECTINSTANCE* effectInstances, DWORD numMaterials, DWORD format);

HRESULT D3DXCleanMesh(DWORD cleanType, ID3DXMesh* meshIn, const DWORD* adjacencyIn, ID3DXMesh** meshOut,
                      DWORD* adjacencyOut, ID3DXBuffer** errorsAndWarnings);
HRESULT D3DXWeldVertices(ID3DXMesh* mesh, DWORD flags, const D3DXWELDEPSILONS* epsilons, const DWORD* adjacencyIn,
                         DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap);
HRESULT D3DXValidMesh(ID3DXMesh* meshIn, const DWORD* adjacency, ID3DXBuffer** errorsAndWarnings);
HRESULT D3DXComputeTangentFrameEx(ID3DXMesh* mesh, DWORD textureInSemantic, DWORD textureInIndex,
                                  DWORD uPartialOutSemantic, DWORD uPartialOutIndex, DWORD vPartialOutSemantic,
                                  DWORD vPartialOutIndex, DWORD normalOutSemantic, DWORD normalOutIndex, DWORD options,
                                  const DWORD* adjacency, float partialEdgeThreshold, float singularPointThreshold,
                                  float normalEdgeThreshold, ID3DXMesh** meshOut, ID3DXBuffer** vertexMapping);

UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* declaration, DWORD stream);
// Bytes of one vertex element of the type; 0 for a type the layer does not know.
UINT DeclTypeSize(BYTE type);
