/*
 * Reads collision element definitions from text files, ties them to the nodes of a model instance
 * and tests segments against them. A loader fills a list with typed definitions; binding sizes one
 * array per kind in a set and looks up the nodes; each update then moves the shapes to the current
 * node matrices and rebuilds their boxes, which the segment query uses to reject elements early.
 * Queries therefore see the pose of the last update. Sets point into the list's definitions, so a
 * set has to be freed before its list.
 */
#include "characters/SkinMeshCollisions.h"

#include "characters/SkinAllocation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "characters/SkinMesh.h"
#include "characters/SkinMeshBase.h"
#include "core/Console.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "core/Orientation.h"
#include "physics/CollisionMgr.h"
#include "physics/CollisionObject.h"
#include "physics/GeometryHelpers.h"
#include "physics/IntersectSegment.h"
#include "physics/ScriptLineWords.h"
#include "platform/win32/Win32Files.h"

namespace {

// The rotation words in collision files are in degrees, while SetYawPitchRoll is handed radians:
// 90 becomes about 1.5708.
const float DEGREES_TO_RADIANS = 3.1415927f / 180.0f;

// Words are counted from zero and the keyword is word 0, so the first value of a "radius" line is
// n = 1.
double LeadingNumber(const char* line, int n) {
    char word[128];
    GetLineWord(line, n, word, sizeof word);
    return TextToDouble(word);
}

// Goes through a buffer as long as a whole script line, so the only limit on the stored text is
// the size of the destination field.
void Word(const char* line, int n, char* out, size_t size) {
    char word[kMaxScriptLineLength + 1];
    GetLineWord(line, n, word, sizeof word);
    BoundedCopy(out, size, word);
}

// Only reports; each loader decides for itself to stop reading, and the elements already in the
// list stay usable.
void LimitReached(const char* path) {
    char line[600];
    Console.Print("ERROR in ESkinMeshCollision: iNumCollisionElements>=MAX_SKINMESH_COLLISIONS_ELEMENTS");
    std::snprintf(line, sizeof line, "filename: %s", path);
    Console.Print(line);
}

// A new element of a kind at the end of the list; null (with the limit message) when it is full.
template <typename Def>
Def* NewElement(ESkinMeshCollisionList* list, int kind, const char* path) {
    // The check comes before the allocation, so a full list is left untouched and the caller gets
    // null.
    if (list->iNumElements >= MAX_SKINMESH_COLLISIONS_ELEMENTS) {
        LimitReached(path);
        return nullptr;
    }
    Def* def = new Def;
    Debug.AddAllocation("ESkinMeshCollisionElement");
    // Kind and pointer are written together because pDef is untyped: later casts, and the delete
    // in FreeElements, rely on iKind alone to know the real type.
    list->Elements[list->iNumElements].iKind = kind;
    list->Elements[list->iNumElements].pDef = def;
    ++list->iNumElements;
    return def;
}

// Widens a box to take in a sphere of radius r around p; with r = 0 it takes in just the point.
// The box must already hold a real box or the inverted 1e30 start values.
void Grow(float* lo, float* hi, const float* p, float r) {
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], p[k] - r);
        hi[k] = std::max(hi[k], p[k] + r);
    }
}

// With the row-vector matrices of Direct3D the translation sits in the fourth row, so these three
// values are the node's origin.
void NodePosition(const ESkinMeshNode* node, float* out) {
    out[0] = node->mCombined._41;
    out[1] = node->mCombined._42;
    out[2] = node->mCombined._43;
}

// Touching counts as overlapping. This matters for segments that run along an axis, whose box has
// no thickness in the other two directions.
bool Overlap(const float* aMin, const float* aMax, const D3DXVECTOR3& bMin, const D3DXVECTOR3& bMax) {
    return aMin[0] <= bMax.x && aMax[0] >= bMin.x && aMin[1] <= bMax.y && aMax[1] >= bMin.y && aMin[2] <= bMax.z &&
           aMax[2] >= bMin.z;
}

// Collects the nearest hit of a query. The normal is fixed for the whole query, so every hit
// reports the reversed segment direction and not the surface normal of the element.
struct HitWriter {
    strSkinMeshHit* hit;
    HOBJECT owner;
    D3DXVECTOR3 normal;
    void Offer(const D3DXVECTOR3& point, float distance, const ESkinMeshNode* node, const char* zone) const {
        // Only a strictly smaller distance replaces a stored hit, so on a tie the element tested
        // first wins. A hit already in the record competes too, which lets one record be carried
        // through several sets to find the nearest of them all.
        if (hit->m_bHit && !(distance < hit->m_fDistance)) return;
        hit->m_bHit = true;
        hit->m_hObject = owner;
        hit->m_vPoint = point;
        hit->m_fDistance = distance;
        hit->m_vNormal = normal;
        if (node) BoundedCopy(hit->m_szBone, sizeof hit->m_szBone, node->szName);
        if (zone && zone[0]) BoundedCopy(hit->m_szPart, sizeof hit->m_szPart, zone);
    }
};

}  // namespace

// Parses a file of blocks: a "sphere", "cylinder" or "mesh" line opens an element and the lines
// after it fill in its fields until the next such line. The list must hold no elements on entry,
// because the count is reset without deleting old definitions. Returns false only for null
// arguments or a file that can't be opened; unknown lines are skipped.
bool ESkinMeshCollision::LoadCollisionsTxt(const char* path, ESkinMeshCollisionList* list) {
    if (!path || !list) return false;
    FILE* f = FileOpen(path, "rt");
    if (!f) return false;
    list->iNumElements = 0;
    char line[kMaxScriptLineLength + 1];
    ESkinMeshCollisionElement* current = nullptr;
    while (!std::feof(f)) {
        // Emptied before each read so that a read which delivers nothing can't make the previous
        // line count twice.
        line[0] = '\0';
        ReadScriptLine(f, line, static_cast<int>(kMaxScriptLineLength));
        const bool sphere = IsLineKeyword("sphere", line), cylinder = IsLineKeyword("cylinder", line),
                   mesh = IsLineKeyword("mesh", line);
        if (sphere || cylinder || mesh) {
            void* def = nullptr;
            if (sphere)
                def = NewElement<strCollisionSphereDef>(list, SKINCOLL_SPHERE, path);
            else if (cylinder)
                def = NewElement<strCollisionCylinderDef>(list, SKINCOLL_CYLINDER, path);
            else
                def = NewElement<strCollisionMeshDef>(list, SKINCOLL_MESH, path);
            // A full list ends the reading, but the function still closes the file, loads the
            // prefabs of the elements it has and returns true.
            if (!def) break;
            current = &list->Elements[list->iNumElements - 1];
            // The name is the first field of every definition.
            Word(line, 1, static_cast<char*>(def), 64);
            continue;
        }
        // Field lines before the first element line have nothing to belong to and are dropped.
        if (!current) continue;
        // Exactly one of s, c and m is non-null here, since current always has one of the three
        // kinds. The conditions below use this to accept a field only for the kind it belongs to,
        // and the hit zone choice can fall through to m without a test.
        auto* s = current->iKind == SKINCOLL_SPHERE ? static_cast<strCollisionSphereDef*>(current->pDef) : nullptr;
        auto* c = current->iKind == SKINCOLL_CYLINDER ? static_cast<strCollisionCylinderDef*>(current->pDef) : nullptr;
        auto* m = current->iKind == SKINCOLL_MESH ? static_cast<strCollisionMeshDef*>(current->pDef) : nullptr;
        if (IsLineKeyword("hit_zone_name", line)) {
            char* zone = s ? s->szHitZone : c ? c->szHitZone : m->szHitZone;
            Word(line, 1, zone, 64);
        } else if (s && IsLineKeyword("node_name", line)) {
            Word(line, 1, s->szNodeName, sizeof s->szNodeName);
        } else if (c && IsLineKeyword("start_node_name", line)) {
            Word(line, 1, c->szStartNodeName, sizeof c->szStartNodeName);
        } else if (c && IsLineKeyword("finish_node_name", line)) {
            Word(line, 1, c->szFinishNodeName, sizeof c->szFinishNodeName);
        } else if (s && IsLineKeyword("radius", line)) {
            s->dRadius = LeadingNumber(line, 1);
        } else if (c && IsLineKeyword("thickness", line)) {
            c->dThickness = LeadingNumber(line, 1);
        } else if (m && IsLineKeyword("tie_node_name", line)) {
            Word(line, 1, m->szTieNodeName, sizeof m->szTieNodeName);
        } else if (m && IsLineKeyword("prefab_filename", line)) {
            Word(line, 1, m->szPrefabFileName, 128);
        } else if (m && IsLineKeyword("translation", line)) {
            // The three components are words 1, 2 and 3 of the line.
            for (int k = 0; k < 3; ++k) m->vTranslation[k] = static_cast<float>(LeadingNumber(line, 1 + k));
        } else if (m && IsLineKeyword("rotation", line)) {
            for (int k = 0; k < 3; ++k) m->vRotation[k] = static_cast<float>(LeadingNumber(line, 1 + k));
            EOrientation o;
            // The file gives the angles in x, y, z order, but the call takes yaw, pitch, roll: yaw
            // is the second value, pitch the first and roll the third. "rotation 0 90 0" is thus a
            // pure yaw of 90 degrees.
            o.SetYawPitchRoll(m->vRotation[1] * DEGREES_TO_RADIANS, m->vRotation[0] * DEGREES_TO_RADIANS,
                              m->vRotation[2] * DEGREES_TO_RADIANS);
            m->mMatrix = o.m_mRotation;
        }
    }
    std::fclose(f);
    // Done after the whole file is read, because a prefab name arrives on a later line than the
    // one that creates its mesh element.
    LoadAllPrefabVertices(list);
    return true;
}

// Reads the one-line-per-node form, which yields only spheres: word 0 is the node, word 1 a
// switch, word 2 the radius and word 3 the hit zone. "head 1 12.5 skull" gives a sphere named
// sphere_head on node head with radius 12.5 and zone skull. As in LoadCollisionsTxt, the list must
// hold no elements on entry.
bool ESkinMeshCollision::LoadPhysicsTxt(const char* path, ESkinMeshCollisionList* list) {
    if (!path || !list) return false;
    FILE* f = FileOpen(path, "rt");
    if (!f) return false;
    list->iNumElements = 0;
    char line[kMaxScriptLineLength + 1];
    while (!std::feof(f)) {
        line[0] = '\0';
        ReadScriptLine(f, line, static_cast<int>(kMaxScriptLineLength));
        // Tested before the line is examined, so the NewElement call below can't return null and
        // its result is used without a check.
        if (list->iNumElements >= MAX_SKINMESH_COLLISIONS_ELEMENTS) {
            LimitReached(path);
            break;
        }
        char word[kMaxScriptLineLength + 1];
        GetLineWord(line, 1, word, sizeof word);
        // Lines whose switch is zero or negative create nothing; the node simply gets no sphere.
        if (TextToInt(word) <= 0) continue;
        strCollisionSphereDef* s = NewElement<strCollisionSphereDef>(list, SKINCOLL_SPHERE, path);
        GetLineWord(line, 0, word, sizeof word);
        BoundedCopy(s->szNodeName, sizeof s->szNodeName, word);
        // The node name is first cut to 64 bytes. With the 7 characters of the prefix and the
        // terminator the result needs at most 71 bytes, so it fits the 80 of name.
        char node[64], name[80];
        BoundedCopy(node, sizeof node, word);
        std::snprintf(name, sizeof name, "sphere_%s", node);
        BoundedCopy(s->szName, sizeof s->szName, name);
        s->dRadius = LeadingNumber(line, 2);
        Word(line, 3, s->szHitZone, sizeof s->szHitZone);
    }
    std::fclose(f);
    return true;
}

// The entry's kind is tested before the cast, since only mesh definitions have prefab vertices.
void ESkinMeshCollision::LoadAllPrefabVertices(ESkinMeshCollisionList* list) {
    if (!list) return;
    for (uint32_t i = 0; i < list->iNumElements; ++i)
        if (list->Elements[i].iKind == SKINCOLL_MESH && list->Elements[i].pDef)
            LoadPrefabVertices(list->szName, static_cast<strCollisionMeshDef*>(list->Elements[i].pDef));
}

// Gets the triangles of a prefab by creating a temporary engine object from it, copying the
// geometry out of its collision object and deleting the object again. On failure the reason goes
// to the console and the definition keeps the vertices it had, which for a new one means none.
void ESkinMeshCollision::LoadPrefabVertices(const char* listName, strCollisionMeshDef* def) {
    if (!def) return;
    char line[600];
    EObjectDesc desc;
    desc.Reset();
    desc.iType = OT_MESH;
    BoundedCopy(desc.szFileName, sizeof desc.szFileName, def->szPrefabFileName);
    HOBJECT object = Engine.AddObject(&desc);
    if (!object) {
        std::snprintf(line, sizeof line, "ERROR in SkinMeshCollisions: SkinMesh=%s", listName ? listName : "");
        Console.Print(line);
        std::snprintf(line, sizeof line, "Collision Element Prefab Not Found: %s", def->szPrefabFileName);
        Console.Print(line);
        Console.Print(" ");
        // Returns at once because no object exists to delete; the other failures below run on to
        // DeleteObject.
        return;
    }
    const CollisionObject* copy = CollisionMgr.GetCollisionObject(object);
    if (!copy || !copy->bUsed) {
        Console.Print("Internal Error in SkinMeshCollisions: pCO->bUsed==false");
        std::snprintf(line, sizeof line, "Collision Element Prefab Name: %s", def->szPrefabFileName);
        Console.Print(line);
        Console.Print(" ");
    } else if (copy->dwFaceCount == 0) {
        std::snprintf(line, sizeof line, "Skin Mesh Collisions: %s", listName ? listName : "");
        Console.Print(line);
        std::snprintf(line, sizeof line, "Collision Element Prefab Name: %s", def->szPrefabFileName);
        Console.Print(line);
        Console.Print("There's no vertices!");
        Console.Print(" ");
    } else {
        // An earlier copy is released first, so loading the same definition again doesn't leak.
        FreeSkinArray(&def->pVertices, "strCollisionMeshDef vertices");
        // The copy is unindexed: each face gets three vertices of its own, so 12 faces give 36
        // vertices, and triangle t starts at vertex t * 3.
        def->iNumVertices = copy->dwFaceCount * 3;
        def->pVertices = NewSkinArray<float[3]>(def->iNumVertices, "strCollisionMeshDef vertices");
        for (uint32_t f = 0; f < copy->dwFaceCount; ++f)
            for (int k = 0; k < 3; ++k) {
                const uint16_t v = copy->dwFaces[f * 3 + k];
                // An index beyond the vertex count yields the origin instead of reading past the
                // array.
                const D3DXVECTOR3 p = v < copy->dwVertexCount ? copy->vVerticesLocal[v] : D3DXVECTOR3(0, 0, 0);
                def->pVertices[f * 3 + k][0] = p.x;
                def->pVertices[f * 3 + k][1] = p.y;
                def->pVertices[f * 3 + k][2] = p.z;
            }
    }
    // Must stay after the copying, as the collision data belongs to the temporary object.
    Engine.DeleteObject(object);
}

// Deletes every definition and leaves the list empty for another load. Sets bound to this list
// keep pointers to these definitions, so they have to be freed first.
void ESkinMeshCollision::FreeElements(ESkinMeshCollisionList* list) {
    if (!list) return;
    for (uint32_t i = 0; i < list->iNumElements; ++i) {
        ESkinMeshCollisionElement& e = list->Elements[i];
        if (!e.pDef) continue;
        // Each kind needs its own cast, because deleting through the untyped pointer would not run
        // the right destructor.
        if (e.iKind == SKINCOLL_SPHERE) delete static_cast<strCollisionSphereDef*>(e.pDef);
        if (e.iKind == SKINCOLL_CYLINDER) delete static_cast<strCollisionCylinderDef*>(e.pDef);
        if (e.iKind == SKINCOLL_MESH) {
            auto* m = static_cast<strCollisionMeshDef*>(e.pDef);
            // The definition holds a plain pointer to its vertices, so they must go before it is
            // deleted.
            FreeSkinArray(&m->pVertices, "strCollisionMeshDef vertices");
            delete m;
        }
        Debug.RemoveAllocation("ESkinMeshCollisionElement");
        e.pDef = nullptr;
        e.iKind = SKINCOLL_NONE;
    }
    list->iNumElements = 0;
}

// Builds the instance side of a list in two passes: the first counts the elements of each kind,
// the second fills the arrays. The set must be fresh or reset by FreeSet, because the counts are
// added to and the array pointers overwritten. No position is computed here; UpdateElements has to
// run before the set is queried.
void ESkinMeshCollision::BindToSkinMesh(HOBJECT object, ESkinMeshCollisionSet* set,
                                        const ESkinMeshCollisionList* list) {
    ESkinMesh* skin = SkinMeshOf(object);
    if (!skin || !set || !list) return;
    set->hOwner = object;
    set->pList = list;
    for (uint32_t i = 0; i < list->iNumElements; ++i) {
        const int kind = list->Elements[i].iKind;
        set->iNumSpheres += kind == SKINCOLL_SPHERE ? 1 : 0;
        set->iNumCylinders += kind == SKINCOLL_CYLINDER ? 1 : 0;
        set->iNumMeshes += kind == SKINCOLL_MESH ? 1 : 0;
    }
    if (set->iNumSpheres) set->pSpheres = NewSkinArray<strCollisionSphere>(set->iNumSpheres, "strCollisionSphere");
    if (set->iNumCylinders)
        set->pCylinders = NewSkinArray<strCollisionCylinder>(set->iNumCylinders, "strCollisionCylinder");
    if (set->iNumMeshes) set->pMeshes = NewSkinArray<strCollisionMesh>(set->iNumMeshes, "strCollisionMesh");
    // A missing node is reported but doesn't stop the binding. The element stays in its array with
    // a null node, and UpdateElements checks for that.
    auto find = [&](const char* name) {
        ESkinMeshNode* node = nullptr;
        if (skin->FindNode(name, &node) && node) return node;
        char line[1200];
        Console.Print("ERROR in SkinMeshCollisions: Node not found!");
        if (skin->m_pBase)
            std::snprintf(line, sizeof line, "skin mesh: %s", skin->m_pBase->m_szPath);
        else
            std::snprintf(line, sizeof line, "object name: %s", object->m_szName);
        Console.Print(line);
        std::snprintf(line, sizeof line, "bad node name: %s", name);
        Console.Print(line);
        return static_cast<ESkinMeshNode*>(nullptr);
    };
    // One running index per kind turns the mixed order of the list into three packed arrays:
    // sphere, mesh, sphere fills spheres 0 and 1 and mesh 0.
    uint32_t ns = 0, nc = 0, nm = 0;
    for (uint32_t i = 0; i < list->iNumElements; ++i) {
        const ESkinMeshCollisionElement& e = list->Elements[i];
        if (!e.pDef) continue;
        if (e.iKind == SKINCOLL_SPHERE) {
            const auto* def = static_cast<const strCollisionSphereDef*>(e.pDef);
            strCollisionSphere& s = set->pSpheres[ns++];
            s.pDef = def;
            s.dRadius = def->dRadius;
            s.pNode = find(def->szNodeName);
        } else if (e.iKind == SKINCOLL_CYLINDER) {
            const auto* def = static_cast<const strCollisionCylinderDef*>(e.pDef);
            strCollisionCylinder& c = set->pCylinders[nc++];
            c.pDef = def;
            c.dRadius = def->dThickness;
            c.pStartNode = find(def->szStartNodeName);
            c.pFinishNode = find(def->szFinishNodeName);
        } else if (e.iKind == SKINCOLL_MESH) {
            const auto* def = static_cast<const strCollisionMeshDef*>(e.pDef);
            strCollisionMesh& m = set->pMeshes[nm++];
            m.pDef = def;
            m.pNode = find(def->szTieNodeName);
            // A mesh whose prefab gave no vertices gets no arrays; the null pWorldVertices later
            // makes the query pass over it.
            m.iNumVertices = def->pVertices ? def->iNumVertices : 0;
            if (m.iNumVertices > 0) {
                m.pWorldVertices = NewSkinArray<float[3]>(m.iNumVertices, "strCollisionMesh vertices");
                std::memcpy(m.pWorldVertices, def->pVertices, sizeof(float[3]) * m.iNumVertices);
                // Three vertices make one triangle, so 36 vertices give 12 triangles, each with
                // its own box.
                m.iNumTriangles = m.iNumVertices / 3;
                m.pTriangleMin = NewSkinArray<float[3]>(m.iNumTriangles + 1, "strCollisionMesh boxes");
                m.pTriangleMax = NewSkinArray<float[3]>(m.iNumTriangles + 1, "strCollisionMesh boxes");
            }
        }
    }
}

// Releases what BindToSkinMesh allocated. The arrays inside each mesh go before the mesh array
// that holds their pointers, and the final reset zeroes the counts so that the set can be bound
// again.
void ESkinMeshCollision::FreeSet(ESkinMeshCollisionSet* set) {
    if (!set) return;
    for (uint32_t i = 0; set->pMeshes && i < set->iNumMeshes; ++i) {
        FreeSkinArray(&set->pMeshes[i].pWorldVertices, "strCollisionMesh vertices");
        FreeSkinArray(&set->pMeshes[i].pTriangleMin, "strCollisionMesh boxes");
        FreeSkinArray(&set->pMeshes[i].pTriangleMax, "strCollisionMesh boxes");
    }
    FreeSkinArray(&set->pSpheres, "strCollisionSphere");
    FreeSkinArray(&set->pCylinders, "strCollisionCylinder");
    FreeSkinArray(&set->pMeshes, "strCollisionMesh");
    *set = ESkinMeshCollisionSet{};
}

// Recomputes positions and boxes of all bound elements from the current mCombined matrices and
// returns their union as the instance's bounding box. The node matrices must be up to date before
// the call. Does nothing if one of the pointers is null.
void ESkinMeshCollision::UpdateElements(ESkinMeshCollisionSet* set, D3DXVECTOR3* boxMin, D3DXVECTOR3* boxMax) {
    if (!set || !boxMin || !boxMax) return;
    // The box starts inside out, so the first element united sets every bound: min(1e30, x) is x
    // and max(-1e30, x) is x.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    bool any = false;
    auto unite = [&](const float* mn, const float* mx) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], mn[k]);
            hi[k] = std::max(hi[k], mx[k]);
        }
        any = true;
    };
    for (uint32_t i = 0; i < set->iNumSpheres; ++i) {
        strCollisionSphere& s = set->pSpheres[i];
        // Without a node the sphere has no place. It is left out of the union, as its zero box
        // would stretch the result to the world origin.
        if (!s.pNode) {
            std::fill(s.vBoxMin, s.vBoxMin + 3, 0.0f);
            std::fill(s.vBoxMax, s.vBoxMax + 3, 0.0f);
            continue;
        }
        NodePosition(s.pNode, s.vCentre);
        const float r = static_cast<float>(s.dRadius);
        for (int k = 0; k < 3; ++k) {
            s.vBoxMin[k] = s.vCentre[k] - r;
            s.vBoxMax[k] = s.vCentre[k] + r;
        }
        unite(s.vBoxMin, s.vBoxMax);
    }
    for (uint32_t i = 0; i < set->iNumCylinders; ++i) {
        strCollisionCylinder& c = set->pCylinders[i];
        const float r = static_cast<float>(c.dRadius);
        std::fill(c.vBoxMin, c.vBoxMin + 3, 0.0f);
        std::fill(c.vBoxMax, c.vBoxMax + 3, 0.0f);
        // The box first encloses the start end with its radius and is then grown by the finish
        // end. Ends at x = 0 and x = 10 with radius 2 give an x range from -2 to 12.
        if (c.pStartNode) {
            NodePosition(c.pStartNode, c.vStart);
            for (int k = 0; k < 3; ++k) {
                c.vBoxMin[k] = c.vStart[k] - r;
                c.vBoxMax[k] = c.vStart[k] + r;
            }
        }
        if (c.pFinishNode) {
            NodePosition(c.pFinishNode, c.vEnd);
            Grow(c.vBoxMin, c.vBoxMax, c.vEnd, r);
        }
        if (c.pStartNode) unite(c.vBoxMin, c.vBoxMax);
    }
    for (uint32_t i = 0; i < set->iNumMeshes; ++i) {
        strCollisionMesh& m = set->pMeshes[i];
        if (!m.pNode || !m.pDef) continue;
        // Builds the prefab's placement relative to the bone: the stored rotation with the
        // translation written into its fourth row.
        D3DXMATRIX local = m.pDef->mMatrix;
        local._41 = m.pDef->vTranslation[0];
        local._42 = m.pDef->vTranslation[1];
        local._43 = m.pDef->vTranslation[2];
        local._44 = 1.0f;
        D3DXMATRIX toWorld;
        // With row vectors the left matrix acts first, so a vertex is placed relative to the bone
        // and then carried along by it. Swapping the factors would move the mesh wrongly as soon
        // as the bone turns.
        D3DXMatrixMultiply(&toWorld, &local, &m.pNode->mCombined);
        if (m.iNumVertices == 0) continue;
        for (int k = 0; k < 3; ++k) {
            m.vBoxMin[k] = 1e30f;
            m.vBoxMax[k] = -1e30f;
        }
        for (uint32_t v = 0; v < m.iNumVertices; ++v) {
            // Each update starts from the untouched prefab vertices of the definition, not from
            // the last world positions, so no error builds up over time.
            const D3DXVECTOR3 p(m.pDef->pVertices[v]);
            D3DXVECTOR3 w;
            D3DXVec3TransformCoord(&w, &p, &toWorld);
            m.pWorldVertices[v][0] = w.x;
            m.pWorldVertices[v][1] = w.y;
            m.pWorldVertices[v][2] = w.z;
            Grow(m.vBoxMin, m.vBoxMax, m.pWorldVertices[v], 0.0f);
        }
        for (uint32_t t = 0; t < m.iNumTriangles; ++t) {
            // The first corner serves as both minimum and maximum, and the other two corners then
            // widen the box.
            std::copy(m.pWorldVertices[t * 3], m.pWorldVertices[t * 3] + 3, m.pTriangleMin[t]);
            std::copy(m.pWorldVertices[t * 3], m.pWorldVertices[t * 3] + 3, m.pTriangleMax[t]);
            for (int k = 1; k < 3; ++k) Grow(m.pTriangleMin[t], m.pTriangleMax[t], m.pWorldVertices[t * 3 + k], 0.0f);
        }
        unite(m.vBoxMin, m.vBoxMax);
    }
    // When no element contributed, the box shrinks to the model's position, or to the origin
    // without a model, so that the inside-out start values never reach the caller.
    if (!any) {
        const ESkinMesh* skin = SkinMeshOf(set->hOwner);
        const D3DXVECTOR3 at = skin ? skin->m_vPosition : D3DXVECTOR3(0, 0, 0);
        *boxMin = *boxMax = at;
        return;
    }
    *boxMin = D3DXVECTOR3(lo[0], lo[1], lo[2]);
    *boxMax = D3DXVECTOR3(hi[0], hi[1], hi[2]);
}

// Tests the segment against every element and leaves the nearest hit in the record. Cheap box
// tests come first, for elements and then for single triangles, and the exact test runs only on
// those that remain. The record isn't cleared here, so the caller must reset it before a new
// query.
void ESkinMeshCollision::IntersectSegment(const ESkinMeshCollisionSet* set, const D3DXVECTOR3& start,
                                          const D3DXVECTOR3& end, strSkinMeshHit* hit) {
    if (!set || !hit) return;
    const D3DXVECTOR3 d = end - start;
    const float length = D3DXVec3Length(&d);
    const D3DXVECTOR3 segMin(std::min(start.x, end.x), std::min(start.y, end.y), std::min(start.z, end.z));
    const D3DXVECTOR3 segMax(std::max(start.x, end.x), std::max(start.y, end.y), std::max(start.z, end.z));
    // A segment of zero length is divided by one instead, which gives a zero normal rather than a
    // division by zero.
    const HitWriter writer{hit, set->hOwner, -d / (length == 0 ? 1.0f : length)};
    for (uint32_t i = 0; i < set->iNumSpheres; ++i) {
        const strCollisionSphere& s = set->pSpheres[i];
        if (!Overlap(s.vBoxMin, s.vBoxMax, segMin, segMax)) continue;
        const D3DXVECTOR3 centre(s.vCentre);
        const float r = static_cast<float>(s.dRadius);
        float t = 0;
        if (!SegmentTouchesSphere(&start, &end, &centre, r) || !IntersectSegmentSphere(&start, &end, &centre, r, &t))
            continue;
        // t is the fraction of the segment at the hit: from x = 0 to x = 10, t = 0.3 gives the
        // point x = 3 at distance 3.
        const D3DXVECTOR3 p = start + d * t, toP = p - start;
        writer.Offer(p, D3DXVec3Length(&toP), s.pNode, s.pDef ? s.pDef->szHitZone : nullptr);
    }
    for (uint32_t i = 0; i < set->iNumCylinders; ++i) {
        const strCollisionCylinder& c = set->pCylinders[i];
        if (!Overlap(c.vBoxMin, c.vBoxMax, segMin, segMax)) continue;
        const D3DXVECTOR3 a(c.vStart), b(c.vEnd);
        float s = 0, t = 0;
        // Treats the element as a thick line: it is hit when the axis and the query segment come
        // closer than the radius. Squared values are compared to avoid a root, so with radius 5 a
        // squared distance of 16 is a hit and 25 is not.
        const float d2 = SegmentSegmentDistanceSq(&a, &b, &start, &end, &s, &t);
        if (!(d2 < static_cast<float>(c.dRadius * c.dRadius))) continue;
        // The reported point is where the segment passes closest to the axis, not where it enters
        // the surface. The hit is credited to the start node.
        writer.Offer(start + d * t, t * length, c.pStartNode, c.pDef ? c.pDef->szHitZone : nullptr);
    }
    for (uint32_t i = 0; i < set->iNumMeshes; ++i) {
        const strCollisionMesh& m = set->pMeshes[i];
        if (!m.pWorldVertices || !Overlap(m.vBoxMin, m.vBoxMax, segMin, segMax)) continue;
        for (uint32_t tri = 0; tri < m.iNumTriangles; ++tri) {
            if (!Overlap(m.pTriangleMin[tri], m.pTriangleMax[tri], segMin, segMax)) continue;
            const D3DXVECTOR3 a(m.pWorldVertices[tri * 3]), b(m.pWorldVertices[tri * 3 + 1]),
                c(m.pWorldVertices[tri * 3 + 2]);
            D3DXVECTOR3 point;
            float t = 0;
            // All triangles are tried even after a hit, since they are in no order of distance;
            // Offer keeps the nearest.
            if (!IntersectSegmentTriangle(&start, &end, &a, &b, &c, &point, &t)) continue;
            writer.Offer(start + d * t, t * length, m.pNode, m.pDef ? m.pDef->szHitZone : nullptr);
        }
    }
}
