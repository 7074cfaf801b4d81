#pragma once
// Debugging statistics: the named-allocation registry, video-memory accounting, profile timers,
// the renderer's polygon counts and the frame loop's performance record.
#include <cstdint>

class EObject;

const int MAX_DEBUG_ALLOCATIONS = 1024;
const int MAX_DEBUG_NAME = 64;
const int MAX_PROFILE_TIMERS = 512;

struct EDebugPolygonStats {
    int32_t iVisibleMeshPolygons;
    int32_t iRenderedMeshPolygons;
    int32_t iVisibleMeshShadowPolygons;
    int32_t iShadowPolygons[3];
    int32_t iSwitchedSubsets;
    int32_t iSubsetsBelow100;
    int32_t iSubsets100To499;
    int32_t iSubsets500To999;
    int32_t iTechniqueSwitches;
};

struct EDebugPerformance {
    double fUpdate;
    double fGameUpdate;
    double fEngineUpdate;
    double fEngineObject;
    double fRendererUpdate;
    double fMovable;
    double fRender;
};

class EDebug {
public:
    EDebug();
    virtual ~EDebug() = default;

    void AddAllocation(const char* name);
    void RemoveAllocation(const char* name);
    void PrintAllocations();
    // Live allocations under a name (0 when none), for tests and reports.
    int32_t GetAllocationCount(const char* name) const;
    // Frees every slot (tests).
    void ClearAllocations();

    int64_t GetTotalVideoMemory();
    void RememberFreeVideoMemory();
    int64_t GetRememberedFreeVideoMemory() const { return m_iBaselineFreeVideoMemory; }
    void BeginVideoMemoryMeasure(int32_t category);
    void EndVideoMemoryMeasure();

    void StartProfileTimer(int slot);
    double GetProfileTime(int slot) const;

    void RenderVideoMemoryStats();
    void RenderPolygonStats();
    void RenderDebugLights();
    void RenderObjectLights(EObject* object);
    void PrintPerformance();

    EDebugPolygonStats m_Polygons;
    EDebugPerformance m_Performance;
    int32_t m_iFXRendered;  // particle effects drawn this frame

private:
    char m_Names[MAX_DEBUG_ALLOCATIONS][MAX_DEBUG_NAME];
    int32_t m_Counts[MAX_DEBUG_ALLOCATIONS];
    bool m_Used[MAX_DEBUG_ALLOCATIONS];
    double m_ProfileStarts[MAX_PROFILE_TIMERS];
    int64_t m_iBaselineFreeVideoMemory;
    int64_t m_VideoMemoryByCategory[3];
    int32_t m_iMeasureCategory;
    int64_t m_iMeasureStart;
};

// Bytes of free local video memory; 0 when it cannot be read.
int64_t GetFreeVideoMemory();

extern EDebug Debug;
