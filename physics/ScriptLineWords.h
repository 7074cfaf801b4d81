#pragma once
// Word routines of the keyword text files (inertia tensors, collision elements, mesh sockets). Words
// are separated by spaces only: the lines come from ReadScriptLine, which has turned tabs into spaces.
#include <cstddef>

// Longest line the routines look at; the rest of a longer line is ignored.
constexpr size_t kMaxScriptLineLength = 5000;

// True when the first word of the line, after leading spaces, equals the keyword, ASCII case ignored.
bool IsLineKeyword(const char* keyword, const char* line);

// Copies word n of the line (word 0 is the keyword) into out, truncated to outSize - 1 characters and
// terminated; a line of n words or fewer gives the empty string.
void GetLineWord(const char* line, int n, char* out, size_t outSize);
