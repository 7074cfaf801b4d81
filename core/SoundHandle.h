#pragma once
// The handle of a live sound that callers keep (hSnd).
#include <cstddef>
#include <cstdint>

struct strSound;

// The record and the serial number it was created with: a handle kept past DeleteSound stays dead
// even when a newer sound's record takes the freed address.
struct HSOUND {
    strSound* pRecord = nullptr;
    uint32_t uSerial = 0;

    HSOUND() = default;
    HSOUND(std::nullptr_t) {}
    HSOUND(strSound* record, uint32_t serial) : pRecord(record), uSerial(serial) {}
    explicit operator bool() const { return pRecord != nullptr; }
    strSound* operator->() const { return pRecord; }
    bool operator==(const HSOUND&) const = default;
};
