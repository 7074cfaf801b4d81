/*
 * Loads whole files into a fixed table of entries and serves them line by line through a second
 * fixed table of handles. Open finds or loads the entry and stamps the handle with the entry's
 * generation; ReadLine and IsEOF check that stamp before touching the data. Closing a handle
 * leaves the file cached, and only RemoveFromCache or the destructor frees its bytes. Several
 * handles can read one entry, each with its own position.
 */
#include "core/FileCacheManager.h"

#include <cstdio>
#include <cstring>
#include <cstdint>

#include "core/Console.h"
#include "core/Debug.h"
#include "core/Helpers.h"
#include "platform/win32/Win32Files.h"

namespace {

const char kDataAllocation[] = "m_Cache[i].pData";

// The format must hold exactly one %s. An overlong path is cut to fit the line.
void PrintWithPath(const char* format, const char* path) {
    char line[FILECACHE_PATH + 96];
    std::snprintf(line, sizeof line, format, path);
    Console.Print(line);
}

}

FileCacheManager::FileCacheManager() = default;

FileCacheManager::~FileCacheManager() {
    for (strFileCacheEntry& e : m_Cache) delete[] e.pData;
}

int FileCacheManager::FindEntry(const char* path) const {
    for (int i = 0; i < FILECACHE_ENTRIES; ++i)
        if (m_Cache[i].bUsed && StrCmpNoCase(m_Cache[i].szPath, path) == 0) return i;
    return -1;
}

// Returns the filled slot or -1. It does not look for an entry with the same path; Open does that
// first. The slot is written only after the whole file has been read, so a failure leaves the
// table unchanged.
int FileCacheManager::LoadToCache(const char* path) {
    if (!path) return -1;
    // The longest accepted path is 262 characters, which leaves room for the terminator.
    if (std::strlen(path) >= FILECACHE_PATH) {
        PrintWithPath("ERROR in FileCacheManager: path too long! file: %s", path);
        return -1;
    }
    int slot = -1;
    for (int i = 0; i < FILECACHE_ENTRIES && slot < 0; ++i)
        if (!m_Cache[i].bUsed) slot = i;
    if (slot < 0) {
        PrintWithPath("ERROR in FileCacheManager: no more free space in cache! file: %s", path);
        return -1;
    }
    FILE* f = FileOpen(path, "rb");
    if (!f) return -1;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || size > INT32_MAX || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return -1;
    }
    // An empty file is cached as well, with a one-byte buffer and size 0, so its handle is at the
    // end at once.
    uint8_t* data = new uint8_t[size > 0 ? size : 1];
    const bool read = std::fread(data, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    std::fclose(f);
    if (!read) {
        delete[] data;
        return -1;
    }
    strFileCacheEntry& e = m_Cache[slot];
    Debug.AddAllocation(kDataAllocation);
    e.pData = data;
    e.iSize = static_cast<int32_t>(size);
    BoundedCopy(e.szPath, sizeof e.szPath, path);
    e.bUsed = 1;
    // RemoveFromCache leaves this count alone, so a handle from the slot's earlier file no longer
    // matches after a reload.
    ++e.iGeneration;
    return slot;
}

void FileCacheManager::RemoveFromCache(const char* path) {
    if (!path) return;
    const int i = FindEntry(path);
    if (i < 0) return;
    strFileCacheEntry& e = m_Cache[i];
    delete[] e.pData;
    Debug.RemoveAllocation(kDataAllocation);
    e.pData = nullptr;
    e.iSize = 0;
    e.bUsed = 0;
}

FileCacheHandle* FileCacheManager::Open(const char* path) {
    if (!path) return nullptr;
    int entry = FindEntry(path);
    // Loading comes before the handle search, so the file stays cached even when no handle is
    // free.
    if (entry < 0) entry = LoadToCache(path);
    if (entry < 0) return nullptr;
    for (FileCacheHandle& h : m_Handles) {
        if (h.bUsed) continue;
        h.bUsed = 1;
        h.pEntry = &m_Cache[entry];
        h.iPosition = 0;
        h.iGeneration = m_Cache[entry].iGeneration;
        return &h;
    }
    PrintWithPath("ERROR in FileCacheManager: no more free file handles! file: %s", path);
    return nullptr;
}

// Works on addresses alone, so a foreign pointer is refused without being dereferenced. The
// remainder test rejects an address inside a handle.
bool FileCacheManager::IsOurHandle(const FileCacheHandle* handle) const {
    const auto at = reinterpret_cast<std::uintptr_t>(handle);
    const auto first = reinterpret_cast<std::uintptr_t>(m_Handles);
    if (!handle || at < first) return false;
    const std::uintptr_t offset = at - first;
    return offset % sizeof *handle == 0 && offset / sizeof *handle < FILECACHE_HANDLES;
}

strFileCacheEntry* FileCacheManager::EntryOf(FileCacheHandle* handle) {
    if (!IsOurHandle(handle)) return nullptr;
    strFileCacheEntry* e = handle->pEntry;
    if (!handle->bUsed || !e || !e->bUsed || e->iGeneration != handle->iGeneration) return nullptr;
    return e;
}

// A refused handle leaves the buffer untouched.
void FileCacheManager::ReadLine(FileCacheHandle* handle, char* buffer, int max) {
    const strFileCacheEntry* e = EntryOf(handle);
    if (!e || !buffer || max <= 0) return;
    int n = 0;
    int pos = handle->iPosition;
    while (pos < e->iSize) {
        const char c = static_cast<char>(e->pData[pos]);
        if (c == '\r') {
            pos += 2;  // a CR LF pair (a lone CR swallows the byte after it)
            break;
        }
        if (c == '\n') {
            ++pos;
            break;
        }
        // Line ends are tested first, so a line that exactly fills the buffer leaves no empty
        // piece: with max 4, "abcdef\n" gives "abc", then "def" with the line end consumed.
        if (n == max - 1) break;  // the buffer is full: the next read goes on inside the line
        buffer[n++] = c;
        ++pos;
    }
    buffer[n] = '\0';
    // The CR step can overshoot when CR is the last byte, so the position is clamped to the size.
    handle->iPosition = pos < e->iSize ? pos : e->iSize;
}

bool FileCacheManager::IsEOF(FileCacheHandle* handle) {
    const strFileCacheEntry* e = EntryOf(handle);
    if (!e) return false;
    if (handle->iPosition < e->iSize) return false;
    handle->iPosition = e->iSize;
    return true;
}

// Checks only that the handle belongs to the table, so one whose file was removed can still be
// given back.
void FileCacheManager::Close(FileCacheHandle* handle) {
    if (!IsOurHandle(handle)) return;
    handle->bUsed = 0;
    handle->pEntry = nullptr;
}
