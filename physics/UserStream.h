#pragma once
// The physics SDK's stream over a file: the cooking writes a triangle mesh through it and the SDK
// reads the mesh back through it. Values lie in the file as they lie in memory (little-endian).
// A stream whose file did not open reads zeros and writes nothing; so do reads past the end. A stream
// for writing writes a temporary file beside its path, which close() renames over it once every write
// and the close succeeded: a cook cut short (a full disk, a killed run) leaves no partial cache.
#include <cstdio>
#include <memory>

#include "platform/physx/NxStream.h"

class FileReplacement;

class UserStream : public NxStream {
public:
    // load: open for reading ("rb"), else for writing ("wb").
    UserStream(const char* path, bool load);
    ~UserStream() override;

    NxU8 readByte() const override;
    NxU16 readWord() const override;
    NxU32 readDword() const override;
    NxF32 readFloat() const override;
    NxF64 readDouble() const override;
    void readBuffer(void* buffer, NxU32 size) const override;
    // The bytes between the read position and the end of the file; 0 without a file.
    NxU64 getRemainingBytes() const override;

    NxStream& storeByte(NxU8 b) override;
    NxStream& storeWord(NxU16 w) override;
    NxStream& storeDword(NxU32 d) override;
    NxStream& storeFloat(NxF32 f) override;
    NxStream& storeDouble(NxF64 f) override;
    NxStream& storeBuffer(const void* buffer, NxU32 size) override;

    // False when a written file could not be completed (the old file, or none, stays).
    bool close();

    FILE* fp;

private:
    std::unique_ptr<FileReplacement> m_pReplacement;
};
