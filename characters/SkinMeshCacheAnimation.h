#pragma once
// Finds animation files by name in folder trees: the name scans that list a tree's animations and
// the searches that load one of them into a slot array.
#include <cstdint>

#include "characters/SkinMeshAnimation.h"

const int MAX_ANIMATION_NAMES_SCANNED = 999;
const int ANIMATION_NAME_BYTES = 130;

class ESkinMeshCacheAnimation {
public:
    virtual ~ESkinMeshCacheAnimation() = default;

    void ScanAnimationNames(const char* folder, int32_t* count, char** names, int maximum);
    int LoadAnimation(const char* folder, const char* name, int32_t* count, strSkinMeshAnimation** slots, int maximum);
    const char* DefaultName() const { return m_szDefaultName; }

    // The animation name of a file name, and whether it marks the default animation.
    static bool IsDefaultAnimationFile(const char* fileName);
    static void StripAnimationSuffix(const char* fileName, char* out, size_t size);

private:
    void Przejrzyj_Katalog(const char* folder);
    int SearchAndLoadAnimation___START(const char* folder, const char* name);
    int TakeFreeSlot();
    void SearchDirectory(const char* folder, const char* name, int slot);
    void LoadFoundFile(int slot, const char* fileName, const char* fullPath, const char* wanted);

    int m_iMaximum = 0;
    int32_t m_iLoadCount = 0;
    strSkinMeshAnimation** m_pLoadSlots = nullptr;
    int32_t m_iScanCount = 0;
    char** m_pScanNames = nullptr;
    char m_szDefaultName[SKIN_NAME_SIZE] = {};
};

extern ESkinMeshCacheAnimation SkinMeshCacheAnimation;
