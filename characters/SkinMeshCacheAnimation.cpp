/*
 * Finds a model's binary animations by walking its folder tree, either to list their names or to
 * load one by name. Both jobs work on the caller's arrays: the public call stores the array and
 * count in members, the walk's callback works through them, and the count is written back and the
 * pointer cleared at the end. The members hold state for one call at a time, so a scan or a load
 * must finish before another of its kind starts. Names are compared without regard to letter case.
 */
#include "characters/SkinMeshCacheAnimation.h"

#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "core/Debug.h"
#include "core/Helpers.h"

namespace {

const char* const DEFAULT_SUFFIX = "_DEFAULT.bin";
// Number of characters in DEFAULT_SUFFIX without the terminator: 8 for "_DEFAULT" and 4 for
// ".bin". Change both together.
const size_t DEFAULT_SUFFIX_LENGTH = 12;

// The length test comes first, or the offset would fall before the text. For "walk.bin" and "bin"
// the comparison starts at 8 - 3 = 5.
bool EndsWithNoCase(const char* text, const char* suffix) {
    const size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && StrCmpNoCase(text + n - m, suffix) == 0;
}

// Every folder of a model's tree is walked.
bool EnterEveryFolder(const char*) { return true; }

bool IsBinName(const char* name) { return std::strlen(name) >= 3 && EndsWithNoCase(name, "bin"); }

}  // namespace

bool ESkinMeshCacheAnimation::IsDefaultAnimationFile(const char* fileName) {
    return fileName && EndsWithNoCase(fileName, DEFAULT_SUFFIX);
}

// "idle_DEFAULT.bin" has 16 characters and is cut at 4 to "idle"; "walk.bin" becomes "walk". A
// file named just "_DEFAULT.bin" fails the first length test and falls to the second case, giving
// "_DEFAULT", so no name is cut down to nothing.
void ESkinMeshCacheAnimation::StripAnimationSuffix(const char* fileName, char* out, size_t size) {
    BoundedCopy(out, size, fileName);
    const size_t n = std::strlen(out);
    if (IsDefaultAnimationFile(out) && n > DEFAULT_SUFFIX_LENGTH)
        out[n - DEFAULT_SUFFIX_LENGTH] = '\0';
    else if (EndsWithNoCase(out, ".bin") && n > 4)
        out[n - 4] = '\0';
}

void ESkinMeshCacheAnimation::Przejrzyj_Katalog(const char* folder) {
    WalkFolderTree(folder, EnterEveryFolder, [&](const char* fileName, const char*, bool) {
        if (!IsBinName(fileName)) return;
        if (m_iScanCount >= MAX_ANIMATION_NAMES_SCANNED) {
            Console.Print(" ");
            Console.Print(" ");
            Console.Print("FATAL INTERNAL ERROR in SkinMeshBase: MAX_ANIMATIONS_IN_SKINMESHBASE exceeded!");
            Console.Print(" ");
            Console.Print(" ");
            return;
        }
        // Entries from the count onwards are expected to be null. An old string found there is
        // reported and freed, since the new pointer would otherwise overwrite it.
        if (m_pScanNames[m_iScanCount]) {
            Console.Print(" ");
            Console.Print(
                "FATAL INTERNAL ERROR in SkinMeshBase::Przejrzyj_Katalog(): "
                "m_szAnimationNames[m_iNumAnimationNames] is not NULL!");
            Console.Print(" ");
            delete[] m_pScanNames[m_iScanCount];
            Debug.RemoveAllocation("m_szAnimationNames");
        }
        // ANIMATION_NAME_BYTES must exceed SKIN_NAME_SIZE, because the terminator is written at
        // that index below.
        char* name = new char[ANIMATION_NAME_BYTES];
        Debug.AddAllocation("m_szAnimationNames");
        StripAnimationSuffix(fileName, name, SKIN_NAME_SIZE + 1);
        name[SKIN_NAME_SIZE] = '\0';
        // Tests fileName, as name has already lost its suffix. With several default files the one
        // walked last wins.
        if (IsDefaultAnimationFile(fileName)) BoundedCopy(m_szDefaultName, sizeof m_szDefaultName, name);
        m_pScanNames[m_iScanCount++] = name;
    });
}

// New names are appended after the *count entries already present, and the caller has to free the
// strings. Duplicates are reported but kept.
void ESkinMeshCacheAnimation::ScanAnimationNames(const char* folder, int32_t* count, char** names, int maximum) {
    if (!count || !names) return;
    m_iMaximum = maximum;
    m_szDefaultName[0] = '\0';
    m_iScanCount = *count;
    m_pScanNames = names;
    Przejrzyj_Katalog(folder);
    *count = m_iScanCount;
    for (int i = 0; i < m_iScanCount; ++i)
        for (int j = i + 1; j < m_iScanCount; ++j) {
            if (!names[i] || !names[j] || StrCmpNoCase(names[i], names[j]) != 0) continue;
            char line[1100];
            Console.Print(" ");
            Console.Print("ERROR: Two animations with the same name!!!");
            std::snprintf(line, sizeof line, "Duplicated name: %s", names[i]);
            Console.Print(line);
            std::snprintf(line, sizeof line, "szDirectoryName: %s", folder ? folder : "");
            Console.Print(line);
            Console.Print(" ");
        }
    m_pScanNames = nullptr;
}

// Returns the slot index, or -1. The count is written back even on failure: with three full slots
// a failed load leaves the count at 4 and slot 3 null, and the next load reuses slot 3. Code going
// through the slots must therefore expect nulls.
int ESkinMeshCacheAnimation::LoadAnimation(const char* folder, const char* name, int32_t* count,
                                           strSkinMeshAnimation** slots, int maximum) {
    if (!count || !slots) return -1;
    m_iMaximum = maximum;
    m_pLoadSlots = slots;
    m_iLoadCount = *count;
    const int result = SearchAndLoadAnimation___START(folder, name);
    *count = m_iLoadCount;
    m_pLoadSlots = nullptr;
    return result;
}

// Holes left by failed loads are filled before the count grows.
int ESkinMeshCacheAnimation::TakeFreeSlot() {
    for (int i = 0; i < m_iLoadCount; ++i)
        if (!m_pLoadSlots[i]) return i;
    if (m_iLoadCount < MAX_ANIMATIONS_IN_SKINMESHBASE) return m_iLoadCount++;
    Console.Print(" ");
    Console.Print("FATAL INTERNAL ERROR in SkinMeshBase: MAX_ANIMATIONS_IN_SKINMESHBASE exceeded!");
    Console.Print(" ");
    return -1;
}

int ESkinMeshCacheAnimation::SearchAndLoadAnimation___START(const char* folder, const char* name) {
    if (!folder || !name) return -1;
    const int slot = TakeFreeSlot();
    if (slot < 0) return -1;
    m_pLoadSlots[slot] = NewSkinMeshAnimation();
    SearchDirectory(folder, name, slot);
    // The walk returns no result, so a track count above zero is the sign that a file was loaded
    // into the record.
    if (m_pLoadSlots[slot]->iNumTracks > 0) return slot;
    DeleteSkinMeshAnimation(m_pLoadSlots[slot]);
    m_pLoadSlots[slot] = nullptr;
    Console.Print(" ");
    Console.Print(" ");
    Console.Print("ERROR in SearchAndLoadAnimation___START(): Animation not found or corrupted!");
    Console.Print("Bad animation name:");
    Console.Print(name);
    Console.Print("Directory Path:");
    Console.Print(folder);
    Console.Print(" ");
    Console.Print(" ");
    return -1;
}

void ESkinMeshCacheAnimation::SearchDirectory(const char* folder, const char* name, int slot) {
    if (slot > MAX_ANIMATIONS_IN_SKINMESHBASE - 1) return;
    WalkFolderTree(folder, EnterEveryFolder, [&](const char* fileName, const char* path, bool) {
        if (IsBinName(fileName)) LoadFoundFile(slot, fileName, path, name);
    });
}

// Called for each candidate file, since the walk goes on after a match; the track test makes the
// first loaded file win and keeps its name from being overwritten. Until then szName and bDefault
// describe the file last tried, because they are set before the comparison.
void ESkinMeshCacheAnimation::LoadFoundFile(int slot, const char* fileName, const char* fullPath, const char* wanted) {
    strSkinMeshAnimation* a = m_pLoadSlots[slot];
    if (!a || a->iNumTracks > 0) return;
    BoundedCopy(a->szName, sizeof a->szName, fileName);
    const size_t n = std::strlen(fileName);
    // Cuts the same suffixes as StripAnimationSuffix, so a name gathered by the scan matches here.
    if (n > 4 && n - 4 < sizeof a->szName) a->szName[n - 4] = '\0';
    a->bDefault = false;
    if (IsDefaultAnimationFile(fileName)) {
        a->bDefault = true;
        if (n > DEFAULT_SUFFIX_LENGTH && n - DEFAULT_SUFFIX_LENGTH < sizeof a->szName)
            a->szName[n - DEFAULT_SUFFIX_LENGTH] = '\0';
    }
    // A null wanted would accept the first file that loads.
    if (wanted && StrCmpNoCase(wanted, a->szName) != 0) return;
    if (SkinMeshAnimation.Load_Animation_From_Bin_File(fullPath, a)) return;
    char line[1400];
    Console.Print(" ");
    std::snprintf(line, sizeof line, "\nProblem with skinmesh's animation: %s", fileName);
    Console.Print(line);
    std::snprintf(line, sizeof line, "szFullPath: %s", fullPath);
    Console.Print(line);
    Console.Print(" ");
}
