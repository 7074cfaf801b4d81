/*
 * Simulates a falling body as a set of particles and hands the result back to the skinned mesh.
 * Create reads particles and constraints from text files and binds the named ones; Start, which
 * has to follow it, puts them on the current pose and measures the rest lengths there. Update then
 * runs Simulate, which integrates, relaxes sticks, distance limits and joint planes, pushes sticks
 * out of world triangles and writes joint positions to the nodes. The checks for broken and
 * resting poses read those joints, not the particles. Parsed files are shared between instances
 * until ReleaseKeptConstraints.
 */
#include "characters/CharacterRagDoll.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "characters/SkinAllocation.h"
#include "characters/SkinMesh.h"
#include "core/Console.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/FileCacheManager.h"
#include "core/Helpers.h"
#include "game/GameServices.h"
#include "physics/CollisionMgr.h"
#include "physics/GeometryHelpers.h"

namespace {

// Longest line in characters. The buffer in ForEachLine is one larger for the terminator, and the
// word search in SFields is bounded by the same number.
const size_t RAGDOLL_LINE_LENGTH = 1999;
// The world triangles are gathered in the skinned mesh's world box grown about its centre by this.
const float kGatherBoxScale = 1.1f;

// Bones the rag doll reads or writes, taken from the skinned mesh's bone table (so a head found
// under its other name serves as well).
enum ERagBone {
    // The order has to match kRagBoneEntries and also indexes m_pBones. The table entries
    // themselves run differently: RB_L_CALF is 7 but takes entry 11, RB_R_CALF is 8 and takes
    // entry 7.
    RB_ROOT,
    RB_PELVIS,
    RB_SPINE,
    RB_SPINE1,
    RB_SPINE2,
    RB_L_THIGH,
    RB_R_THIGH,
    RB_L_CALF,
    RB_R_CALF,
    RB_L_FOOT,
    RB_R_FOOT,
    RB_NECK,
    RB_HEAD,
    RB_HEADNUB,
    RB_L_CLAVICLE,
    RB_R_CLAVICLE,
    RB_L_UPPERARM,
    RB_R_UPPERARM,
    RB_L_FOREARM,
    RB_R_FOREARM,
    RB_L_HAND,
    RB_R_HAND,
    RB_COUNT
};
// The bone-table entry of each, in the order above.
const int kRagBoneEntries[RB_COUNT] = {0, 1, 2, 3, 4, 5, 6, 11, 7, 12, 8, 15, 16, 17, 18, 19, 23, 20, 24, 21, 25, 22};

// Positions of the named particles in m_pNamed, by body part and number.
constexpr int GL(int n) { return n - 1; }
// These positions must agree with the order in which SNamedTable writes its names: glowa fills 0
// to 7, the two middle miednica particles 8 and 9, and LT starts at 10. The last one, PF(8), is
// 121, so 122 names are covered. Arguments count from 1.
constexpr int M5 = 8, M6 = 9;
constexpr int LT(int n) { return 10 + n - 1; }
constexpr int LM2 = 14, LM3 = 15;
constexpr int LPD(int n) { return 16 + n - 1; }
// There is no udo 7, so numbers above 6 move down by one: LU(6) is 27, LU(8) is 28 and LU(9) is
// 29. LU(7) would land on LU(6).
constexpr int LU(int n) { return 22 + (n <= 6 ? n - 1 : n - 2); }
constexpr int LK(int n) { return 30 + n - 1; }
constexpr int LL(int n) { return 36 + n - 1; }
constexpr int PT(int n) { return 44 + n - 1; }
constexpr int PM1 = 48, PM4 = 49;
constexpr int PPD(int n) { return 50 + n - 1; }
constexpr int PU(int n) { return 56 + (n <= 6 ? n - 1 : n - 2); }
constexpr int PK(int n) { return 64 + n - 1; }
constexpr int PL(int n) { return 70 + n - 1; }
constexpr int LR(int n) { return 78 + n - 1; }
constexpr int LE(int n) { return 86 + n - 1; }
constexpr int LF(int n) { return 92 + n - 1; }
constexpr int PR(int n) { return 100 + n - 1; }
constexpr int PE(int n) { return 108 + n - 1; }
constexpr int PF(int n) { return 114 + n - 1; }

// Builds the particle names in the order of the position functions above. A part added, dropped or
// moved here shifts the later positions, so both have to change together.
struct SNamedTable {
    char names[RAGDOLL_NAMED_PARTICLES][40];
    SNamedTable() {
        int i = 0;
        auto add = [&](const char* stem, int first, int last, int skip = 0) {
            for (int n = first; n <= last; ++n)
                if (n != skip) std::snprintf(names[i++], sizeof names[0], "%s%d", stem, n);
        };
        add("glowa", 1, 8);
        add("miednica", 5, 6);
        // Trunk and legs of both sides come first and the arms after them, which is why PT starts
        // at 44 but LR only at 78.
        for (const char* side : {"L_", "P_"}) {
            char stem[24];
            auto part = [&](const char* word, int first, int last, int skip = 0) {
                std::snprintf(stem, sizeof stem, "%s%s", side, word);
                add(stem, first, last, skip);
            };
            part("tulow", 1, 4);
            // The sides own different miednica numbers: 2 and 3 on the left, 1 and 4 on the right.
            // Numbers 5 and 6 carry no side and are shared by both halves of the pelvis.
            if (side[0] == 'L') {
                part("miednica", 2, 3);
            } else {
                part("miednica", 1, 1);
                part("miednica", 4, 4);
            }
            part("poldupek", 1, 6);
            part("udo", 1, 9, 7);
            part("kolano", 1, 6);
            part("lydka", 1, 8);
        }
        for (const char* side : {"L_", "P_"}) {
            char stem[24];
            for (auto [word, last] : {std::pair<const char*, int>{"ramie", 8}, {"lokiec", 6}, {"przedramie", 8}}) {
                std::snprintf(stem, sizeof stem, "%s%s", side, word);
                add(stem, 1, last);
            }
        }
    }
};
const SNamedTable& Named() {
    static const SNamedTable table;
    return table;
}

// A zero vector comes back as zero instead of being divided by zero. Its dot products are then 0,
// which DetectBrokenPose counts as broken.
D3DXVECTOR3 Norm(const D3DXVECTOR3& v) {
    const float length = D3DXVec3Length(&v);
    return v / (length > 0.0f ? length : 1.0f);
}
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &a, &b);
    return out;
}
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return D3DXVec3Dot(&a, &b); }
float Dist(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}
D3DXVECTOR3 Mid(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return (a + b) * 0.5f; }
// Uses only the rotation part of the matrix, so it suits directions and offsets from a pivot.
D3DXVECTOR3 Apply(const D3DXMATRIX& m, const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &m);
    return out;
}
D3DXVECTOR3 Rescaled(const D3DXVECTOR3& v, float length) {
    const float l = D3DXVec3Length(&v);
    return l > 0.0f ? v * (length / l) : v;
}

// Side, up and front axes of a body part.
struct SFrame {
    D3DXVECTOR3 s, u, f;
    // The matrix is finished before the axes change, so from may be one of them, as in PlaceHead.
    void Rotate(const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
        D3DXMATRIX m;
        RotationBetweenVectors(&from, &to, &m, nullptr, nullptr);
        s = Apply(m, s);
        u = Apply(m, u);
        f = Apply(m, f);
    }
};
// The front axis is at right angles to side and up even when those two are not quite perpendicular
// to each other; side and up are taken as given and should be unit vectors.
SFrame MakeFrame(const D3DXVECTOR3& side, const D3DXVECTOR3& up) {
    SFrame frame{side, up, D3DXVECTOR3(0, 0, 0)};
    frame.f = Norm(Cross(side, up));
    return frame;
}

// The longest decimal-number prefix of a field, 0 when there is none.
double DecimalPrefix(const char* field) {
    char number[80];
    size_t n = 0;
    const char* p = field;
    auto take = [&](char c) {
        if (n + 1 < sizeof number) number[n++] = c;
    };
    if (*p == '+' || *p == '-') take(*p++);
    bool digits = false;
    while (*p >= '0' && *p <= '9') take(*p++), digits = true;
    if (*p == '.') {
        take(*p++);
        while (*p >= '0' && *p <= '9') take(*p++), digits = true;
    }
    if (!digits) return 0.0;
    if (*p == 'e' || *p == 'E') {
        // The exponent is taken only when a digit follows, so "2e" and "2e+" give 2 while "2e3"
        // gives 2000.
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            take(*p++);
            if (*p == '+' || *p == '-') take(*p++);
            while (*p >= '0' && *p <= '9') take(*p++);
        }
    }
    number[n] = '\0';
    // from_chars rounds correctly as strtod does, without its locale; it takes no '+'. A value
    // beyond a double's range goes to strtod, whose infinity or signed zero stands as before.
    const char* first = number[0] == '+' ? number + 1 : number;
    double value = 0.0;
    if (std::from_chars(first, number + n, value).ec != std::errc()) value = std::strtod(number, nullptr);
    // An overflowing value such as 1e999 is infinity at this point and becomes 0, so callers get
    // only finite numbers.
    return std::isfinite(value) ? value : 0.0;
}

// One line of a rag-doll file split at spaces.
struct SFields {
    char field[8][RAGDOLL_NAME_SIZE];
    // The line holds at most RAGDOLL_LINE_LENGTH characters, so each word is the first one after the
    // word before it: one walk along the line instead of one from its start for every field.
    explicit SFields(const char* line) {
        const char* at = line;
        for (int i = 0; i < 8; ++i) {
            const strWordSpan word = FindWord(at, 0, RAGDOLL_LINE_LENGTH, WB_SPACE);
            CopyWord(field[i], sizeof field[i], word);
            at = word.pText + word.iLength;
        }
    }
    float Float(int i) const { return static_cast<float>(DecimalPrefix(field[i])); }
    // Truncates towards zero and clamps before the cast, since casting a double outside the int
    // range is undefined: 3e9 gives 2147483647 and -2.7 gives -2.
    int Int(int i) const {
        const double v = DecimalPrefix(field[i]);
        return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
    }
};

template <typename Each>
void ForEachLine(FileCacheHandle* h, Each each) {
    static char line[RAGDOLL_LINE_LENGTH + 1];
    while (!FileCacheMgr.IsEOF(h)) {
        FileCacheMgr.ReadLine(h, line, sizeof line);
        each(SFields(line));
    }
}

template <typename Each>
bool ForEachLine(const char* path, Each each) {
    if (!path) return false;
    FileCacheHandle* h = FileCacheMgr.Open(path);
    if (!h) return false;
    ForEachLine(h, each);
    FileCacheMgr.Close(h);
    return true;
}

// The sticks that a distance-constraint file gave over a list of particle names, as indices into
// the particles: every instance of a model in every world reads the same thousand lines. Kept for
// the newest files and given again only when the file's bytes and the particles' names are the same.
struct SKeptStick {
    // Indices into m_Particles rather than pointers, because each rag doll has its own particle
    // array.
    int32_t a, b;
    float f3, f4;
    bool flag;
    int32_t i6;
    float f7;
    char text[RAGDOLL_NAME_SIZE];
};
// file and names together are the key: the indices in sticks are right only for the same particles
// in the same order.
struct SKeptSticks {
    std::vector<uint8_t> file;
    std::vector<std::string> names;
    std::vector<SKeptStick> sticks;
};
// The limit holds for each of the two kept lists, sticks and particles. Their entries run from the
// least to the most recently used, so the front one is dropped first.
constexpr size_t kKeptStickFiles = 4;

// Never destroyed: the skinned-model manager's destructor at exit empties it after every
// function-local static is gone.
std::vector<SKeptSticks>& KeptSticks() {
    static std::vector<SKeptSticks>* const kept = new std::vector<SKeptSticks>;
    return *kept;
}

// The particles a particle file gave over a skeleton's node names, their nodes as indices: every
// instance of a model in every world reads the same lines and looks up the same nodes. Kept for the
// newest files and given again only when the file's bytes and the node names are the same.
struct SKeptParticle {
    char name[RAGDOLL_NAME_SIZE];
    int32_t node;  // -1 for none
    bool flag;
    float value;
    char text[RAGDOLL_NAME_SIZE];
};
struct SKeptParticles {
    std::vector<uint8_t> file;
    std::string nodes;  // each name followed by a zero
    std::vector<SKeptParticle> particles;
};

std::vector<SKeptParticles>& KeptParticles() {
    static std::vector<SKeptParticles>* const kept = new std::vector<SKeptParticles>;
    return *kept;
}

// Records by name as StrCmpNoCase compares names (ASCII letters without case), the first of a name
// kept: a hundred particles each looking up its node and its name in lists is quadratic.
template <typename T>
class SFoldedIndex {
public:
    // emplace does nothing when the folded name is already there, so a duplicate name finds its
    // first record, as a walk through the list would. The index holds pointers and must not
    // outlive the records.
    void Add(const char* name, T* record) { m_Index.emplace(Fold(name), record); }
    T* Find(const char* name) const {
        const auto it = m_Index.find(Fold(name));
        return it == m_Index.end() ? nullptr : it->second;
    }

private:
    static std::string Fold(const char* name) {
        std::string s(name);
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    }
    std::unordered_map<std::string, T*> m_Index;
};

// Raw triangles from the collision manager, shared by all rag dolls and meaningful only during
// GatherCollisionTriangles, which copies out the ones it keeps.
CollisionTriangle g_ScratchTriangles[MAX_RAGDOLL_TRIANGLES];

// A segment's box against a triangle's, then the segment test.
bool SegmentHits(const CollisionTriangle& t, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& lo,
                 const D3DXVECTOR3& hi) {
    // The comparisons are strict, so boxes that only touch still go on to the segment test. lo and
    // hi must bound the segment as it stands; a caller that moves the segment has to move them
    // too.
    if (t.vBoxMax.x < lo.x || t.vBoxMax.y < lo.y || t.vBoxMax.z < lo.z || t.vBoxMin.x > hi.x || t.vBoxMin.y > hi.y ||
        t.vBoxMin.z > hi.z)
        return false;
    return IntersectSegmentTriangleWithNormal(&a, &b, &t.vA, &t.vB, &t.vC, &t.vNormal);
}
D3DXVECTOR3 Min3(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return D3DXVECTOR3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
}
D3DXVECTOR3 Max3(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return D3DXVECTOR3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Particles and records

ZParticle::ZParticle() {
    Clear();
    Debug.AddAllocation("ZParticle");
}
ZParticle::~ZParticle() { Debug.RemoveAllocation("ZParticle"); }
void ZParticle::Clear() {
    std::memset(m_szName, 0, sizeof m_szName);
    m_pNode = nullptr;
    m_bFlag = false;
    m_fValue = 0.0f;
    std::memset(m_szText, 0, sizeof m_szText);
    m_vPos = m_vOldPos = m_vLastPos = m_vStepStartPos = D3DXVECTOR3(0, 0, 0);
    m_iContacts = 0;
    m_pNext = nullptr;
}

ECharacterRagDoll::ECharacterRagDoll()
    : m_pSkinMesh(nullptr), m_bWorldCollision(true), m_fStep(RAGDOLL_STEP), m_fAccumulator(0.0f),
      m_fSimulatedTime(0.0f), m_bStepped(false), m_pFirstParticle(&m_Particles[0]), m_iNumParticles(0),
      m_pDistanceConstraints(nullptr), m_iNumDistanceConstraints(0), m_SDCTable(nullptr),
      m_pSelfCollisionConstraints(nullptr), m_iNumSelfCollisionConstraints(0), m_SSCDCTable(nullptr),
      m_hCollisionFinder(nullptr), m_iNumCollisionTriangles(0), m_pCharacterCollisionTrojkaty(nullptr),
      m_iCollisionStamp(0), m_pNamed{}, m_pNamedPos{}, m_iTorsoCorrections(0), m_iHeadCorrections(0), m_bOnSide(false),
      m_iRollSide(0), m_bBroken(false), m_bStartedByHit(false), m_bActive(false), m_bPlaced(false), m_vRestHistory{},
      m_dElapsed(0.0), m_pBones{}, m_vSpare(0, 0, 0) {
    // Until BindNamedParticles runs, each named position is the spare vector, so the named
    // operations never follow a null pointer.
    for (D3DXVECTOR3*& p : m_pNamedPos) p = &m_vSpare;
}

ECharacterRagDoll::~ECharacterRagDoll() {
    FreeDistanceConstraints();
    FreeSelfCollisionConstraints();
    m_iNumCollisionTriangles = 0;
    FreeSkinArray(&m_pCharacterCollisionTrojkaty, "m_pCharacterCollisionTrojkaty");
    FreeDistanceTable();
    FreeSelfCollisionTable();
    CollisionMgr.RemoveFinder(m_hCollisionFinder);
    m_hCollisionFinder = nullptr;
}

// Each step needs the ones before it: LoadParticles looks up nodes of the skinned mesh, the
// constraint files name particles, and the packed tables are built from the finished lists. Only a
// missing argument or a particle file that does not open makes it fail; without constraint files
// the rag doll just has no sticks or limits.
bool ECharacterRagDoll::Create(const char* folder, ESkinMesh* skinMesh) {
    if (!folder || !skinMesh) return false;
    m_pSkinMesh = skinMesh;
    // A null bone is tolerated: BonePos and JointPos give the origin for it, and IsComplete
    // reports it.
    for (int b = 0; b < RB_COUNT; ++b) m_pBones[b] = skinMesh->m_pBones[kRagBoneEntries[b]];
    char path[1200];
    std::snprintf(path, sizeof path, "%s\\particles.txt", folder);
    if (!LoadParticles(path)) return false;
    std::snprintf(path, sizeof path, "%s\\distance_constraints.txt", folder);
    LoadDistanceConstraints(path);
    std::snprintf(path, sizeof path, "%s\\selfcollision_constraints.txt", folder);
    LoadSelfCollisionConstraints(path);
    m_pCharacterCollisionTrojkaty =
        NewSkinArray<CollisionTriangle>(MAX_RAGDOLL_TRIANGLES, "m_pCharacterCollisionTrojkaty");
    m_iNumCollisionTriangles = 0;
    BindNamedParticles();
    BuildDistanceTable();
    BuildSelfCollisionTable();
    return true;
}

// A file kept earlier with the same bytes and node names is replayed through AddParticle;
// otherwise the lines are parsed and recorded for the next rag doll. Both ways give the same
// particles in the same order.
bool ECharacterRagDoll::LoadParticles(const char* path) {
    if (!path) return false;
    FileCacheHandle* h = FileCacheMgr.Open(path);
    if (!h) return false;
    SKeptParticles read;
    // An empty file may have no data pointer and can still be kept. An entry with a size but no
    // data cannot be compared, so it is parsed each time.
    const bool keep = h->pEntry && (h->pEntry->pData || h->pEntry->iSize == 0);
    if (keep) {
        read.file.assign(h->pEntry->pData, h->pEntry->pData + h->pEntry->iSize);
        for (int32_t i = 0; m_pSkinMesh && i < m_pSkinMesh->m_iNumNodes; ++i) {
            read.nodes += m_pSkinMesh->m_pNodes[i].szName;
            read.nodes += '\0';
        }
        std::vector<SKeptParticles>& all = KeptParticles();
        const auto kept = std::find_if(all.begin(), all.end(), [&](const SKeptParticles& k) {
            return k.file == read.file && k.nodes == read.nodes;
        });
        if (kept != all.end()) {
            // The stored index is turned into a node of this rag doll's own mesh; -1 means that
            // the line gave no known node.
            for (const SKeptParticle& k : kept->particles)
                AddParticle(k.name, k.node >= 0 ? &m_pSkinMesh->m_pNodes[k.node] : nullptr, k.flag, k.value, k.text);
            // Moves the entry to the back as the most recently used. kept points at another entry
            // afterwards, so the replay has to come first.
            std::rotate(kept, kept + 1, all.end());
            FileCacheMgr.Close(h);
            return true;
        }
    }
    SFoldedIndex<ESkinMeshNode> nodes;
    if (m_pSkinMesh)
        for (int32_t i = 0; i < m_pSkinMesh->m_iNumNodes; ++i)
            nodes.Add(m_pSkinMesh->m_pNodes[i].szName, &m_pSkinMesh->m_pNodes[i]);
    ForEachLine(h, [&](const SFields& f) {
        // A line without a particle name is skipped. An unknown node name still gives a particle,
        // just without a node.
        if (!f.field[0][0]) return;
        ESkinMeshNode* node = f.field[1][0] ? nodes.Find(f.field[1]) : nullptr;
        SKeptParticle k{
            {}, node ? static_cast<int32_t>(node - m_pSkinMesh->m_pNodes) : -1, f.Int(2) != 0, f.Float(3), {}};
        BoundedCopy(k.name, sizeof k.name, f.field[0]);
        BoundedCopy(k.text, sizeof k.text, f.field[4]);
        AddParticle(k.name, node, k.flag, k.value, k.text);
        if (keep) read.particles.push_back(k);
    });
    FileCacheMgr.Close(h);
    if (keep) {
        std::vector<SKeptParticles>& all = KeptParticles();
        if (all.size() >= kKeptStickFiles) all.erase(all.begin());
        all.push_back(std::move(read));
    }
    return true;
}

void ECharacterRagDoll::ReleaseKeptConstraints() {
    KeptSticks().clear();
    KeptSticks().shrink_to_fit();
    KeptParticles().clear();
    KeptParticles().shrink_to_fit();
}

// A line whose two particles already have a stick, in either order, is skipped. The pairs read so far
// are marked in a table of particle pairs and the particles kept in an index by name: walking the
// lists for every line is quadratic in the thousand sticks of a model.
bool ECharacterRagDoll::LoadDistanceConstraints(const char* path) {
    if (!path) return false;
    FileCacheHandle* h = FileCacheMgr.Open(path);
    if (!h) return false;
    SKeptSticks read;
    // In a list that already has sticks some lines could be duplicates, and the result would
    // depend on more than file and names. So only a load into an empty list is kept or replayed.
    const bool keep = !m_pDistanceConstraints && h->pEntry && (h->pEntry->pData || h->pEntry->iSize == 0);
    if (keep) {
        read.file.assign(h->pEntry->pData, h->pEntry->pData + h->pEntry->iSize);
        for (int i = 0; i < m_iNumParticles; ++i) read.names.emplace_back(m_Particles[i].m_szName);
        std::vector<SKeptSticks>& all = KeptSticks();
        const auto kept = std::find_if(
            all.begin(), all.end(), [&](const SKeptSticks& k) { return k.file == read.file && k.names == read.names; });
        if (kept != all.end()) {
            ReserveDistanceConstraints(kept->sticks.size());
            for (const SKeptStick& k : kept->sticks)
                AddDistanceConstraint(&m_Particles[k.a], &m_Particles[k.b], k.f3, k.f4, k.flag, k.i6, k.f7, k.text);
            std::rotate(kept, kept + 1, all.end());
            FileCacheMgr.Close(h);
            return true;
        }
    }
    std::bitset<MAX_RAGDOLL_PARTICLES * MAX_RAGDOLL_PARTICLES> pairs;
    // Returns true the first time a pair is seen. The smaller index picks the row and the larger
    // the column, so 3 with 7 and 7 with 3 both use bit 3 * MAX_RAGDOLL_PARTICLES + 7.
    auto mark = [&](const ZParticle* a, const ZParticle* b) {
        const size_t i = static_cast<size_t>(a - m_Particles), j = static_cast<size_t>(b - m_Particles);
        const size_t at = std::min(i, j) * MAX_RAGDOLL_PARTICLES + std::max(i, j);
        const bool fresh = !pairs[at];
        pairs[at] = true;
        return fresh;
    };
    for (const strDistanceConstraint* c = m_pDistanceConstraints; c; c = c->m_pNext) mark(c->m_pA, c->m_pB);
    // Names compare as FindParticle compares them (ASCII letters without case); the first one stays.
    char folded[MAX_RAGDOLL_PARTICLES][RAGDOLL_NAME_SIZE];
    auto fold = [](const char* name, char* out) {
        size_t n = 0;
        for (; name[n] && n + 1 < RAGDOLL_NAME_SIZE; ++n)
            out[n] = name[n] >= 'A' && name[n] <= 'Z' ? static_cast<char>(name[n] - 'A' + 'a') : name[n];
        out[n] = '\0';
        return std::string_view(out, n);
    };
    // The keys are views into folded, which has to stay alive and unchanged as long as the map.
    std::unordered_map<std::string_view, ZParticle*> byName;
    byName.reserve(static_cast<size_t>(m_iNumParticles));
    for (int i = 0; i < m_iNumParticles; ++i) byName.emplace(fold(m_Particles[i].m_szName, folded[i]), &m_Particles[i]);
    auto find = [&](const char* name) {
        char key[RAGDOLL_NAME_SIZE];
        const auto it = byName.find(fold(name, key));
        return it == byName.end() ? nullptr : it->second;
    };
    // Turns false when a stick cannot be added, so a shortened list is never kept for later rag
    // dolls.
    bool complete = keep;
    ForEachLine(h, [&](const SFields& f) {
        ZParticle* a = find(f.field[0]);
        ZParticle* b = find(f.field[1]);
        if (!a || !b || !mark(a, b)) return;
        SKeptStick k{static_cast<int32_t>(a - m_Particles),
                     static_cast<int32_t>(b - m_Particles),
                     f.Float(2),
                     f.Float(3),
                     f.Int(4) != 0,
                     f.Int(5),
                     f.Float(6),
                     {}};
        BoundedCopy(k.text, sizeof k.text, f.field[7]);
        if (!AddDistanceConstraint(a, b, k.f3, k.f4, k.flag, k.i6, k.f7, k.text)) complete = false;
        if (complete) read.sticks.push_back(k);
    });
    FileCacheMgr.Close(h);
    if (complete) {
        std::vector<SKeptSticks>& all = KeptSticks();
        if (all.size() >= kKeptStickFiles) all.erase(all.begin());
        all.push_back(std::move(read));
    }
    return true;
}

bool ECharacterRagDoll::LoadSelfCollisionConstraints(const char* path) {
    return ForEachLine(path, [this](const SFields& f) {
        AddSelfCollisionConstraint(f.field[0], f.field[1], f.Float(2), f.Float(3), f.field[4], f.field[5], f.Float(6));
    });
}

bool ECharacterRagDoll::AddParticle(const char* name, const char* nodeName, bool flag, float value, const char* text) {
    ESkinMeshNode* node = nullptr;
    if (m_pSkinMesh && nodeName && nodeName[0]) m_pSkinMesh->FindNode(nodeName, &node);
    return AddParticle(name, node, flag, value, text);
}

// Particles live in a fixed array and are linked in the same order, so an index and a walk along
// m_pNext agree. When the array is full, the call prints a message and returns false.
bool ECharacterRagDoll::AddParticle(const char* name, ESkinMeshNode* node, bool flag, float value, const char* text) {
    if (m_iNumParticles >= MAX_RAGDOLL_PARTICLES) {
        Console.Print("Too Many Particles In RagDoll!");
        return false;
    }
    ZParticle& p = m_Particles[m_iNumParticles];
    if (m_iNumParticles > 0) m_Particles[m_iNumParticles - 1].m_pNext = &p;
    ++m_iNumParticles;
    p.Clear();
    BoundedCopy(p.m_szName, sizeof p.m_szName, name ? name : "");
    p.m_pNode = node;
    p.m_bFlag = flag;
    p.m_fValue = value;
    BoundedCopy(p.m_szText, sizeof p.m_szText, text ? text : "");
    return true;
}

// m_pFirstParticle is set even when there are no particles, hence the test of the count. Of
// several particles with one name, the first is found.
ZParticle* ECharacterRagDoll::FindParticle(const char* name) {
    if (!name || m_iNumParticles == 0) return nullptr;
    for (ZParticle* p = m_pFirstParticle; p; p = p->m_pNext)
        if (StrCmpNoCase(p->m_szName, name) == 0) return p;
    return nullptr;
}

bool ECharacterRagDoll::AddDistanceConstraint(const char* nameA, const char* nameB, float f3, float f4, bool flag,
                                              int i6, float f7, const char* text) {
    return AddDistanceConstraint(FindParticle(nameA), FindParticle(nameB), f3, f4, flag, i6, f7, text);
}

// Takes a stick from the newest block and puts it at the head of the list, so the list runs from
// the file's last line to its first. False means that a particle is missing or there is no memory.
bool ECharacterRagDoll::AddDistanceConstraint(ZParticle* a, ZParticle* b, float f3, float f4, bool flag, int i6,
                                              float f7, const char* text) {
    if (!a || !b) return false;
    if (m_StickBlocks.empty() || m_StickBlocks.back().used == m_StickBlocks.back().size) {
        // Each new block doubles the room, so a file read line by line takes a few allocations.
        const size_t room = m_StickBlocks.empty() ? 64 : m_StickBlocks.back().size * 2;
        if (!ReserveDistanceConstraints(room)) return false;
    }
    // The arrays in the blocks are never resized, so the pointers in the list stay valid while
    // blocks are added.
    SStickBlock& block = m_StickBlocks.back();
    strDistanceConstraint* c = &block.sticks[block.used++];
    *c = strDistanceConstraint{};
    Debug.AddAllocation("strDistanceConstraint");
    c->m_pA = a;
    c->m_pB = b;
    c->m_fFileValues[0] = c->m_fFileValues[2] = f3;
    c->m_fFileValues[1] = c->m_fFileValues[3] = f4;
    c->m_bFlag = flag;
    c->m_iValue = i6;
    c->m_fValue = f7;
    BoundedCopy(c->m_szText, sizeof c->m_szText, text ? text : "");
    c->m_pNext = m_pDistanceConstraints;
    m_pDistanceConstraints = c;
    return true;
}

// A stick holds the first particle of each of its names (AddDistanceConstraint finds them so), so a
// stick has a name exactly when it holds the particle that name finds.
strDistanceConstraint* ECharacterRagDoll::FindDistanceConstraint(const char* nameA, const char* nameB) {
    if (!nameA || !nameB) return nullptr;
    const ZParticle* a = FindParticle(nameA);
    const ZParticle* b = FindParticle(nameB);
    if (!a || !b) return nullptr;
    for (strDistanceConstraint* c = m_pDistanceConstraints; c; c = c->m_pNext)
        if ((c->m_pA == a && c->m_pB == b) || (c->m_pA == b && c->m_pB == a)) return c;
    return nullptr;
}

bool ECharacterRagDoll::AddSelfCollisionConstraint(const char* nameA, const char* nameB, float f3, float f4,
                                                   const char* nameRef1, const char* nameRef2, float offset) {
    ZParticle* a = FindParticle(nameA);
    ZParticle* b = FindParticle(nameB);
    ZParticle* r1 = FindParticle(nameRef1);
    ZParticle* r2 = FindParticle(nameRef2);
    if (!a || !b || !r1 || !r2) return false;
    strSelfCollisionConstraint* c = new (std::nothrow) strSelfCollisionConstraint{};
    if (!c) return false;
    Debug.AddAllocation("strSelfCollisionConstraint");
    c->m_pA = a;
    c->m_pB = b;
    c->m_fFileValues[0] = f3;
    c->m_fFileValues[1] = f4;
    c->m_pRefA = r1;
    c->m_pRefB = r2;
    c->m_fOffset = offset;
    c->m_pNext = m_pSelfCollisionConstraints;
    m_pSelfCollisionConstraints = c;
    return true;
}

// Makes sure that the newest block has count free sticks. If it has too few, a new block is added
// and the rest of the old one stays unused. On a failed allocation the blocks are unchanged.
bool ECharacterRagDoll::ReserveDistanceConstraints(size_t count) {
    if (!m_StickBlocks.empty() && m_StickBlocks.back().size - m_StickBlocks.back().used >= count) return true;
    SStickBlock block;
    // Not cleared here: each stick is cleared as it is taken.
    block.sticks.reset(new (std::nothrow) strDistanceConstraint[count]);
    if (!block.sticks) return false;
    block.size = count;
    m_StickBlocks.push_back(std::move(block));
    return true;
}

// The sticks' memory belongs to the blocks, so the walk only balances the allocation count and
// empties the list before the blocks go.
void ECharacterRagDoll::FreeDistanceConstraints() {
    while (strDistanceConstraint* c = m_pDistanceConstraints) {
        m_pDistanceConstraints = c->m_pNext;
        Debug.RemoveAllocation("strDistanceConstraint");
    }
    m_StickBlocks.clear();
}

void ECharacterRagDoll::FreeSelfCollisionConstraints() {
    while (strSelfCollisionConstraint* c = m_pSelfCollisionConstraints) {
        m_pSelfCollisionConstraints = c->m_pNext;
        delete c;
        Debug.RemoveAllocation("strSelfCollisionConstraint");
    }
}

int ECharacterRagDoll::NamedIndex(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < RAGDOLL_NAMED_PARTICLES; ++i)
        if (StrCmpNoCase(Named().names[i], name) == 0) return i;
    return -1;
}

const char* ECharacterRagDoll::NamedName(int i) {
    return i >= 0 && i < RAGDOLL_NAMED_PARTICLES ? Named().names[i] : nullptr;
}

// The placing, shifting and joint code reaches particles only through m_pNamedPos, so this has to
// run after the particles are loaded.
void ECharacterRagDoll::BindNamedParticles() {
    SFoldedIndex<ZParticle> particles;
    for (int i = 0; i < m_iNumParticles; ++i) particles.Add(m_Particles[i].m_szName, &m_Particles[i]);
    for (int i = 0; i < RAGDOLL_NAMED_PARTICLES; ++i) {
        m_pNamed[i] = particles.Find(Named().names[i]);
        // A missing particle is written to a spare vector, so the named operations stay harmless.
        m_pNamedPos[i] = m_pNamed[i] ? &m_pNamed[i]->m_vPos : &m_vSpare;
    }
}

// Flattens the list into an array that points straight at the positions. The lengths stay 0 until
// Start fills them in through RefreshDistanceTable. Because of these pointers the rag doll must
// not be moved in memory. If the allocation fails, the count stays 0 and the solver does nothing.
void ECharacterRagDoll::BuildDistanceTable() {
    FreeDistanceTable();
    int n = 0;
    for (const strDistanceConstraint* c = m_pDistanceConstraints; c; c = c->m_pNext) ++n;
    if (n == 0) return;
    m_SDCTable = NewSkinArray<strPackedConstraint>(static_cast<size_t>(n), "m_SDCTable");
    if (!m_SDCTable) return;
    m_iNumDistanceConstraints = n;
    int i = 0;
    for (strDistanceConstraint* c = m_pDistanceConstraints; c; c = c->m_pNext, ++i)
        m_SDCTable[i] = {0.0f, &c->m_pA->m_vPos, &c->m_pB->m_vPos};
}

// Entry i belongs to the i-th element of the list, which RefreshSelfCollisionTable relies on.
void ECharacterRagDoll::BuildSelfCollisionTable() {
    FreeSelfCollisionTable();
    int n = 0;
    for (const strSelfCollisionConstraint* c = m_pSelfCollisionConstraints; c; c = c->m_pNext) ++n;
    if (n == 0) return;
    m_SSCDCTable = NewSkinArray<strPackedConstraint>(static_cast<size_t>(n), "m_SSCDCTable");
    if (!m_SSCDCTable) return;
    m_iNumSelfCollisionConstraints = n;
    int i = 0;
    for (strSelfCollisionConstraint* c = m_pSelfCollisionConstraints; c; c = c->m_pNext, ++i)
        m_SSCDCTable[i] = {0.0f, &c->m_pA->m_vPos, &c->m_pB->m_vPos};
}

// The count goes to 0 with the table, so the solver's loop cannot run over freed memory.
void ECharacterRagDoll::FreeDistanceTable() {
    FreeSkinArray(&m_SDCTable, "m_SDCTable");
    m_iNumDistanceConstraints = 0;
}

void ECharacterRagDoll::FreeSelfCollisionTable() {
    FreeSkinArray(&m_SSCDCTable, "m_SSCDCTable");
    m_iNumSelfCollisionConstraints = 0;
}

// Sets only flags and clock; placing and measuring are left to Start. m_bStartedByHit switches off
// both tests for a broken pose, in Update and in DetectBrokenPose.
void ECharacterRagDoll::StartFromHit() {
    m_bActive = true;
    m_bStartedByHit = true;
    m_dElapsed = 0.0;
}

bool ECharacterRagDoll::IsComplete() const {
    if (!m_pSkinMesh) return false;
    for (const ZParticle* p : m_pNamed)
        if (!p) return false;
    for (const ESkinMeshNode* b : m_pBones)
        if (!b) return false;
    return true;
}

ESkinMeshNode* ECharacterRagDoll::Bone(int bone) const { return m_pBones[bone]; }

D3DXVECTOR3 ECharacterRagDoll::BonePos(int bone) const {
    const ESkinMeshNode* n = m_pBones[bone];
    return n ? D3DXVECTOR3(n->mCombined._41, n->mCombined._42, n->mCombined._43) : D3DXVECTOR3(0, 0, 0);
}

// Read by the roll, pose and rest checks. It holds what WriteSkeleton stored last, so it lags
// behind the particles during a step; the placing functions read BonePos instead.
D3DXVECTOR3 ECharacterRagDoll::JointPos(int bone) const {
    const ESkinMeshNode* n = m_pBones[bone];
    return n ? n->vJointPosition : D3DXVECTOR3(0, 0, 0);
}

// ---------------------------------------------------------------------------------------------------
// Placing the particles on the skeleton and writing it back

void ECharacterRagDoll::PlaceOnSkeleton() {
    // The order matters: the head takes its depth and width from the torso particles, and the
    // elbow, buttock and knee rings are built from the arms, legs and pelvis placed before them.
    PlacePelvis();
    PlaceTorso();
    PlaceHead();
    PlaceLeftLeg();
    PlaceRightLeg();
    PlaceLeftArm();
    PlaceRightArm();
    PlaceLeftElbow();
    PlaceRightElbow();
    PlaceLeftButtock();
    PlaceRightButtock();
    PlaceLeftKnee();
    PlaceRightKnee();
    m_bPlaced = true;
    for (int i = 0; i < m_iNumParticles; ++i) {
        ZParticle& p = m_Particles[i];
        // Integrate takes its speed from the difference of these positions, so equal ones start
        // the body without any.
        p.m_vOldPos = p.m_vLastPos = p.m_vPos;
        p.m_iContacts = 0;
    }
}

// S is the middle of the shoulders and H the middle of the hips. The side axis runs from left to
// right and averages the hip and shoulder directions, so a twisted body gets a frame between the
// two.
#define RAG_TRUNK                                                                                 \
    const D3DXVECTOR3 lThigh = BonePos(RB_L_THIGH), rThigh = BonePos(RB_R_THIGH);                 \
    const D3DXVECTOR3 lArm = BonePos(RB_L_UPPERARM), rArm = BonePos(RB_R_UPPERARM);               \
    const D3DXVECTOR3 S = Mid(lArm, rArm), H = Mid(lThigh, rThigh);                               \
    const SFrame trunk = MakeFrame(Norm(Norm(rThigh - lThigh) + Norm(rArm - lArm)), Norm(S - H)); \
    (void)trunk

void ECharacterRagDoll::PlacePelvis() {
    RAG_TRUNK;
    // q is half the hip width and the outer corners lie 2q out, so each half of the box is centred
    // on its thigh. With thighs at -10 and 10 the particles sit at -20, 0 and 20, and the means in
    // WriteSkeleton give -10 and 10 back.
    const float q = Dist(rThigh, H);
    const D3DXVECTOR3 s = trunk.s * (2.0f * q), f = trunk.f * 7.0f;
    *m_pNamedPos[PM1] = H + s + f;
    *m_pNamedPos[PM4] = H + s - f;
    *m_pNamedPos[M5] = H + f;
    *m_pNamedPos[M6] = H - f;
    *m_pNamedPos[LM2] = H - s + f;
    *m_pNamedPos[LM3] = H - s - f;
}

void ECharacterRagDoll::PlaceTorso() {
    RAG_TRUNK;
    // w is half the shoulder width. Four particles surround each shoulder point c in the order
    // front low, front high, back high, back low, each 7 away along both axes, so that their mean
    // is c again.
    const float w = Dist(rArm, S);
    const D3DXVECTOR3 f = trunk.f * 7.0f, u = trunk.u * 7.0f;
    for (int side = 0; side < 2; ++side) {
        const D3DXVECTOR3 c = side == 0 ? S - trunk.s * w : S + trunk.s * w;
        const int base = side == 0 ? LT(1) : PT(1);
        *m_pNamedPos[base + 0] = c + f - u;
        *m_pNamedPos[base + 1] = c + f + u;
        *m_pNamedPos[base + 2] = c - f + u;
        *m_pNamedPos[base + 3] = c - f - u;
    }
}

void ECharacterRagDoll::PlaceHead() {
    const D3DXVECTOR3 lArm = BonePos(RB_L_UPPERARM), rArm = BonePos(RB_R_UPPERARM);
    const D3DXVECTOR3 S = Mid(lArm, rArm);
    const D3DXVECTOR3 N = BonePos(RB_NECK), T = BonePos(RB_HEADNUB);
    SFrame frame = MakeFrame(Norm(rArm - lArm), Norm(S - BonePos(RB_SPINE)));
    // Turns the up axis onto the direction from neck to head top, so a tilted head carries its box
    // with it.
    frame.Rotate(frame.u, T - N);
    // The torso is placed 14 deep, so e is 7, and w is half its width. The lower four head
    // particles take these sizes, while the upper four use fixed ones.
    const float e = Dist(*m_pNamedPos[PT(2)], *m_pNamedPos[PT(3)]) / 2.0f;
    const float w = Dist(*m_pNamedPos[PT(2)], *m_pNamedPos[LT(2)]) / 2.0f;
    const D3DXVECTOR3 ef = frame.f * e, ws = frame.s * w;
    *m_pNamedPos[GL(1)] = N + ef + ws;
    *m_pNamedPos[GL(2)] = N + ef - ws;
    *m_pNamedPos[GL(3)] = N - ef - ws;
    *m_pNamedPos[GL(4)] = N - ef + ws;
    *m_pNamedPos[GL(5)] = T + frame.s * 9.0f + frame.f * 10.8f;
    *m_pNamedPos[GL(6)] = T - frame.s * 9.0f + frame.f * 10.8f;
    *m_pNamedPos[GL(7)] = T - frame.s * 9.0f - frame.f * 6.0f;
    *m_pNamedPos[GL(8)] = T + frame.s * 9.0f - frame.f * 6.0f;
}

// Builds thigh and calf as two boxes of eight particles each. The first parameter is not used; the
// thigh bone alone decides between left and right names.
void ECharacterRagDoll::PlaceLeg(const char*, int thighBone, int calfBone, int footBone) {
    const D3DXVECTOR3 lThigh = BonePos(RB_L_THIGH), rThigh = BonePos(RB_R_THIGH);
    const D3DXVECTOR3 S = Mid(BonePos(RB_L_UPPERARM), BonePos(RB_R_UPPERARM)), H = Mid(lThigh, rThigh);
    const float h = Dist(rThigh, lThigh) / 2.0f;
    const D3DXVECTOR3 thigh = BonePos(thighBone), K = BonePos(calfBone), F = BonePos(footBone);
    SFrame frame = MakeFrame(Norm(rThigh - lThigh), Norm(S - H));
    // A leg runs against the up axis, so -u is what gets turned onto the thigh's direction.
    frame.Rotate(-frame.u, K - thigh);
    const bool left = thighBone == RB_L_THIGH;
    auto U = [&](int n) -> D3DXVECTOR3& { return *m_pNamedPos[left ? LU(n) : PU(n)]; };
    auto L = [&](int n) -> D3DXVECTOR3& { return *m_pNamedPos[left ? LL(n) : PL(n)]; };
    const D3DXVECTOR3 hs = frame.s * h, hf = frame.f * h, f7 = frame.f * 7.0f;
    // The upper end starts a tenth of the way down and has a fixed half depth of 7, while the knee
    // end uses half the hip width both ways.
    D3DXVECTOR3 t = thigh + (K - thigh) * 0.1f;
    U(1) = K + hs + hf;
    U(2) = K - hs + hf;
    U(3) = K + hs - hf;
    U(4) = K - hs - hf;
    U(5) = t + hs - f7;
    U(6) = t - hs - f7;
    U(8) = t - hs + f7;
    U(9) = t + hs + f7;
    // The same frame is bent on from the thigh's direction to the calf's, so the calf box follows
    // a bent knee. It starts 15 percent below the knee, and its lower four particles have the foot
    // as their mean.
    frame.Rotate(K - thigh, F - K);
    const D3DXVECTOR3 cs = frame.s * h, cf = frame.f * h;
    t = K + (F - K) * 0.15f;
    L(1) = t + cs + cf;
    L(2) = t - cs + cf;
    L(3) = F + cs + cf;
    L(4) = F - cs + cf;
    L(5) = F + cs - cf;
    L(6) = F - cs - cf;
    L(7) = t - cs - cf;
    L(8) = t + cs - cf;
}

void ECharacterRagDoll::PlaceLeftLeg() { PlaceLeg("L_", RB_L_THIGH, RB_L_CALF, RB_L_FOOT); }
void ECharacterRagDoll::PlaceRightLeg() { PlaceLeg("P_", RB_R_THIGH, RB_R_CALF, RB_R_FOOT); }

// Works like PlaceLeg with upper arm and forearm. sideSign tells which way the arm points along
// the side axis, -1 for left, and so also picks the names. The upper box narrows from 7 at the
// shoulder to 3 at the elbow.
void ECharacterRagDoll::PlaceArm(const char*, int upperArmBone, int forearmBone, int handBone, float sideSign) {
    const D3DXVECTOR3 lArm = BonePos(RB_L_UPPERARM), rArm = BonePos(RB_R_UPPERARM);
    const D3DXVECTOR3 S = Mid(lArm, rArm);
    const D3DXVECTOR3 A = BonePos(upperArmBone), E = BonePos(forearmBone), D = BonePos(handBone);
    SFrame frame = MakeFrame(Norm(rArm - lArm), Norm(S - BonePos(RB_SPINE)));
    frame.Rotate(frame.s * sideSign, E - A);
    const bool left = sideSign < 0.0f;
    auto R = [&](int n) -> D3DXVECTOR3& { return *m_pNamedPos[left ? LR(n) : PR(n)]; };
    auto F = [&](int n) -> D3DXVECTOR3& { return *m_pNamedPos[left ? LF(n) : PF(n)]; };
    D3DXVECTOR3 f7 = frame.f * 7.0f, u7 = frame.u * 7.0f, f3 = frame.f * 3.0f, u3 = frame.u * 3.0f;
    R(1) = A + f7 - u7;
    R(4) = A - f7 - u7;
    R(5) = A + f7 + u7;
    R(8) = A - f7 + u7;
    R(2) = E + f3 - u3;
    R(3) = E - f3 - u3;
    R(6) = E + f3 + u3;
    R(7) = E - f3 + u3;
    // The forearm needs f3 and u3 along the turned axes, so both are computed again; the particles
    // above had to use the old ones.
    frame.Rotate(E - A, D - E);
    f3 = frame.f * 3.0f;
    u3 = frame.u * 3.0f;
    const D3DXVECTOR3 t = E + (D - E) * 0.16f;
    F(1) = D + f3 - u3;
    F(2) = D - f3 - u3;
    F(3) = D - f3 + u3;
    F(4) = D + f3 + u3;
    F(5) = t - f3 - u3;
    F(6) = t - f3 + u3;
    F(7) = t + f3 + u3;
    F(8) = t + f3 - u3;
}

void ECharacterRagDoll::PlaceLeftArm() { PlaceArm("L_", RB_L_UPPERARM, RB_L_FOREARM, RB_L_HAND, -1.0f); }
void ECharacterRagDoll::PlaceRightArm() { PlaceArm("P_", RB_R_UPPERARM, RB_R_FOREARM, RB_R_HAND, 1.0f); }

// A ring's inputs as positions in m_pNamed: its six particles, the edges A1-A2 (bend target T1) and
// A3-A4 (T2), the width pair, the midpoint pairs M1 and M2, four upper and four lower particles.
struct strRagDollRing {
    int out[6];
    int a1, a2, t1, a3, a4, t2;
    int w[2], m1[2], m2[2], up[4], down[4];
};

namespace {
D3DXVECTOR3 Turned(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle) {
    if (angle == 0.0f || D3DXVec3LengthSq(&axis) == 0.0f) return v;
    D3DXMATRIX m;
    D3DXMatrixRotationAxis(&m, &axis, angle);
    return Apply(m, v);
}
}

// Fills the gap at a joint with six particles: two lean from edges of the upper part towards the
// lower one, four form a frame across the joint. It only reads particles placed before, so a ring
// has to follow its limb in PlaceOnSkeleton. k is the share of the bend that the first edge takes.
void ECharacterRagDoll::PlaceRing(const strRagDollRing& r, float k, int pattern) {
    auto X = [&](int i) -> D3DXVECTOR3& { return *m_pNamedPos[i]; };
    D3DXVECTOR3 axis1, axis2;
    float angle1 = 0.0f, angle2 = 0.0f;
    D3DXMATRIX m;
    // e1 is the edge across the joint and g1 the way to the target. Turning e1 by k of the angle
    // between them keeps its length: at 90 degrees and k = 0.333 the new particle stands about 30
    // degrees off the edge.
    D3DXVECTOR3 e1 = X(r.a2) - X(r.a1), g1 = X(r.t1) - X(r.a1);
    RotationBetweenVectors(&e1, &g1, &m, &axis1, &angle1);
    D3DXVECTOR3 e2 = X(r.a4) - X(r.a3), g2 = X(r.t2) - X(r.a3);
    RotationBetweenVectors(&e2, &g2, &m, &axis2, &angle2);
    const D3DXVECTOR3 p1 = X(r.a1) + Turned(e1, axis1, k * angle1);
    const D3DXVECTOR3 p2 = X(r.a3) + Turned(e2, axis2, k * angle1);
    const float d = Dist(X(r.w[0]), X(r.w[1]));
    const D3DXVECTOR3 m1 = Mid(X(r.m1[0]), X(r.m1[1])), m2 = Mid(X(r.m2[0]), X(r.m2[1]));
    // c is the centre of the near pair and o reaches half the width d towards m2; v has the same
    // length but points towards the lower part. For d = 6 both are 3 long, and the far pair is
    // centred 6 away from c.
    const D3DXVECTOR3 c = Mid(m1, m2);
    const D3DXVECTOR3 o = Rescaled(m2 - c, d / 2.0f);
    const D3DXVECTOR3 up = (X(r.up[0]) + X(r.up[1]) + X(r.up[2]) + X(r.up[3])) / 4.0f;
    const D3DXVECTOR3 down = (X(r.down[0]) + X(r.down[1]) + X(r.down[2]) + X(r.down[3])) / 4.0f;
    const D3DXVECTOR3 v = Rescaled(up + (down - up) * 0.7f - c, d / 2.0f);
    X(r.out[0]) = p1;
    X(r.out[1]) = p2;
    const D3DXVECTOR3 far = c + v * 2.0f;
    // pattern only decides which number gets +o and which -o: 1 for elbows, 2 for buttocks, 3 for
    // knees. The joint planes are built on these numbers, so a swap would change the side they
    // test.
    X(r.out[2]) = pattern == 3 ? far + o : far - o;
    X(r.out[3]) = pattern == 3 ? far - o : far + o;
    X(r.out[4]) = pattern == 1 ? c + o : c - o;
    X(r.out[5]) = pattern == 1 ? c - o : c + o;
}

namespace {
// The initialisers follow strRagDollRing: outputs, then edge and target twice, then the width
// pair, the midpoint pairs and the upper and lower four. The right elbow has the same numbers with
// the right-hand functions.
const strRagDollRing kLeftElbow = {{LE(1), LE(2), LE(3), LE(4), LE(5), LE(6)},
                                   LR(6),
                                   LR(7),
                                   LF(6),
                                   LR(2),
                                   LR(3),
                                   LF(5),
                                   {LR(2), LR(6)},
                                   {LF(7), LR(6)},
                                   {LF(8), LR(2)},
                                   {LR(2), LR(3), LR(6), LR(7)},
                                   {LF(5), LF(6), LF(7), LF(8)}};
const strRagDollRing kRightElbow = {{PE(1), PE(2), PE(3), PE(4), PE(5), PE(6)},
                                    PR(6),
                                    PR(7),
                                    PF(6),
                                    PR(2),
                                    PR(3),
                                    PF(5),
                                    {PR(2), PR(6)},
                                    {PF(7), PR(6)},
                                    {PF(8), PR(2)},
                                    {PR(2), PR(3), PR(6), PR(7)},
                                    {PF(5), PF(6), PF(7), PF(8)}};
// The buttock rings are not plain copies of each other: both use the shared middle pair M5 and M6,
// as the first edge on the left and as the second edge on the right.
const strRagDollRing kLeftButtock = {{LPD(1), LPD(2), LPD(3), LPD(4), LPD(5), LPD(6)},
                                     M5,
                                     M6,
                                     LU(5),
                                     LM2,
                                     LM3,
                                     LU(6),
                                     {M5, LM2},
                                     {LU(9), M5},
                                     {LM2, LU(8)},
                                     {LM2, LM3, M5, M6},
                                     {LU(5), LU(6), LU(8), LU(9)}};
const strRagDollRing kRightButtock = {{PPD(1), PPD(2), PPD(3), PPD(4), PPD(5), PPD(6)},
                                      PM1,
                                      PM4,
                                      PU(5),
                                      M5,
                                      M6,
                                      PU(6),
                                      {PM1, M5},
                                      {PU(9), PM1},
                                      {M5, PU(8)},
                                      {PM1, PM4, M5, M6},
                                      {PU(5), PU(6), PU(8), PU(9)}};
const strRagDollRing kLeftKnee = {{LK(1), LK(2), LK(3), LK(4), LK(5), LK(6)},
                                  LU(3),
                                  LU(1),
                                  LL(1),
                                  LU(4),
                                  LU(2),
                                  LL(2),
                                  {LU(3), LU(4)},
                                  {LL(7), LU(4)},
                                  {LL(8), LU(3)},
                                  {LU(1), LU(2), LU(3), LU(4)},
                                  {LL(1), LL(2), LL(7), LL(8)}};
const strRagDollRing kRightKnee = {{PK(1), PK(2), PK(3), PK(4), PK(5), PK(6)},
                                   PU(3),
                                   PU(1),
                                   PL(1),
                                   PU(4),
                                   PU(2),
                                   PL(2),
                                   {PU(3), PU(4)},
                                   {PL(7), PU(4)},
                                   {PL(8), PU(3)},
                                   {PU(1), PU(2), PU(3), PU(4)},
                                   {PL(1), PL(2), PL(7), PL(8)}};
}

void ECharacterRagDoll::PlaceLeftElbow() { PlaceRing(kLeftElbow, 0.333f, 1); }
void ECharacterRagDoll::PlaceRightElbow() { PlaceRing(kRightElbow, 0.333f, 1); }
void ECharacterRagDoll::PlaceLeftButtock() { PlaceRing(kLeftButtock, 0.333f, 2); }
void ECharacterRagDoll::PlaceRightButtock() { PlaceRing(kRightButtock, 0.333f, 2); }
void ECharacterRagDoll::PlaceLeftKnee() { PlaceRing(kLeftKnee, 0.5f, 3); }
void ECharacterRagDoll::PlaceRightKnee() { PlaceRing(kRightKnee, 0.333f, 3); }

// Marks the node, the siblings after it and everything below them; an index outside the node range
// ends the walk. WriteSkeleton clears all marks before it sets them again.
void ECharacterRagDoll::MarkSubtree(int node) {
    if (!m_pSkinMesh || !m_pSkinMesh->m_pNodes) return;
    for (int i = node; i >= 0 && i < m_pSkinMesh->m_iNumNodes; i = m_pSkinMesh->m_pNodes[i].iNextSibling) {
        m_pSkinMesh->m_pNodes[i].bRestPose = true;
        MarkSubtree(m_pSkinMesh->m_pNodes[i].iFirstChild);
    }
}

// Turns particles back into joints. Limb joints and the head top are means of the four particles
// around them, which cancels the offsets used in placing; spine, neck, head and clavicles lie at
// fixed fractions between such means.
void ECharacterRagDoll::WriteSkeleton() {
    if (!m_pSkinMesh || !m_pSkinMesh->m_pNodes) return;
    auto X = [&](int i) -> const D3DXVECTOR3& { return *m_pNamedPos[i]; };
    auto Mean4 = [&](int a, int b, int c, int d) { return (X(a) + X(b) + X(c) + X(d)) / 4.0f; };
    const D3DXVECTOR3 lowerTorso = Mean4(LT(1), LT(4), PT(1), PT(4));
    const D3DXVECTOR3 upperTorso = Mean4(LT(2), LT(3), PT(2), PT(3));
    const D3DXVECTOR3 lArm = Mean4(LT(1), LT(2), LT(3), LT(4)), rArm = Mean4(PT(1), PT(2), PT(3), PT(4));
    const D3DXVECTOR3 lThigh = Mean4(LM2, LM3, M5, M6), rThigh = Mean4(PM1, PM4, M5, M6);
    const D3DXVECTOR3 lKnee = Mean4(LU(1), LU(2), LU(3), LU(4)), rKnee = Mean4(PU(1), PU(2), PU(3), PU(4));
    const D3DXVECTOR3 lFoot = Mean4(LL(3), LL(4), LL(5), LL(6)), rFoot = Mean4(PL(3), PL(4), PL(5), PL(6));
    const D3DXVECTOR3 lElbow = Mean4(LR(2), LR(3), LR(6), LR(7)), rElbow = Mean4(PR(2), PR(3), PR(6), PR(7));
    const D3DXVECTOR3 lHand = Mean4(LF(1), LF(2), LF(3), LF(4)), rHand = Mean4(PF(1), PF(2), PF(3), PF(4));
    const D3DXVECTOR3 headTop = Mean4(GL(5), GL(6), GL(7), GL(8));
    const D3DXVECTOR3 R = Mid(lThigh, rThigh), Q = Mid(lArm, rArm);

    // Nodes that get no position of their own below keep this centre of the trunk, so none is left
    // with an old one.
    const D3DXVECTOR3 centre = (lArm + rArm + lThigh + rThigh) / 4.0f;
    for (int i = 0; i < m_pSkinMesh->m_iNumNodes; ++i) {
        m_pSkinMesh->m_pNodes[i].vJointPosition = centre;
        m_pSkinMesh->m_pNodes[i].bRestPose = false;
    }
    const D3DXVECTOR3 up = Norm(Q - R);
    const D3DXVECTOR3 B = Norm(Cross(rArm - lArm, up));
    const D3DXVECTOR3 trunk[3] = {B, up, Norm(Cross(up, B))};
    const D3DXVECTOR3 hip = Norm(rThigh - lThigh);
    const D3DXVECTOR3 legs[3] = {Norm(Cross(hip, up)), up, hip};
    const D3DXVECTOR3 head[3] = {X(GL(5)) - X(GL(8)), X(GL(8)) - X(GL(4)), X(GL(8)) - X(GL(7))};
    auto Set = [&](ESkinMeshNode* node, const D3DXVECTOR3& at, const D3DXVECTOR3* frame) {
        if (!node) return;
        node->vJointPosition = at;
        // iTwistKind picks one of three axes and is clamped, so an odd value still reads inside
        // the array. Trunk and leg axes have unit length; the head's are raw edges of its box.
        node->vTwistOffset = frame[std::clamp(node->iTwistKind, 0, 2)];
    };
    // With the lower torso at height 100 and the upper at 114, the neck lands at 110.22.
    const D3DXVECTOR3 neck = lowerTorso + (upperTorso - lowerTorso) * 0.73f;
    Set(&m_pSkinMesh->m_pNodes[0], R, trunk);
    Set(Bone(RB_ROOT), R, trunk);
    Set(Bone(RB_PELVIS), R, trunk);
    Set(Bone(RB_SPINE), R + (Q - R) * 0.15f, trunk);
    Set(Bone(RB_SPINE1), R + (Q - R) * 0.31f, trunk);
    Set(Bone(RB_SPINE2), R + (Q - R) * 0.62f, trunk);
    Set(Bone(RB_NECK), neck, trunk);
    Set(Bone(RB_HEAD), neck + (headTop - neck) * 0.21f, head);
    Set(Bone(RB_HEADNUB), headTop, head);
    // 0.42 and 0.58 are equally far from the middle, so the clavicles stay symmetrical. RollOnSide
    // and DetectBrokenPose use the direction from the left one to the right one.
    Set(Bone(RB_L_CLAVICLE), lArm + (rArm - lArm) * 0.42f, trunk);
    Set(Bone(RB_R_CLAVICLE), lArm + (rArm - lArm) * 0.58f, trunk);
    Set(Bone(RB_L_UPPERARM), lArm, trunk);
    Set(Bone(RB_R_UPPERARM), rArm, trunk);
    Set(Bone(RB_L_FOREARM), lElbow, trunk);
    Set(Bone(RB_R_FOREARM), rElbow, trunk);
    Set(Bone(RB_L_HAND), lHand, trunk);
    Set(Bone(RB_R_HAND), rHand, trunk);
    Set(Bone(RB_L_THIGH), lThigh, legs);
    Set(Bone(RB_R_THIGH), rThigh, legs);
    Set(Bone(RB_L_CALF), lKnee, legs);
    Set(Bone(RB_R_CALF), rKnee, legs);
    Set(Bone(RB_L_FOOT), lFoot, legs);
    Set(Bone(RB_R_FOOT), rFoot, legs);
    // The nodes below these bones are not tied to any particles, so their branches are flagged
    // instead of being given joint positions.
    for (int b : {RB_L_HAND, RB_R_HAND, RB_HEADNUB, RB_L_FOOT, RB_R_FOOT})
        if (Bone(b)) MarkSubtree(Bone(b)->iIndex);
}

// Moves positions but not m_vOldPos, so for a particle without contact the shift also becomes
// speed in the next Integrate. A missing particle only moves the spare vector.
void ECharacterRagDoll::Shift(const int* group, int count, const D3DXVECTOR3* v) {
    if (!v) return;
    for (int i = 0; i < count; ++i) *m_pNamedPos[group[i]] += *v;
}

namespace {
// The shoulder particles and the near end of the forearm belong to the group; LF(1) to LF(4), at
// the hand, do not and are left to the constraints.
const int kLeftArmGroup[] = {LT(1), LT(2), LT(3), LT(4), LR(1), LR(2), LR(3), LR(4), LR(5), LR(6), LR(7),
                             LR(8), LE(1), LE(2), LE(3), LE(4), LE(5), LE(6), LF(5), LF(6), LF(7), LF(8)};
const int kRightArmGroup[] = {PT(1), PT(2), PT(3), PT(4), PR(1), PR(2), PR(3), PR(4), PR(5), PR(6), PR(7),
                              PR(8), PE(1), PE(2), PE(3), PE(4), PE(5), PE(6), PF(5), PF(6), PF(7), PF(8)};
// The foot end, LL(3) to LL(6), is left out, and so are M5 and M6: both legs share them, and
// spreading the legs would pull them both ways.
const int kLeftLegGroup[] = {LM2,   LM3,   LPD(1), LPD(2), LPD(3), LPD(4), LPD(5), LPD(6), LU(1),
                             LU(2), LU(3), LU(4),  LU(5),  LU(6),  LU(8),  LU(9),  LK(1),  LK(2),
                             LK(3), LK(4), LK(5),  LK(6),  LL(1),  LL(2),  LL(7),  LL(8)};
const int kRightLegGroup[] = {PM1,   PM4,   PPD(1), PPD(2), PPD(3), PPD(4), PPD(5), PPD(6), PU(1),
                              PU(2), PU(3), PU(4),  PU(5),  PU(6),  PU(8),  PU(9),  PK(1),  PK(2),
                              PK(3), PK(4), PK(5),  PK(6),  PL(1),  PL(2),  PL(7),  PL(8)};
const int kHeadGroup[] = {GL(1), GL(2), GL(3), GL(4), GL(5), GL(6), GL(7), GL(8)};
const int kTorsoGroup[] = {PT(1), PT(2), PT(3), PT(4), LT(1), LT(2), LT(3), LT(4)};
const int kPelvisGroup[] = {PM1, PM4, LM2, LM3, M5, M6, PT(1), PT(4), LT(1), LT(4)};
template <size_t N>
constexpr int Count(const int (&)[N]) {
    return static_cast<int>(N);
}
}

void ECharacterRagDoll::ShiftLeftArm(const D3DXVECTOR3* v) { Shift(kLeftArmGroup, Count(kLeftArmGroup), v); }
void ECharacterRagDoll::ShiftRightArm(const D3DXVECTOR3* v) { Shift(kRightArmGroup, Count(kRightArmGroup), v); }
void ECharacterRagDoll::ShiftLeftLeg(const D3DXVECTOR3* v) { Shift(kLeftLegGroup, Count(kLeftLegGroup), v); }
void ECharacterRagDoll::ShiftRightLeg(const D3DXVECTOR3* v) { Shift(kRightLegGroup, Count(kRightLegGroup), v); }
void ECharacterRagDoll::ShiftHead(const D3DXVECTOR3* v) { Shift(kHeadGroup, Count(kHeadGroup), v); }
void ECharacterRagDoll::ShiftTorso(const D3DXVECTOR3* v) { Shift(kTorsoGroup, Count(kTorsoGroup), v); }
void ECharacterRagDoll::ShiftPelvis(const D3DXVECTOR3* v) { Shift(kPelvisGroup, Count(kPelvisGroup), v); }

// ---------------------------------------------------------------------------------------------------
// Joint constraints

namespace {
// Plane U, V, W with the normal (U - W) x (V - W); each pair (T, R) on the wrong side is pulled to its
// midpoint, apart by f times the normal where f is given.
struct SJointBlock {
    // These three span the plane; their order fixes which way the normal points.
    int u, v, w;
    // Multiplies the unnormalised normal, so the gap grows with the plane's area. Edges of 14 and
    // 40 at right angles give a normal 560 long; f = 0.00125 then puts each particle 0.7 from the
    // midpoint, 1.4 apart.
    float f;
    // Number of entries of pair in use. The rest are zero and would name position 0 if they were
    // read.
    int pairs;
    int pair[6][2];
};

// The blocks go along the leg: ring against thigh, the ring's two halves, calf against ring. A
// correction can thus pass down the joint within one call.
const SJointBlock kJointLeftKnee[] = {
    {LU(3), LU(2), LU(4), 0.0f, 2, {{LK(1), LU(1)}, {LK(2), LU(2)}}},
    {LU(3), LK(2), LU(4), 0.0f, 2, {{LK(3), LK(1)}, {LK(4), LK(2)}}},
    {LK(6), LK(4), LK(5), 0.0f, 2, {{LL(1), LK(3)}, {LL(2), LK(4)}}},
};
const SJointBlock kJointRightKnee[] = {
    {PU(3), PU(2), PU(4), 0.0f, 2, {{PK(1), PU(1)}, {PK(2), PU(2)}}},
    {PU(3), PK(2), PU(4), 0.0f, 2, {{PK(3), PK(1)}, {PK(4), PK(2)}}},
    {PK(6), PK(4), PK(5), 0.0f, 2, {{PL(1), PK(3)}, {PL(2), PK(4)}}},
};
const SJointBlock kJointLeftHip[] = {
    {M6, LM2, LM3, 0.0f, 3, {{LPD(2), LM3}, {LPD(1), M6}, {LU(9), M5}}},
    {LPD(3), LU(8), LPD(4), 0.0f, 2, {{LU(6), LPD(4)}, {LU(5), LPD(3)}}},
};
const SJointBlock kJointRightHip[] = {
    {PM4, M5, M6, 0.0f, 3, {{PPD(2), M6}, {PPD(1), PM4}, {PU(8), M5}}},
    {PPD(3), PU(8), PPD(4), 0.0f, 2, {{PU(6), PPD(4)}, {PU(5), PPD(3)}}},
};
const SJointBlock kJointLeftElbow[] = {
    {LE(1), LR(2), LR(6), 0.0f, 2, {{LE(1), LR(7)}, {LE(2), LR(3)}}},
    {LR(2), LE(1), LE(2), 0.0f, 2, {{LE(3), LE(1)}, {LE(4), LE(2)}}},
    {LE(5), LE(3), LE(4), 0.0f, 2, {{LF(6), LE(3)}, {LF(5), LE(4)}}},
};
const SJointBlock kJointRightElbow[] = {
    {PR(2), PE(1), PR(6), 0.0f, 2, {{PE(1), PR(7)}, {PE(2), PR(3)}}},
    {PE(1), PR(2), PE(2), 0.0f, 2, {{PE(3), PE(1)}, {PE(4), PE(2)}}},
    {PE(3), PE(5), PE(4), 0.0f, 2, {{PF(6), PE(3)}, {PF(5), PE(4)}}},
};
const SJointBlock kJointTorso[] = {
    {PT(1), LT(4), PT(4), 0.00125f, 4, {{PT(2), PT(1)}, {PT(3), PT(4)}, {LT(2), LT(1)}, {LT(3), LT(4)}}},
    {LT(2), PT(1), PT(2), 0.005f, 4, {{PT(4), PT(1)}, {PT(3), PT(2)}, {LT(3), LT(2)}, {LT(4), LT(1)}}},
};
const SJointBlock kJointHead[] = {
    {GL(1), GL(3), GL(4), 0.0f, 4, {{GL(5), GL(1)}, {GL(6), GL(2)}, {GL(7), GL(3)}, {GL(8), GL(4)}}},
    {GL(6), GL(1), GL(5), 0.0f, 4, {{GL(8), GL(5)}, {GL(7), GL(6)}, {GL(3), GL(2)}, {GL(4), GL(1)}}},
    {GL(7), GL(2), GL(6), 0.0f, 4, {{GL(5), GL(6)}, {GL(8), GL(7)}, {GL(4), GL(3)}, {GL(1), GL(2)}}},
};
const SJointBlock kJointLeftCalf[] = {
    {LL(7), LL(1), LL(8), 0.0f, 4, {{LL(3), LL(1)}, {LL(4), LL(2)}, {LL(6), LL(7)}, {LL(5), LL(8)}}},
    {LL(2), LL(3), LL(1), 0.0f, 4, {{LL(8), LL(1)}, {LL(7), LL(2)}, {LL(6), LL(4)}, {LL(5), LL(3)}}},
    {LL(7), LL(4), LL(2), 0.0f, 4, {{LL(1), LL(2)}, {LL(8), LL(7)}, {LL(5), LL(6)}, {LL(3), LL(4)}}},
};
const SJointBlock kJointLeftThigh[] = {
    {LU(6), LU(9), LU(5), 0.004f, 4, {{LU(1), LU(9)}, {LU(2), LU(8)}, {LU(4), LU(6)}, {LU(3), LU(5)}}},
    {LU(8), LU(1), LU(9), 0.004f, 4, {{LU(5), LU(9)}, {LU(6), LU(8)}, {LU(4), LU(2)}, {LU(3), LU(1)}}},
    {LU(6), LU(2), LU(8), 0.004f, 4, {{LU(9), LU(8)}, {LU(5), LU(6)}, {LU(3), LU(4)}, {LU(1), LU(2)}}},
};
const SJointBlock kJointRightCalf[] = {
    {PL(7), PL(1), PL(8), 0.0f, 4, {{PL(3), PL(1)}, {PL(4), PL(2)}, {PL(6), PL(7)}, {PL(5), PL(8)}}},
    {PL(2),
     PL(3),
     PL(1),
     0.0f,
     6,
     {{PL(8), PL(1)}, {PL(7), PL(2)}, {PL(6), PL(4)}, {PL(5), PL(3)}, {PK(6), PK(3)}, {PK(5), PK(4)}}},
    {PL(7), PL(4), PL(2), 0.0f, 4, {{PL(1), PL(2)}, {PL(8), PL(7)}, {PL(5), PL(6)}, {PL(3), PL(4)}}},
};
const SJointBlock kJointRightThigh[] = {
    {PU(6), PU(9), PU(5), 0.004f, 4, {{PU(1), PU(9)}, {PU(2), PU(8)}, {PU(4), PU(6)}, {PU(3), PU(5)}}},
    {PU(8), PU(1), PU(9), 0.004f, 4, {{PU(5), PU(9)}, {PU(6), PU(8)}, {PU(4), PU(2)}, {PU(3), PU(1)}}},
    {PU(6), PU(2), PU(8), 0.004f, 4, {{PU(9), PU(8)}, {PU(5), PU(6)}, {PU(3), PU(4)}, {PU(1), PU(2)}}},
};
const SJointBlock kJointLeftForearm[] = {
    {LF(8), LF(6), LF(7), 0.0f, 4, {{LF(4), LF(7)}, {LF(3), LF(6)}, {LF(2), LF(5)}, {LF(1), LF(8)}}},
    {LF(6), LF(2), LF(3), 0.0f, 4, {{LF(4), LF(3)}, {LF(7), LF(6)}, {LF(8), LF(5)}, {LF(1), LF(2)}}},
    {LF(6), LF(4), LF(7), 0.0f, 4, {{LF(1), LF(4)}, {LF(2), LF(3)}, {LF(5), LF(6)}, {LF(8), LF(7)}}},
};
const SJointBlock kJointLeftUpperArm[] = {
    {LR(1), LR(8), LR(5), 0.0f, 4, {{LR(6), LR(5)}, {LR(7), LR(8)}, {LR(3), LR(4)}, {LR(2), LR(1)}}},
    {LR(6), LR(1), LR(5), 0.0f, 4, {{LR(8), LR(5)}, {LR(7), LR(6)}, {LR(3), LR(2)}, {LR(4), LR(1)}}},
    {LR(7), LR(5), LR(8), 0.0f, 4, {{LR(1), LR(5)}, {LR(2), LR(6)}, {LR(3), LR(7)}, {LR(4), LR(8)}}},
};
const SJointBlock kJointRightForearm[] = {
    {PF(5), PF(7), PF(6), 0.0f, 4, {{PF(4), PF(7)}, {PF(3), PF(6)}, {PF(2), PF(5)}, {PF(1), PF(8)}}},
    {PF(7), PF(1), PF(4), 0.0f, 4, {{PF(3), PF(4)}, {PF(6), PF(7)}, {PF(5), PF(8)}, {PF(2), PF(1)}}},
    {PF(7), PF(3), PF(6), 0.0f, 4, {{PF(1), PF(4)}, {PF(2), PF(3)}, {PF(5), PF(6)}, {PF(8), PF(7)}}},
};
const SJointBlock kJointRightUpperArm[] = {
    {PR(8), PR(1), PR(5), 0.0f, 4, {{PR(6), PR(5)}, {PR(7), PR(8)}, {PR(3), PR(4)}, {PR(2), PR(1)}}},
    {PR(5), PR(2), PR(6), 0.0f, 4, {{PR(8), PR(5)}, {PR(7), PR(6)}, {PR(3), PR(2)}, {PR(4), PR(1)}}},
    {PR(8), PR(6), PR(7), 0.0f, 4, {{PR(1), PR(5)}, {PR(2), PR(6)}, {PR(3), PR(7)}, {PR(4), PR(8)}}},
};

struct SJoint {
    const SJointBlock* blocks;
    int count;
};
template <size_t N>
constexpr SJoint Joint(const SJointBlock (&b)[N]) {
    return {b, static_cast<int>(N)};
}
// The index is the order given to RunConstraint, which treats 0 to 5, 6 and 7 differently, and
// each Constrain function names its own. Reordering the array means changing all of these.
// Simulate runs the joints in this order, each one seeing the results of those before.
const SJoint kJoints[16] = {
    Joint(kJointLeftKnee),    Joint(kJointRightKnee),    Joint(kJointLeftHip),      Joint(kJointRightHip),
    Joint(kJointLeftElbow),   Joint(kJointRightElbow),   Joint(kJointTorso),        Joint(kJointHead),
    Joint(kJointLeftCalf),    Joint(kJointLeftThigh),    Joint(kJointRightCalf),    Joint(kJointRightThigh),
    Joint(kJointLeftForearm), Joint(kJointLeftUpperArm), Joint(kJointRightForearm), Joint(kJointRightUpperArm)};
// Pairs each upper head particle with the lower torso particle on the same side and face, to hold
// the head off the torso.
const int kHeadTorsoPairs[4][2] = {{GL(5), PT(1)}, {GL(6), LT(1)}, {GL(7), LT(4)}, {GL(8), PT(4)}};
const float kHeadTorsoMinSq = 900.0f;
}

// Tests each pair by the sign of T - R along its block's normal and repairs a wrong pair at once,
// so later pairs see the result. Lengths are not restored here; that is left to the sticks in the
// following passes and steps.
void ECharacterRagDoll::RunConstraint(int order) {
    const SJoint& joint = kJoints[order];
    // The knees, hips and elbows keep their pairs on the normal's side, the rest off it.
    const bool positive = order < 6;
    for (int b = 0; b < joint.count; ++b) {
        const SJointBlock& block = joint.blocks[b];
        const D3DXVECTOR3 w = *m_pNamedPos[block.w];
        // Taken once for the block, so pairs that move u, v or w do not change the plane for the
        // pairs after them.
        const D3DXVECTOR3 n = Cross(*m_pNamedPos[block.u] - w, *m_pNamedPos[block.v] - w);
        for (int p = 0; p < block.pairs; ++p) {
            D3DXVECTOR3& t = *m_pNamedPos[block.pair[p][0]];
            D3DXVECTOR3& r = *m_pNamedPos[block.pair[p][1]];
            const float s = Dot(t - r, n);
            // Zero counts as the right side, so points in one line, which give a zero normal, move
            // nothing; neither does a NaN.
            if (positive ? !(s < 0.0f) : !(s > 0.0f)) continue;
            // The offset moves T against the normal and R along it, the right side for joints 6
            // and up. In the first six joints f has to stay 0, as it would push the pair to the
            // wrong side.
            const D3DXVECTOR3 m = Mid(t, r), o = n * block.f;
            t = m - o;
            r = m + o;
            // Set to 1 rather than counted: Update only asks whether torso or head needed a
            // correction.
            if (order == 6) m_iTorsoCorrections = 1;
            if (order == 7) m_iHeadCorrections = 1;
        }
    }
    if (order != 7) return;
    for (const auto& pair : kHeadTorsoPairs) {
        D3DXVECTOR3& head = *m_pNamedPos[pair[0]];
        D3DXVECTOR3& torso = *m_pNamedPos[pair[1]];
        const D3DXVECTOR3 d = head - torso;
        const float D = Dot(d, d);
        if (!(D < kHeadTorsoMinSq)) continue;
        // Approximates the push without a square root. At a distance of 20, D is 400 and k = 900 /
        // 1300 - 0.5 = 0.192, so each end moves 3.85 and the distance becomes 27.7; further passes
        // bring it nearer to 30.
        const float k = kHeadTorsoMinSq / (kHeadTorsoMinSq + D) - 0.5f;
        torso -= d * k;
        head += d * k;
    }
}

void ECharacterRagDoll::ConstrainLeftKnee() { RunConstraint(0); }
void ECharacterRagDoll::ConstrainRightKnee() { RunConstraint(1); }
void ECharacterRagDoll::ConstrainLeftHip() { RunConstraint(2); }
void ECharacterRagDoll::ConstrainRightHip() { RunConstraint(3); }
void ECharacterRagDoll::ConstrainLeftElbow() { RunConstraint(4); }
void ECharacterRagDoll::ConstrainRightElbow() { RunConstraint(5); }
void ECharacterRagDoll::ConstrainTorso() { RunConstraint(6); }
void ECharacterRagDoll::ConstrainHead() { RunConstraint(7); }
void ECharacterRagDoll::ConstrainLeftCalf() { RunConstraint(8); }
void ECharacterRagDoll::ConstrainLeftThigh() { RunConstraint(9); }
void ECharacterRagDoll::ConstrainRightCalf() { RunConstraint(10); }
void ECharacterRagDoll::ConstrainRightThigh() { RunConstraint(11); }
void ECharacterRagDoll::ConstrainLeftForearm() { RunConstraint(12); }
void ECharacterRagDoll::ConstrainLeftUpperArm() { RunConstraint(13); }
void ECharacterRagDoll::ConstrainRightForearm() { RunConstraint(14); }
void ECharacterRagDoll::ConstrainRightUpperArm() { RunConstraint(15); }

// ---------------------------------------------------------------------------------------------------
// Simulation

void ECharacterRagDoll::ComputeRestLengths() {
    for (strDistanceConstraint* c = m_pDistanceConstraints; c; c = c->m_pNext) {
        // Measured from the current positions, so the particles have to be placed first; the
        // numbers from the file are not used for it.
        c->m_fRestLength = Dist(c->m_pA->m_vPos, c->m_pB->m_vPos);
        c->m_fRestLengthSq = c->m_fRestLength * c->m_fRestLength;
    }
}

// The limit is the distance of the two reference particles plus the offset, measured in the placed
// pose and not updated during the fall.
void ECharacterRagDoll::ComputeSelfCollisionLimits() {
    for (strSelfCollisionConstraint* c = m_pSelfCollisionConstraints; c; c = c->m_pNext) {
        c->m_fLimit = Dist(c->m_pRefA->m_vPos, c->m_pRefB->m_vPos) + c->m_fOffset;
        c->m_fLimitSq = c->m_fLimit * c->m_fLimit;
    }
}

// Copies by position, which is right only while table and list run in step. A stick added after
// BuildDistanceTable goes to the head of the list and would shift the lengths by one entry, so the
// table has to be rebuilt first.
void ECharacterRagDoll::RefreshDistanceTable() {
    int i = 0;
    for (const strDistanceConstraint* c = m_pDistanceConstraints; c && i < m_iNumDistanceConstraints;
         c = c->m_pNext, ++i)
        m_SDCTable[i].m_fLengthSq = c->m_fRestLengthSq;
}

void ECharacterRagDoll::RefreshSelfCollisionTable() {
    int i = 0;
    for (const strSelfCollisionConstraint* c = m_pSelfCollisionConstraints; c && i < m_iNumSelfCollisionConstraints;
         c = c->m_pNext, ++i)
        m_SSCDCTable[i].m_fLengthSq = c->m_fLimitSq;
}

// Positions give the lengths and the lengths fill the tables, so these calls cannot change places.
// The accumulator and the clocks restart, so that no time from an earlier fall carries over.
void ECharacterRagDoll::Start(bool worldCollision) {
    PlaceOnSkeleton();
    ComputeRestLengths();
    ComputeSelfCollisionLimits();
    RefreshDistanceTable();
    RefreshSelfCollisionTable();
    m_fStep = RAGDOLL_STEP;
    m_bWorldCollision = worldCollision;
    m_fAccumulator = 0.0f;
    m_fSimulatedTime = 0.0f;
    m_dElapsed = 0.0;
    m_bActive = true;
    if (m_pSkinMesh && Bone(RB_ROOT))
        for (D3DXVECTOR3& h : m_vRestHistory) h = JointPos(RB_ROOT);
}

// Simulates twice per frame, each time with the full frame time, so the body moves through about
// twice that time, while the clock in UpdateRest advances once.
void ECharacterRagDoll::Update() {
    if (!m_bActive) return;
    for (int i = 0; i < 2; ++i) {
        m_iTorsoCorrections = m_iHeadCorrections = 0;
        Simulate();
        // A torso or head correction in the first 0.4 seconds marks the pose as broken, unless a
        // hit started the fall. The flags were cleared just before, so they speak for this
        // Simulate only.
        if (!m_bStartedByHit && m_dElapsed <= 0.4 && (m_iTorsoCorrections || m_iHeadCorrections)) m_bBroken = true;
        DetectBrokenPose();
    }
    UpdateRest();
}

// Steps are taken while any time is left, and what a step takes too much is carried over as debt.
// A frame of 1.5 steps runs two and leaves -0.5; the next such frame brings 1 and runs one. After
// two steps the rest is dropped, so a slow frame slows the fall instead of piling up work.
void ECharacterRagDoll::Simulate() {
    m_fAccumulator += Engine.m_fFrameTime;
    m_bStepped = false;
    if (!(m_fAccumulator > 0.0f)) return;
    // Gathered once for all steps of this call; the grown box leaves some room for movement in
    // between.
    if (m_bWorldCollision) GatherCollisionTriangles();
    for (int steps = 0; m_fAccumulator > 0.0f && steps < 2; ++steps) {
        PreStep();
        RollOnSide();
        m_bStepped = true;
        Integrate();
        // Contacts and constraints disturb each other, so with the world they take turns four
        // times. Collision comes last in a pass, so that the constraints do not push a stick back
        // into a triangle at the end of the step.
        const int passes = m_bWorldCollision ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            SolveDistanceConstraints();
            SolveSelfCollisionConstraints();
            for (int order = 0; order < 16; ++order) RunConstraint(order);
            if (m_bWorldCollision) CollideWithWorld();
        }
        for (int i = 0; i < m_iNumParticles; ++i) m_Particles[i].m_vLastPos = m_Particles[i].m_vPos;
        m_fAccumulator -= m_fStep;
        m_fSimulatedTime += m_fStep;
    }
    if (m_fAccumulator > 0.0f) m_fAccumulator = 0.0f;
    // Written after the last step only, so RollOnSide works with the joints of the previous call.
    WriteSkeleton();
}

void ECharacterRagDoll::PreStep() {
    for (int i = 0; i < m_iNumParticles; ++i) m_Particles[i].m_vStepStartPos = m_Particles[i].m_vPos;
    // The legs are spread a little every step so that they do not fold into each other.
    const D3DXVECTOR3 s = Norm(*m_pNamedPos[PT(1)] - *m_pNamedPos[LT(1)]) * 0.07f;
    const D3DXVECTOR3 back = -s;
    // m_vOldPos is left alone, so the 0.07 also acts as a small outward speed, along the line from
    // the torso's left side to its right.
    ShiftRightLeg(&s);
    ShiftLeftLeg(&back);
}

void ECharacterRagDoll::RollOnSide() {
    if (m_dElapsed < 0.3 || !m_pSkinMesh) return;
    const D3DXVECTOR3 lc = JointPos(RB_L_CLAVICLE), rc = JointPos(RB_R_CLAVICLE);
    const D3DXVECTOR3 c = Norm(rc - lc);
    // c has unit length, so 0.5 in y means that the shoulder line is more than 30 degrees off
    // level: the body lies on its side. m_iRollSide is 1 when the right clavicle is the higher
    // one.
    if (c.y < -0.5f || c.y > 0.5f) {
        m_bOnSide = true;
        m_iRollSide = c.y >= 0.0f ? 1 : 0;
    } else {
        m_bOnSide = false;
        return;
    }
    const D3DXVECTOR3 lt = JointPos(RB_L_THIGH), rt = JointPos(RB_R_THIGH);
    // When hips and shoulders point opposite ways nothing is turned, but m_bOnSide stays set,
    // which keeps the earlier rest test in UpdateRest off.
    if (Dot(lt - rt, lc - rc) < 0.0f) return;
    const D3DXVECTOR3 ms = Mid(lc, rc), mh = Mid(lt, rt);
    const D3DXVECTOR3 axis = Norm(ms - mh);
    D3DXMATRIX r;
    // 0.0012 radians is about 0.07 degrees per step, around the line from hips to shoulders; the
    // sign follows the side that lies higher.
    D3DXMatrixRotationAxis(&r, &axis, m_iRollSide == 0 ? 0.0012f : -0.0012f);
    const D3DXVECTOR3 pivot = Mid(mh, ms);
    for (int i = 0; i < m_iNumParticles; ++i) {
        D3DXVECTOR3& p = m_Particles[i].m_vPos;
        p = pivot + Apply(r, p - pivot);
        p.y += 0.005f;
    }
}

// A Verlet step: speed is not stored but is the difference between the current and the old
// position. Going from 9 to 10, a particle comes to 11 next, less the gravity drop. Moves made by
// the constraints change this difference too and so carry over into the motion.
void ECharacterRagDoll::Integrate() {
    for (int i = 0; i < m_iNumParticles; ++i) {
        ZParticle& p = m_Particles[i];
        if (p.m_iContacts != 0) {
            // A particle that touched the world loses its velocity.
            p.m_vOldPos = p.m_vPos;
            p.m_vPos.y -= RAGDOLL_GRAVITY_DROP;
            p.m_iContacts = 0;
        } else {
            D3DXVECTOR3 next = p.m_vPos * 2.0f - p.m_vOldPos;
            next.y -= RAGDOLL_GRAVITY_DROP;
            p.m_vOldPos = p.m_vPos;
            p.m_vPos = next;
        }
    }
}

// Moves both ends equally towards the rest length, stick after stick, each starting from the
// positions that the ones before it left.
void ECharacterRagDoll::SolveDistanceConstraints() {
    const D3DXVECTOR3 apart(0.1f, 0.1f, 0.1f);
    for (int i = 0; i < m_iNumDistanceConstraints; ++i) {
        strPackedConstraint& c = m_SDCTable[i];
        D3DXVECTOR3& a = *c.m_pPosA;
        D3DXVECTOR3& b = *c.m_pPosB;
        const D3DXVECTOR3 d = b - a;
        if (std::fabs(d.x) > 0.01f || std::fabs(d.y) > 0.01f || std::fabs(d.z) > 0.01f) {
            // Saves the square root: with rest length 10 and distance 8, k = 100 / 164 - 0.5 =
            // 0.11, each end moves 0.88 and the distance becomes 9.76. At the rest length itself k
            // is 0.
            const float k = c.m_fLengthSq / (c.m_fLengthSq + Dot(d, d)) - 0.5f;
            a -= d * k;
            b += d * k;
        } else {
            // Ends that nearly coincide give no useful direction, so they are parted by a fixed
            // 0.1 along each axis and the next pass can work with the distance.
            a -= apart;
            b += apart;
        }
    }
}

void ECharacterRagDoll::SolveSelfCollisionConstraints() {
    for (int i = 0; i < m_iNumSelfCollisionConstraints; ++i) {
        strPackedConstraint& c = m_SSCDCTable[i];
        D3DXVECTOR3& a = *c.m_pPosA;
        D3DXVECTOR3& b = *c.m_pPosB;
        const D3DXVECTOR3 d = b - a;
        const float D = Dot(d, d);
        // Acts only beyond the limit and pulls the pair together, so this caps a distance and
        // leaves nearer pairs alone. With limit 10 and distance 12, k = 100 / 244 - 0.5 = -0.09
        // and the distance becomes 9.84.
        if (!(c.m_fLengthSq < D)) continue;
        const float k = c.m_fLengthSq / (c.m_fLengthSq + D) - 0.5f;
        a -= d * k;
        b += d * k;
    }
}

void ECharacterRagDoll::GatherCollisionTriangles() {
    if (!m_pSkinMesh || !m_pCharacterCollisionTrojkaty) return;
    HOBJECT truck = GamePlayerTruck();
    uint32_t truckFlags = 0;
    if (truck) {
        Engine.GetFlags(truck, &truckFlags);
        // The truck's flags are changed under mask 4 during the search and put back whole at the
        // end, so no return may be added in between.
        Engine.SetFlags(truck, 0, 4);
    }
    const D3DXVECTOR3 centre = (m_pSkinMesh->m_vBoxMin + m_pSkinMesh->m_vBoxMax) * 0.5f;
    // Half the size times 1.1: a box 100 wide is searched 55 to each side of its centre.
    const D3DXVECTOR3 half = (m_pSkinMesh->m_vBoxMax - m_pSkinMesh->m_vBoxMin) * (0.5f * kGatherBoxScale);
    const D3DXVECTOR3 boxMin = centre - half;
    const D3DXVECTOR3 boxMax = centre + half;
    if (!m_hCollisionFinder)
        m_hCollisionFinder = CollisionMgr.AddBoxFinder(&boxMin, &boxMax);
    else
        CollisionMgr.UpdateBoxFinder(m_hCollisionFinder, &boxMin, &boxMax);
    int gathered = 0;
    CollisionMgr.GatherTriangles(m_hCollisionFinder, &gathered, g_ScratchTriangles, MAX_RAGDOLL_TRIANGLES,
                                 GATHER_MODE_WORLD);
    m_iNumCollisionTriangles = 0;
    auto Manhattan = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
        return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
    };
    for (int i = 0; i < gathered && m_iNumCollisionTriangles < MAX_RAGDOLL_TRIANGLES; ++i) {
        const CollisionTriangle& t = g_ScratchTriangles[i];
        const float a = Manhattan(t.vA, t.vB), b = Manhattan(t.vB, t.vC), c = Manhattan(t.vC, t.vA);
        // Edges are measured as the sum of their axis distances, so (5, 5, 4) counts as 14.
        // Triangles with all edges below 15 are dropped here, and the next test drops slivers with
        // one edge below 3 and two above 40.
        if (a < 15.0f && b < 15.0f && c < 15.0f) continue;
        if ((a < 3.0f && b > 40.0f && c > 40.0f) || (b < 3.0f && a > 40.0f && c > 40.0f) ||
            (c < 3.0f && a > 40.0f && b > 40.0f))
            continue;
        CollisionTriangle& kept = m_pCharacterCollisionTrojkaty[m_iNumCollisionTriangles++];
        kept = t;
        // Matches no stick, since m_iCollisionStamp starts at 0 and only grows.
        kept.iStamp = -1;
    }
    m_iCollisionStamp = 0;
    if (truck) Engine.SetFlags(truck, truckFlags, 0xFFFFFFFFu);
}

// Treats each stick as a segment, pushes it out along the normals of the triangles it crosses and
// then lets it back as far as it can go. Both ends get the same moves, so the stick's length is
// kept. It walks the list, not the packed table, because it has to count contacts on the
// particles.
void ECharacterRagDoll::CollideWithWorld() {
    // The stamp rises for each stick, hit or not, and is not reset between passes, so a stamp on a
    // triangle belongs to one stick in one pass.
    for (strDistanceConstraint* c = m_pDistanceConstraints; c; c = c->m_pNext, ++m_iCollisionStamp) {
        D3DXVECTOR3& a = c->m_pA->m_vPos;
        D3DXVECTOR3& b = c->m_pB->m_vPos;
        const D3DXVECTOR3 keptA = a;
        D3DXVECTOR3 lo = Min3(a, b), hi = Max3(a, b);
        bool hit = false;
        // A push out of one triangle can end in another, so sweeps are repeated until one finds no
        // hit, at most 30 times.
        for (int sweep = 0; sweep < 30; ++sweep) {
            bool sweepHit = false;
            for (int i = 0; i < m_iNumCollisionTriangles; ++i) {
                CollisionTriangle& t = m_pCharacterCollisionTrojkaty[i];
                if (!SegmentHits(t, a, b, lo, hi)) continue;
                a += t.vNormal;
                b += t.vNormal;
                // The box has to move with the segment, or SegmentHits would reject triangles by
                // the old place.
                lo += t.vNormal;
                hi += t.vNormal;
                t.iStamp = m_iCollisionStamp;
                sweepHit = hit = true;
            }
            if (!sweepHit) break;
        }
        if (!hit) continue;
        // Back towards where the stick came from, as far as it stays clear of what it hit.
        D3DXVECTOR3 back = (keptA - a) / 2.0f;
        // Each try is half the one before, and those that stay clear add up: after a push of 8 it
        // tries 4, then 2, then 1. If all are clear, the stick ends 255/256 of the way back. Only
        // triangles stamped by this stick are tested.
        for (int k = 0; k < 8; ++k, back /= 2.0f) {
            const D3DXVECTOR3 na = a + back, nb = b + back;
            bool crosses = false;
            for (int i = 0; i < m_iNumCollisionTriangles && !crosses; ++i) {
                const CollisionTriangle& t = m_pCharacterCollisionTrojkaty[i];
                crosses = t.iStamp == m_iCollisionStamp &&
                          IntersectSegmentTriangleWithNormal(&na, &nb, &t.vA, &t.vB, &t.vC, &t.vNormal);
            }
            if (!crosses) {
                a = na;
                b = nb;
            }
        }
        // Makes Integrate drop the particle's speed in the next step.
        ++c->m_pA->m_iContacts;
        ++c->m_pB->m_iContacts;
    }
}

// Tests against the triangles of the last gathering, so it is false before the first one and says
// nothing about places outside that box.
bool ECharacterRagDoll::SegmentHitsWorld(const D3DXVECTOR3& start, const D3DXVECTOR3& end) const {
    const D3DXVECTOR3 lo = Min3(start, end), hi = Max3(start, end);
    for (int i = 0; i < m_iNumCollisionTriangles; ++i)
        if (SegmentHits(m_pCharacterCollisionTrojkaty[i], start, end, lo, hi)) return true;
    return false;
}

// Compares the directions of body parts by the sign of their dot products: 0 or less means 90
// degrees or more apart, or two joints at the same point. The flag is only set here, never
// cleared.
void ECharacterRagDoll::DetectBrokenPose() {
    if (m_bStartedByHit || m_dElapsed > 0.4 || !m_pSkinMesh) return;
    const D3DXVECTOR3 hips = Norm(JointPos(RB_R_THIGH) - JointPos(RB_L_THIGH));
    const D3DXVECTOR3 shoulders = Norm(JointPos(RB_R_CLAVICLE) - JointPos(RB_L_CLAVICLE));
    const D3DXVECTOR3 arms = Norm(JointPos(RB_R_UPPERARM) - JointPos(RB_L_UPPERARM));
    const D3DXVECTOR3 calves = Norm(JointPos(RB_R_CALF) - JointPos(RB_L_CALF));
    const D3DXVECTOR3 spine =
        Norm(Mid(JointPos(RB_L_UPPERARM), JointPos(RB_R_UPPERARM)) - Mid(JointPos(RB_L_THIGH), JointPos(RB_R_THIGH)));
    const D3DXVECTOR3 neck = Norm(JointPos(RB_HEAD) - JointPos(RB_NECK));
    const D3DXVECTOR3 head = Norm(JointPos(RB_HEADNUB) - JointPos(RB_HEAD));
    if (Dot(shoulders, hips) <= 0.0f || Dot(hips, arms) <= 0.0f || Dot(shoulders, arms) <= 0.0f ||
        Dot(shoulders, calves) <= 0.0f || Dot(spine, neck) <= 0.0f || Dot(spine, head) <= 0.0f)
        m_bBroken = true;
}

// Both of the last two moves have to be shorter than the limit, so a single still moment is not
// enough.
bool ECharacterRagDoll::ShiftRestHistory(const D3DXVECTOR3& newest, float limit) {
    m_vRestHistory[0] = m_vRestHistory[1];
    m_vRestHistory[1] = m_vRestHistory[2];
    m_vRestHistory[2] = newest;
    return Dist(m_vRestHistory[0], m_vRestHistory[1]) < limit && Dist(m_vRestHistory[1], m_vRestHistory[2]) < limit;
}

// Ends the simulation by clearing m_bActive, after 8 seconds in any case and sooner when the root
// holds still. If the last Simulate took no step, nothing is judged and the clock stands.
bool ECharacterRagDoll::UpdateRest() {
    if (!m_bStepped) return m_bActive;
    // Both limits scale with h and so act as speeds: with h = 0.01, a move has to stay below 0.04
    // in the earlier test and below 0.074 in the later one.
    const float h = std::min(m_fStep, Engine.m_fFrameTime);
    if (m_dElapsed > 8.0) m_bActive = false;
    const bool root = m_pSkinMesh && Bone(RB_ROOT);
    // A body on its side may still be turned by RollOnSide, so this earlier test leaves it out;
    // the test after 4 seconds applies to it as well.
    if (m_dElapsed > 2.0 && m_dElapsed < 5.0 && !m_bOnSide && root && ShiftRestHistory(JointPos(RB_ROOT), 4.0f * h))
        m_bActive = false;
    if (m_dElapsed > 4.0 && root && ShiftRestHistory(JointPos(RB_ROOT), 7.4f * h)) m_bActive = false;
    m_dElapsed += Engine.m_fFrameTime;
    return m_bActive;
}
