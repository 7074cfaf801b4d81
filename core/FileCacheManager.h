#pragma once
// Whole files kept in memory and read line by line through handles, so that text files read many
// times are read from disk once.
#include <cstdint>

const int FILECACHE_ENTRIES = 500;
const int FILECACHE_HANDLES = 500;
const int FILECACHE_PATH = 263;

struct strFileCacheEntry {
    uint8_t bUsed = 0;
    char szPath[FILECACHE_PATH] = {};
    int32_t iSize = 0;
    uint8_t* pData = nullptr;
    // Counts the loads into this entry, so a handle opened on an earlier file is refused.
    uint32_t iGeneration = 0;
};

struct FileCacheHandle {
    int32_t bUsed = 0;
    strFileCacheEntry* pEntry = nullptr;
    int32_t iPosition = 0;
    uint32_t iGeneration = 0;
};

class FileCacheManager {
public:
    FileCacheManager();
    virtual ~FileCacheManager();

    int LoadToCache(const char* path);
    void RemoveFromCache(const char* path);
    FileCacheHandle* Open(const char* path);
    // The next line into `buffer` (which holds `max` bytes), always terminated; a longer line is
    // handed out in pieces of max - 1 bytes.
    void ReadLine(FileCacheHandle* handle, char* buffer, int max);
    bool IsEOF(FileCacheHandle* handle);
    void Close(FileCacheHandle* handle);

private:
    int FindEntry(const char* path) const;
    bool IsOurHandle(const FileCacheHandle* handle) const;
    // The handle's entry, or null for a handle that is not one of ours, not open, or whose file
    // has been removed from the cache since it was opened.
    strFileCacheEntry* EntryOf(FileCacheHandle* handle);

    strFileCacheEntry m_Cache[FILECACHE_ENTRIES];
    FileCacheHandle m_Handles[FILECACHE_HANDLES];
};

extern FileCacheManager FileCacheMgr;
