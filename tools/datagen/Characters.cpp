// The sample skinned character: a blocky person of sixteen bones ("models\ludzik\ludzik.x") with
// its texture and the glowing reflective band round its chest ("ludzik_odblask.tga", additive), binary
// animations (waving by default, standing), descriptions, sockets and collision
// elements, and one common animation every model may play (a nod).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/datagen/Steps.h"
#include "tools/datagen/XMesh.h"

namespace datagen {

namespace {

const char* const kModelDir = "models\\ludzik";
const float kKeysPerSecond = 30.0f;

struct SBone {
    const char* name;
    int parent;
    float x, y, z;  // bind position in model space
};

// Frame order of the file: a parent before its children.
const SBone kBones[] = {
    {"Bip01", -1, 0, 0, 0},
    {"Bip01_Pelvis", 0, 0, 0.95f, 0},
    {"Bip01_Spine", 1, 0, 1.05f, 0},
    {"Bip01_Spine1", 2, 0, 1.3f, 0},
    {"Bip01_Neck", 3, 0, 1.55f, 0},
    {"Bip01_Head", 4, 0, 1.6f, 0},
    {"Bip01_L_UpperArm", 3, -0.25f, 1.52f, 0},
    {"Bip01_L_Forearm", 6, -0.25f, 1.24f, 0},
    {"Bip01_L_Hand", 7, -0.25f, 0.98f, 0},
    {"Bip01_R_UpperArm", 3, 0.25f, 1.52f, 0},
    {"Bip01_R_Forearm", 9, 0.25f, 1.24f, 0},
    {"Bip01_R_Hand", 10, 0.25f, 0.98f, 0},
    {"Bip01_L_Thigh", 1, -0.1f, 0.95f, 0},
    {"Bip01_L_Calf", 12, -0.1f, 0.5f, 0},
    {"Bip01_L_Foot", 13, -0.1f, 0.08f, 0},
    {"Bip01_R_Thigh", 1, 0.1f, 0.95f, 0},
    {"Bip01_R_Calf", 15, 0.1f, 0.5f, 0},
    {"Bip01_R_Foot", 16, 0.1f, 0.08f, 0},
};
const int kBoneCount = sizeof kBones / sizeof kBones[0];
const int kBandBone = 3;  // the chest

enum EColour { SKIN, SHIRT, TROUSERS, SHOES, COLOURS };

struct SPart {
    int bone;
    float x0, y0, z0, x1, y1, z1;
    EColour colour;
};

const SPart kParts[] = {
    {1, -0.17f, 0.85f, -0.1f, 0.17f, 1.05f, 0.1f, TROUSERS},
    {3, -0.2f, 1.05f, -0.12f, 0.2f, 1.55f, 0.12f, SHIRT},
    {4, -0.05f, 1.55f, -0.05f, 0.05f, 1.6f, 0.05f, SKIN},
    {5, -0.11f, 1.6f, -0.12f, 0.11f, 1.86f, 0.12f, SKIN},
    {6, -0.3f, 1.24f, -0.05f, -0.2f, 1.54f, 0.05f, SHIRT},
    {7, -0.29f, 0.98f, -0.045f, -0.21f, 1.24f, 0.045f, SKIN},
    {8, -0.29f, 0.88f, -0.04f, -0.21f, 0.98f, 0.04f, SKIN},
    {9, 0.2f, 1.24f, -0.05f, 0.3f, 1.54f, 0.05f, SHIRT},
    {10, 0.21f, 0.98f, -0.045f, 0.29f, 1.24f, 0.045f, SKIN},
    {11, 0.21f, 0.88f, -0.04f, 0.29f, 0.98f, 0.04f, SKIN},
    {12, -0.17f, 0.5f, -0.08f, -0.03f, 0.95f, 0.08f, TROUSERS},
    {13, -0.16f, 0.08f, -0.07f, -0.04f, 0.5f, 0.07f, TROUSERS},
    {14, -0.16f, 0.0f, -0.07f, -0.04f, 0.08f, 0.2f, SHOES},
    {15, 0.03f, 0.5f, -0.08f, 0.17f, 0.95f, 0.08f, TROUSERS},
    {16, 0.04f, 0.08f, -0.07f, 0.16f, 0.5f, 0.07f, TROUSERS},
    {17, 0.04f, 0.0f, -0.07f, 0.16f, 0.08f, 0.2f, SHOES},
};

std::string Format(const char* format, double a = 0, double b = 0, double c = 0, double d = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

std::string Matrix(float tx, float ty, float tz) {
    return Format("  1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, %.4f,%.4f,%.4f,1.0;;\n", tx, ty, tz);
}

// A bone's bind position relative to its parent.
void LocalOffset(int bone, float out[3]) {
    const SBone& b = kBones[bone];
    const SBone* parent = b.parent >= 0 ? &kBones[b.parent] : nullptr;
    out[0] = b.x - (parent ? parent->x : 0);
    out[1] = b.y - (parent ? parent->y : 0);
    out[2] = b.z - (parent ? parent->z : 0);
}

// The frames of one bone and its children, the mesh inside the root frame.
void WriteFrame(std::string& s, int bone, const std::string& mesh, int depth) {
    const std::string pad(static_cast<size_t>(depth), ' ');
    const SBone& b = kBones[bone];
    float t[3];
    LocalOffset(bone, t);
    s += pad + "Frame " + b.name + " {\n" + pad + " FrameTransformMatrix {\n" + pad + Matrix(t[0], t[1], t[2]) + pad +
         " }\n";
    if (bone == 0) s += mesh;
    for (int c = 0; c < kBoneCount; ++c)
        if (kBones[c].parent == bone) WriteFrame(s, c, mesh, depth + 1);
    s += pad + "}\n";
}

Bytes EncodeModel() {
    SMesh m;
    m.textures = {"ludzik.tga", "ludzik_odblask.tga"};
    std::vector<int> boneOf;
    for (const SPart& p : kParts) {
        const size_t first = m.vertices.size();
        Box(m, p.x0, p.y0, p.z0, p.x1, p.y1, p.z1, 0, 1.0f);
        for (size_t v = first; v < m.vertices.size(); ++v) {
            m.vertices[v].u = (static_cast<float>(p.colour) + 0.5f) / static_cast<float>(int{COLOURS});
            m.vertices[v].v = 0.5f;
            boneOf.push_back(p.bone);
        }
    }
    // The reflective band, a little proud of the shirt so that it shows over it.
    const size_t first = m.vertices.size();
    Box(m, -0.205f, 1.34f, -0.125f, 0.205f, 1.4f, 0.125f, 1, 1.0f);
    for (size_t v = first; v < m.vertices.size(); ++v) {
        m.vertices[v].u = m.vertices[v].v = 0.5f;
        boneOf.push_back(kBandBone);
    }
    // The mesh as the shared writer makes it, named and given its skin before its closing brace.
    const Bytes plain = EncodeX(m);
    std::string mesh(plain.begin(), plain.end());
    mesh = mesh.substr(mesh.find("Mesh {"));
    mesh.replace(0, 6, "Mesh ludzik {");
    mesh.erase(mesh.rfind('}'));
    int bonesWithWeights = 0;
    for (int b = 0; b < kBoneCount; ++b)
        for (const SPart& p : kParts)
            if (p.bone == b) {
                ++bonesWithWeights;
                break;
            }
    mesh += Format(" XSkinMeshHeader {\n  1;\n  1;\n  %.0f;\n }\n", bonesWithWeights);
    for (int b = 0; b < kBoneCount; ++b) {
        std::vector<int> list;
        for (size_t v = 0; v < boneOf.size(); ++v)
            if (boneOf[v] == b) list.push_back(static_cast<int>(v));
        if (list.empty()) continue;
        mesh += std::string(" SkinWeights {\n  \"") + kBones[b].name + "\";\n  " + std::to_string(list.size()) + ";\n";
        for (size_t i = 0; i < list.size(); ++i)
            mesh += "  " + std::to_string(list[i]) + (i + 1 < list.size() ? ",\n" : ";\n");
        for (size_t i = 0; i < list.size(); ++i) mesh += std::string("  1.0") + (i + 1 < list.size() ? ",\n" : ";\n");
        mesh += Matrix(-kBones[b].x, -kBones[b].y, -kBones[b].z) + " }\n";
    }
    mesh += "}\n";
    std::string s = "xof 0303txt 0032\n\n";
    WriteFrame(s, 0, mesh, 0);
    return Bytes(s.begin(), s.end());
}

CImage Clothes() {
    const SColour colours[COLOURS] = {{222, 178, 140, 255}, {196, 58, 40, 255}, {48, 58, 108, 255}, {44, 32, 26, 255}};
    CImage image(32, 32);
    for (int c = 0; c < COLOURS; ++c) image.FillRect(c * 8, 0, c * 8 + 8, 32, colours[c]);
    return image;
}

// One bone's pose at a time: a rotation about x and about z (radians), at the bone's bind offset.
struct SPose {
    float rx = 0, rz = 0;
};
using PoseFn = SPose (*)(int bone, float t);

void Put32(Bytes& out, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

// A binary animation ("BINA", version 2) of every bone, keyed kKeysPerSecond times a second.
Bytes EncodeAnimation(float duration, PoseFn pose) {
    Bytes out;
    const int32_t version = 2, tracks = kBoneCount;
    const double scale = kKeysPerSecond, length = duration;
    Put32(out, "BINA", 4);
    Put32(out, &version, 4);
    Put32(out, &tracks, 4);
    Put32(out, &scale, 8);
    Put32(out, &length, 8);
    const int keys = static_cast<int>(std::lround(duration * kKeysPerSecond / 5.0f)) + 1;
    for (int b = 0; b < kBoneCount; ++b) {
        char name[128] = {};
        std::snprintf(name, sizeof name, "%s", kBones[b].name);
        Put32(out, name, sizeof name);
        float t[3];
        LocalOffset(b, t);
        const float q[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1};
        Put32(out, t, 12);
        Put32(out, q, 16);
        Put32(out, s, 12);
        const int32_t nT = 1, nR = keys, nS = 1;
        Put32(out, &nT, 4);
        Put32(out, &nR, 4);
        Put32(out, &nS, 4);
        const float zero = 0.0f;
        Put32(out, &zero, 4);
        for (int k = 0; k < keys; ++k) {
            const float time = static_cast<float>(k) * 5.0f;
            Put32(out, &time, 4);
        }
        Put32(out, &zero, 4);
        Put32(out, t, 12);
        for (int k = 0; k < keys; ++k) {
            const SPose p = pose(b, static_cast<float>(k) * 5.0f / kKeysPerSecond);
            // Rotation about x then about z, as one quaternion (x, y, z, w).
            const float cx = std::cos(p.rx / 2), sx = std::sin(p.rx / 2), cz = std::cos(p.rz / 2),
                        sz = std::sin(p.rz / 2);
            const float rq[4] = {sx * cz, sx * sz, cx * sz, cx * cz};
            Put32(out, rq, 16);
        }
        Put32(out, s, 12);
    }
    return out;
}

const float kDegree = kPi / 180.0f;

SPose Wave(int bone, float t) {
    const float swing = std::sin(t * 2.0f * kPi);  // one wave a second
    SPose p;
    if (bone == 9) p.rz = 150.0f * kDegree;
    if (bone == 10) p.rz = (10.0f + 25.0f * swing) * kDegree;
    if (bone == 6) p.rz = -6.0f * kDegree;
    if (bone == 3) p.rz = 3.0f * swing * kDegree;
    return p;
}

SPose Stand(int bone, float t) {
    const float breath = std::sin(t * kPi);  // one breath in two seconds
    SPose p;
    if (bone == 3) p.rx = 2.0f * breath * kDegree;
    if (bone == 6) p.rz = -(4.0f + 2.0f * breath) * kDegree;
    if (bone == 9) p.rz = (4.0f + 2.0f * breath) * kDegree;
    return p;
}

SPose Nod(int bone, float t) {
    SPose p;
    if (bone == 5) p.rx = 15.0f * std::sin(t * 2.0f * kPi) * kDegree;
    return p;
}

const char kAnimationsDesc[] = "macha 0 0 0 1\nstoi 0 0 0 1\n";
// Sockets: a point in the right hand and one above the head.
const char kSockets[] = "reka Bip01_R_Hand 0 -0.08 0 0 0 0\nnad_glowa Bip01_Head 0 0.35 0 0 0 0\n";
const char kCollisions[] =
    "sphere glowa\nnode_name Bip01_Head\nradius 0.16\nhit_zone_name glowa\n\n"
    "cylinder tulow\nstart_node_name Bip01_Pelvis\nfinish_node_name Bip01_Neck\nthickness 0.2\nhit_zone_name tulow\n\n"
    "cylinder lewe_ramie\nstart_node_name Bip01_L_UpperArm\nfinish_node_name Bip01_L_Hand\nthickness 0.07\n"
    "hit_zone_name lewa_reka\n\n"
    "cylinder prawe_ramie\nstart_node_name Bip01_R_UpperArm\nfinish_node_name Bip01_R_Hand\nthickness 0.07\n"
    "hit_zone_name prawa_reka\n\n"
    "cylinder lewa_noga\nstart_node_name Bip01_L_Thigh\nfinish_node_name Bip01_L_Foot\nthickness 0.09\n"
    "hit_zone_name lewa_noga\n\n"
    "cylinder prawa_noga\nstart_node_name Bip01_R_Thigh\nfinish_node_name Bip01_R_Foot\nthickness 0.09\n"
    "hit_zone_name prawa_noga\n";
const char kNodParams[] = "standard_params 0 0 0 1\n";

Bytes Text(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

}  // namespace

bool GenerateCharacters(CDataDir& dir) {
    const std::string d = kModelDir;
    bool ok = dir.Write(d + "\\ludzik.x", EncodeModel());
    // Textures are found in the data root until texture descriptions point into folders.
    ok = dir.Write("ludzik.tga", EncodeTga(Clothes(), true)) && ok;
    ok = dir.Write("ludzik_odblask.tga", EncodeTga(CImage(4, 4, SColour{150, 190, 40, 255}), true)) && ok;
    ok = dir.Write(d + "\\animations\\macha_DEFAULT.bin", EncodeAnimation(2.0f, Wave)) && ok;
    ok = dir.Write(d + "\\animations\\spokojne\\stoi.bin", EncodeAnimation(2.0f, Stand)) && ok;
    ok = dir.Write(d + "\\animations\\animations_desc.txt", Text(kAnimationsDesc)) && ok;
    ok = dir.Write(d + "\\sockets.txt", Text(kSockets)) && ok;
    ok = dir.Write(d + "\\collisions.txt", Text(kCollisions)) && ok;
    ok = dir.Write("models\\common\\kiwa.bin", EncodeAnimation(1.0f, Nod)) && ok;
    ok = dir.Write("models\\common\\kiwa.txt", Text(kNodParams)) && ok;
    return ok;
}

}  // namespace datagen
