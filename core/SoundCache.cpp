/*
 * Reads WAV files into memory and keeps the decoded waves in a fixed table, so that a sound
 * created often is not read from disk again. LoadToCache looks for the name, picks a free slot or
 * evicts the entry loaded longest ago, and lets CSoundWave read and check the file; the slot is
 * filled only when that succeeds. An entry owns its wave, and pointers handed out by Find last
 * until that slot is freed. Allocations are reported to Debug in matching pairs, so each new path
 * that frees memory must report it too.
 */
#include "core/SoundCache.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/Console.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "platform/win32/Win32Files.h"

namespace {

// The RIFF tag, the file size and the WAVE tag, 4 bytes each; the first chunk follows.
const long kRiffHeaderSize = 12;
// The PCM fields up to wBitsPerSample. The cbSize field is not among them, since PCM files may
// omit it.
const uint32_t kFormatFieldsSize = 16;

// The formats a sound buffer can play.
const uint32_t kMinSampleRate = 100;
const uint32_t kMaxSampleRate = 200000;

// Builds the little-endian value byte by byte, so p needs no alignment: bytes 0x44 0xAC give
// 0xAC44, which is 44100.
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The block size must agree with the other fields: two channels of 16 bits need 2 * 16 / 8 = 4.
bool IsPlayableFormat(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec >= kMinSampleRate &&
           f.nSamplesPerSec <= kMaxSampleRate && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

}

CSoundWave::CSoundWave() : m_szFileName{}, m_Format{}, m_dwDataSize(0), m_pReadedWaveData(nullptr) {}

CSoundWave::~CSoundWave() { Release(); }

// May be called repeatedly; on an empty wave it just resets the fields again.
void CSoundWave::Release() {
    if (m_pReadedWaveData) {
        delete[] m_pReadedWaveData;
        Debug.RemoveAllocation("m_pReadedWaveData");
        m_pReadedWaveData = nullptr;
    }
    m_szFileName[0] = '\0';
    m_Format = WAVEFORMATEX{};
    m_dwDataSize = 0;
}

// The wave's previous contents survive until the new file has been read completely; a failure
// after that point leaves the wave empty.
bool CSoundWave::LoadWaveFromFile(const char* fileName) {
    if (!fileName) {
        Console.Print("ERR #1: There's no disk file!");
        return false;
    }
    if (std::strlen(fileName) >= sizeof m_szFileName) {
        Console.Print("ERR #8: file name too long");
        return false;
    }
    if (!IsDataPath(fileName)) return false;
    // One read of the whole file, parsed in memory: a wave is loaded again at every world.
    FILE* file = FileOpen(fileName, "rb");
    if (!file) {
        Console.Print("ERR #1: There's no disk file!");
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed) {
        Console.Print("ERR #1: There's no disk file!");
        return false;
    }
    Release();
    BoundedCopy(m_szFileName, sizeof m_szFileName, fileName);

    // Positions are 64-bit so that no chunk size can wrap them.
    const uint64_t size = bytes.size();
    // Walks the chunks from here. A 5-byte chunk whose header is at 36 has its body at 44 and the
    // next header at 44 + 5 + 1 = 50. A file too short for one chunk header skips the loop and is
    // reported as lacking both chunks.
    uint64_t position = kRiffHeaderSize;
    bool formatFound = false;
    bool dataFound = false;
    const char* failure = nullptr;
    while (!failure && position + 8 <= size) {
        const uint8_t* header = bytes.data() + position;
        const uint32_t chunkSize = ReadU32(header + 4);
        const uint64_t body = position + 8;
        const bool runsPastEnd = body + chunkSize > size;
        // A format chunk shorter than 16 bytes does not match and is skipped like an unknown
        // chunk, so it ends in the missing-format message.
        if (std::memcmp(header, "fmt ", 4) == 0 && chunkSize >= kFormatFieldsSize) {
            if (runsPastEnd) {
                failure = "ERR #4: chunk larger than the rest of the file";
            } else {
                const uint8_t* fields = bytes.data() + body;
                m_Format.wFormatTag = ReadU16(fields);
                m_Format.nChannels = ReadU16(fields + 2);
                m_Format.nSamplesPerSec = ReadU32(fields + 4);
                m_Format.nAvgBytesPerSec = ReadU32(fields + 8);
                m_Format.nBlockAlign = ReadU16(fields + 12);
                m_Format.wBitsPerSample = ReadU16(fields + 14);
                m_Format.cbSize = 0;
                formatFound = true;
            }
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (runsPastEnd) {
                failure = "ERR #4: chunk larger than the rest of the file";
            } else {
                // A file may hold several data chunks; the last one wins, and the earlier samples
                // must be freed first.
                if (m_pReadedWaveData) {
                    delete[] m_pReadedWaveData;
                    Debug.RemoveAllocation("m_pReadedWaveData");
                }
                // An empty data chunk still gets one byte, so a null pointer means that memory ran
                // out and nothing else.
                m_pReadedWaveData = new (std::nothrow) uint8_t[chunkSize ? chunkSize : 1];
                m_dwDataSize = 0;
                if (!m_pReadedWaveData) {
                    failure = "ERR #6: out of memory for the data chunk";
                } else {
                    Debug.AddAllocation("m_pReadedWaveData");
                    if (chunkSize) std::memcpy(m_pReadedWaveData, bytes.data() + body, chunkSize);
                    m_dwDataSize = chunkSize;
                    dataFound = true;
                }
            }
        }
        // Chunks are padded to an even length.
        position = body + chunkSize + (chunkSize & 1u);
    }

    bool loaded = !failure && formatFound && dataFound;
    if (failure) {
        Console.Print(failure);
    } else {
        if (!formatFound) Console.Print("ERR #2: format chunk wrong");
        if (!dataFound) Console.Print("ERR #3: data chunk wrong");
    }
    if (loaded && !IsPlayableFormat(m_Format)) {
        Console.Print("ERR #7: format not playable (PCM, one or two channels, 8 or 16 bits)");
        loaded = false;
    }
    if (!loaded) {
        Release();
        return false;
    }
    return true;
}

CSoundCache::CSoundCache() : m_Entries{} {}

CSoundCache::~CSoundCache() { Clear(); }

// Compares names without regard to case but otherwise literally, so two spellings of one path
// count as two entries. Returns -1 for a null or unknown name.
int CSoundCache::FindIndex(const char* fileName) const {
    if (!fileName) return -1;
    for (int i = 0; i < SOUND_CACHE_ENTRIES; ++i)
        if (m_Entries[i].bInUse && StrCmpNoCase(m_Entries[i].szWaveFileName, fileName) == 0) return i;
    return -1;
}

bool CSoundCache::IsCached(const char* fileName) const { return FindIndex(fileName) >= 0; }

// The entry argument may be null when the caller wants just the answer; on a miss it is left
// untouched.
bool CSoundCache::Find(const char* fileName, strSoundCacheEntry** entry) {
    const int i = FindIndex(fileName);
    if (i < 0) return false;
    if (entry) *entry = &m_Entries[i];
    return true;
}

// An index out of range or a free slot is ignored, which lets Clear run over the whole table and
// keeps the allocation count balanced.
void CSoundCache::FreeEntry(int index) {
    if (index < 0 || index >= SOUND_CACHE_ENTRIES || !m_Entries[index].bInUse) return;
    delete m_Entries[index].pWave;
    Debug.RemoveAllocation("CSoundWave");
    m_Entries[index] = strSoundCacheEntry{};
}

void CSoundCache::Clear() {
    for (int i = 0; i < SOUND_CACHE_ENTRIES; ++i) FreeEntry(i);
}

bool CSoundCache::LoadToCache(const char* fileName) {
    if (!fileName) return false;
    if (IsCached(fileName)) return true;

    int slot = -1;
    for (int i = 0; i < SOUND_CACHE_ENTRIES && slot < 0; ++i)
        if (!m_Entries[i].bInUse) slot = i;
    if (slot < 0) {
        // With the table full, the smallest load time loses and a tie goes to the lower index:
        // times 3, 1, 1 free slot 1. A hit does not renew the time, so this is first in, first
        // out. The slot is freed before the new file is read, and stays free if that fails.
        slot = 0;
        for (int i = 1; i < SOUND_CACHE_ENTRIES; ++i)
            if (m_Entries[i].fLoadTime < m_Entries[slot].fLoadTime) slot = i;
        FreeEntry(slot);
    }

    CSoundWave* wave = new CSoundWave();
    Debug.AddAllocation("CSoundWave");
    if (!wave->LoadWaveFromFile(fileName)) {
        Console.Print("ERROR in CSoundCache::LoadToCache(): LoadWaveFromFile() failed...");
        Console.Print(fileName);
        delete wave;
        Debug.RemoveAllocation("CSoundWave");
        return false;
    }
    strSoundCacheEntry& entry = m_Entries[slot];
    entry.bInUse = 1;
    BoundedCopy(entry.szWaveFileName, sizeof entry.szWaveFileName, fileName);
    entry.pWave = wave;
    entry.fLoadTime = Engine.m_fWorldTime;
    return true;
}
