#pragma once
// Heap arrays of the skinned characters, each counted by name in the debug allocation registry
// while it lives.
#include <cstddef>
#include <new>

#include "core/Debug.h"

// A zeroed array of n, or null when it cannot be had.
template <typename T>
T* NewSkinArray(size_t n, const char* name) {
    T* p = new (std::nothrow) T[n]();
    if (p) Debug.AddAllocation(name);
    return p;
}

// Frees the array (if any) and clears the pointer.
template <typename T>
void FreeSkinArray(T** p, const char* name) {
    if (!*p) return;
    delete[] * p;
    *p = nullptr;
    Debug.RemoveAllocation(name);
}
