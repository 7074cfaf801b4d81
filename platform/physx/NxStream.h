#pragma once
// The SDK's serialisation stream: the program implements it (over a file, say); the cooking writes
// through it and triangle-mesh creation reads through it.
#include "platform/physx/NxFoundation.h"

class NxStream {
public:
    NxStream() = default;
    virtual ~NxStream() = default;

    virtual NxU8 readByte() const = 0;
    virtual NxU16 readWord() const = 0;
    virtual NxU32 readDword() const = 0;
    virtual NxF32 readFloat() const = 0;
    virtual NxF64 readDouble() const = 0;
    virtual void readBuffer(void* buffer, NxU32 size) const = 0;
    // Bytes a reading stream can still give: readers of counted data refuse counts beyond it before
    // they allocate, because reads past the end cannot be told from data.
    virtual NxU64 getRemainingBytes() const = 0;

    virtual NxStream& storeByte(NxU8 b) = 0;
    virtual NxStream& storeWord(NxU16 w) = 0;
    virtual NxStream& storeDword(NxU32 d) = 0;
    virtual NxStream& storeFloat(NxF32 f) = 0;
    virtual NxStream& storeDouble(NxF64 f) = 0;
    virtual NxStream& storeBuffer(const void* buffer, NxU32 size) = 0;
};
