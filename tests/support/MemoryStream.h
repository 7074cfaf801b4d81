/*
 * Keeps everything in one byte string: the store methods append to its end, and the read methods
 * copy from a separate position that starts at 0. Data can therefore be written and read back
 * through the same object without rewinding. Every typed method goes through readBuffer or
 * storeBuffer, so values keep the machine's own byte order.
 */
#pragma once
// A physics stream over bytes in memory, for the tests and benchmarks that cook meshes without
// files; reads past the end give zeros.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/physx/NxCooking.h"

namespace testsupport {

class MemoryStream : public NxStream {
public:
    std::string bytes;
    // Mutable because the stream interface declares its reads const, yet each read must move the
    // position.
    mutable size_t readPos = 0;

    NxU8 readByte() const override {
        NxU8 v;
        readBuffer(&v, 1);
        return v;
    }
    NxU16 readWord() const override {
        NxU16 v;
        readBuffer(&v, 2);
        return v;
    }
    NxU32 readDword() const override {
        NxU32 v;
        readBuffer(&v, 4);
        return v;
    }
    NxF32 readFloat() const override {
        NxF32 v;
        readBuffer(&v, 4);
        return v;
    }
    NxF64 readDouble() const override {
        NxF64 v;
        readBuffer(&v, 8);
        return v;
    }
    // The target is zeroed first, then the available bytes are copied over it. With 2 bytes left,
    // readDword gets those two and two zeros, and the position still moves by 4.
    void readBuffer(void* buffer, NxU32 size) const override {
        std::memset(buffer, 0, size);
        const size_t n = readPos < bytes.size() ? std::min<size_t>(size, bytes.size() - readPos) : 0;
        std::memcpy(buffer, bytes.data() + readPos, n);
        readPos += size;
    }
    NxU64 getRemainingBytes() const override { return readPos < bytes.size() ? bytes.size() - readPos : 0; }
    NxStream& storeByte(NxU8 b) override { return storeBuffer(&b, 1); }
    NxStream& storeWord(NxU16 w) override { return storeBuffer(&w, 2); }
    NxStream& storeDword(NxU32 d) override { return storeBuffer(&d, 4); }
    NxStream& storeFloat(NxF32 f) override { return storeBuffer(&f, 4); }
    NxStream& storeDouble(NxF64 f) override { return storeBuffer(&f, 8); }
    NxStream& storeBuffer(const void* buffer, NxU32 size) override {
        bytes.append(static_cast<const char*>(buffer), size);
        return *this;
    }
};

}
