/*
 * Binds one object to a shared mesh record and keeps all that follows from its placement in step.
 * Create borrows the buffers, box and radius from MeshMgr, makes its own materials and registers
 * with its textures. SetRotation and SetScale store their input and pass through UpdateTransform,
 * which takes the position from m_hObject, rebuilds the matrix, corners, bounds and inverse, and
 * then informs the intersection and collision managers. Without an owner the input is stored but
 * nothing is rebuilt. Destroy gives back only the materials and the texture registrations.
 */
#include "render/Mesh.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "core/Debug.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "physics/CollisionMgr.h"
#include "physics/CollisionObject.h"
#include "physics/GeometryHelpers.h"
#include "physics/IntersectSegment.h"
#include "render/Renderer.h"

namespace {
const float kPi = 3.14159265358979f;
const float kDegToRad = kPi / 180.0f;
// Objects whose inverse world matrix stays as it was while they move.
const uint32_t OBJECT_FLAG_KEEP_INVERSE = 0x80;
const uint32_t OBJECT_FLAGS2_KEEP_INVERSE = 0x10000;
}

PathGenerationParams::PathGenerationParams() {
    bEnabled = 0;
    fParams[0] = 96.0f;
    fParams[1] = 32.0f;
    fParams[2] = 1536.0f;
    iParam = 2000;
}

EMesh::EMesh() {
    Debug.AddAllocation("::EMesh");
    m_pMeshMaterials = nullptr;
    m_pMaterialsBuffer = nullptr;
    m_pMesh = nullptr;
    m_bDisappear = 0;
    m_fDisappearTime = 0.0f;
    m_bCreated = 0;
    std::memset(m_bSubsetTransparent, 0, sizeof m_bSubsetTransparent);
    std::memset(m_bSubsetSpecial, 0, sizeof m_bSubsetSpecial);
    m_szFileName[0] = '\0';
    m_hObject = nullptr;
    m_hMesh = -1;
    std::memset(m_hTextures, 0, sizeof m_hTextures);
    D3DXMatrixIdentity(&m_mWorldMatrix);
    D3DXMatrixIdentity(&m_mInverseWorld);
    // Zero makes the first UpdateTransform compute an inverse even for an object that keeps its
    // inverse.
    m_bInverseKnown = 0;
    m_fRadius = 0.0f;
    m_fBaseRadius = 0.0f;
    m_fMaxVertexDistSq = m_fMaxVertexDist = m_fScaledRadiusSq = 0.0f;
    m_iNumSubsets = 0;
    std::memset(m_dwSubsetFaces, 0, sizeof m_dwSubsetFaces);
    m_vScale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    D3DXQuaternionIdentity(&m_qBase);
    // m_qRotation starts as a quarter turn of pitch while m_qBase is the identity. The first
    // UpdateTransform with an owner replaces it.
    D3DXMATRIX rotation;
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.0f, kPi / 2.0f, 0.0f);
    D3DXQuaternionRotationMatrix(&m_qRotation, &rotation);
    m_pMeshRecord = nullptr;
}

// Frees nothing itself: the material array and the texture registrations go in Destroy, which has
// to run before.
EMesh::~EMesh() { Debug.RemoveAllocation("::EMesh"); }

bool EMesh::Create(const char* path) {
    Trace("EMesh::Create in");
    m_pMeshRecord = nullptr;
    if (!path || !path[0]) return false;
    Trace(path);
    if (m_bCreated) Console.Print_ss("*** Mesh already created! *** ", path);
    Console.StepLoadingProgress();
    Console.AddLoadingProgress(1);
    Trace("Console loaded item added");
    // The same path yields the same handle, so instances of one mesh share its buffers and record.
    m_hMesh = MeshMgr.AddMesh(path);
    if (m_hMesh == -1) {
        Console.Print("MeshMgr returns INVALID code");
        return false;
    }
    Trace("MeshMgr Mesh added");
    m_pMesh = MeshMgr.GetMesh(m_hMesh);
    if (!m_pMesh) {
        Console.Print("No mesh object returned!");
        return false;
    }
    m_pMeshRecord = MeshMgr.GetMeshRecord(m_hMesh);
    BoundedCopy(m_szFileName, sizeof m_szFileName, path);
    if (!m_pMeshRecord) {
        Console.Print("No mesh in mesh table!");
        return false;
    }
    if (!m_pMeshRecord->m_pMesh) {
        Console.Print("Mesh from mesh table has no body!");
        return false;
    }
    Trace("Before materials");
    // Borrowed from the record without an added reference, like m_pMesh, so the instance must not
    // use either after MeshMgr deletes the record.
    m_pMaterialsBuffer = m_pMeshRecord->m_pMaterialsBuffer;
    m_iNumSubsets = m_pMeshRecord->m_dwNumMaterials;
    m_vBoxMin = D3DXVECTOR3(m_pMeshRecord->m_vBoxMin);
    m_vBoxMax = D3DXVECTOR3(m_pMeshRecord->m_vBoxMax);
    m_fRadius = m_fBaseRadius = m_pMeshRecord->m_fRadius;
    if (m_hObject) {
        m_hObject->m_fRange = m_fRadius;
        m_hObject->m_pMeshGeometry = m_pMeshRecord;
    }
    Trace("materials new");
    // A second Create replaces the array of the first instead of leaking it.
    if (m_pMeshMaterials) {
        delete[] m_pMeshMaterials;
        Debug.RemoveAllocation("m_pMeshMaterials");
    }
    // At least one element is allocated, so a mesh without materials still has a valid array.
    m_pMeshMaterials = new D3DMATERIAL9[m_iNumSubsets > 0 ? m_iNumSubsets : 1];
    Debug.AddAllocation("m_pMeshMaterials");
    // The per-subset arrays have MAX_MESH_SUBSETS entries; the cap keeps the loop below inside
    // them.
    if (m_iNumSubsets > MAX_MESH_SUBSETS) m_iNumSubsets = MAX_MESH_SUBSETS;
    if (Settings.raportsubsets) {
        char line[512];
        AppendLogLine("", "!subsets.txt");
        std::snprintf(line, sizeof line, "mesh name: %s", path);
        AppendLogLine(line, "!subsets.txt");
        std::snprintf(line, sizeof line, "ilosc subsetow: %u", static_cast<unsigned>(m_iNumSubsets));
        AppendLogLine(line, "!subsets.txt");
    }
    const D3DXMATERIAL* materials =
        m_pMaterialsBuffer ? static_cast<const D3DXMATERIAL*>(m_pMaterialsBuffer->GetBufferPointer()) : nullptr;
    Trace("Materials loop");
    for (uint32_t i = 0; i < m_iNumSubsets && materials; ++i) {
        const char* texture = materials[i].pTextureFilename;
        char line[512];
        if (!texture || !texture[0]) {
            std::snprintf(line, sizeof line, "Mesh %s - empty subset %u!", path, static_cast<unsigned>(i));
            AppendLogLine(line);
            m_hTextures[i] = 0;
        }
        Trace("After filename check");
        if (Settings.raportsubsets) {
            std::snprintf(line, sizeof line, "subset #%u, name: %s", static_cast<unsigned>(i), texture ? texture : "");
            AppendLogLine(line, "!subsets.txt");
        }
        m_pMeshMaterials[i] = materials[i].MatD3D;
        // Mesh files carry no ambient colour, so the diffuse one stands in for it.
        m_pMeshMaterials[i].Ambient = m_pMeshMaterials[i].Diffuse;
        // A subset without a texture keeps its material colours and handle 0; its two draw flags
        // are not touched.
        if (!texture || !texture[0]) continue;
        Trace("Before Texture creation");
        // Passes this mesh and the subset number along with the texture name; Destroy undoes the
        // registration through RemoveMeshFromTextures.
        m_hTextures[i] = Renderer.CreateTextureForMesh(texture, this, static_cast<int>(i));
        if (const strtexture* t = Renderer.GetTextureRecord(m_hTextures[i])) {
            // Any one of four texture flags makes the subset special. Transparency is kept apart
            // from them, so a subset can be both.
            m_bSubsetSpecial[i] = t->m_bAdditive || t->m_bStain || t->m_bDoNotRender || t->m_bTranslucent;
            m_bSubsetTransparent[i] = t->m_bTransparent;
        }
    }
    m_bCreated = 1;
    // Has to come before ComputeSubsetsBoundProbes, which multiplies the vertex distance by the
    // scale.
    m_vScale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    Trace("ComputeSubsetsBoundProbes();");
    ComputeSubsetsBoundProbes();
    Trace("Exiting EMesh::Create");
    return true;
}

// A second call does nothing, since m_bCreated is cleared. The mesh and its record stay with
// MeshMgr, where other instances may be using them.
void EMesh::Destroy() {
    if (!m_bCreated) return;
    Trace("EMesh::Destroy");
    Renderer.RemoveMeshFromTextures(this);
    if (m_pMeshMaterials) {
        delete[] m_pMeshMaterials;
        Debug.RemoveAllocation("m_pMeshMaterials");
        m_pMeshMaterials = nullptr;
    }
    m_bCreated = 0;
    Trace("EMesh::Destroy exit");
}

void EMesh::SetDisappearTime(bool disappear, float time) {
    m_bDisappear = disappear;
    m_fDisappearTime = time;
}

// A sphere has one radius, so it must follow the most stretched axis: scale (1,3,2) gives 3.
float EMesh::LargestScale() const {
    float largest = m_vScale.x;
    if (m_vScale.y > largest) largest = m_vScale.y;
    if (m_vScale.z > largest) largest = m_vScale.z;
    return largest;
}

// Gets the largest squared vertex distance and the face counts from the shared record when this
// instance draws the record's mesh, and measures directly otherwise. With 25 and a scale of
// (1,2,1) the distance is 5 and the scaled square 2 * 2 * 25 = 100.
void EMesh::ComputeSubsetsBoundProbes() {
    float largest = 0.0f;
    if (!m_pMesh) {
        std::memset(m_dwSubsetFaces, 0, sizeof m_dwSubsetFaces);
    } else if (m_pMeshRecord && m_pMeshRecord->m_pMesh == m_pMesh) {
        // Copies of a mesh and a rescale measure the same buffers: once per content of the shared mesh.
        MeshMgr.MeasureSubsets(m_pMeshRecord);
        largest = m_pMeshRecord->m_fMaxVertexDistSq;
        std::memcpy(m_dwSubsetFaces, m_pMeshRecord->m_dwSubsetFaces, sizeof m_dwSubsetFaces);
    } else {
        MeasureMeshSubsets(m_pMesh, &largest, m_dwSubsetFaces);
    }
    m_fMaxVertexDistSq = largest;
    m_fMaxVertexDist = std::sqrt(largest);
    const float k = LargestScale();
    m_fScaledRadiusSq = k * k * m_fMaxVertexDistSq;
}

// Stores only the base rotation; UpdateTransform adds the owner's action angles on top, so the two
// can change independently.
void EMesh::SetRotation(const EOrientation* orientation) {
    if (!orientation) return;
    m_qBase = orientation->m_qRotation;
    UpdateTransform();
}

// Gives the final rotation of the last UpdateTransform, action angles included, not the base
// passed to SetRotation.
void EMesh::GetOrientation(EOrientation* out) const {
    if (out) out->SetQuaternion(&m_qRotation);
}

void EMesh::SetScale(const D3DXVECTOR3* scale) {
    if (!scale) return;
    m_vScale = *scale;
    const float k = LargestScale();
    m_fScaledRadiusSq = k * k * m_fMaxVertexDistSq;
    // Starts from the unscaled radius, so repeated calls do not build up: base 10 with scale
    // (1,3,2) gives 30 each time. The owner's range follows.
    m_fRadius = k * m_fBaseRadius;
    if (m_hObject) m_hObject->m_fRange = m_fRadius;
    UpdateTransform();
    ComputeSubsetsBoundProbes();
}

void EMesh::GetScale(D3DXVECTOR3* out) const {
    if (out) *out = m_vScale;
}

// Must run again after the owner's position or action angles change, since everything below is a
// copy derived from them.
void EMesh::UpdateTransform() {
    if (!m_hObject) return;
    m_vPosition = m_hObject->m_vPosition;
    const float* angles = m_hObject->m_fActionRotation;
    if (angles[0] != 0.0f || angles[1] != 0.0f || angles[2] != 0.0f) {
        EOrientation turned;
        turned.SetQuaternion(&m_qBase);
        // The three axes are copied before the first turn, so each action angle turns about an
        // axis of the base rotation and not one moved by the turns before it.
        const D3DXVECTOR3 front(turned.m_vFront);
        const D3DXVECTOR3 side(turned.m_vSide);
        const D3DXVECTOR3 up(turned.m_vUp);
        turned.RotateAxis(front, angles[0] * kDegToRad);
        turned.RotateAxis(side, angles[1] * kDegToRad);
        turned.RotateAxis(up, angles[2] * kDegToRad);
        m_qRotation = turned.m_qRotation;
    } else {
        m_qRotation = m_qBase;
    }
    m_hObject->m_Orientation.SetQuaternion(&m_qRotation);
    // With no centres or scaling rotation given, this scales, then rotates, then translates.
    D3DXMatrixTransformation(&m_mWorldMatrix, nullptr, nullptr, &m_vScale, nullptr, &m_qRotation, &m_vPosition);
    // The corner order the collision copies and box tests use.
    D3DXVECTOR3 corners[8];
    GetBoxCorners(m_vBoxMin, m_vBoxMax, corners);
    for (int i = 0; i < 8; ++i) {
        D3DXVec3TransformCoord(&m_vWorldCorners[i], &corners[i], &m_mWorldMatrix);
        // The first corner seeds both bounds. The result is the axis-aligned box around the turned
        // box, so it can be larger than the mesh: a square of half side 1 turned by 45 degrees
        // reaches about 1.41.
        if (i == 0) {
            m_vWorldMin = m_vWorldCorners[0];
            m_vWorldMax = m_vWorldCorners[0];
            continue;
        }
        const D3DXVECTOR3& c = m_vWorldCorners[i];
        m_vWorldMin =
            D3DXVECTOR3(std::fmin(m_vWorldMin.x, c.x), std::fmin(m_vWorldMin.y, c.y), std::fmin(m_vWorldMin.z, c.z));
        m_vWorldMax =
            D3DXVECTOR3(std::fmax(m_vWorldMax.x, c.x), std::fmax(m_vWorldMax.y, c.y), std::fmax(m_vWorldMax.z, c.z));
    }
    // An object that keeps its inverse still gets one at its first placement.
    if (!m_bInverseKnown || !KeepsInverse()) D3DXMatrixInverse(&m_mInverseWorld, nullptr, &m_mWorldMatrix);
    m_bInverseKnown = 1;
    // Both calls come last, when the matrix, bounds and inverse belong to the same placement.
    IntersectSegment.RefreshObject(m_hObject);
    CollisionMgr.UpdateObject(m_hObject);
}

bool EMesh::KeepsInverse() const {
    return m_hObject &&
           ((m_hObject->m_dwFlags & OBJECT_FLAG_KEEP_INVERSE) || (m_hObject->m_dwFlags2 & OBJECT_FLAGS2_KEEP_INVERSE));
}

void EMesh::EyeInObjectSpace(const D3DXVECTOR3* eye, D3DXVECTOR3* out) const {
    if (!eye || !out) return;
    // The kept inverse of a moving wheel is stale: shading needs the matrix it is drawn with.
    D3DXMATRIX live;
    // The live inverse is worked out only for objects that keep theirs. If the matrix has no
    // inverse, the stored one is used.
    const D3DXMATRIX* inverse = &m_mInverseWorld;
    if (KeepsInverse() && D3DXMatrixInverse(&live, nullptr, &m_mWorldMatrix)) inverse = &live;
    D3DXVec3TransformCoord(out, eye, inverse);
}

bool EMesh::SegmentHitsBox(const D3DXVECTOR3* from, const D3DXVECTOR3* to) const {
    if (!from || !to || !m_hObject) return false;
    // The test uses the corners held by CollisionMgr, not m_vWorldCorners, so it agrees with what
    // collision sees.
    const CollisionObject* copy = CollisionMgr.GetCollisionObject(m_hObject);
    return copy && IntersectSegmentCornerBox(from, to, copy->vWorldCorners);
}

void EMesh::GetWorldMatrix(D3DXMATRIX* out) const {
    if (out) *out = m_mWorldMatrix;
}

// A null pointer leaves the stored block as it was. This block and the path generation one are
// only kept here; no method of the class acts on them.
void EMesh::SetRigidBodyParams(const ERigidBodyPhysicsParams* params) {
    if (params) m_RigidBodyParams = *params;
}

void EMesh::GetRigidBodyParams(ERigidBodyPhysicsParams* out) const {
    if (out) *out = m_RigidBodyParams;
}

void EMesh::SetPathGenerationParams(const PathGenerationParams* params) {
    if (params) m_PathGenerationParams = *params;
}

void EMesh::GetPathGenerationParams(PathGenerationParams* out) const {
    if (out) *out = m_PathGenerationParams;
}
