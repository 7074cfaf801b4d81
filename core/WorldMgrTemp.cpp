// TEMPORARY until the object table lands (not committed).
#include "core/WorldMgr.h"
#include "platform/win32/Win32Files.h"
#include <cstdio>
bool EWorldMgr::LoadWorld(const char* f) { FILE* x = FileOpen(f, "rt"); if (!x) return false; fclose(x); return true; }
