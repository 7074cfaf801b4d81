#pragma once
// The world loader: reads a world file ("worlds\*.w") line by line into the engine object table,
// then turns the visibility-blocker meshes into visibility blockers and loads the bezier paths.
#include <cstddef>

#include "core/Helpers.h"
#include "core/Object.h"

const int WORLD_LINE_CHARS = 3000;
const size_t WORLD_WORK_BUFFER = 3101;

class EWorldMgr {
public:
    virtual ~EWorldMgr() = default;

    bool LoadWorld(const char* fileName);
    bool TestKeyword(const char* line, const char* keyword) const;
    const char* RestOfLine(const char* line);
    const char* WordAt(const char* line, int n);

private:
    // Object lines first, then the keyword table of the world loader.
    void ApplyLine(const char* line);
    bool ObjectLine(const char* line, strWordSpan keyword);

    char m_Work[WORLD_WORK_BUFFER] = {};
    // The state of the file being read.
    EObjectDesc m_Desc;
    HOBJECT m_hCurrent = nullptr;
    bool m_bInObject = false;
    int m_iLastType = OT_MESH;
};

extern EWorldMgr WorldMgr;
