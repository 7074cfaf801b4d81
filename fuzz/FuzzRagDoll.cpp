// The rag-doll files of a skinned model: the input as its "particles.txt", "distance_constraints.txt"
// and "selfcollision_constraints.txt" at once, read into a rag doll on a skeleton of a few bones,
// which is then started, stepped and hit.
#include <cstdio>
#include <initializer_list>

#include "FuzzSupport.h"
#include "characters/CharacterRagDoll.h"
#include "characters/SkinAllocation.h"
#include "characters/SkinMesh.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/FileCacheManager.h"

void FuzzInit() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const char* path :
         {"death/particles.txt", "death/distance_constraints.txt", "death/selfcollision_constraints.txt"})
        fuzzsupport::WriteInput(path, data, size);
    ESkinMesh skin;
    const char* const bones[] = {"Bip01", "Bip01_L_Thigh", "Bip01_R_Thigh", "Bip01_Neck", "Bip01_Head"};
    skin.m_pNodes = NewSkinArray<ESkinMeshNode>(5, "m_pNodes");
    skin.m_iNumNodes = 5;
    for (int i = 0; i < 5; ++i) {
        std::snprintf(skin.m_pNodes[i].szName, sizeof skin.m_pNodes[i].szName, "%s", bones[i]);
        skin.m_pNodes[i].iIndex = i;
        skin.m_pNodes[i].iParent = skin.m_pNodes[i].iFirstChild = skin.m_pNodes[i].iNextSibling = -1;
        D3DXMatrixTranslation(&skin.m_pNodes[i].mCombined, static_cast<float>(i), 10.0f * static_cast<float>(i), 0);
    }
    {
        ECharacterRagDoll rag;
        if (rag.Create("death", &skin)) {
            rag.Start(false);
            Engine.m_fFrameTime = 0.03f;
            rag.Update();
            rag.StartFromHit();
            rag.Update();
        }
    }
    // The files are read through the file cache, which would keep the first input for every run.
    for (const char* path :
         {"death\\particles.txt", "death\\distance_constraints.txt", "death\\selfcollision_constraints.txt"})
        FileCacheMgr.RemoveFromCache(path);
    FreeSkinArray(&skin.m_pNodes, "m_pNodes");
    skin.m_iNumNodes = 0;
    Console.ClearOutput();
    return 0;
}
