// The sample skinned character: a blocky person ("models\\ludzik\\ludzik.x") on a biped skeleton of
// every bone the rag doll and its hit test address, at the engine's size of a person (186 units tall,
// the size the rag doll's fixed offsets are made for; worlds in metres scale it down), with its
// texture and the glowing reflective band round its chest ("ludzik_odblask.tga", additive), binary
// animations (waving by default, standing), descriptions, sockets and collision
// elements, and one common animation every model may play (a nod).
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "tools/datagen/Steps.h"
#include "tools/datagen/XMesh.h"

namespace datagen {

namespace {

const char* const kModelDir = "models\\ludzik";
const float kKeysPerSecond = 30.0f;

struct SBone {
    std::string name;
    std::string parent;  // empty for the root
    float x, y, z;       // bind position in model space; the person's left is -x, its front +z
};

// The middle and the left of the skeleton, a parent before its children; the right mirrors the left.
const SBone kHalfSkeleton[] = {
    {"Bip01", "", 0, 95, 0},
    {"Bip01_Pelvis", "Bip01", 0, 95, 0},
    {"Bip01_Spine", "Bip01_Pelvis", 0, 105, 0},
    {"Bip01_Spine1", "Bip01_Spine", 0, 125, 0},
    {"Bip01_Spine2", "Bip01_Spine1", 0, 140, 0},
    {"Bip01_Neck", "Bip01_Spine2", 0, 155, 0},
    {"Bip01_Head", "Bip01_Neck", 0, 160, 0},
    {"Bip01_HeadNub", "Bip01_Head", 0, 186, 0},
    {"Bip01_L_Clavicle", "Bip01_Neck", -5, 150, 0},
    {"Bip01_L_UpperArm", "Bip01_L_Clavicle", -25, 152, 0},
    {"Bip01_L_Forearm", "Bip01_L_UpperArm", -25, 124, 0},
    {"Bip01_L_Hand", "Bip01_L_Forearm", -25, 98, 0},
    {"Bip01_L_Finger0", "Bip01_L_Hand", -25, 90, 0},
    {"Bip01_L_Thigh", "Bip01_Pelvis", -10, 95, 0},
    {"Bip01_L_Calf", "Bip01_L_Thigh", -10, 50, 0},
    {"Bip01_L_Foot", "Bip01_L_Calf", -10, 8, 0},
    {"Bip01_L_Toe0", "Bip01_L_Foot", -10, 2, 12},
    {"Bip01_L_Toe0Nub", "Bip01_L_Toe0", -10, 2, 20},
};

bool IsLeft(const std::string& name) { return name.find("_L_") != std::string::npos; }

std::string RightOf(std::string name) {
    const size_t at = name.find("_L_");
    if (at != std::string::npos) name[at + 1] = 'R';
    return name;
}

// The whole skeleton in frame order: the half above, then the right side.
const std::vector<SBone>& Bones() {
    static const std::vector<SBone> bones = [] {
        std::vector<SBone> all(std::begin(kHalfSkeleton), std::end(kHalfSkeleton));
        for (const SBone& b : kHalfSkeleton)
            if (IsLeft(b.name)) all.push_back({RightOf(b.name), RightOf(b.parent), -b.x, b.y, b.z});
        return all;
    }();
    return bones;
}

int BoneCount() { return static_cast<int>(Bones().size()); }

int BoneIndex(const std::string& name) {
    for (int b = 0; b < BoneCount(); ++b)
        if (Bones()[static_cast<size_t>(b)].name == name) return b;
    return -1;
}

const SBone& BoneAt(int bone) { return Bones()[static_cast<size_t>(bone)]; }

bool IsBone(int bone, const char* name) { return BoneAt(bone).name == name; }

enum EColour { SKIN, SHIRT, TROUSERS, SHOES, COLOURS };

struct SPart {
    std::string bone;
    float x0, y0, z0, x1, y1, z1;
    EColour colour;
};

// The boxes of the middle and the left of the body; the right mirrors the left.
const SPart kHalfBody[] = {
    {"Bip01_Pelvis", -17, 85, -10, 17, 105, 10, TROUSERS},  {"Bip01_Spine1", -20, 105, -12, 20, 155, 12, SHIRT},
    {"Bip01_Neck", -5, 155, -5, 5, 160, 5, SKIN},           {"Bip01_Head", -11, 160, -12, 11, 186, 12, SKIN},
    {"Bip01_L_UpperArm", -30, 124, -5, -20, 154, 5, SHIRT}, {"Bip01_L_Forearm", -29, 98, -4.5f, -21, 124, 4.5f, SKIN},
    {"Bip01_L_Hand", -29, 88, -4, -21, 98, 4, SKIN},        {"Bip01_L_Thigh", -17, 50, -8, -3, 95, 8, TROUSERS},
    {"Bip01_L_Calf", -16, 8, -7, -4, 50, 7, TROUSERS},      {"Bip01_L_Foot", -16, 0, -7, -4, 8, 20, SHOES},
};

std::vector<SPart> Body() {
    std::vector<SPart> all(std::begin(kHalfBody), std::end(kHalfBody));
    for (const SPart& p : kHalfBody)
        if (IsLeft(p.bone)) all.push_back({RightOf(p.bone), -p.x1, p.y0, p.z0, -p.x0, p.y1, p.z1, p.colour});
    return all;
}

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
    const SBone& b = BoneAt(bone);
    const SBone* parent = b.parent.empty() ? nullptr : &BoneAt(BoneIndex(b.parent));
    out[0] = b.x - (parent ? parent->x : 0);
    out[1] = b.y - (parent ? parent->y : 0);
    out[2] = b.z - (parent ? parent->z : 0);
}

// The frames of one bone and its children, the mesh inside the root frame.
void WriteFrame(std::string& s, int bone, const std::string& mesh, int depth) {
    const std::string pad(static_cast<size_t>(depth), ' ');
    const SBone& b = BoneAt(bone);
    float t[3];
    LocalOffset(bone, t);
    s += pad + "Frame " + b.name + " {\n" + pad + " FrameTransformMatrix {\n" + pad + Matrix(t[0], t[1], t[2]) + pad +
         " }\n";
    if (bone == 0) s += mesh;
    for (int c = 0; c < BoneCount(); ++c)
        if (!BoneAt(c).parent.empty() && BoneIndex(BoneAt(c).parent) == bone) WriteFrame(s, c, mesh, depth + 1);
    s += pad + "}\n";
}

Bytes EncodeModel() {
    SMesh m;
    m.textures = {"ludzik.tga", "ludzik_odblask.tga"};
    std::vector<int> boneOf;
    const std::vector<SPart> parts = Body();
    for (const SPart& p : parts) {
        const size_t first = m.vertices.size();
        Box(m, p.x0, p.y0, p.z0, p.x1, p.y1, p.z1, 0, 1.0f);
        for (size_t v = first; v < m.vertices.size(); ++v) {
            m.vertices[v].u = (static_cast<float>(p.colour) + 0.5f) / static_cast<float>(int{COLOURS});
            m.vertices[v].v = 0.5f;
            boneOf.push_back(BoneIndex(p.bone));
        }
    }
    // The reflective band, a little proud of the shirt so that it shows over it.
    const size_t first = m.vertices.size();
    Box(m, -20.5f, 134, -12.5f, 20.5f, 140, 12.5f, 1, 1.0f);
    for (size_t v = first; v < m.vertices.size(); ++v) {
        m.vertices[v].u = m.vertices[v].v = 0.5f;
        boneOf.push_back(BoneIndex("Bip01_Spine1"));
    }
    // The mesh as the shared writer makes it, named and given its skin before its closing brace.
    const Bytes plain = EncodeX(m);
    std::string mesh(plain.begin(), plain.end());
    mesh = mesh.substr(mesh.find("Mesh {"));
    mesh.replace(0, 6, "Mesh ludzik {");
    mesh.erase(mesh.rfind('}'));
    int bonesWithWeights = 0;
    for (int b = 0; b < BoneCount(); ++b)
        for (const SPart& p : parts)
            if (IsBone(b, p.bone.c_str())) {
                ++bonesWithWeights;
                break;
            }
    mesh += Format(" XSkinMeshHeader {\n  1;\n  1;\n  %.0f;\n }\n", bonesWithWeights);
    for (int b = 0; b < BoneCount(); ++b) {
        std::vector<int> list;
        for (size_t v = 0; v < boneOf.size(); ++v)
            if (boneOf[v] == b) list.push_back(static_cast<int>(v));
        if (list.empty()) continue;
        mesh += std::string(" SkinWeights {\n  \"") + BoneAt(b).name + "\";\n  " + std::to_string(list.size()) + ";\n";
        for (size_t i = 0; i < list.size(); ++i)
            mesh += "  " + std::to_string(list[i]) + (i + 1 < list.size() ? ",\n" : ";\n");
        for (size_t i = 0; i < list.size(); ++i) mesh += std::string("  1.0") + (i + 1 < list.size() ? ",\n" : ";\n");
        mesh += Matrix(-BoneAt(b).x, -BoneAt(b).y, -BoneAt(b).z) + " }\n";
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
    const int32_t version = 2, tracks = BoneCount();
    const double scale = kKeysPerSecond, length = duration;
    Put32(out, "BINA", 4);
    Put32(out, &version, 4);
    Put32(out, &tracks, 4);
    Put32(out, &scale, 8);
    Put32(out, &length, 8);
    const int keys = static_cast<int>(std::lround(duration * kKeysPerSecond / 5.0f)) + 1;
    for (int b = 0; b < BoneCount(); ++b) {
        char name[128] = {};
        std::snprintf(name, sizeof name, "%s", BoneAt(b).name.c_str());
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
    if (IsBone(bone, "Bip01_R_UpperArm")) p.rz = 150.0f * kDegree;
    if (IsBone(bone, "Bip01_R_Forearm")) p.rz = (10.0f + 25.0f * swing) * kDegree;
    if (IsBone(bone, "Bip01_L_UpperArm")) p.rz = -6.0f * kDegree;
    if (IsBone(bone, "Bip01_Spine1")) p.rz = 3.0f * swing * kDegree;
    return p;
}

SPose Stand(int bone, float t) {
    const float breath = std::sin(t * kPi);  // one breath in two seconds
    SPose p;
    if (IsBone(bone, "Bip01_Spine1")) p.rx = 2.0f * breath * kDegree;
    if (IsBone(bone, "Bip01_L_UpperArm")) p.rz = -(4.0f + 2.0f * breath) * kDegree;
    if (IsBone(bone, "Bip01_R_UpperArm")) p.rz = (4.0f + 2.0f * breath) * kDegree;
    return p;
}

SPose Nod(int bone, float t) {
    SPose p;
    if (IsBone(bone, "Bip01_Head")) p.rx = 15.0f * std::sin(t * 2.0f * kPi) * kDegree;
    return p;
}

const char kAnimationsDesc[] = "macha 0 0 0 1\nstoi 0 0 0 1\n";
// Sockets: a point in the right hand and one above the head.
const char kSockets[] = "reka Bip01_R_Hand 0 -8 0 0 0 0\nnad_glowa Bip01_Head 0 35 0 0 0 0\n";
// Collision elements are measured in the world they stand in (the sample worlds' metres).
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
