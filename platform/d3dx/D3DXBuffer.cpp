/*
 * Hands out a zero-filled byte block of fixed size, which starts with one reference held by the
 * caller and deletes itself when Release brings the count to zero.
 */
#include "platform/d3dx/D3DXBuffer.h"

#include <vector>

namespace {

class Buffer final : public ID3DXBuffer {
public:
    explicit Buffer(DWORD size) : m_Bytes(size, 0) {}
    ULONG AddRef() override { return ++m_iRefs; }
    ULONG Release() override {
        const ULONG left = --m_iRefs;
        if (left == 0) delete this;
        return left;
    }
    // A buffer of zero bytes gives null.
    void* GetBufferPointer() override { return m_Bytes.empty() ? nullptr : m_Bytes.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(m_Bytes.size()); }

private:
    std::vector<unsigned char> m_Bytes;
    ULONG m_iRefs = 1;
};

}  // namespace

HRESULT D3DXCreateBuffer(DWORD numBytes, ID3DXBuffer** buffer) {
    if (!buffer) return E_INVALIDARG;
    *buffer = new Buffer(numBytes);
    return S_OK;
}
