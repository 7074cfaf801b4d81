#pragma once
// The handles of the renderer's tables and the shared-mesh record, for headers that only hold them.
#include <cstdint>

typedef int32_t HTEXTURE;
typedef int32_t HMESH;

struct strmesh;
