/*
 * Loads textures by file name into numbered records, tracks which mesh and skin mesh subsets use
 * them, and turns the records into the ordered lists for a frame. LoadTexture enters a new record
 * in a linked list, a slot table and finally a name index; DeleteTexture undoes these links.
 * Update rebuilds the texture lists from object visibility, PreRenderScene renders shadow, depth
 * and reflection maps and then filters and sorts the lists again, and RenderScene picks the
 * drawing path. PreRenderScene depends on the lists and flags that Update left. The lists end at
 * their first null entry.
 */
#include "render/Renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "characters/SkinMesh.h"
#include "core/Camera.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "platform/d3dx/D3DXTexture.h"
#include "platform/win32/Win32Files.h"
#include "render/DepthMgr.h"
#include "render/Env.h"
#include "render/Mesh.h"
#include "render/PostProcess.h"
#include "render/SkyProjector.h"

namespace {

const char kWhiteTexture[] = "bialy.tga";
// Takes the place of the requested name for mesh textures while Settings.LoadOneLevelTextureOnly
// is set, so the meshes then share one record.
const char kEditorTexture[] = "doopa_do_edytora.tga";
// In the unit of Engine.m_fFrameTime: with frames of 0.016 a flash lasts about five of them.
const float FLASH_LIGHT_TIME = 0.08f;
// An unused light is parked at this far X rather than removed, so its slot still holds a valid
// position.
const float FLASH_LIGHT_OFF_X = -1e9f;
// Linear filtering with the two top levels of a DDS file skipped.
const DWORD REDUCED_MIP_FILTER = D3DX_SKIP_DDS_MIP_LEVELS(2, D3DX_FILTER_LINEAR);
const DWORD FULL_MIP_FILTER = D3DX_FILTER_LINEAR;

// A texture's name as StrCmpNoCase compares it.
std::string FoldedName(const char* name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

bool EndsWithNoCase(const char* text, const char* tail) {
    const size_t n = std::strlen(text), m = std::strlen(tail);
    // The length test comes first, because a text shorter than the tail would put the pointer
    // before its start.
    return n >= m && StrCmpNoCase(text + n - m, tail) == 0;
}

// Keeps the process's current directory at the start directory for the length of a load.
class StartDirectoryScope {
public:
    StartDirectoryScope() {
        GetCurrentDirectory(sizeof m_szPrevious, m_szPrevious);
        // Mostly it is there already: each change resolves the whole path on the disk.
        m_bMoved = std::strcmp(m_szPrevious, Console.GetStartDirectory()) != 0;
        if (m_bMoved) SetCurrentDirectory(Console.GetStartDirectory());
    }
    ~StartDirectoryScope() {
        // Moves back only if the constructor moved, so nested scopes leave the directory as each
        // found it.
        if (m_bMoved) SetCurrentDirectory(m_szPrevious);
    }

private:
    char m_szPrevious[1024] = {};
    bool m_bMoved = false;
};

// The object flag and m_bVisible must both be set; a user without an owner counts as not shown.
bool ObjectShown(HOBJECT owner) { return owner && (owner->m_dwFlags & OBJECT_FLAG_VISIBLE) && owner->m_bVisible; }

bool HasVisibleMeshUser(const strtexture* t) {
    for (const strlistameshy* u = t->m_pMeshUsers; u; u = u->pNext)
        if (ObjectShown(u->hOwner)) return true;
    return false;
}

// The squared distance orders users just as the distance would and saves the square root.
float DistanceSqToCamera(const strlistameshy* u) {
    if (!u->hOwner) return 0.0f;
    const D3DXVECTOR3 d = u->hOwner->m_vPosition - Camera.m_vPosition;
    return D3DXVec3LengthSq(&d);
}

bool HasVisibleSkinUser(const strtexture* t) {
    for (const strlistaskinmeshy* u = t->m_pSkinMeshUsers; u; u = u->pNext)
        if (ObjectShown(u->hOwner)) return true;
    return false;
}

// Textures that the passes draw with the same effect states follow each other in the lists.
bool SameMeshKind(const strtexture* a, const strtexture* b) {
    // Detail, environment and water companions are compared by presence only, through the
    // negation, while m_pDisplace must be the very same pointer. Two textures with different
    // detail maps are therefore one kind, but two with different displacement maps are not.
    return a->m_bSpecular == b->m_bSpecular && a->m_bFullyBrightInNormalMask == b->m_bFullyBrightInNormalMask &&
           a->m_bWater == b->m_bWater && a->m_bAnimated == b->m_bAnimated && !a->m_pDetail == !b->m_pDetail &&
           !a->m_pEnvironmental == !b->m_pEnvironmental && !a->m_pAddWater == !b->m_pAddWater &&
           a->m_pDisplace == b->m_pDisplace && a->m_bMultitexture == b->m_bMultitexture &&
           a->m_bTransparent == b->m_bTransparent && a->m_bTranslucent == b->m_bTranslucent &&
           a->m_b2Sided == b->m_b2Sided;
}

bool SameSkinKind(const strtexture* a, const strtexture* b) {
    // Unlike SameMeshKind, this leaves out displacement, multitexture and two-sidedness, so skin
    // textures differing only in those are grouped together.
    return a->m_bSpecular == b->m_bSpecular && a->m_bFullyBrightInNormalMask == b->m_bFullyBrightInNormalMask &&
           a->m_bWater == b->m_bWater && a->m_bAnimated == b->m_bAnimated && !a->m_pDetail == !b->m_pDetail &&
           !a->m_pEnvironmental == !b->m_pEnvironmental && !a->m_pAddWater == !b->m_pAddWater &&
           a->m_bTransparent == b->m_bTransparent && a->m_bTranslucent == b->m_bTranslucent;
}

// Inserts before the first entry of the same kind (or appends); a full list takes nothing more.
void EnterGrouped(strtexture** list, int* count, strtexture* t, bool (*same)(const strtexture*, const strtexture*)) {
    // With A1, B1 in the list, an A2 of the first kind gives A2, A1, B1, while a new kind C goes
    // to the end. Inserting next to its own kind keeps each group unbroken. The terminating null
    // is left to the caller.
    if (*count >= MAX_TEXTURES) return;
    int at = *count;
    for (int i = 0; i < *count; ++i)
        if (same(list[i], t)) {
            at = i;
            break;
        }
    // Runs from the end downwards, so that an entry is moved on before its place is overwritten.
    for (int i = *count; i > at; --i) list[i] = list[i - 1];
    list[at] = t;
    ++*count;
}

template <typename Node>
void FreeUsers(Node*& head, const char* name) {
    // The head is taken by reference and ends up null, so the record no longer points at freed
    // nodes. The next pointer is read before the node that holds it is deleted.
    while (head) {
        Node* next = head->pNext;
        delete head;
        Debug.RemoveAllocation(name);
        head = next;
    }
}

}  // namespace

ERenderer::ERenderer() {
    m_bFlashLightActive = 0;
    for (int i = 0; i < FLASH_LIGHTS; ++i) {
        m_vFlashLightPositions[i][0] = FLASH_LIGHT_OFF_X;
        m_vFlashLightPositions[i][1] = m_vFlashLightPositions[i][2] = 0.0f;
        m_fFlashLightTimes[i] = 0.0f;
    }
    m_pTextures = nullptr;
    m_pTexturePaths = nullptr;
    m_pTextureSubstitutes = nullptr;
    m_pWhiteTexture = nullptr;
    for (int i = 0; i < MAX_TEXTURES; ++i) m_pTextureTable[i] = nullptr;
    // A null in the first entry is enough to make a list empty, because the walks over it stop
    // there.
    m_MeshTextureList[0] = m_SkinMeshTextureList[0] = m_FrameTextureList[0] = m_NonMeshTextureList[0] = nullptr;
    m_fRenderFrameTime = 0.0f;
    m_bSecondPass = 0;
    m_bPickupSecondPass = 0;
    ClearPassFlags();
    LoadTextureSubstitutes();
}

void ERenderer::Init() {
    LoadTextureList();
    LinkTgaDdsDescriptions();
}

void ERenderer::ClearPassFlags() {
    m_bHasSkyLitMeshes = m_bHasSkyLitSkinMeshes = m_bHasSkyLitTranslucent = m_bHasSkinTranslucent = 0;
    m_bHasLightLitMeshes = m_bHasWater = m_bHasAdditive = m_bHasStain = m_bHasMeshWater = 0;
}

// ---- Texture table ----

const char* ERenderer::GetFileNamePart(const char* path) {
    // The result lives in one static buffer that the next call overwrites, so it must be copied if
    // it is to be kept. Only a backslash separates folders here: "a\b.tga" gives "b.tga", but
    // "a/b.tga" comes back whole. A null path gives an empty name.
    static char part[TEXTURE_NAME_SIZE];
    const char* slash = path ? std::strrchr(path, '\\') : nullptr;
    BoundedCopy(part, sizeof part, slash ? slash + 1 : (path ? path : ""));
    return part;
}

void ERenderer::GetHighVariantName(const char* path, char* out, size_t size) {
    // The plain path is the answer unless the variant is found below, so the output is filled on
    // each way out.
    BoundedCopy(out, size, path);
    const size_t n = std::strlen(path);
    // The last four characters are taken as the extension: "wall.tga" has 8, is split into "wall"
    // and ".tga", and becomes "wall_high.tga". A name of four characters or fewer has nothing
    // before the extension.
    if (n <= 4) return;
    char candidate[TEXTURE_FULL_PATH + 8];
    std::snprintf(candidate, sizeof candidate, "%.*s_high%s", static_cast<int>(n - 4), path, path + n - 4);
    // The cached folder listing answers first, so the disk is asked about the candidate only when
    // the name is listed.
    if (IsListedInItsFolder(candidate) && FileExists(candidate)) BoundedCopy(out, size, candidate);
}

bool ERenderer::IsListedInItsFolder(const char* path) {
    const char* slash = nullptr;
    for (const char* c = path; *c; ++c)
        if (*c == '\\' || *c == '/') slash = c;
    // A path without a separator yields an empty folder name, and the whole path is then the file
    // name looked up at the end.
    const std::string folder(path, slash ? static_cast<size_t>(slash - path) : 0);
    // Folded as the path resolver compares names: ASCII letters only.
    auto fold = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    char cwd[MAX_PATH * 4] = "";
    GetCurrentDirectory(sizeof cwd, cwd);
    // A relative folder means different places from different current directories, so the
    // directory is part of the key.
    const std::string key = std::string(cwd) + '|' + fold(folder);
    auto it = m_HighVariantFolders.find(key);
    if (it == m_HighVariantFolders.end() || !it->second.bCurrent) {
        if (it == m_HighVariantFolders.end()) {
            // A full cache is emptied as a whole before the new entry goes in; clearing afterwards
            // would invalidate the iterator just obtained.
            if (m_HighVariantFolders.size() >= kHighVariantFolders) m_HighVariantFolders.clear();
            it = m_HighVariantFolders.emplace(key, HighVariantFolder{}).first;
        }
        HighVariantFolder& entry = it->second;
        // The folder as listed for an earlier world keeps its folded names.
        if (UpdateFolderNames(folder.c_str(), &entry.listing) || entry.names.empty()) {
            // The folded set is rebuilt when the listing changed or when nothing has been folded
            // yet.
            entry.names.clear();
            for (const std::string& name : entry.listing) entry.names.insert(fold(name));
        }
        // From here on lookups in this folder skip the listing, until DeleteAllTextures clears the
        // mark. A file added in the meantime is not seen.
        entry.bCurrent = true;
    }
    return it->second.names.count(fold(slash ? slash + 1 : path)) != 0;
}

void ERenderer::GetTextureFileInfo(const char* path, int32_t* width, int32_t* height, int32_t* format) {
    D3DXIMAGE_INFO info{};
    // A failed read may leave the structure partly filled, so it is reset and the caller gets
    // zeros. Each output pointer may be null.
    if (FAILED(D3DXGetImageInfoFromFileA(path, &info))) info = D3DXIMAGE_INFO{};
    if (width) *width = static_cast<int32_t>(info.Width);
    if (height) *height = static_cast<int32_t>(info.Height);
    if (format) *format = static_cast<int32_t>(info.Format);
}

// A copy of a used texture for the data's authors; names that could leave "!textures" are refused.
void ERenderer::DumpTextureFile(const char* path, const char* name) {
    if (FindTextNoCase(path, "misc")) return;
    if (std::strchr(name, '/') || std::strstr(name, "..")) return;
    char dest[TEXTURE_NAME_SIZE + 16];
    std::snprintf(dest, sizeof dest, "!textures\\%s", name);
    const size_t d = std::strlen(dest), p = std::strlen(path);
    // The description may point to a file of another type than the name suggests. For the name
    // "wall.tga" and a path ending in ".dds" the copy becomes "!textures\wall.dds", so that its
    // extension matches its content.
    if (d >= 4 && p >= 4) std::memcpy(dest + d - 4, path + p - 4, 4);
    CopyFile(path, dest, FALSE);
}

strtexture* ERenderer::GetTextureRecord(HTEXTURE texture) const {
    // Slot 0 is kept empty by LoadTexture, so handle 0 gives null just like a handle out of range.
    return texture >= 0 && texture < MAX_TEXTURES ? m_pTextureTable[texture] : nullptr;
}

strtexture* ERenderer::FindTextureRecord(const char* name) const {
    if (!name) return nullptr;
    const auto it = m_TextureRecordIndex.find(FoldedName(name));
    return it == m_TextureRecordIndex.end() ? nullptr : it->second;
}

// Finds the record of this file name or creates one and loads its file. A record already there is
// returned as it is, so the first load decides on reduction, "_high" variant and cube form, and
// later flags have no effect. Null comes back for a null name, a full table, or an optional file
// that does not exist. Another failed load still gives a record, only without a Direct3D texture.
strtexture* ERenderer::LoadTexture(const char* name, bool reduce, bool high, bool cube, bool optional) {
    if (!name) return nullptr;
    char fileName[TEXTURE_NAME_SIZE];
    BoundedCopy(fileName, sizeof fileName, GetFileNamePart(name));
    if (strtexture* loaded = FindTextureRecord(fileName)) return loaded;
    // Placed after the lookup, so a texture already loaded costs no directory query.
    StartDirectoryScope directory;
    const bool tga = FindTextNoCase(name, ".tga");
    // The search starts at 1, which leaves 0 free as the handle for "no texture". At most
    // MAX_TEXTURES - 1 records can exist at a time.
    int slot = 1;
    while (slot < MAX_TEXTURES && m_pTextureTable[slot]) ++slot;
    if (slot >= MAX_TEXTURES) {
        Console.Print("MAX_TEXTURES hit!");
        return nullptr;
    }
    if (Settings.raporttextures) {
        char line[TEXTURE_NAME_SIZE + 16];
        std::snprintf(line, sizeof line, "texture %s", name);
        AppendLogLine(line, "!textures.txt");
    }
    // The braces zero the record, and the code below relies on that: the links, user lists and
    // texture pointers must start as null.
    strtexture* t = new strtexture{};
    Debug.AddAllocation("strtexture");
    t->m_hTexture = slot;
    // The record is linked in before its file is read, so a later exit that gives it up has to go
    // through DeleteTexture.
    t->m_pNext = m_pTextures;
    if (m_pTextures) m_pTextures->m_pPrev = t;
    m_pTextures = t;
    m_pTextureTable[slot] = t;

    // Without a description record the file is the bare name in the start directory.
    const strtexturepaths* description = FindTextureDescription(fileName);
    const char* path = fileName;
    if (description) {
        path = description->szFullPath;
        ApplyDescription(t, description);
        // Read from the plain path, so size and format describe the described file even when its
        // "_high" variant is loaded.
        GetTextureFileInfo(path, &t->m_iWidth, &t->m_iHeight, &t->m_Format);
    }
    // A "priority" texture is never loaded reduced.
    const bool reduceLoad = reduce && !(description && description->bPriority);
    const bool goodFormat = EndsWithNoCase(path, ".tga") || EndsWithNoCase(path, ".dds");
    // The file is read by the creation itself: one that opened exists, and only one that did not is
    // looked for again. A "_high" variant that exists says nothing of the file itself, which is looked
    // for first as without a device.
    bool exists = true;
    if (goodFormat && g_pD3DInterface) {
        const DWORD reducedFilter = reduceLoad ? REDUCED_MIP_FILTER : FULL_MIP_FILTER;
        char highPath[TEXTURE_FULL_PATH];
        if (high && !cube)
            GetHighVariantName(path, highPath, sizeof highPath);
        else
            BoundedCopy(highPath, sizeof highPath, path);
        // Stays at "not found" if no creation is tried; each branch that tries one overwrites it.
        HRESULT hr = D3DERR_NOTFOUND;
        // The paths differ only when a "_high" variant was found. Opening that one would succeed
        // without the plain file, so the plain file is checked on its own here.
        if (std::strcmp(highPath, path) != 0 && !FileExists(path))
            exists = false;
        else if (cube && !tga && !reduce)
            hr = D3DXCreateCubeTextureFromFileA(g_pD3DInterface, path, &t->m_pCubeTexture);
        else if (cube)
            hr = D3DXCreateCubeTextureFromFileExA(g_pD3DInterface, path, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                  D3DX_DEFAULT, reducedFilter, 0, nullptr, nullptr, &t->m_pCubeTexture);
        else if (tga)
            hr = D3DXCreateTextureFromFileExA(g_pD3DInterface, highPath, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                              D3DX_DEFAULT, high ? D3DX_DEFAULT : reducedFilter, 0, nullptr, nullptr,
                                              &t->m_pTexture);
        else if (!reduceLoad)
            hr = D3DXCreateTextureFromFileA(g_pD3DInterface, highPath, &t->m_pTexture);
        else
            hr = D3DXCreateTextureFromFileExA(g_pD3DInterface, highPath, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                              D3DX_DEFAULT, high ? 0 : REDUCED_MIP_FILTER, 0, nullptr, nullptr,
                                              &t->m_pTexture);
        // The result code alone does not settle it: the file is looked for once more. Other error
        // codes leave exists true, so a damaged file is not reported as missing.
        if (exists && hr == D3DERR_NOTFOUND) exists = FileExists(path);
    } else {
        exists = FileExists(path);
    }
    // The record has no name yet and is not in the index, so deleting it here leaves no trace and
    // a later call tries again.
    if (optional && !exists) {
        DeleteTexture(t);
        return nullptr;
    }
    if (!exists) {
        char line[TEXTURE_FULL_PATH + 32];
        std::snprintf(line, sizeof line, "Texture %s does not exist!", path);
        Console.Print(line);
        AppendLogLine(path);
        AppendLogLine("Texture does not exist!");
    }
    if (!goodFormat) {
        AppendLogLine(path);
        AppendLogLine("Bad Format!");
    }
    // A missing or wrongly typed file asks the engine to quit, but the function runs on and
    // registers the record. Later requests for the name then find it and do not repeat the report.
    if (!exists || !goodFormat) {
        char reason[TEXTURE_FULL_PATH + 64];
        std::snprintf(reason, sizeof reason, "texture %s %s", path,
                      exists ? "is neither a .tga nor a .dds file" : "does not exist");
        Engine.RequestQuitWithError(reason);
    } else if (g_pD3DInterface) {
        // One load fills at most one of the two pointers, so it counts as a single allocation,
        // matched by the removal in DeleteTexture.
        if (t->m_pTexture || t->m_pCubeTexture) Debug.AddAllocation("Texture");
        if (Settings.extractusedtextures) DumpTextureFile(path, fileName);
    }
    BoundedCopy(t->m_szName, sizeof t->m_szName, fileName);
    // Entered under the folded name, the same form FindTextureRecord searches with, so "Wall.TGA"
    // and "wall.tga" share a record.
    m_TextureRecordIndex[FoldedName(t->m_szName)] = t;
    return t;
}

HTEXTURE ERenderer::CreateTexture(const char* name) {
    if (!name) return 0;
    Trace("Renderer.CreateTexture");
    Trace(name);
    // Textures without mesh users are searched first, in the list as BuildTextureLists last left
    // it. Comparing the first letter spares most full comparisons.
    for (int i = 0; m_NonMeshTextureList[i]; ++i) {
        strtexture* t = m_NonMeshTextureList[i];
        if (CharEqualNoCase(t->m_szName[0], name[0]) && StrCmpNoCase(t->m_szName, name) == 0) return t->m_hTexture;
    }
    Trace("Nie ma, szukam po wszystkich");
    // Records are indexed by bare file name, so a name with a folder misses here; LoadTexture
    // strips the folder and looks again before creating anything.
    if (strtexture* t = FindTextureRecord(name)) return t->m_hTexture;
    Trace("Nie ma, tworze");
    strtexture* t = LoadTexture(name, false, false, false);
    Trace("Po texture body");
    return t ? t->m_hTexture : 0;
}

HTEXTURE ERenderer::CreateOptionalTexture(const char* name) {
    if (!name) return 0;
    // A texture not yet loaded, of a bare name whose file (described or not) lies in the start
    // directory, loads from the very file asked about while that is the current directory: the
    // creation's open tells whether it is there. Any other is looked for first.
    bool openTells = g_pD3DInterface && !Settings.raporttextures && !Settings.raporttechs && !std::strchr(name, '\\') &&
                     !std::strchr(name, '/') && (EndsWithNoCase(name, ".tga") || EndsWithNoCase(name, ".dds")) &&
                     !FindTextureRecord(name);
    if (openTells) {
        const strtexturepaths* d = FindTextureDescription(name);
        // For "logo.tga" the described path ".\logo.tga" qualifies, while ".\gfx\logo.tga" does
        // not and takes the slower way.
        openTells = !d || (std::strncmp(d->szFullPath, ".\\", 2) == 0 && StrCmpNoCase(d->szFullPath + 2, name) == 0);
    }
    if (openTells) {
        char cwd[TEXTURE_FULL_PATH] = "";
        openTells = GetCurrentDirectory(sizeof cwd, cwd) && std::strcmp(cwd, Console.GetStartDirectory()) == 0;
    }
    if (openTells) {
        // The last argument makes a missing file return null quietly instead of asking the engine
        // to quit.
        const strtexture* t = LoadTexture(name, false, false, false, true);
        return t ? t->m_hTexture : 0;
    }
    // The existence test has to come before CreateTexture, which treats a missing file as an
    // error.
    return FileExists(name) ? CreateTexture(name) : 0;
}

void ERenderer::SetTexture(int stage, HTEXTURE texture) {
    const strtexture* t = GetTextureRecord(texture);
    // An unknown handle or 0 leaves whatever is bound to the stage in place; it does not unbind
    // it.
    if (!t || texture == 0 || !g_pD3DInterface) return;
    g_pD3DInterface->SetTexture(static_cast<DWORD>(stage), t->m_pTexture);
}

// Loads the texture and records that this subset uses it. The node goes both into the texture's
// user list and into the mesh's own m_TextureUsers, which lets RemoveMeshFromTextures find it
// without a search. Repeated calls for the same subset add a node each time. The result is 0 on
// failure.
HTEXTURE ERenderer::CreateTextureForMesh(const char* fileName, EMesh* mesh, int subset) {
    if (!fileName || !mesh) return 0;
    Trace("CreateTexture for mesh");
    char name[TEXTURE_NAME_SIZE];
    BoundedCopy(name, sizeof name, Settings.LoadOneLevelTextureOnly ? kEditorTexture : GetFileNamePart(fileName));
    Trace("Before Create texture body");
    const int quality = Settings.TextureQuality;
    // Quality 0 asks for the "_high" variant at full size; other values ask for the reduced load
    // and no variant.
    strtexture* t = LoadTexture(name, quality != 0, quality == 0, false);
    if (!t) return 0;
    Trace("Adding mesh tree");
    // Must be read before the new node is linked, or it would be true for the first user too and
    // the companions would not be loaded.
    const bool hadUser = t->m_pMeshUsers || t->m_pSkinMeshUsers;
    strlistameshy* node = new strlistameshy{mesh->m_hObject, mesh, subset, t->m_pMeshUsers, nullptr, t};
    Debug.AddAllocation("strlistameshy");
    mesh->m_TextureUsers.push_back(node);
    // The node was created with the old head as its next, so only the old head's back link and the
    // head itself remain to be set.
    if (t->m_pMeshUsers) t->m_pMeshUsers->pPrev = node;
    t->m_pMeshUsers = node;
    if (!mesh->m_hObject) Console.Print_ss("No mesh m_hObject! ", mesh->m_szFileName);
    if (!hadUser) LoadMeshCompanions(t);
    return t->m_hTexture;
}

HTEXTURE ERenderer::CreateTextureForSkinMesh(const char* fileName, ESkinMesh* mesh, int subset) {
    if (!fileName || !mesh) return 0;
    const int quality = Settings.SkinTextureQuality;
    strtexture* t = LoadTexture(GetFileNamePart(fileName), quality != 0, quality == 0, false);
    if (!t) {
        Console.Print("CreateTexture failed");
        return 0;
    }
    // The same mesh and subset is entered once: a repeated call returns the handle without a
    // second node.
    for (const strlistaskinmeshy* u = t->m_pSkinMeshUsers; u; u = u->pNext)
        if (u->pSkinMesh == mesh && u->iSubset == subset) return t->m_hTexture;
    const bool hadUser = t->m_pMeshUsers || t->m_pSkinMeshUsers;
    HOBJECT owner = mesh->m_hObject;
    strlistaskinmeshy* node = new strlistaskinmeshy{owner, mesh, subset, t->m_pSkinMeshUsers, nullptr};
    Debug.AddAllocation("strlistaskinmeshy");
    if (t->m_pSkinMeshUsers) t->m_pSkinMeshUsers->pPrev = node;
    t->m_pSkinMeshUsers = node;
    if (!owner) Console.Print("No skinmesh m_hObject!");
    if (!hadUser) LoadSkinMeshCompanions(t);
    return t->m_hTexture;
}

void ERenderer::RemoveMeshFromTextures(EMesh* mesh) {
    // Each node knows its texture, so the work depends on the mesh's own users and not on how many
    // textures are loaded.
    for (strlistameshy* u : mesh->m_TextureUsers) {
        strtexture* t = u->pTexture;
        if (u->pPrev)
            u->pPrev->pNext = u->pNext;
        else
            t->m_pMeshUsers = u->pNext;
        if (u->pNext) u->pNext->pPrev = u->pPrev;
        delete u;
        Debug.RemoveAllocation("strlistameshy");
    }
    // The nodes are deleted by now, so the pointers to them must go as well.
    mesh->m_TextureUsers.clear();
}

void ERenderer::RemoveSkinMeshFromTextures(ESkinMesh* mesh) {
    // Skin mesh nodes are not kept by the mesh, so the users of each texture are searched. The
    // next pointer is saved first because the node may be deleted.
    for (strtexture* t = m_pTextures; t; t = t->m_pNext)
        for (strlistaskinmeshy* u = t->m_pSkinMeshUsers; u;) {
            strlistaskinmeshy* next = u->pNext;
            if (u->pSkinMesh == mesh) {
                if (u->pPrev)
                    u->pPrev->pNext = u->pNext;
                else
                    t->m_pSkinMeshUsers = u->pNext;
                if (u->pNext) u->pNext->pPrev = u->pPrev;
                delete u;
                Debug.RemoveAllocation("strlistaskinmeshy");
            }
            u = next;
        }
}

// Takes the record out of the linked list, the name index and the slot table, then frees its users
// and Direct3D objects. The frame lists are not touched here: DeleteAllTextures empties them, and
// BuildTextureLists fills them anew.
void ERenderer::DeleteTexture(strtexture* t) {
    if (!t) return;
    Trace("DeleteTexture");
    Trace(t->m_szName);
    if (t->m_pPrev)
        t->m_pPrev->m_pNext = t->m_pNext;
    else if (m_pTextures == t)
        m_pTextures = t->m_pNext;
    if (t->m_pNext) t->m_pNext->m_pPrev = t->m_pPrev;
    if (!m_TextureRecordIndex.empty()) {
        // The entry is erased only if it refers to this very record; one given up before it was
        // named must not remove another's.
        if (auto it = m_TextureRecordIndex.find(FoldedName(t->m_szName));
            it != m_TextureRecordIndex.end() && it->second == t)
            m_TextureRecordIndex.erase(it);
    }
    // The meshes forget their nodes of this texture.
    for (const strlistameshy* u = t->m_pMeshUsers; u; u = u->pNext) {
        std::vector<strlistameshy*>& own = u->pMesh->m_TextureUsers;
        own.erase(std::remove(own.begin(), own.end(), u), own.end());
    }
    // Comes after the loop above, which still walks these nodes to remove them from the meshes.
    FreeUsers(t->m_pMeshUsers, "strlistameshy");
    FreeUsers(t->m_pSkinMeshUsers, "strlistaskinmeshy");
    if (t->m_pTexture) {
        t->m_pTexture->Release();
        Debug.RemoveAllocation("Texture");
    }
    if (t->m_pCubeTexture) {
        t->m_pCubeTexture->Release();
        Debug.RemoveAllocation("Texture");
    }
    // The slot becomes free for the next LoadTexture, which takes the lowest empty one, so a
    // handle can later stand for another texture.
    if (t->m_hTexture > 0 && t->m_hTexture < MAX_TEXTURES && m_pTextureTable[t->m_hTexture] == t)
        m_pTextureTable[t->m_hTexture] = nullptr;
    delete t;
    Debug.RemoveAllocation("strtexture");
    Trace("exiting DeleteTexture");
}

void ERenderer::DeleteAllTextures() {
    // Every record goes: the index is emptied at once rather than name by name.
    m_TextureRecordIndex.clear();
    while (m_pTextures) DeleteTexture(m_pTextures);
    // The listings are kept but marked stale, so the next lookup in a folder checks it again and
    // refolds the names only if needed.
    for (auto& folder : m_HighVariantFolders) folder.second.bCurrent = false;
    m_MeshTextureList[0] = m_SkinMeshTextureList[0] = m_FrameTextureList[0] = m_NonMeshTextureList[0] = nullptr;
    m_pWhiteTexture = nullptr;
}

// ---- Frame ----

void ERenderer::OnEnterWorld() {
    // Messages already printed once may appear again in the new world.
    m_Reported.clear();
    SkyProjector.Create();
    m_MeshTextureList[0] = m_SkinMeshTextureList[0] = m_FrameTextureList[0] = nullptr;
    const strtexture* white = LoadTexture(kWhiteTexture, false, false, false);
    // This is the record's own pointer with no reference added, so it must be dropped no later
    // than the record; OnExitWorld and DeleteAllTextures set it to null.
    m_pWhiteTexture = white ? white->m_pTexture : nullptr;
}

void ERenderer::OnExitWorld() {
    SkyProjector.Destroy();
    m_pWhiteTexture = nullptr;
}

void ERenderer::ReportOnce(const char* text) {
    // The insertion reports true only if the text was not in the set, so storing and testing are
    // one step.
    if (m_Reported.insert(text).second) Console.Print(text);
}

void ERenderer::AddFlashLight(const float* position) {
    if (!position) return;
    int slot = 0;
    // Picks the light with the least time left. Expired ones stand at 0 and so are used first;
    // with times 0.05, 0.02 and 0.07 the second is replaced. On a tie the lower index wins.
    for (int i = 1; i < FLASH_LIGHTS; ++i)
        if (m_fFlashLightTimes[i] < m_fFlashLightTimes[slot]) slot = i;
    std::memcpy(m_vFlashLightPositions[slot], position, sizeof m_vFlashLightPositions[slot]);
    m_fFlashLightTimes[slot] = FLASH_LIGHT_TIME;
}

void ERenderer::Update() {
    m_fRenderFrameTime = Engine.m_fFrameTime;
    Trace("ERenderer::Update");
    // Written into the settings themselves, so these effects stay off even if UsePS30 is set again
    // later.
    if (!Settings.UsePS30) Settings.PostProcess = Settings.DepthOfField = false;
    if (Settings.PostProcess && Settings.DepthOfField) PostProcess.UpdateAutoFocus();
    Settings.DrawProjectors = Settings.DrawShadows && Settings.ShadowQuality <= 2 && Settings.ShadowMapsOn;
    Trace("ERenderer::Update 01");
    m_bFlashLightActive = 0;
    for (int i = 0; i < FLASH_LIGHTS; ++i) {
        // Tested before the time is subtracted, so a light still counts in the update that ends
        // it. With 0.08 left and frames of 0.05, the first update leaves 0.03; the second sets the
        // flag once more, resets the time to 0 and parks the light.
        if (m_fFlashLightTimes[i] > 0.0f) m_bFlashLightActive = 1;
        m_fFlashLightTimes[i] -= m_fRenderFrameTime;
        if (m_fFlashLightTimes[i] < 0.0f) {
            m_fFlashLightTimes[i] = 0.0f;
            m_vFlashLightPositions[i][0] = FLASH_LIGHT_OFF_X;
        }
    }
    Trace("ERenderer::Update 02");
    SkyProjector.Update();
    Trace("ERenderer::Update 03");
    BuildTextureLists();
    if (Settings.RaportUndefinedTextures) ReportUndefinedTextures();
    if (Settings.RaportDoubleTextures) ReportDoubleTextures();
    Trace("ERenderer::Update exit");
}

// Refills the lists from the records. A texture with visible users of both kinds enters both
// lists; one whose users are all hidden enters none.
void ERenderer::BuildTextureLists() {
    m_bHasWater = m_bHasAdditive = m_bHasStain = m_bHasMeshWater = 0;
    int meshCount = 0, skinCount = 0, nonMeshCount = 0;
    for (strtexture* t = m_pTextures; t; t = t->m_pNext) {
        t->m_bListed = 0;
        if (t->m_bDoNotRender) continue;
        if (HasVisibleMeshUser(t)) {
            EnterGrouped(m_MeshTextureList, &meshCount, t, SameMeshKind);
            t->m_bListed = 1;
        }
        if (HasVisibleSkinUser(t)) {
            EnterGrouped(m_SkinMeshTextureList, &skinCount, t, SameSkinKind);
            t->m_bListed = 1;
        }
        // Having no users at all is what counts here, not having no visible ones.
        if (!t->m_pMeshUsers && !t->m_pSkinMeshUsers && nonMeshCount < MAX_TEXTURES)
            m_NonMeshTextureList[nonMeshCount++] = t;
    }
    // SortTextureList and MergeTextureLists find the end by the null, so both terminators must be
    // in place before they run.
    m_MeshTextureList[meshCount] = nullptr;
    m_SkinMeshTextureList[skinCount] = nullptr;
    SortTextureList(m_MeshTextureList);
    SortTextureList(m_SkinMeshTextureList);
    MergeTextureLists();
    m_NonMeshTextureList[nonMeshCount] = nullptr;
}

// Moves translucent textures behind the others by swapping from both ends. T1, O1, T2, O2, with T
// translucent, becomes O2, O1, T2, T1 after one swap. The order within each part is not kept.
void ERenderer::SortTextureList(strtexture** list) {
    int n = 0;
    while (list[n]) ++n;
    int last = n - 1;
    for (int i = 0; i < last; ++i) {
        if (!list[i]->m_bTranslucent) continue;
        while (last > i && list[last]->m_bTranslucent) --last;
        // Nothing but translucent entries is left from here on, so the list is already divided.
        if (last <= i) break;
        strtexture* swap = list[i];
        list[i] = list[last];
        list[last] = swap;
        --last;
    }
}

// Joins both lists into m_FrameTextureList, mesh textures first, so a texture in both appears
// twice. The flags are only ever set here, which is why the callers clear them beforehand.
// Additive, stain and mesh water flags come from the mesh list alone.
void ERenderer::MergeTextureLists() {
    int n = 0;
    for (int i = 0; m_MeshTextureList[i]; ++i) {
        strtexture* t = m_MeshTextureList[i];
        if (t->m_bWater) m_bHasWater = m_bHasMeshWater = 1;
        if (t->m_bAdditive) m_bHasAdditive = 1;
        if (t->m_bStain) m_bHasStain = 1;
        m_FrameTextureList[n++] = t;
    }
    for (int i = 0; m_SkinMeshTextureList[i]; ++i) {
        strtexture* t = m_SkinMeshTextureList[i];
        if (t->m_bWater) m_bHasWater = 1;
        m_FrameTextureList[n++] = t;
    }
    m_FrameTextureList[n] = nullptr;
    // The joined list has translucent entries in its middle, at the end of the mesh part, so it
    // needs its own division.
    SortTextureList(m_FrameTextureList);
}

// The order of a texture's users is free: opaque ones are drawn nearest first, so that the depth test
// rejects what they hide, translucent ones farthest first, so that they blend over what lies behind.
// Users are added at the head of the list, so without this the objects added last would draw first.
// Only the users drawn this frame are sorted; the others follow them in the order they had, so a
// world of many objects out of sight costs a walk of its lists, not a sort of them.
void ERenderer::SortMeshUsers(strtexture* t) {
    if (!t->m_pMeshUsers || !t->m_pMeshUsers->pNext) return;
    // Static so that the vectors keep their memory from texture to texture; calls must therefore
    // not overlap.
    static std::vector<std::pair<float, strlistameshy*>> users;
    static std::vector<strlistameshy*> hidden;
    users.clear();
    hidden.clear();
    for (strlistameshy* u = t->m_pMeshUsers; u; u = u->pNext) {
        if (u->hOwner && u->hOwner->m_bVisible)
            users.emplace_back(DistanceSqToCamera(u), u);
        else
            hidden.push_back(u);
    }
    const bool farFirst = t->m_bTranslucent != 0;
    // Squared distances 4, 25 and 9 give 4, 9, 25 for an opaque texture and 25, 9, 4 for a
    // translucent one. The stable sort keeps users at equal distance in their previous order, so
    // they do not swap places between frames.
    std::stable_sort(users.begin(), users.end(), [farFirst](const auto& a, const auto& b) {
        return farFirst ? a.first > b.first : a.first < b.first;
    });
    strlistameshy* prev = nullptr;
    auto append = [&](strlistameshy* u) {
        u->pPrev = prev;
        if (prev)
            prev->pNext = u;
        else
            t->m_pMeshUsers = u;
        prev = u;
    };
    for (const auto& entry : users) append(entry.second);
    for (strlistameshy* u : hidden) append(u);
    // The last node may still point to one now placed earlier, which would turn the list into a
    // loop. With at least two users, prev cannot be null here.
    prev->pNext = nullptr;
}

void ERenderer::PrepareTextureLists() {
    // MergeTextureLists sets these again from the textures that remain after filtering.
    m_bHasWater = m_bHasAdditive = m_bHasStain = m_bHasMeshWater = 0;
    auto keep = [](const strtexture* t, bool skin) {
        // Textures of these kinds stay in the list even with no visible user; the others must have
        // one at this moment.
        if (t->m_bTranslucent || t->m_bTransparent || t->m_bAdditive || t->m_bStain) return true;
        return skin ? HasVisibleSkinUser(t) : HasVisibleMeshUser(t);
    };
    for (int pass = 0; pass < 2; ++pass) {
        strtexture** list = pass == 0 ? m_MeshTextureList : m_SkinMeshTextureList;
        int out = 0;
        for (int i = 0; list[i]; ++i)
            if (keep(list[i], pass == 1)) list[out++] = list[i];
        // Kept entries were moved forward within the same array; out cannot overtake i, so nothing
        // unread was overwritten.
        list[out] = nullptr;
    }
    // Only mesh users are put in order of distance; skin mesh users stay in list order.
    for (int i = 0; m_MeshTextureList[i]; ++i) SortMeshUsers(m_MeshTextureList[i]);
    MergeTextureLists();
}

void ERenderer::PreRenderScene() {
    Trace("ERenderer::PreRenderScene");
    m_bSecondPass = 0;
    if (g_pD3DInterface) g_pD3DInterface->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    if (Settings.UsePS30 && !Settings.SkipSceneEffects) {
        if (Settings.DrawShadows && Env.m_bSkyLightInUse[0]) {
            RenderSkyProjectorShadowMap(0);
            if (Settings.CarShadows) RenderSkyProjectorShadowMap(3);
        }
        DepthMgr.RenderDepthMaps();
        // The water flag tested here is the one BuildTextureLists left; PrepareTextureLists works
        // it out afresh only afterwards.
        if (m_bHasMeshWater && Settings.DrawWater && Settings.HighDetail) DepthMgr.RenderWaterReflection();
    }
    // Runs last, so the filtered lists and sorted users are what the scene drawing finds.
    PrepareTextureLists();
    Trace("ERenderer::PreRenderScene exit");
}

void ERenderer::RenderScene() {
    Trace("ERenderer::RenderScene");
    Trace("1");
    // Done before the branch, so that both drawing paths start with the mesh lighting prepared.
    EngineObject.PrepareMeshLighting();
    Trace("2");
    if (Settings.UsePS30)
        RenderScene30();
    else
        RenderScene20();
    Trace("3");
    // Only the PS30 path renders depth maps, in PreRenderScene, so the refresh is limited to it
    // too.
    if (Settings.UsePS30) DepthMgr.RefreshGrants();
    Trace("4");
    Trace("5");
    Trace("exiting ERenderer::RenderScene");
}
