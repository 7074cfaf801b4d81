#pragma once
// Test seam: a recorder that a test sets hears the lifecycle calls of the managers ("Camera.OnEnterWorld")
// in the order the program makes them.
using CallRecorder = void (*)(const char* call);

inline CallRecorder g_pfnCallRecorder = nullptr;

inline void RecordCall(const char* call) {
    if (g_pfnCallRecorder) g_pfnCallRecorder(call);
}
