// The text files of a skinned model: the input as its "animations_desc.txt", "sockets.txt" and
// "collisions.txt" (with a prefab mesh element's file beside it), then as its older "physics.txt",
// and as a common animation's standard parameters; each model is loaded, asked for its sockets and
// hit by a segment.
#include <cstdio>
#include <initializer_list>
#include <filesystem>

#include "FuzzSupport.h"
#include "characters/SkinMesh.h"
#include "characters/SkinMeshMgr.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Object.h"
#include "physics/IntersectSegment.h"

namespace {

// Two frames and no mesh: the child's matrix moves it to (0, 1.7, 0), the point the probing
// segment in LoadAndProbe passes halfway along.
const char kModel[] =
    "xof 0303txt 0032\nFrame Bip01 {\n FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n"
    " Frame Bip01_Head {\n  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,1.7,0,1;; }\n }\n}\n";
const char kPrefab[] =
    "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;;\n 1; 3;0,2,1;;\n"
    " MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } } }\n";
const char kAnimation[] = "BINA\x02\x00\x00\x00\x00\x00\x00\x00";

void WriteText(const char* path, const char* text) {
    fuzzsupport::WriteInput(path, reinterpret_cast<const uint8_t*>(text), std::char_traits<char>::length(text));
}

// Runs one full life of the model. The object is deleted before the manager is destroyed, and a
// model that fails to load ends the probe early.
void LoadAndProbe() {
    EObjectDesc desc;
    desc.Reset();
    desc.iType = OT_SKINMESH;
    std::snprintf(desc.szFileName, sizeof desc.szFileName, "models\\m\\m.x");
    HOBJECT object = Engine.AddObject(&desc);
    if (!object) return;
    if (ESkinMesh* skin = SkinMeshOf(object)) {
        skin->UpdateBoneMatrices();
        D3DXVECTOR3 p;
        EOrientation o;
        // The results in p and o are not used; the lookups are made only to run them against
        // whatever the input defined.
        for (const char* name : {"a", "hand", "glowa", ""}) skin->GetSocketTransform(name, &p, &o);
        skin->PlayAnimation("walk", true, 0.1f);
        D3DXVECTOR3 start(-5, 1.7f, -5), end(5, 1.7f, 5);
        strIntersectQuery query;
        query.m_pStart = &start;
        query.m_pEnd = &end;
        strIntersectResult result;
        IntersectSegment.Intersect(&query, &result);
    }
    Engine.DeleteObject(object);
    SkinMeshMgr.Destroy();
}

}  // namespace

// These files stay the same for the whole run, so they are written once; only the text files
// change with each input.
void FuzzInit() {
    WriteText("models/m/m.x", kModel);
    WriteText("models/m/animations/walk.bin", kAnimation);
    WriteText("prefab.x", kPrefab);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One input feeds all three readers in a single load, so each also meets text laid out for the
    // others.
    for (const char* path :
         {"models/m/animations/animations_desc.txt", "models/m/sockets.txt", "models/m/collisions.txt"})
        fuzzsupport::WriteInput(path, data, size);
    LoadAndProbe();
    // The second load has to find physics.txt without collisions.txt beside it. The other two text
    // files stay in place.
    std::filesystem::remove("models/m/collisions.txt");
    fuzzsupport::WriteInput("models/m/physics.txt", data, size);
    LoadAndProbe();
    // Without this removal the next input's first load would find this input's physics.txt next to
    // its own collisions.txt.
    std::filesystem::remove("models/m/physics.txt");

    fuzzsupport::WriteInput("models/common/walk.txt", data, size);
    strSkinMeshAnimation animation;
    std::snprintf(animation.szName, sizeof animation.szName, "walk");
    SkinMeshMgr.LoadStandardParams(&animation);
    Console.ClearOutput();
    return 0;
}
