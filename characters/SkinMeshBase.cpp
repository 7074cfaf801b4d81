/*
 * Builds, draws and frees one shared skinned model from the files in its folder. Create loads the
 * mesh hierarchy, numbers its frames, turns each skinned mesh's bones into frame numbers, then
 * reads animation names, descriptions, sockets and collisions. The numbers must exist before the
 * bone tables are built, since the tables copy them. RenderMeshContainer draws with palettes
 * already placed in the mesh container. Destroy gives back what Create took, provided m_bCreated
 * is set and no more than one reference is held.
 */
#include "characters/SkinMeshBase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "characters/SkinMesh.h"
#include "characters/SkinMeshCacheAnimation.h"
#include "characters/SkinMeshMgr.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Debug.h"
#include "core/FileCacheManager.h"
#include "core/Helpers.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32System.h"

namespace {

// Serves both as the size of the line buffer and as the limit given to FindWord, so the two stay
// in step.
const int DESC_LINE_LENGTH = 2000;
const float DEGREES_TO_RADIANS = 3.1415927f / 180.0f;
// FileIn joins these straight onto a folder held without a trailing backslash, so each needs its
// leading one.
const char* const RAGDOLL_FILES[] = {"\\death\\particles.txt", "\\death\\distance_constraints.txt",
                                     "\\death\\selfcollision_constraints.txt"};

// The argument where is itself a format string and must hold exactly one %s, which file fills.
void PrintDuplicate(const char* title, const char* name, const char* where, const char* file) {
    char line[1200];
    Console.Print(" ");
    Console.Print(title);
    std::snprintf(line, sizeof line, "Duplicated name: %s", name);
    Console.Print(line);
    std::snprintf(line, sizeof line, where, file);
    Console.Print(line);
    Console.Print(" ");
}

// Every line of a file through the file cache; false when it cannot be opened.
template <typename Each>
bool ForEachCachedLine(const char* path, Each each) {
    // The callback gets the same buffer for each line, so it has to copy whatever it keeps.
    FileCacheHandle* h = FileCacheMgr.Open(path);
    if (!h) return false;
    char line[DESC_LINE_LENGTH + 1];
    while (!FileCacheMgr.IsEOF(h)) {
        FileCacheMgr.ReadLine(h, line, sizeof line);
        each(line);
    }
    FileCacheMgr.Close(h);
    return true;
}

float WordAsFloat(const char* line, int n) {
    char word[64];
    CopyWord(word, sizeof word, FindWord(line, n, DESC_LINE_LENGTH, WB_SPACE));
    return TextToFloat(word);
}

}  // namespace

ESkinMeshBase::ESkinMeshBase()
    : m_bCreated(false), m_iTextureVariantCounters{}, m_szPath{}, m_szFileName{}, m_szDirectory{},
      m_pFrameRoot(nullptr), m_pAnimController(nullptr), m_iReferenceCount(0), m_iNumAnimations(0), m_pAnimations{},
      m_iNumAnimationNames(0), m_szAnimationNames{}, m_iNumDescs(0), m_pDescs{}, m_szDefaultAnimation{},
      m_pSockets(nullptr) {}

// Plain joining: folder "models\orc" and name "\sockets.txt" give "models\orc\sockets.txt".
void ESkinMeshBase::FileIn(const char* name, char* out, size_t size) const {
    std::snprintf(out, size, "%s%s", m_szDirectory, name);
}

// Returns false at once when the model is already made or path is null. A missing description,
// socket or collision file does not fail the model, because the readers' results are ignored.
bool ESkinMeshBase::Create(const char* path) {
    if (m_bCreated || !path) return false;
    BoundedCopy(m_szPath, sizeof m_szPath, path);
    const char* slash = std::strrchr(path, '\\');
    if (slash) {
        BoundedCopy(m_szFileName, sizeof m_szFileName, slash + 1);
        const size_t n = static_cast<size_t>(slash - path);
        // Room for n characters and the terminator, which drops the last backslash: for "a\b\m.x"
        // n is 3 and the folder becomes "a\b".
        BoundedCopy(m_szDirectory, std::min(sizeof m_szDirectory, n + 1), path);
    } else {
        BoundedCopy(m_szFileName, sizeof m_szFileName, path);
        BoundedCopy(m_szDirectory, sizeof m_szDirectory, path);
    }

    char saved[MAX_PATH] = {};
    // The loader gets only the bare file name, so the working directory has to be the model's
    // folder. That setting belongs to the whole process, which is why each return after this point
    // comes after the saved one is put back.
    GetCurrentDirectory(sizeof saved, saved);
    // A model folder that cannot be entered must not load a file of the same name from elsewhere.
    const bool entered = !slash || SetCurrentDirectory(m_szDirectory);
    char line[1400];
    ESkinMeshAllocateHierarchy alloc;
    D3DXFRAME* root = nullptr;
    if (!entered || FAILED(D3DXLoadMeshHierarchyFromXA(m_szFileName, D3DXMESH_MANAGED, g_pD3DInterface, &alloc, nullptr,
                                                       &root, &m_pAnimController))) {
        SetCurrentDirectory(saved);
        std::snprintf(line, sizeof line, "D3DXLoadMeshHierarchyFromX failed, File=%s", path);
        Console.Print(line);
        return false;
    }
    m_pFrameRoot = static_cast<D3DXFRAME_DERIVED*>(root);
    if (!m_pFrameRoot) {
        SetCurrentDirectory(saved);
        std::snprintf(line, sizeof line, "ERROR in ESkinMeshBase::Create(): m_pFrameRoot==NULL, File=%s", path);
        Console.Print(line);
        return false;
    }
    int32_t counter = 0;
    NumberFrames(m_pFrameRoot, &counter);
    if (FAILED(SetupBoneMatrixPointers(m_pFrameRoot))) {
        SetCurrentDirectory(saved);
        std::snprintf(line, sizeof line, "SetupBoneMatrixPointers failed, File=%s", path);
        Console.Print(line);
        // The hierarchy is freed by Destroy, which needs the model marked as made.
        m_bCreated = true;
        m_iReferenceCount = 1;
        Destroy();
        return false;
    }
    SetCurrentDirectory(saved);
    m_iReferenceCount = 1;
    m_bCreated = true;
    // The loader's controller is given up at once; the null keeps Destroy from releasing it a
    // second time.
    if (m_pAnimController) m_pAnimController->Release();
    m_pAnimController = nullptr;

    // Both files are cached ahead of the readers further down. The description file leaves the
    // cache once read, while sockets.txt stays until Destroy.
    char file[1100];
    FileIn("\\animations\\animations_desc.txt", file, sizeof file);
    FileCacheMgr.LoadToCache(file);
    char sockets[1100];
    FileIn("\\sockets.txt", sockets, sizeof sockets);
    FileCacheMgr.LoadToCache(sockets);

    // Common animations take the first slots as pointers borrowed from the manager. Destroy tells
    // them from the model's own by bCommon and only clears their slots.
    m_iNumAnimations = 0;
    for (int i = 0; i < SkinMeshMgr.m_iNumCommonAnimations && SkinMeshMgr.m_pCommonAnimations[i]; ++i)
        m_pAnimations[m_iNumAnimations++] = SkinMeshMgr.m_pCommonAnimations[i];

    m_szDefaultAnimation[0] = '\0';
    char folder[1100];
    FileIn("\\animations", folder, sizeof folder);
    SkinMeshCacheAnimation.ScanAnimationNames(folder, &m_iNumAnimationNames, m_szAnimationNames,
                                              MAX_ANIMATIONS_IN_SKINMESHBASE);
    // Must follow the scan, which resets the default name and then fills it from this folder's
    // files.
    BoundedCopy(m_szDefaultAnimation, sizeof m_szDefaultAnimation, SkinMeshCacheAnimation.DefaultName());
    // Clashes are only reported and the names stay in the list. Each pair is compared once, so a
    // name present three times gives three reports.
    for (int i = 0; i < m_iNumAnimationNames; ++i) {
        for (int j = i + 1; j < m_iNumAnimationNames; ++j)
            if (StrCmpNoCase(m_szAnimationNames[i], m_szAnimationNames[j]) == 0)
                PrintDuplicate("ERROR: Two animations with the same name!!!", m_szAnimationNames[i], "Skinmesh: %s",
                               m_szFileName);
        for (int j = 0; j < SkinMeshMgr.m_iNumCommonNames; ++j)
            if (SkinMeshMgr.m_szCommonNames[j] &&
                StrCmpNoCase(m_szAnimationNames[i], SkinMeshMgr.m_szCommonNames[j]) == 0)
                PrintDuplicate("ERROR: Animation's name conflict with common animation!!!", m_szAnimationNames[i],
                               "Skinmesh: %s", m_szFileName);
    }

    ReadAnimationsDesc();
    ReadSockets();
    LoadCollisions();
    // Here file still holds the description path; the loop below overwrites it.
    FileCacheMgr.RemoveFromCache(file);
    for (const char* name : RAGDOLL_FILES) {
        FileIn(name, file, sizeof file);
        FileCacheMgr.LoadToCache(file);
    }
    for (int32_t& c : m_iTextureVariantCounters) c = rand() % 100;
    return true;
}

// Numbers follow the order frame, sibling, child. A root with children A and B, where A has a
// child C, gives root 0, A 1, B 2, C 3.
void ESkinMeshBase::NumberFrames(D3DXFRAME* frame, int32_t* counter) {
    if (!frame) return;
    static_cast<D3DXFRAME_DERIVED*>(frame)->iFrameIdx = (*counter)++;
    NumberFrames(frame->pFrameSibling, counter);
    NumberFrames(frame->pFrameFirstChild, counter);
}

// Stops at the first mesh whose bones cannot be resolved. A null frame counts as success, which
// ends the recursion.
HRESULT ESkinMeshBase::SetupBoneMatrixPointers(D3DXFRAME* frame) {
    if (!frame) return S_OK;
    if (frame->pMeshContainer) {
        const HRESULT hr = SetupBoneIndices(frame, static_cast<D3DXMESHCONTAINER_DERIVED*>(frame->pMeshContainer));
        if (FAILED(hr)) return hr;
    }
    if (FAILED(SetupBoneMatrixPointers(frame->pFrameSibling))) return E_FAIL;
    return SetupBoneMatrixPointers(frame->pFrameFirstChild);
}

// Entry b of the table becomes the number of the frame that moves bone b. A mesh without skin info
// is left alone. Bones are looked up from the root, since they may lie outside the branch that
// holds the mesh.
HRESULT ESkinMeshBase::SetupBoneIndices(D3DXFRAME* frame, D3DXMESHCONTAINER_DERIVED* c) {
    if (!c->pSkinInfo) return S_OK;
    c->NumBones = c->pSkinInfo->GetNumBones();
    if (c->tBonesIndexes) {
        delete[] c->tBonesIndexes;
        Debug.RemoveAllocation("tBonesIndexes");
    }
    c->tBonesIndexes = new int32_t[c->NumBones + 1]();
    Debug.AddAllocation("tBonesIndexes");
    for (DWORD b = 0; b < c->NumBones; ++b) {
        // With a synthesised skin no name is looked up: each bone maps to the frame carrying the
        // mesh, so the mesh moves rigidly with it.
        const D3DXFRAME* found =
            c->bSynthesisedSkin ? frame : D3DXFrameFind(m_pFrameRoot, c->pSkinInfo->GetBoneName(b));
        if (!found) {
            Console.Print(" ");
            Console.Print("ERROR in SkinMeshBase: Frame Not Found! Bad Bone Name:");
            Console.Print(c->pSkinInfo->GetBoneName(b) ? c->pSkinInfo->GetBoneName(b) : "");
            return E_FAIL;
        }
        c->tBonesIndexes[b] = static_cast<const D3DXFRAME_DERIVED*>(found)->iFrameIdx;
    }
    return S_OK;
}

// Lines past MAX_ANIMATION_DESCS are read but dropped. False means the file could not be opened,
// not that it was empty.
bool ESkinMeshBase::ReadAnimationsDesc() {
    char path[1100];
    FileIn("\\animations\\animations_desc.txt", path, sizeof path);
    return ForEachCachedLine(path, [&](const char* line) {
        if (m_iNumDescs >= MAX_ANIMATION_DESCS) return;
        strAnimationDesc* d = new strAnimationDesc;
        Debug.AddAllocation("strAnimationDesc");
        CopyWord(d->szName, sizeof d->szName, FindWord(line, 0, DESC_LINE_LENGTH, WB_SPACE));
        d->Params.ReadFromWords(line, 1);
        m_pDescs[m_iNumDescs++] = d;
    });
}

// The first description with the name wins, letter case ignored, and replaces the whole parameter
// set. Without a match the animation keeps the values it has.
void ESkinMeshBase::ApplyAnimationDesc(strSkinMeshAnimation* animation) const {
    if (!animation) return;
    for (int i = 0; i < m_iNumDescs; ++i)
        if (m_pDescs[i] && StrCmpNoCase(m_pDescs[i]->szName, animation->szName) == 0) {
            animation->Params = m_pDescs[i]->Params;
            return;
        }
}

// Words by position: 0 socket name, 1 node name, 2 to 4 offset, 5 to 7 pitch, yaw and roll. A line
// without a first word is skipped.
bool ESkinMeshBase::ReadSockets() {
    char path[1100];
    FileIn("\\sockets.txt", path, sizeof path);
    return ForEachCachedLine(path, [&](const char* line) {
        strSkinMeshSocket s;
        CopyWord(s.szName, sizeof s.szName, FindWord(line, 0, DESC_LINE_LENGTH, WB_SPACE));
        if (!s.szName[0]) return;
        CopyWord(s.szNodeName, sizeof s.szNodeName, FindWord(line, 1, DESC_LINE_LENGTH, WB_SPACE));
        for (int k = 0; k < 3; ++k) s.fOffset[k] = WordAsFloat(line, 2 + k);
        s.fPitch = WordAsFloat(line, 5);
        s.fYaw = WordAsFloat(line, 6);
        s.fRoll = WordAsFloat(line, 7);
        AddSocket(&s);
    });
}

// The second file is a fallback, tried only when collisions.txt does not load.
bool ESkinMeshBase::LoadCollisions() {
    char path[1100];
    FileIn("\\collisions.txt", path, sizeof path);
    if (SkinMeshCollisions.LoadCollisionsTxt(path, &m_Collisions)) return true;
    FileIn("\\physics.txt", path, sizeof path);
    return SkinMeshCollisions.LoadPhysicsTxt(path, &m_Collisions);
}

// The copy goes to the head, so sockets read as A then B are listed B, A, and of two with the same
// name the later is met first. The list owns the returned socket; the caller's pNode and pNext are
// not taken over.
strSkinMeshSocket* ESkinMeshBase::AddSocket(const strSkinMeshSocket* socket) {
    if (!socket) return nullptr;
    strSkinMeshSocket* s = new strSkinMeshSocket(*socket);
    Debug.AddAllocation("strSkinMeshSocket");
    s->pNode = nullptr;
    s->pNext = m_pSockets;
    m_pSockets = s;
    return s;
}

// Here at points to the link that leads to the current socket, so unlinking the head needs no case
// of its own. The registration must be the tag the socket was added under.
void FreeSocketNamed(strSkinMeshSocket** list, const char* name, const char* registration) {
    if (!name) return;
    for (strSkinMeshSocket** at = list; *at; at = &(*at)->pNext)
        if (StrCmpNoCase((*at)->szName, name) == 0) {
            strSkinMeshSocket* gone = *at;
            *at = gone->pNext;
            delete gone;
            Debug.RemoveAllocation(registration);
            return;
        }
}

void FreeSocketList(strSkinMeshSocket** list, const char* registration) {
    while (*list) {
        strSkinMeshSocket* next = (*list)->pNext;
        delete *list;
        Debug.RemoveAllocation(registration);
        *list = next;
    }
}

void ESkinMeshBase::DeleteSocket(const char* name) { FreeSocketNamed(&m_pSockets, name, "strSkinMeshSocket"); }

void ESkinMeshBase::DeleteAllSockets() { FreeSocketList(&m_pSockets, "strSkinMeshSocket"); }

// With more than one reference held it prints an error and leaves the model whole; the count is
// tested, not lowered. Clearing m_bCreated at the end makes a second call do nothing and lets
// Create run again.
void ESkinMeshBase::Destroy() {
    if (!m_bCreated) return;
    if (m_iReferenceCount > 1) {
        char line[400];
        std::snprintf(line, sizeof line,
                      "ERROR in ESkinMeshBase::Destroy(): You are trying to delete SkinMeshBase: %s with "
                      "m_iReferenceCount>1",
                      m_szFileName);
        Console.Print(line);
        return;
    }
    // Frames and containers came from this allocator class, so its matching methods have to free
    // them.
    ESkinMeshAllocateHierarchy alloc;
    D3DXFrameDestroy(m_pFrameRoot, &alloc);
    m_pFrameRoot = nullptr;
    if (m_pAnimController) m_pAnimController->Release();
    m_pAnimController = nullptr;
    for (int i = 0; i < m_iNumAnimations; ++i) {
        if (m_pAnimations[i] && !m_pAnimations[i]->bCommon) DeleteSkinMeshAnimation(m_pAnimations[i]);
        m_pAnimations[i] = nullptr;
    }
    m_iNumAnimations = 0;
    for (int i = 0; i < m_iNumAnimationNames; ++i)
        if (m_szAnimationNames[i]) {
            delete[] m_szAnimationNames[i];
            Debug.RemoveAllocation("m_szAnimationNames");
            m_szAnimationNames[i] = nullptr;
        }
    m_iNumAnimationNames = 0;
    for (int i = 0; i < m_iNumDescs; ++i) {
        delete m_pDescs[i];
        Debug.RemoveAllocation("strAnimationDesc");
        m_pDescs[i] = nullptr;
    }
    m_iNumDescs = 0;
    DeleteAllSockets();
    SkinMeshCollisions.FreeElements(&m_Collisions);
    char file[1100];
    for (const char* name : RAGDOLL_FILES) {
        FileIn(name, file, sizeof file);
        FileCacheMgr.RemoveFromCache(file);
    }
    FileIn("\\sockets.txt", file, sizeof file);
    FileCacheMgr.RemoveFromCache(file);
    m_bCreated = false;
}

// Draws the groups whose material equals attribute and whose texture is the given one. The
// palettes in pBoneMatrices must be filled for the wanted pose before the call.
void ESkinMeshBase::RenderMeshContainer(D3DXMESHCONTAINER_DERIVED* c, HTEXTURE texture, int attribute, HEFFECT pass,
                                        ESkinMesh*) {
    if (!c || !c->pSkinInfo || !c->MeshData.pMesh || !c->pBoneCombinations) return;
    if (!pass || !pass->effect) {
        Console.Print("Nie ma wlasciwego efektu!");
        return;
    }
    for (DWORD i = 0; i < c->NumAttributeGroups && i < static_cast<DWORD>(MAX_NUM_ATTRIBUTE_GROUPS); ++i) {
        const DWORD material = c->pBoneCombinations[i].AttribId;
        if (static_cast<int>(material) != attribute || !c->pTextureIDs || !c->pBoneMatrices) continue;
        // The range test has to stay ahead of the lookup, because material is used as an index
        // into pTextureIDs.
        if (material >= static_cast<DWORD>(c->iNumTextureNames) || c->pTextureIDs[material] != texture) continue;
        pass->effect->SetMatrixArray(pass->mWorldMatrixArray, c->pBoneMatrices[i], c->NumPaletteEntries);
        // The effect receives the influence count less one, so four influences are passed as 3.
        pass->effect->SetInt(pass->CurNumBones, static_cast<int>(c->NumInfl) - 1);
        // Within an active pass, changed parameters reach the device only through CommitChanges,
        // so it stands between the sets and the draw.
        pass->effect->CommitChanges();
        c->MeshData.pMesh->DrawSubset(i);
    }
}
