/*
 * Keeps one shared base per model path for all instances that use it, and a cache of common
 * animations that is offered to every base. Instances get a base through a counted reference, and
 * the last release deletes it. Common records belong to the manager, but their pointers also sit
 * in the slots of the bases, so those slots are cleared before the records are freed. New
 * animations are followed by rebinding the link fields of the instances concerned.
 */
#include "characters/SkinMeshMgr.h"

#include <cstdio>
#include <cstring>

#include "characters/CharacterRagDoll.h"
#include "characters/SkinMesh.h"
#include "characters/SkinMeshBase.h"
#include "characters/SkinMeshCacheAnimation.h"
#include "core/CallRecord.h"
#include "core/Console.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/FileCacheManager.h"
#include "core/Helpers.h"
#include "core/Object.h"

const char* const COMMON_ANIMATIONS_FOLDER = ".\\models\\common";

namespace {

// Slots may be empty in the middle of the range, so null entries are skipped rather than taken as
// the end.
bool HoldsAnimation(strSkinMeshAnimation* const* slots, int count, const char* name) {
    for (int i = 0; i < count; ++i)
        if (slots[i] && StrCmpNoCase(slots[i]->szName, name) == 0) return true;
    return false;
}

void DeleteBase(ESkinMeshBase* base) {
    base->Destroy();
    delete base;
    Debug.RemoveAllocation("ESkinMeshBase");
}

}  // namespace

ESkinMeshMgr::ESkinMeshMgr()
    : m_pBases{}, m_pBaseBeingLoaded(nullptr), m_pInstanceBeingLoaded(nullptr),
      m_iNumCommonAnimations(0), m_pCommonAnimations{}, m_iNumCommonNames(0), m_szCommonNames{} {}

// Can be called again: the common animations and the old names are released before the folder is
// scanned anew. Loaded bases are kept and only lose their common animations.
void ESkinMeshMgr::Init() {
    RecordCall("SkinMeshMgr.Init");
    m_pBaseBeingLoaded = nullptr;
    m_pInstanceBeingLoaded = nullptr;
    FreeCommonAnimations();
    for (int i = 0; i < m_iNumCommonNames; ++i) {
        delete[] m_szCommonNames[i];
        if (m_szCommonNames[i]) Debug.RemoveAllocation("m_szAnimationNames");
        m_szCommonNames[i] = nullptr;
    }
    m_iNumCommonNames = 0;
    ScanCommonAnimations();
}

// Looks for a base with the same path, ignoring case, and shares it; otherwise creates one in a
// free slot. The two "being loaded" pointers are set only while this call runs and are cleared on
// success and failure alike. Paths refused by IsDataPath fail before anything is touched.
bool ESkinMeshMgr::LoadSkinMesh(const char* path, ESkinMesh* instance) {
    if (!path || !instance || !IsDataPath(path)) return false;
    m_pInstanceBeingLoaded = instance;
    m_pBaseBeingLoaded = nullptr;
    int freeSlot = -1;
    bool result = false;
    bool found = false;
    for (int i = 0; i < MAX_SKINMESH_BASES; ++i) {
        ESkinMeshBase* b = m_pBases[i];
        if (!b) {
            // The search goes on past an empty slot, since releases leave gaps and the wanted base
            // may come later.
            freeSlot = i;
            continue;
        }
        if (StrCmpNoCase(b->m_szPath, path) == 0) {
            instance->m_pBase = b;
            ++b->m_iReferenceCount;
            found = result = true;
            break;
        }
    }
    if (!found && freeSlot >= 0) {
        ESkinMeshBase* b = new ESkinMeshBase;
        Debug.AddAllocation("ESkinMeshBase");
        // The base is already in its slot and marked as being loaded while Create runs, so a
        // failure has to take it out again.
        m_pBases[freeSlot] = b;
        m_pBaseBeingLoaded = b;
        if (b->Create(path)) {
            instance->m_pBase = b;
            result = true;
        } else {
            char line[1200];
            std::snprintf(line, sizeof line, "ERROR: Loading Base Skin Mesh: <%s> Failed...", path);
            Console.Print(line);
            DeleteBase(b);
            m_pBases[freeSlot] = nullptr;
        }
    } else if (!found) {
        Console.Print("ERROR in ESkinMeshMgr::LoadSkinMesh(): no place for more skinned models");
    }
    m_pBaseBeingLoaded = nullptr;
    m_pInstanceBeingLoaded = nullptr;
    return result;
}

// Gives back one reference. With a count of 3 it drops to 2 and the base stays; with a count of 1
// the base is deleted and its slot becomes free. The caller must not use its pointer afterwards.
void ESkinMeshMgr::ReleaseSkinMesh(ESkinMeshBase* base) {
    if (!base) {
        Console.Print("ERROR in ESkinMeshMgr::LoadSkinMesh(): pSkinMeshBase==NULL");
        return;
    }
    for (int i = 0; i < MAX_SKINMESH_BASES; ++i) {
        if (m_pBases[i] != base) continue;
        if (base->m_iReferenceCount == 0) {
            Console.Print(
                "ERROR in ESkinMeshMgr::LoadSkinMesh(): You try to delete SkinMeshBase with "
                "m_iReferenceCount==0");
        } else if (base->m_iReferenceCount == 1) {
            DeleteBase(base);
            m_pBases[i] = nullptr;
        } else {
            --base->m_iReferenceCount;
        }
        return;
    }
}

// Common animations go first, so the bases no longer list records they don't own when they are
// destroyed. The leftovers kept by other classes are released last, after all bases are gone.
void ESkinMeshMgr::Destroy() {
    RecordCall("SkinMeshMgr.Destroy");
    FreeCommonAnimations();
    for (int i = 0; i < m_iNumCommonNames; ++i) {
        if (m_szCommonNames[i]) Debug.RemoveAllocation("m_szAnimationNames");
        delete[] m_szCommonNames[i];
        m_szCommonNames[i] = nullptr;
    }
    m_iNumCommonNames = 0;
    for (ESkinMeshBase*& b : m_pBases) {
        if (!b) continue;
        // The base goes now however many instances are still counted, so the count is brought down
        // to the last reference.
        b->m_iReferenceCount = 1;
        DeleteBase(b);
        b = nullptr;
    }
    SkinMeshAnimation.FreeLinkFields();
    ESkinMesh::ReleaseKeptTwistReferences();
    ECharacterRagDoll::ReleaseKeptConstraints();
    ReleaseKeptSkinnedMeshes();
}

void ESkinMeshMgr::FreeCommonAnimations() {
    // The models list the common records in their slots without owning them: those slots are
    // emptied first, so that no model is left holding a freed record.
    for (ESkinMeshBase* b : m_pBases) {
        if (!b) continue;
        for (int i = 0; i < b->m_iNumAnimations; ++i)
            if (b->m_pAnimations[i] && b->m_pAnimations[i]->bCommon) b->m_pAnimations[i] = nullptr;
    }
    for (int i = 0; i < m_iNumCommonAnimations; ++i) {
        DeleteSkinMeshAnimation(m_pCommonAnimations[i]);
        m_pCommonAnimations[i] = nullptr;
    }
    m_iNumCommonAnimations = 0;
}

void ESkinMeshMgr::ScanCommonAnimations() {
    SkinMeshCacheAnimation.ScanAnimationNames(COMMON_ANIMATIONS_FOLDER, &m_iNumCommonNames, m_szCommonNames,
                                              MAX_COMMON_ANIMATIONS);
}

// Loads one animation from the model's own folder into the shared base, so every instance of the
// model gets the slot. A name the base already lists, common ones included, isn't loaded twice.
void ESkinMeshMgr::LoadModelAnimation(ESkinMesh* instance, const char* name) {
    if (!instance || !instance->m_pBase || !name) return;
    ESkinMeshBase* b = instance->m_pBase;
    if (HoldsAnimation(b->m_pAnimations, b->m_iNumAnimations, name)) return;
    char folder[1100];
    std::snprintf(folder, sizeof folder, "%s\\animations", b->m_szDirectory);
    const int slot = SkinMeshCacheAnimation.LoadAnimation(folder, name, &b->m_iNumAnimations, b->m_pAnimations,
                                                          MAX_ANIMATIONS_IN_SKINMESHBASE);
    if (slot >= 0 && b->m_pAnimations[slot]) b->ApplyAnimationDesc(b->m_pAnimations[slot]);
    instance->BindLinkFields();
}

// Loads a common animation once and hands the same record to all bases. A base without a free slot
// is reported and skipped, and the others still receive it.
void ESkinMeshMgr::LoadAnimationToCommonCache(const char* name) {
    if (!name || HoldsAnimation(m_pCommonAnimations, m_iNumCommonAnimations, name)) return;
    const int slot = SkinMeshCacheAnimation.LoadAnimation(COMMON_ANIMATIONS_FOLDER, name, &m_iNumCommonAnimations,
                                                          m_pCommonAnimations, MAX_COMMON_ANIMATIONS);
    if (slot < 0) {
        Console.Print("#1 SkinMeshCacheAnimation.LoadAnimation() failed...");
        Console.Print(" ");
        return;
    }
    strSkinMeshAnimation* a = m_pCommonAnimations[slot];
    if (!a) {
        Console.Print("#2 SkinMeshCacheAnimation.LoadAnimation() failed...");
        Console.Print(" ");
        return;
    }
    // Must be set before the record is shared: FreeCommonAnimations finds the borrowed slots by
    // this mark.
    a->bCommon = true;
    LoadStandardParams(a);
    for (ESkinMeshBase* b : m_pBases) {
        if (!b) continue;
        int empty = -1;
        // Searches the whole slot array, so gaps are reused before the range grows. With slots 0
        // to 4 in use and a count of 5, slot 5 is taken and the count becomes 6; with a gap at 2,
        // that is filled and the count stays 5.
        for (int i = 0; i < MAX_ANIMATIONS_IN_SKINMESHBASE && empty < 0; ++i)
            if (!b->m_pAnimations[i]) empty = i;
        if (empty < 0) {
            Console.Print(" ");
            Console.Print("INTERNAL ERROR in SkinMeshMgr::LoadAnimationToCommonCache()");
            Console.Print("There's no space for more animations!");
            Console.Print(name);
            Console.Print(" ");
            continue;
        }
        b->m_pAnimations[empty] = a;
        if (empty >= b->m_iNumAnimations) b->m_iNumAnimations = empty + 1;
    }
    // The bases have changed under their instances, so every skinned object in use binds its link
    // fields again.
    for (int slotIndex = OBJECTS_SKINMESH_FIRST; slotIndex < g_iFreeIdxSkinMesh; ++slotIndex) {
        EObject* o = &Engine.m_Objects[slotIndex];
        if (ESkinMesh* skin = o->m_bUsed ? SkinMeshOf(o) : nullptr) skin->BindLinkFields();
    }
}

// Reads optional settings from a text file named after the animation; only lines starting with
// "standard_params" count, with values from word 1 on. If the file can't be opened, the parameters
// stay as they are. The file is in the cache only for this read and is removed once closed.
void ESkinMeshMgr::LoadStandardParams(strSkinMeshAnimation* animation) {
    if (!animation) return;
    char path[400];
    std::snprintf(path, sizeof path, "models\\common\\%s.txt", animation->szName);
    FileCacheMgr.LoadToCache(path);
    FileCacheHandle* h = FileCacheMgr.Open(path);
    if (h) {
        char line[2001];
        while (!FileCacheMgr.IsEOF(h)) {
            FileCacheMgr.ReadLine(h, line, sizeof line);
            if (WordEqualsNoCase(FindWord(line, 0, 2000, WB_SPACE), "standard_params"))
                animation->Params.ReadFromWords(line, 1);
        }
        FileCacheMgr.Close(h);
    }
    FileCacheMgr.RemoveFromCache(path);
}

int ESkinMeshMgr::CountModels() const {
    int n = 0;
    for (const ESkinMeshBase* b : m_pBases) n += b ? 1 : 0;
    return n;
}
