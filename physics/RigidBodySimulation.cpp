/*
 * Turns mesh objects into rigid bodies, keeps them in a fixed table of slots, and lets impulses
 * wake and push them. Building a body creates a second, construction object whose collision copy
 * supplies particles and faces, then works out the inertia tensor and starts the state from the
 * object's pose. An impulse finds the body through the object's slot pointers or a table scan,
 * wakes it with its close neighbours, and only then changes its momentum. Momentum and orientation
 * are the primary state; velocity, rotation matrix and world inverse inertia are derived from
 * them. The tensor records must be loaded before bodies are built and must outlive them.
 */
#include "physics/RigidBodySimulation.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "characters/SkinMesh.h"
#include "core/CallRecord.h"
#include "core/Console.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "physics/CollisionMgr.h"
#include "physics/RigidBodyJoints.h"
#include "physics/RigidBodyParametersMgr.h"
#include "platform/win32/Win32System.h"
#include "render/Mesh.h"

// Shared by all bodies: Wake raises it when a sleeping body wakes, Sleep lowers it, and Wake reads
// it to hold back bodies marked as not important.
uint32_t g_dwAwakeRigidBodies = 0;

namespace {

// Indexed by physics type. Entry 0 is null because type 0 means no physics, and type 4 has no
// entry because it uses the prefab named in the object's own parameters.
const char* const kFixedPrefabs[4] = {nullptr, "prefabs\\special\\rigidbody_box.x",
                                      "prefabs\\special\\rigidbody_cylinder.x", "prefabs\\special\\rigidbody_sphere.x"};
const int kTypeBox = 1, kTypeCylinder = 2, kTypeSphere = 3, kTypePrefab = 4;
const uint32_t kConstructionFlags = 140;
const uint32_t kConstructionFlagsNoOtherPhysics = 128;
const uint32_t kConstructionFlags2 = 0x18001040;
// Added to the body's radius when Init sizes the box finder, so the finder reaches a little beyond
// the body.
const double kFinderMargin = 1.0;
// A sleeping body whose object lies farther than this from the stored position is started again
// from the object's pose before an impulse is applied.
const double kReinitDistance = 1.0;
const uint32_t kNotImportantAwakeLimit = 6;
// Counts the struck body itself, so one impulse wakes at most four neighbours.
const int kMaxWokenTogether = 5;
const float kNeighbourGap = 6.0f;

double Length3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The result goes through a local array, so out may be the same array as a or b.
void Cross(const double* a, const double* b, double* out) {
    const double r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    std::memcpy(out, r, sizeof r);
}

// Writes out while still reading v, so the two must be different arrays.
void MulVec(const double m[3][3], const double* v, double* out) {
    for (int r = 0; r < 3; ++r) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
}

// The gap of two world boxes: the smallest non-negative separation per axis, 0 when they overlap.
float BoxGap(const CollisionObject& a, const CollisionObject& b) {
    // A negative value means that no separated axis has been found yet; 0 cannot serve, since
    // boxes that just touch have a real gap of 0.
    float gap = -1.0f;
    for (int axis = 0; axis < 3; ++axis) {
        // Both directions are measured because either box may come first on the axis. With a
        // ending at 10 and b starting at 14 the first value is 4 and the second is negative, so 4
        // is kept unless another axis gives a smaller non-negative value.
        const float s[2] = {(&b.vWorldMin.x)[axis] - (&a.vWorldMax.x)[axis],
                            (&a.vWorldMin.x)[axis] - (&b.vWorldMax.x)[axis]};
        for (float d : s)
            if (d >= 0.0f && (gap < 0.0f || d < gap)) gap = d;
    }
    return gap < 0.0f ? 0.0f : gap;
}

}

ERigidBodyPhysics::~ERigidBodyPhysics() { Release(); }

// The stored handle counts only while the object is in use and still points back to this body's
// slot. Otherwise the result is null, so a record that now serves something else is not touched
// through this body.
HOBJECT ERigidBodyPhysics::GetConstructionObject() const {
    const HOBJECT o = m_hConstructionObj;
    return m_bCreated && o && o->m_bUsed && o->m_pRigidBody2 == m_pSlot ? o : nullptr;
}

// Safe to call twice: DeleteBody calls it and the destructor calls it again, and the second call
// stops at m_bCreated. That flag is cleared last because GetConstructionObject returns null
// without it, and the construction object would then not be deleted.
void ERigidBodyPhysics::Release() {
    if (!m_bCreated) return;
    SoundMgr.DeleteSound(m_hCollisionSound);
    m_hCollisionSound = nullptr;
    delete[] m_pParticles;
    m_pParticles = nullptr;
    m_dwNumParticles = 0;
    delete[] m_pIndices;
    m_pIndices = nullptr;
    m_dwNumFaces = 0;
    CollisionMgr.RemoveFinder(m_pBoxFinder);
    m_pBoxFinder = nullptr;
    if (HOBJECT construction = GetConstructionObject()) {
        // The link to the slot is cut before the engine deletes the object.
        construction->m_pRigidBody2 = nullptr;
        Engine.DeleteObject(construction);
    }
    m_hConstructionObj = nullptr;
    m_bCreated = false;
}

// Builds everything that stays fixed for the body's life, then leaves position, momentum and
// finder to Init. It returns false for a null or non-mesh object, one without a renderable, or
// physics type 0. A failed construction object or a missing tensor is only reported, and the build
// goes on.
bool ERigidBodyPhysics::CreateFromObject(HOBJECT object) {
    if (m_bCreated) Release();
    if (!object || object->m_iType != OT_MESH || !object->m_pRenderable) return false;
    Engine.GetRigidBodyParams(object, &m_Params);
    const int type = m_Params.iPhysicsType;
    if (type == 0) return false;

    m_hPhysicsObj = object;
    Engine.SetFlags(object, 0, OBJECT_FLAG_TRANSFORM);
    D3DXVECTOR3 position, s;
    EOrientation orientation;
    Engine.GetPosition(object, &position);
    Engine.GetOrientation(object, &orientation);
    Engine.GetScale(object, &s);
    const EMesh* mesh = MeshOf(object);
    const D3DXVECTOR3 extent(mesh->m_vBoxMax.x - mesh->m_vBoxMin.x, mesh->m_vBoxMax.y - mesh->m_vBoxMin.y,
                             mesh->m_vBoxMax.z - mesh->m_vBoxMin.z);
    // Full edge lengths of the mesh's own box after scaling, before any rotation; the inertia
    // formulas below use them.
    const double a = extent.x * s.x, b = extent.y * s.y, c = extent.z * s.z;
    // Scale of the construction object. Type 4 keeps 1, so its prefab is used at its own size
    // whatever the object's scale.
    D3DXVECTOR3 k(1, 1, 1);
    if (type >= kTypeBox && type <= kTypeSphere) {
        BoundedCopy(m_Params.szConstructionPrefabFilename, sizeof m_Params.szConstructionPrefabFilename,
                    kFixedPrefabs[type]);
        // A fixed shape is stretched by the mesh's scaled size: an extent of 2 with scale 3 gives
        // a factor of 6.
        k = D3DXVECTOR3(extent.x * s.x, extent.y * s.y, extent.z * s.z);
    }
    const char* prefab = m_Params.szConstructionPrefabFilename;

    EObjectDesc desc;
    desc.iType = OT_MESH;
    BoundedCopy(desc.szFileName, sizeof desc.szFileName, prefab);
    m_hConstructionObj = Engine.AddObject(&desc);
    if (!m_hConstructionObj) {
        // The body stays usable for impulses: its tensor does not need the construction mesh.
        Console.Print("ERROR in ERigidBodyPhysics: construction object creation failed!");
        char line[256];
        std::snprintf(line, sizeof line, "construction prefab failed: %s", prefab);
        Console.Print(line);
    } else {
        HOBJECT co = m_hConstructionObj;
        char name[OBJECT_NAME_SIZE + 16];
        std::snprintf(name, sizeof name, "physics_for_%s", object->m_szName);
        BoundedCopy(co->m_szName, sizeof co->m_szName, name);
        Engine.SetFlags(
            co, m_Params.bDisableCollisionsWithOtherPhysics ? kConstructionFlagsNoOtherPhysics : kConstructionFlags,
            0xFFFFFFFFu);
        Engine.SetFlags2(co, kConstructionFlags2, 0xFFFFFFFFu);
        Engine.SetScale(co, &k);
        Engine.SetPositionAndOrientation(co, &position, &orientation);
    }

    // Particles and faces from the construction mesh, welded by its tensor record.
    const CollisionObject* copy = CollisionMgr.GetCollisionObject(m_hConstructionObj);
    // Looked up for the fixed shapes too: they get their tensor from a formula, but their vertices
    // still need the weld table.
    if (!RigidBodyParametersMgr.FindTensor(prefab, &m_pTensor)) {
        m_pTensor = nullptr;
        char line[400];
        std::snprintf(line, sizeof line, "ERROR in ERigidBodyPhysics: nie znalazlem parametrow fizyki dla prefaba: %s",
                      prefab);
        Console.Print(line);
    }
    if (copy && copy->vVerticesLocal && copy->dwFaces) {
        const uint32_t vertices = copy->dwVertexCount;
        // The weld maps are used only when the record was made for the same number of vertices,
        // since their entries are vertex indices. With a record that welds 24 vertices into 8 the
        // body gets 8 particles; with any mismatch each vertex becomes its own particle.
        const bool welded =
            m_pTensor && m_pTensor->pMapNewToOld && m_pTensor->pMapOldToNew && m_pTensor->dwOldVertices == vertices;
        m_dwNumParticles = welded ? m_pTensor->dwNewVertices : vertices;
        m_pParticles = new RigidBodyParticle[m_dwNumParticles]();
        for (uint32_t i = 0; i < m_dwNumParticles; ++i) {
            const uint32_t from = welded ? static_cast<uint32_t>(m_pTensor->pMapNewToOld[i]) : i;
            // A map entry out of range, including a negative one that turns into a huge unsigned
            // number, gives a particle at the body's origin instead of a read past the vertices.
            const D3DXVECTOR3 v = from < vertices ? copy->vVerticesLocal[from] : D3DXVECTOR3(0, 0, 0);
            // The scale is baked in here, because later steps only rotate and move the particles.
            m_pParticles[i].vBody[0] = v.x * k.x;
            m_pParticles[i].vBody[1] = v.y * k.y;
            m_pParticles[i].vBody[2] = v.z * k.z;
        }
        m_dwNumFaces = copy->dwFaceCount;
        m_pIndices = new int32_t[m_dwNumFaces][3];
        for (uint32_t f = 0; f < m_dwNumFaces; ++f)
            for (int j = 0; j < 3; ++j) {
                const uint16_t index = copy->dwFaces[f * 3 + j];
                // Faces must go through the opposite map, old to new, so that they refer to
                // particles and not to mesh vertices.
                const int32_t to = welded ? m_pTensor->pMapOldToNew[index] : index;
                m_pIndices[f][j] = to >= 0 && static_cast<uint32_t>(to) < m_dwNumParticles ? to : 0;
            }
    }

    m_dMass = m_Params.fMass;
    const double m = m_dMass;
    std::memset(m_Ibody, 0, sizeof m_Ibody);
    std::memset(m_Ibodyinv, 0, sizeof m_Ibodyinv);
    std::memset(m_Iinv, 0, sizeof m_Iinv);
    double diag[3] = {0, 0, 0};
    if (type == kTypeBox) {
        // Solid box: each axis uses the two other edges. A mass of 12 with edges 1, 2 and 3 gives
        // 13, 10 and 5.
        diag[0] = m / 12 * (b * b + c * c);
        diag[1] = m / 12 * (a * a + c * c);
        diag[2] = m / 12 * (a * a + b * b);
    } else if (type == kTypeCylinder) {
        // The cylinder's axis is y and its radius comes from the x size alone. A mass of 4 with
        // a=2 and b=3 gives r=1 and h=3, so 4 about x and z, and 2 about y.
        const double r = a / 2, h = b;
        diag[0] = diag[2] = m * (r * r + h * h / 3) / 4;
        diag[1] = m * r * r / 2;
    } else if (type == kTypeSphere) {
        // Solid ellipsoid with half-axes rx, ry and rz. With equal axes it becomes the usual 2/5 m
        // r²: mass 5 and diameter 2 give 2 on each axis.
        const double rx = a / 2, ry = b / 2, rz = c / 2;
        diag[0] = m / 5 * (ry * ry + rz * rz);
        diag[1] = m / 5 * (rx * rx + rz * rz);
        diag[2] = m / 5 * (rx * rx + ry * ry);
    }
    // The tensor of these shapes is diagonal, so its inverse is the reciprocal of each entry. A
    // zero entry keeps a zero inverse, so the body gets no spin about that axis instead of an
    // infinite one.
    if (type >= kTypeBox && type <= kTypeSphere) {
        for (int i = 0; i < 3; ++i) {
            m_Ibody[i][i] = diag[i];
            m_Ibodyinv[i][i] = diag[i] != 0.0 ? 1.0 / diag[i] : 0.0;
        }
    } else if (type == kTypePrefab) {
        if (!RigidBodyParametersMgr.GetTensor(prefab, &m_Ibody[0][0], &m_Ibodyinv[0][0])) {
            char line[400];
            std::snprintf(line, sizeof line, "ERROR in ERigidBodyPhysics: nie znalazlem Inertia Tensor dla prefaba: %s",
                          prefab);
            Console.Print(line);
        }
        // The stored tensor is for a mass of 1. Inertia grows with mass and its inverse shrinks,
        // so mass 2 doubles the first and halves the second. The test keeps a zero mass out of the
        // division.
        if (m > 0.0)
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    m_Ibody[i][j] *= m;
                    m_Ibodyinv[i][j] /= m;
                }
    }

    // A jointed body takes no part in collisions. This has to come before the next test, which
    // acts on the flag.
    if (m_Params.bJoint) m_Params.bDisableAllCollisions = 1;
    if (m_Params.bDisableAllCollisions && m_hConstructionObj)
        Engine.SetFlags(m_hConstructionObj, 0, OBJECT_FLAG_TRANSFORM);
    if (m_Params.szSoundFilename[0]) {
        m_hCollisionSound = SoundMgr.CreateSound3D(m_Params.szSoundFilename, false);
        // Both distances come from one parameter: 10 gives a range of 20 and a minimum distance of
        // 5.
        SoundMgr.SetRange(m_hCollisionSound, 2.0f * m_Params.fSoundParam);
        SoundMgr.SetMinDistance(m_hCollisionSound, 0.5f * m_Params.fSoundParam);
    }
    // Has to be set before Init, which refuses a body that is not created.
    m_bCreated = true;
    return Init();
}

// Restarts the motion from the physics object's present pose, with zero momentum. Particles in
// body space, faces and tensor are kept, so it can be called again after the object has been
// moved, as ERigidBodySimulation::ApplyImpulse does.
bool ERigidBodyPhysics::Init() {
    if (!m_bCreated) return false;
    D3DXVECTOR3 position;
    EOrientation orientation;
    Engine.GetPosition(m_hPhysicsObj, &position);
    Engine.GetOrientation(m_hPhysicsObj, &orientation);

    // The distance of the farthest particle from the body's origin does not change with rotation,
    // so a cube of this half-size holds the body at any angle. A farthest particle at 5 gives a
    // box 12 wide; without particles it is 2 wide.
    double r = 0.0;
    for (uint32_t i = 0; i < m_dwNumParticles; ++i) r = std::fmax(r, Length3(m_pParticles[i].vBody));
    const float e = static_cast<float>(r + kFinderMargin);
    const D3DXVECTOR3 lo(position.x - e, position.y - e, position.z - e);
    const D3DXVECTOR3 hi(position.x + e, position.y + e, position.z + e);
    // An existing finder is moved instead of adding a second one, since Release removes just the
    // one held here.
    if (m_pBoxFinder)
        CollisionMgr.UpdateBoxFinder(m_pBoxFinder, &lo, &hi);
    else
        m_pBoxFinder = CollisionMgr.AddBoxFinder(&lo, &hi);

    m_dMass = m_Params.fMass;
    // Init leaves the body awake; AddObject puts a new body to sleep afterwards.
    m_bAwake = true;
    std::memset(m_R, 0, sizeof m_R);
    for (int i = 0; i < 3; ++i) m_R[i][i] = 1.0;
    std::memset(m_Iinv, 0, sizeof m_Iinv);
    m_x[0] = position.x;
    m_x[1] = position.y;
    m_x[2] = position.z;
    const D3DXQUATERNION& q = orientation.m_qRotation;
    m_q[0] = q.x;
    m_q[1] = q.y;
    m_q[2] = q.z;
    m_q[3] = q.w;
    const double qLen = std::sqrt(m_q[0] * m_q[0] + m_q[1] * m_q[1] + m_q[2] * m_q[2] + m_q[3] * m_q[3]);
    if (qLen == 0.0)
        Console.Print("ERROR in ERigidBodyPhysics::Init(): dQLen==0 !!!");
    else
        for (double& c : m_q) c /= qLen;
    std::memset(m_P, 0, sizeof m_P);
    std::memset(m_L, 0, sizeof m_L);
    std::memset(m_v, 0, sizeof m_v);
    std::memset(m_omega, 0, sizeof m_omega);

    // Must run before the particles are placed, because it computes m_R from the quaternion just
    // read.
    SetNewState();
    for (uint32_t i = 0; i < m_dwNumParticles; ++i) {
        RigidBodyParticle& p = m_pParticles[i];
        MulVec(m_R, p.vBody, p.vWorld);
        for (int j = 0; j < 3; ++j) p.vWorld[j] += m_x[j];
    }
    const D3DVECTOR at = {static_cast<float>(m_x[0]), static_cast<float>(m_x[1]), static_cast<float>(m_x[2])};
    SoundMgr.SetSoundPosition(m_hCollisionSound, &at);
    // Comes last because it reads the particles' world positions.
    CheckShape();
    return true;
}

// A construction mesh whose faces mostly point inwards is reported; nothing is changed.
void ERigidBodyPhysics::CheckShape() {
    if (m_dwNumFaces == 0) return;
    // The normal is (A-C) x (B-C), and g runs from the body's position to the triangle's centre. A
    // negative dot product means that the face points inwards.
    auto faceVectors = [&](uint32_t f, const double** v, double n[3], double g[3]) {
        for (int j = 0; j < 3; ++j) v[j] = m_pParticles[m_pIndices[f][j]].vWorld;
        const double ac[3] = {v[0][0] - v[2][0], v[0][1] - v[2][1], v[0][2] - v[2][2]};
        const double bc[3] = {v[1][0] - v[2][0], v[1][1] - v[2][1], v[1][2] - v[2][2]};
        Cross(ac, bc, n);
        double len = Length3(n);
        // A triangle without area has a zero normal. Dividing by 1 keeps it zero, so the dot
        // product is 0 and the face does not count as inward.
        if (len == 0.0) len = 1.0;
        for (int j = 0; j < 3; ++j) {
            n[j] /= len;
            g[j] = (v[0][j] + v[1][j] + v[2][j]) / 3.0 - m_x[j];
        }
        return n[0] * g[0] + n[1] * g[1] + n[2] * g[2] < 0.0;
    };
    const double* v[3];
    double n[3], g[3];
    uint32_t inward = 0;
    for (uint32_t f = 0; f < m_dwNumFaces; ++f) inward += faceVectors(f, v, n, g) ? 1 : 0;
    // The report starts at half of the faces, rounded down: with 12 faces, 6 inward ones are
    // reported and 5 are not.
    if (inward < m_dwNumFaces / 2) return;
    const HOBJECT co = GetConstructionObject();
    char line[512];
    auto vec = [&](const char* label, const double* x) {
        std::snprintf(line, sizeof line, "%s=(%lf,%lf,%lf)", label, x[0], x[1], x[2]);
        Console.Print(line);
    };
    // A second pass prints each inward face; the vectors are computed again because the counting
    // pass did not keep them.
    for (uint32_t f = 0; f < m_dwNumFaces; ++f) {
        if (!faceVectors(f, v, n, g)) continue;
        Console.Print(" ");
        Console.Print(
            "ERROR: #xxx DZIWNA SPRAWA... normal vABCN NIE wskazuje na zewnatrz obiektu m_hConstructionObj......");
        std::snprintf(line, sizeof line, "prefab: %s", m_Params.szConstructionPrefabFilename);
        Console.Print(line);
        std::snprintf(line, sizeof line, "object_name: %s", co ? co->m_szName : "");
        Console.Print(line);
        if (m_Params.iPhysicsType == kTypeBox) Console.Print("   BOX physics");
        if (m_Params.iPhysicsType == kTypePrefab) Console.Print("   Physics Construction Taken From Prefab:");
        vec("vA", v[0]);
        vec("vB", v[1]);
        vec("vC", v[2]);
        vec("vABCN", n);
        vec("v0(srodek trojkata)", g);
        std::snprintf(line, sizeof line, "nr_face: %d", static_cast<int>(f));
        Console.Print(line);
        Console.Print(" ");
    }
}

// Recomputes what follows from m_P, m_L and m_q, and has to run after the quaternion changes.
// ApplyImpulse skips it because an impulse leaves the orientation as it is.
void ERigidBodyPhysics::SetNewState() {
    // A zero mass gives zero velocity whatever the momentum, which avoids the division.
    for (int i = 0; i < 3; ++i) m_v[i] = m_dMass != 0.0 ? m_P[i] / m_dMass : 0.0;
    // The matrix below is a pure rotation only for a unit quaternion. A zero quaternion is
    // reported and left alone, and the formula then yields the identity.
    const double qLen = std::sqrt(m_q[0] * m_q[0] + m_q[1] * m_q[1] + m_q[2] * m_q[2] + m_q[3] * m_q[3]);
    if (qLen == 0.0)
        Console.Print("ERROR in ERigidBodyPhysics::SetNewState(): dQLen==0 !!!");
    else
        for (double& c : m_q) c /= qLen;
    // The matrix multiplies column vectors, as MulVec does. A quarter turn about z has z and w of
    // about 0.707, which gives a first column of (0,1,0): the body's x axis points along world y.
    const double x = m_q[0], y = m_q[1], z = m_q[2], w = m_q[3];
    const double R[3][3] = {{1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * w * z, 2 * x * z + 2 * w * y},
                            {2 * x * y + 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * w * x},
                            {2 * x * z - 2 * w * y, 2 * y * z + 2 * w * x, 1 - 2 * x * x - 2 * y * y}};
    std::memcpy(m_R, R, sizeof R);
    double tmp[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // First half of R * Ibodyinv * transpose(R), which carries the inverse inertia from
            // body axes to world axes.
            tmp[i][j] = 0.0;
            for (int k = 0; k < 3; ++k) tmp[i][j] += m_R[i][k] * m_Ibodyinv[k][j];
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            m_Iinv[i][j] = 0.0;
            // Reading m_R[j][k] instead of m_R[k][j] multiplies by the transpose without building
            // it.
            for (int k = 0; k < 3; ++k) m_Iinv[i][j] += tmp[i][k] * m_R[j][k];
        }
    MulVec(m_Iinv, m_L, m_omega);
}

// Takes a world-space point and an impulse, which goes straight into momentum with no time step. A
// sleeping body ignores it, so Wake has to come first. An impulse of (4,0,0) on a mass of 2 adds 2
// to the x velocity; if its line passes through m_x there is no torque and the spin stays as it
// was.
void ERigidBodyPhysics::ApplyImpulse(const double* p, const double* F) {
    if (!m_bAwake || !p || !F) return;
    const double arm[3] = {p[0] - m_x[0], p[1] - m_x[1], p[2] - m_x[2]};
    double torque[3];
    Cross(arm, F, torque);
    for (int i = 0; i < 3; ++i) {
        m_P[i] += F[i];
        m_L[i] += torque[i];
        m_v[i] = m_dMass != 0.0 ? m_P[i] / m_dMass : 0.0;
    }
    MulVec(m_Iinv, m_L, m_omega);
}

// Can leave the body asleep: one marked as not important is turned away once six bodies are awake,
// so callers must not count on m_bAwake afterwards.
void ERigidBodyPhysics::Wake() {
    if (!m_bCreated) return;
    if (m_Params.bNotImportant && g_dwAwakeRigidBodies >= kNotImportantAwakeLimit) return;
    // The action, the sound and the count belong to the change from asleep to awake, so waking an
    // awake body does not repeat them.
    if (!m_bAwake) {
        if (m_Params.szGiveActionTo[0]) EngineObject.RunActionByName(m_Params.szGiveActionTo);
        if (m_hCollisionSound) SoundMgr.PlaySound(m_hCollisionSound, false);
        ++g_dwAwakeRigidBodies;
    }
    m_bAwake = true;
    for (RigidBodyJoint* joint : m_pJoints) {
        // Joints fill the array from the front, so the first null ends the list.
        if (!joint) break;
        joint->bActive = true;
    }
}

void ERigidBodyPhysics::Sleep() {
    // Only an awake body is taken off the count, so repeated calls lower it once, and the test
    // above zero keeps the unsigned counter from wrapping.
    if (m_bAwake && g_dwAwakeRigidBodies > 0) --g_dwAwakeRigidBodies;
    m_bAwake = false;
    for (RigidBodyJoint* joint : m_pJoints) {
        if (!joint) break;
        joint->bActive = false;
    }
}

// Returns the new body's slot, or null for a null object, physics type 0, a failed build or a full
// table. In the last two cases the body is deleted again.
RigidBodySlot* ERigidBodySimulation::AddObject(HOBJECT object) {
    if (!object) return nullptr;
    ERigidBodyPhysicsParams params;
    Engine.GetRigidBodyParams(object, &params);
    if (params.iPhysicsType == 0) return nullptr;
    ERigidBodyPhysics* body = new ERigidBodyPhysics;
    Debug.AddAllocation("ERigidBodyPhysics");
    RigidBodySlot* slot = nullptr;
    if (body->CreateFromObject(object)) {
        // The first free slot is reused before the table grows; m_iSlotCount marks the end of the
        // part in use, which may contain gaps.
        for (int i = 0; i < m_iSlotCount && !slot; ++i)
            if (!m_Slots[i].bUsed) slot = &m_Slots[i];
        if (!slot && m_iSlotCount < MAX_RIGID_BODIES) slot = &m_Slots[m_iSlotCount++];
    }
    if (!slot) {
        delete body;
        Debug.RemoveAllocation("ERigidBodyPhysics");
        return nullptr;
    }
    *slot = RigidBodySlot{};
    slot->bUsed = true;
    slot->pBody = body;
    body->m_pSlot = slot;
    // Init left the flag set, but a new body has to start asleep, without entering the awake
    // count.
    body->m_bAwake = false;
    if (HOBJECT construction = body->m_hConstructionObj) {
        construction->m_pRigidBody = nullptr;
        // This back link is what GetConstructionObject checks, and it lets FindSlot reach the body
        // from the construction object without a scan.
        construction->m_pRigidBody2 = slot;
    }
    object->m_pRigidBody2 = nullptr;
    // The joint is made only if the partner can be found by name at this moment; otherwise the
    // body is added without it.
    if (body->m_Params.bJoint)
        if (HOBJECT partner = Engine.FindObject(body->m_Params.szJointToObject, false))
            RigidBodyJointsMgr.AddJoint(object, body->m_Params.szJointMySocket, partner,
                                        body->m_Params.szJointObjectSocket, 0, 10.0, body->m_Params.szJointMySocket,
                                        body->m_Params.szJointObjectSocket);
    return slot;
}

// Accepts either the physics object or the construction object. The object's own links are tried
// first, m_pRigidBody2 before m_pRigidBody, and the table is scanned only if both are null. out
// may be null and is cleared even on failure.
bool ERigidBodySimulation::FindSlot(HOBJECT object, RigidBodySlot** out) {
    if (out) *out = nullptr;
    if (!object) return false;
    RigidBodySlot* found = object->m_pRigidBody2 ? object->m_pRigidBody2 : object->m_pRigidBody;
    for (int i = 0; i < m_iSlotCount && !found; ++i) {
        const RigidBodySlot& s = m_Slots[i];
        if (s.bUsed && s.pBody && (s.pBody->m_hPhysicsObj == object || s.pBody->GetConstructionObject() == object))
            found = &m_Slots[i];
    }
    if (out) *out = found;
    return found != nullptr;
}

bool ERigidBodySimulation::FindBody(HOBJECT object, ERigidBodyPhysics** out) {
    RigidBodySlot* slot = nullptr;
    FindSlot(object, &slot);
    // A slot reached through an object's link has not been checked by FindSlot, so its use flag is
    // tested here.
    ERigidBodyPhysics* body = slot && slot->bUsed ? slot->pBody : nullptr;
    if (out) *out = body;
    return body != nullptr;
}

// The order matters: a moved sleeper is restarted first, because Init zeroes the momentum, then
// the body and its neighbours wake, and the impulse comes after that since a sleeping body would
// drop it.
void ERigidBodySimulation::ApplyImpulse(HOBJECT object, const double* point, const double* force) {
    if (!object || !point || !force) return;
    ERigidBodyPhysics* body = nullptr;
    if (!FindBody(object, &body)) return;
    if (!body->m_bAwake) {
        const double d[3] = {object->m_vPosition.x - body->m_x[0], object->m_vPosition.y - body->m_x[1],
                             object->m_vPosition.z - body->m_x[2]};
        if (Length3(d) > kReinitDistance) body->Init();
    }
    body->Wake();
    WakeNeighbours(object);
    body->ApplyImpulse(point, force);
    // A hit on one member wakes its whole rag doll.
    if (body->m_bRagDollMember && body->m_pRagDoll) body->m_pRagDoll->WakeAll();
}

void ERigidBodySimulation::ApplyImpulseF(HOBJECT object, const float* point, const float* force) {
    if (!object || !point || !force) return;
    const double p[3] = {point[0], point[1], point[2]};
    const double f[3] = {force[0], force[1], force[2]};
    ApplyImpulse(object, p, f);
}

// Spreads outwards from the struck body: the list grows while the outer loop walks it, so
// neighbours of neighbours are reached too, until five bodies are listed.
void ERigidBodySimulation::WakeNeighbours(HOBJECT object) {
    ERigidBodyPhysics* listed[kMaxWokenTogether] = {};
    int count = 0;
    if (!FindBody(object, &listed[0])) return;
    count = 1;
    for (int i = 0; i < count; ++i) {
        ERigidBodyPhysics* body = listed[i];
        const CollisionFinder* finder = body->GetBoxFinder();
        // The construction object's box is preferred; the physics object stands in when there is
        // none.
        HOBJECT own = body->GetConstructionObject() ? body->GetConstructionObject() : body->GetPhysicsObject();
        const CollisionObject* ownBox = CollisionMgr.GetCollisionObject(own);
        for (const CollisionTouch* t = finder ? finder->pTouch : nullptr; t; t = t->pNext) {
            HOBJECT other = t->hObject;
            if (!other) continue;
            ERigidBodyPhysics* neighbour = nullptr;
            // A full list stops new bodies but not the loop, because skin meshes among the touches
            // must still be handled below.
            if (count < kMaxWokenTogether && FindBody(other, &neighbour)) {
                bool seen = false;
                // Bodies that touch find each other, so without this check they would fill the
                // list with repeats.
                for (int j = 0; j < count; ++j) seen = seen || listed[j] == neighbour;
                const CollisionObject* otherBox = CollisionMgr.GetCollisionObject(other);
                if (!seen && ownBox && otherBox && BoxGap(*ownBox, *otherBox) < kNeighbourGap)
                    listed[count++] = neighbour;
            }
            if (ESkinMesh* skin = SkinMeshOf(other)) skin->StartRagDollFromHit();
        }
    }
    // Starts at 1 because ERigidBodySimulation::ApplyImpulse has already called Wake on the struck
    // body.
    for (int i = 1; i < count; ++i) listed[i]->Wake();
}

void ERigidBodySimulation::RemoveJointsOfObject(HOBJECT object) {
    if (object) RigidBodyJointsMgr.RemoveJointsOfObject(object);
}

// Ignores null, a pointer outside the table and an unused slot. After the slot is cleared, free
// slots at the end are trimmed: with 0, 1 and 2 in use, deleting 1 leaves the count at 3, and
// deleting 2 then drops it to 1.
void ERigidBodySimulation::DeleteBody(RigidBodySlot* slot) {
    if (!slot || slot < m_Slots || slot >= m_Slots + MAX_RIGID_BODIES || !slot->bUsed) return;
    if (ERigidBodyPhysics* body = slot->pBody) {
        HOBJECT object = body->m_hPhysicsObj;
        RigidBodyJointsMgr.RemoveJointsOfObject(object);
        // Has to run while the slot and the construction object still point to each other, or the
        // construction object would not be recognised and deleted.
        body->Release();
        delete body;
        Debug.RemoveAllocation("ERigidBodyPhysics");
        // Each link is cleared only if it leads to this slot, so a link to another body survives.
        if (object && object->m_pRigidBody == slot) object->m_pRigidBody = nullptr;
        if (object && object->m_pRigidBody2 == slot) object->m_pRigidBody2 = nullptr;
    }
    *slot = RigidBodySlot{};
    while (m_iSlotCount > 0 && !m_Slots[m_iSlotCount - 1].bUsed) --m_iSlotCount;
}

void ERigidBodySimulation::DeInit() {
    RecordCall("RigidBodySimulation.DeInit");
    DeleteAllBodies();
}

// Does nothing before the first Init. DeleteBody may lower m_iSlotCount during the loop; that is
// harmless, since only unused slots are trimmed.
void ERigidBodySimulation::DeleteAllBodies() {
    if (!m_bInitialised) return;
    for (int i = 0; i < m_iSlotCount; ++i)
        if (m_Slots[i].bUsed) DeleteBody(&m_Slots[i]);
    // Comes after the bodies are gone, because each may hold a pointer to one of these records.
    RigidBodyParametersMgr.Clear();
}

// Also serves as a restart: old bodies and tensor records are dropped before the records are
// loaded again.
bool ERigidBodySimulation::Init() {
    RecordCall("RigidBodySimulation.Init");
    Trace("RigidBodySimulation::Init");
    DeleteAllBodies();
    Trace("After DeInit");
    m_iSlotCount = 0;
    Trace("After loop");
    const float now = static_cast<float>(TimerQuery(TIMER_GETABSOLUTETIME));
    // Seeds rand from the clock, so its sequence can differ from run to run.
    srand(static_cast<unsigned int>(static_cast<int64_t>(100.0f * std::fabs(now))));
    Trace("Before RigidBodyParametersMgr.Init();");
    RigidBodyParametersMgr.Init();
    m_bInitialised = true;
    Trace("exiting");
    return true;
}

// Counts the used slots one by one, because m_iSlotCount includes gaps left by deleted bodies.
int ERigidBodySimulation::CountBodies() const {
    int n = 0;
    for (int i = 0; i < m_iSlotCount; ++i) n += m_Slots[i].bUsed ? 1 : 0;
    return n;
}
