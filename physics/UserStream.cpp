/*
 * Carries the physics SDK's reads and writes over one FILE pointer. A loading stream opens and
 * closes that file itself, while a writing stream borrows it from the FileReplacement it holds.
 * The typed reads and stores all funnel into readBuffer and storeBuffer.
 */
#include "physics/UserStream.h"

#include <cstring>

#include "platform/win32/Win32Files.h"

UserStream::UserStream(const char* path, bool load) : fp(nullptr) {
    if (!path) return;
    if (load) {
        fp = FileOpen(path, "rb");
        return;
    }
    m_pReplacement = std::make_unique<FileReplacement>(path);
    fp = m_pReplacement->File();
}

// The result of close() is dropped here, so a writer that must know whether the file was completed
// calls close() first; the second call then finds nothing to do.
UserStream::~UserStream() { close(); }

bool UserStream::close() {
    bool ok = true;
    if (m_pReplacement) {
        ok = m_pReplacement->Commit();
        m_pReplacement.reset();
    } else if (fp) {
        // Reached for loading streams only; a writing stream's fp belongs to m_pReplacement.
        fclose(fp);
    }
    fp = nullptr;
    return ok;
}

void UserStream::readBuffer(void* buffer, NxU32 size) const {
    if (!buffer) return;
    const size_t got = fp ? fread(buffer, 1, size, fp) : 0;
    // Zeroes the tail: 3 bytes read of 4 leave the last one 0.
    if (got < size) std::memset(static_cast<char*>(buffer) + got, 0, size - got);
}

NxU64 UserStream::getRemainingBytes() const {
    if (!fp) return 0;
    const long at = ftell(fp);
    if (at < 0 || fseek(fp, 0, SEEK_END) != 0) return 0;
    const long end = ftell(fp);
    // Puts the read position back, so asking does not disturb the next read.
    fseek(fp, at, SEEK_SET);
    return end > at ? static_cast<NxU64>(end - at) : 0;
}

NxU8 UserStream::readByte() const {
    NxU8 v;
    readBuffer(&v, sizeof v);
    return v;
}

NxU16 UserStream::readWord() const {
    NxU16 v;
    readBuffer(&v, sizeof v);
    return v;
}

NxU32 UserStream::readDword() const {
    NxU32 v;
    readBuffer(&v, sizeof v);
    return v;
}

NxF32 UserStream::readFloat() const {
    NxF32 v;
    readBuffer(&v, sizeof v);
    return v;
}

NxF64 UserStream::readDouble() const {
    NxF64 v;
    readBuffer(&v, sizeof v);
    return v;
}

NxStream& UserStream::storeBuffer(const void* buffer, NxU32 size) {
    if (fp && buffer) fwrite(buffer, 1, size, fp);
    return *this;
}

NxStream& UserStream::storeByte(NxU8 b) { return storeBuffer(&b, sizeof b); }
NxStream& UserStream::storeWord(NxU16 w) { return storeBuffer(&w, sizeof w); }
NxStream& UserStream::storeDword(NxU32 d) { return storeBuffer(&d, sizeof d); }
NxStream& UserStream::storeDouble(NxF64 f) { return storeBuffer(&f, sizeof f); }

NxStream& UserStream::storeFloat(NxF32 f) {
    NxU32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return storeDword(bits);
}
