/*
 * Keeps, for each mesh, an inertia tensor, its inverse and the maps between original and welded
 * vertices, cached as text files in one folder. Init loads the files found there; FindTensor looks
 * a mesh up among the loaded records and on a miss has the file computed, written and loaded. The
 * computation makes a temporary mesh object, samples its collision copy and saves the result
 * through SaveFile. LoadFile accepts only a complete file, so SaveFile and LoadFile must agree on
 * every line. The first m_dwCount records are the valid ones, and they own their maps.
 */
#include "physics/RigidBodyParametersMgr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Console.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "physics/CollisionMgr.h"
#include "physics/GeometryHelpers.h"
#include "physics/ScriptLineWords.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32System.h"

const char* const kRigidBodyParametersFolder = "!opt\\rigid_body_physics_parameters";

namespace {

// Samples per axis over the grown box, and how far the box is grown.
const double kSampleSteps = 40.0;
const double kBoxGrowth = 0.1;
// Small enough that in practice only vertices at the same position are welded.
const float kWeldDistance = 1e-8f;
const uint32_t kObjectFlagsHidden = 12;

// Starts as the identity map. A count of 0 gives null, which FreeMap and ReadMapLine accept. The
// name must be the one later given to FreeMap, so that the allocation count balances.
int32_t* NewMap(uint32_t count, const char* name) {
    if (count == 0) return nullptr;
    int32_t* map = new int32_t[count];
    for (uint32_t i = 0; i < count; ++i) map[i] = static_cast<int32_t>(i);
    Debug.AddAllocation(name);
    return map;
}

// Nulls the caller's pointer, so a second call neither deletes nor counts the map again.
void FreeMap(int32_t** map, const char* name) {
    if (!*map) return;
    delete[] * map;
    *map = nullptr;
    Debug.RemoveAllocation(name);
}

void FreeRecord(InertiaTensorRecord* r) {
    FreeMap(&r->pMapOldToNew, "map_old_to_new");
    FreeMap(&r->pMapNewToOld, "map_new_to_old");
    *r = InertiaTensorRecord{};
}

int32_t WordInt(const char* line, int n) {
    char word[64];
    GetLineWord(line, n, word, sizeof word);
    return TextToInt(word);
}

double WordDouble(const char* line, int n) {
    char word[64];
    GetLineWord(line, n, word, sizeof word);
    return TextToDouble(word);
}

// Returns the row it filled.
int ReadRow(const char* line, double m[3][3]) {
    // Words count from 0, the keyword. "ibody_row 1 a b c" puts a, b, c into row 1; a row outside
    // 0 to 2 is clamped, so the write stays within the matrix.
    int32_t row = WordInt(line, 1);
    row = row < 0 ? 0 : (row > 2 ? 2 : row);
    for (int c = 0; c < 3; ++c) m[row][c] = WordDouble(line, 2 + c);
    return row;
}

// A count of the file, refused (0) beyond what a collision copy can hold.
uint32_t ReadCount(const char* line, const char* path) {
    // A negative number wraps to a huge unsigned one, so the single comparison refuses it too.
    const uint32_t count = static_cast<uint32_t>(WordInt(line, 1));
    if (count <= MAX_INERTIA_VERTICES) return count;
    Console.Print_ss("ERROR in RigidBodyParametersMgr: LoadFile(): vertex count out of range in ", path);
    return 0;
}

// Entry j of the map takes the value k, where valueLimit is the size of the opposite map. A line
// out of range is dropped without marking its entry, which later makes LoadFile reject the file.
// Both counts must therefore be read before the first map line.
void ReadMapLine(const char* line, int32_t* map, uint32_t size, uint32_t valueLimit, std::vector<bool>* set) {
    const uint32_t j = static_cast<uint32_t>(WordInt(line, 1));
    const uint32_t k = static_cast<uint32_t>(WordInt(line, 2));
    if (!map || j >= size || k >= valueLimit) return;
    map[j] = static_cast<int32_t>(k);
    (*set)[j] = true;
}

void ToDouble(const D3DXVECTOR3& v, double out[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Welds the copy's mesh-space vertices: the number every vertex takes and the vertex that opened it.
uint32_t WeldVertices(const CollisionObject& copy, int32_t* oldToNew, int32_t* newToOld) {
    const uint32_t n = copy.dwVertexCount;
    D3DXVECTOR3* kept = new D3DXVECTOR3[n];
    Debug.AddAllocation("NewVertices");
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const D3DXVECTOR3& v = copy.vVerticesLocal[i];
        uint32_t found = count;
        // Compares with the vertex that opened each number; kept positions are never averaged, so
        // the numbering depends only on vertex order.
        for (uint32_t j = 0; j < count && found == count; ++j) {
            const D3DXVECTOR3 d = v - kept[j];
            if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < kWeldDistance) found = j;
        }
        if (found == count) {
            kept[count] = v;
            newToOld[count] = static_cast<int32_t>(i);
            ++count;
        }
        oldToNew[i] = static_cast<int32_t>(found);
    }
    delete[] kept;
    Debug.RemoveAllocation("NewVertices");
    return count;
}

}

// Writing and loading both take the path from here, so they meet at the same file. The name is cut
// at its first dot and backslashes become underscores, which keeps all files in one folder:
// props\crate.x becomes props_crate.txt.
void InertiaTensorFileName(const char* meshFileName, char* out, size_t size) {
    char stem[INERTIA_MESH_NAME_SIZE];
    BoundedCopy(stem, sizeof stem, meshFileName ? meshFileName : "");
    if (char* dot = std::strchr(stem, '.')) *dot = '\0';
    for (char* c = stem; *c; ++c)
        if (*c == '\\') *c = '_';
    std::snprintf(out, size, "%s\\%s.txt", kRigidBodyParametersFolder, stem);
}

// Divides the transposed cofactors by the determinant: a diagonal of 2, 4, 5 has determinant 40
// and gives 20/40, 10/40, 8/40. A determinant of exactly 0 gives a zero matrix. The result is
// gathered in r first, so out may be the same array as m.
void Invert3x3(const double m[3][3], double out[3][3]) {
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (det == 0.0) {
        std::memset(out, 0, sizeof(double) * 9);
        return;
    }
    double r[3][3];
    r[0][0] = c00;
    r[1][0] = c01;
    r[2][0] = c02;
    r[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    r[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    r[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    r[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    r[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    r[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = r[i][j] / det;
}

ERigidBodyParametersMgr::~ERigidBodyParametersMgr() { Clear(); }

// Frees the maps, so pointers handed out by FindTensor must not be used after it.
void ERigidBodyParametersMgr::Clear() {
    for (uint32_t i = 0; i < m_dwCount; ++i) FreeRecord(&m_Records[i]);
    m_dwCount = 0;
}

int ERigidBodyParametersMgr::Init() {
    const DWORD attributes = GetFileAttributes(kRigidBodyParametersFolder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // CreateDirectory makes only the last folder of a path, so the parent comes first. A
        // folder just made is empty, and there is nothing to load.
        CreateDirectory("!opt", nullptr);
        if (CreateDirectory(kRigidBodyParametersFolder, nullptr)) return 0;
    }
    m_dwCount = 0;
    char pattern[MAX_PATH];
    std::snprintf(pattern, sizeof pattern, "%s\\*.txt", kRigidBodyParametersFolder);
    const std::vector<strFolderEntry> entries = ListFolder(pattern);
    int loaded = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        // The limit is told of only when a further entry is left to read.
        if (i > 0 && m_dwCount >= MAX_FILES_WITH_PARAMETERS) {
            Console.Print("ERROR in RigidBodyParametersMgr: Init(): MAX_FILES_WITH_PARAMETERS exceeded!");
            break;
        }
        if (entries[i].bFolder) continue;
        char path[MAX_PATH + 64];
        std::snprintf(path, sizeof path, "%s\\%s", kRigidBodyParametersFolder, entries[i].sName.c_str());
        if (LoadFile(path)) {
            ++loaded;
        } else {
            char line[sizeof path + 64];
            std::snprintf(line, sizeof line, "\nProblem with Inertia Tensor file: %s", path);
            Console.Print(line);
        }
    }
    return loaded;
}

// Fills the record just past the valid ones. Search cannot see it until m_dwCount grows at the
// end, so a failed load leaves the loaded records as they were.
bool ERigidBodyParametersMgr::LoadFile(const char* path) {
    if (m_dwCount >= MAX_FILES_WITH_PARAMETERS) {
        Console.Print("ERROR in RigidBodyParametersMgr: LoadFile(): MAX_FILES_WITH_PARAMETERS exceeded!");
        return false;
    }
    FILE* file = path ? FileOpen(path, "rt") : nullptr;
    if (!file) {
        // A folder may hold the file's name, which would also keep the file from being written.
        if (path && GetFileAttributes(path) == FILE_ATTRIBUTE_DIRECTORY) DiscardCacheFile(path);
        return false;
    }
    InertiaTensorRecord& r = m_Records[m_dwCount];
    FreeRecord(&r);
    // What the writer writes, all of it: the name, the six rows, both counts, a line for every entry of
    // both maps, and the two blank lines that end the file. A file cut short (a full disk, a killed
    // run) lacks some of it, even where the cut falls inside a number, and is computed again.
    bool named = false;
    int blankLines = 0, lastLength = 0;
    bool rows[2][3] = {};
    bool counted[2] = {};
    std::vector<bool> oldToNewSet, newToOldSet;
    static char line[kMaxScriptLineLength + 1];
    while (!std::feof(file)) {
        line[0] = '\0';
        lastLength = ReadScriptLine(file, line, static_cast<int>(kMaxScriptLineLength));
        // Counts the lines of spaces in a row; any other text starts the count again. A read of
        // length 0 leaves it alone, so the empty read after the last line break does not disturb
        // it.
        if (lastLength > 0) blankLines = line[std::strspn(line, " ")] == '\0' ? blankLines + 1 : 0;
        if (IsLineKeyword("mesh_filename", line)) {
            GetLineWord(line, 1, r.szMeshFileName, sizeof r.szMeshFileName);
            named = true;
        } else if (IsLineKeyword("ibody_row", line)) {
            rows[0][ReadRow(line, r.Ibody)] = true;
        } else if (IsLineKeyword("ibodyinv_row", line)) {
            rows[1][ReadRow(line, r.Ibodyinv)] = true;
        } else if (IsLineKeyword("num_old_vertices", line)) {
            // A repeated count line drops the earlier map and its marks, so size, map and marks
            // always belong together.
            FreeMap(&r.pMapOldToNew, "map_old_to_new");
            r.dwOldVertices = ReadCount(line, path);
            r.pMapOldToNew = NewMap(r.dwOldVertices, "map_old_to_new");
            oldToNewSet.assign(r.dwOldVertices, false);
            counted[0] = true;
        } else if (IsLineKeyword("num_new_vertices", line)) {
            FreeMap(&r.pMapNewToOld, "map_new_to_old");
            r.dwNewVertices = ReadCount(line, path);
            r.pMapNewToOld = NewMap(r.dwNewVertices, "map_new_to_old");
            newToOldSet.assign(r.dwNewVertices, false);
            counted[1] = true;
        } else if (IsLineKeyword("map_new_vertices_to_old", line)) {
            ReadMapLine(line, r.pMapNewToOld, r.dwNewVertices, r.dwOldVertices, &newToOldSet);
        } else if (IsLineKeyword("map_old_vertices_to_new", line)) {
            ReadMapLine(line, r.pMapOldToNew, r.dwOldVertices, r.dwNewVertices, &oldToNewSet);
        }
    }
    // The error state has to be read before the file is closed.
    const bool read = !std::ferror(file);
    std::fclose(file);
    auto all = [](const std::vector<bool>& v) { return std::find(v.begin(), v.end(), false) == v.end(); };
    // A complete file ends with two lines of spaces and then an empty read. If the cut falls just
    // before the last line break, the final read still has a length and the file is refused.
    const bool ended = lastLength == 0 && blankLines >= 2;
    const bool whole = read && ended && named && counted[0] && counted[1] && all(oldToNewSet) && all(newToOldSet) &&
                       std::all_of(&rows[0][0], &rows[0][0] + 6, [](bool b) { return b; });
    if (!whole) {
        // The maps may already be allocated. Discarding the file lets the next FindTensor compute
        // it afresh.
        FreeRecord(&r);
        DiscardCacheFile(path);
        return false;
    }
    ++m_dwCount;
    return true;
}

// Compares names without regard to case. The pointer leads into m_Records and stays the manager's
// property.
InertiaTensorRecord* ERigidBodyParametersMgr::Search(const char* meshFileName) {
    for (uint32_t i = 0; i < m_dwCount; ++i)
        if (StrCmpNoCase(m_Records[i].szMeshFileName, meshFileName) == 0) return &m_Records[i];
    return nullptr;
}

// The third pass only searches, so a mesh that cannot be computed ends in false and not in an
// endless loop. LoadFile's result is not needed, because the next search shows whether the record
// arrived.
bool ERigidBodyParametersMgr::FindTensor(const char* meshFileName, InertiaTensorRecord** out) {
    if (!meshFileName) return false;
    if (out) *out = nullptr;
    // A miss computes the file and loads it, twice at most.
    for (int attempt = 0; attempt <= 2; ++attempt) {
        if (InertiaTensorRecord* r = Search(meshFileName)) {
            if (out) *out = r;
            return true;
        }
        if (attempt == 2) break;
        ComputeAndSaveInertiaTensor(meshFileName);
        char path[MAX_PATH + 64];
        InertiaTensorFileName(meshFileName, path, sizeof path);
        LoadFile(path);
    }
    return false;
}

// Each buffer takes nine doubles, row by row, and either may be null. On failure neither is
// written.
bool ERigidBodyParametersMgr::GetTensor(const char* meshFileName, double* ibody9, double* ibodyinv9) {
    InertiaTensorRecord* r = nullptr;
    if (!FindTensor(meshFileName, &r)) return false;
    if (ibody9) std::memcpy(ibody9, r->Ibody, sizeof r->Ibody);
    if (ibodyinv9) std::memcpy(ibodyinv9, r->Ibodyinv, sizeof r->Ibodyinv);
    return true;
}

// Tests a grid of points over the object's world box and averages the contributions of those
// inside the mesh. The result is per unit of mass and about the world origin. Without a usable
// collision copy, or with a box that is flat on some axis, it stays zero.
void ERigidBodyParametersMgr::ComputeInertiaTensor(HOBJECT object, double out[3][3]) {
    std::memset(out, 0, sizeof(double) * 9);
    const CollisionObject* copy = CollisionMgr.GetCollisionObject(object);
    if (!copy || !copy->vVerticesLocal || !copy->dwFaces) return;
    double lo[3], hi[3];
    ToDouble(copy->vWorldMin, lo);
    ToDouble(copy->vWorldMax, hi);
    for (int a = 0; a < 3; ++a)
        if (!(hi[a] > lo[a])) return;
    // The box diagonal sets the ray length: sides of 2, 3 and 6 give 7, and a ray of 14 that ends
    // well past the far side.
    const double d = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                               (hi[2] - lo[2]) * (hi[2] - lo[2]));
    double origin[3], step[3];
    int count[3];
    for (int a = 0; a < 3; ++a) {
        origin[a] = lo[a] - kBoxGrowth;
        const double length = (hi[a] + kBoxGrowth) - origin[a];
        step[a] = length / kSampleSteps;
        // A side from 0 to 3.8 grows to a length of 4 with a step of 0.1. The division gives 40,
        // or just under it by rounding, so adding 2 makes sure that the far end is sampled in both
        // cases.
        count[a] = static_cast<int>(length / step[a]) + 2;
    }

    // Every triangle in double precision with its box, so a sample's ray skips those it cannot reach.
    const uint32_t faces = copy->dwFaceCount;
    struct Tri {
        double v[3][3];
        double lo[3], hi[3];
    };
    Tri* tris = new Tri[faces];
    for (uint32_t f = 0; f < faces; ++f) {
        Tri& t = tris[f];
        for (int k = 0; k < 3; ++k) ToDouble(copy->WorldVertex(copy->dwFaces[f * 3 + k]), t.v[k]);
        for (int a = 0; a < 3; ++a) {
            t.lo[a] = std::fmin(t.v[0][a], std::fmin(t.v[1][a], t.v[2][a]));
            t.hi[a] = std::fmax(t.v[0][a], std::fmax(t.v[1][a], t.v[2][a]));
        }
    }

    double sum[3][3] = {};
    uint64_t inside = 0;
    for (int i = 0; i < count[0]; ++i) {
        const double x = origin[0] + i * step[0];
        for (int j = 0; j < count[1]; ++j) {
            const double y = origin[1] + j * step[1];
            for (int k = 0; k < count[2]; ++k) {
                const double z = origin[2] + k * step[2];
                const double p0[3] = {x, y, z};
                const double p1[3] = {x + 2.0 * d, y, z};
                int crossings = 0;
                for (uint32_t f = 0; f < faces; ++f) {
                    const Tri& t = tris[f];
                    // The ray runs along x with y and z fixed, so a triangle counts only if its
                    // box spans that y and z and overlaps the ray in x.
                    if (y < t.lo[1] || y > t.hi[1] || z < t.lo[2] || z > t.hi[2] || t.hi[0] < x || t.lo[0] > p1[0])
                        continue;
                    double point[3];
                    double at = 0.0;
                    if (IntersectSegmentTriangleD(p0, p1, t.v[0], t.v[1], t.v[2], point, &at)) ++crossings;
                }
                // An odd number of crossings means inside: in a closed convex mesh a point within
                // crosses once, one in front twice or not at all. The test relies on a closed
                // surface.
                if (!(crossings & 1)) continue;
                // Each point weighs the same. The point (1, 2, 3) adds 13, 10 and 5 on the
                // diagonal and -2, -3 and -6 beside it.
                sum[0][0] += y * y + z * z;
                sum[1][1] += x * x + z * z;
                sum[2][2] += x * x + y * y;
                sum[0][1] -= x * y;
                sum[1][0] -= x * y;
                sum[0][2] -= x * z;
                sum[2][0] -= x * z;
                sum[1][2] -= y * z;
                sum[2][1] -= y * z;
                ++inside;
            }
        }
    }
    delete[] tris;
    // Leaves the zero matrix and avoids dividing by 0.
    if (inside == 0) return;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = sum[r][c] / static_cast<double>(inside);
}

// Works on the object as it is placed in the world, so the caller has to put it at the origin with
// unit scale first. A zero tensor is saved too, with a zero inverse.
void ERigidBodyParametersMgr::SaveFile(HOBJECT object) {
    if (!object || object->m_iType != OT_MESH || !object->m_pRenderable) return;
    double ibody[3][3], ibodyinv[3][3];
    ComputeInertiaTensor(object, ibody);
    Invert3x3(ibody, ibodyinv);

    const CollisionObject* copy = CollisionMgr.GetCollisionObject(object);
    const uint32_t oldCount = copy && copy->vVerticesLocal ? copy->dwVertexCount : 0;
    int32_t* oldToNew = NewMap(oldCount, "Map");
    // The number of welded vertices is not known yet, but it cannot exceed the old count.
    int32_t* newToOld = NewMap(oldCount, "Map");
    const uint32_t newCount = oldCount ? WeldVertices(*copy, oldToNew, newToOld) : 0;

    char path[MAX_PATH + 64];
    InertiaTensorFileName(object->m_szFileName, path, sizeof path);
    FileReplacement replacement(path);
    // The counts go before both maps because LoadFile sizes and checks the maps by them. The two
    // closing lines of spaces are its sign of a complete file, and Commit follows only after they
    // are written.
    if (FILE* file = replacement.File()) {
        std::fprintf(file, "mesh_filename %s\n \n", object->m_szFileName);
        for (int r = 0; r < 3; ++r)
            std::fprintf(file, "ibody_row %d %0.12lf %0.12lf %0.12lf\n", r, ibody[r][0], ibody[r][1], ibody[r][2]);
        std::fprintf(file, " \n");
        for (int r = 0; r < 3; ++r)
            std::fprintf(file, "ibodyinv_row %d %0.12lf %0.12lf %0.12lf\n", r, ibodyinv[r][0], ibodyinv[r][1],
                         ibodyinv[r][2]);
        std::fprintf(file, " \nnum_old_vertices %d\nnum_new_vertices %d\n \n", static_cast<int>(oldCount),
                     static_cast<int>(newCount));
        for (uint32_t j = 0; j < newCount; ++j)
            std::fprintf(file, "map_new_vertices_to_old %d %d\n", static_cast<int>(j), newToOld[j]);
        std::fprintf(file, " \n");
        for (uint32_t j = 0; j < oldCount; ++j)
            std::fprintf(file, "map_old_vertices_to_new %d %d\n", static_cast<int>(j), oldToNew[j]);
        std::fprintf(file, " \n \n");
        replacement.Commit();
    }
    // Freed under the name they were allocated with, not the names used for a record's maps.
    FreeMap(&oldToNew, "Map");
    FreeMap(&newToOld, "Map");
}

namespace {

// The object lives only for this computation, and its collision copy supplies the vertices and
// triangles.
void ComputeAndSaveWithObject(const char* meshFileName) {
    EObjectDesc desc;
    desc.iType = OT_MESH;
    desc.dwFlags = kObjectFlagsHidden;
    BoundedCopy(desc.szFileName, sizeof desc.szFileName, meshFileName ? meshFileName : "");
    HOBJECT object = Engine.AddObject(&desc);
    if (!object) {
        char line[512];
        std::snprintf(line, sizeof line, "ERROR in ComputeAndSaveInertiaTensor(): mesh creation failed: %s",
                      meshFileName ? meshFileName : "");
        Console.Print(line);
        return;
    }
    Engine.SetFlags(object, kObjectFlagsHidden, 0xFFFFFFFFu);
    const D3DXVECTOR3 zero(0, 0, 0);
    const EOrientation still(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 one(1, 1, 1);
    Engine.SetScale(object, &one);
    // Placing comes before SaveFile: with unit scale at the origin, world coordinates match the
    // mesh's own and the tensor is taken about the mesh's origin.
    Engine.SetPositionAndOrientation(object, &zero, &still);
    RigidBodyParametersMgr.SaveFile(object);
    Engine.DeleteObject(object);
}

}

void ComputeAndSaveInertiaTensor(const char* meshFileName) {
    // The object made for the computation draws a random number: the game's sequence is put back, so
    // a run that builds its cache draws what a run with the cache draws.
    const unsigned int randState = GetRandState();
    ComputeAndSaveWithObject(meshFileName);
    // Restoring through srand relies on the seed being the generator's whole state. It has to
    // follow the computation on every path, which is why the early return sits in the function
    // called above.
    srand(randState);
}
