/*
 * Both routines find a word with FindWord under the same length limit and space break, then
 * compare or copy it.
 */
#include "physics/ScriptLineWords.h"

#include "core/Helpers.h"

bool IsLineKeyword(const char* keyword, const char* line) {
    if (!keyword || !line) return false;
    return WordEqualsNoCase(FindWord(line, 0, kMaxScriptLineLength, WB_SPACE), keyword);
}

void GetLineWord(const char* line, int n, char* out, size_t outSize) {
    CopyWord(out, outSize, FindWord(line, n, kMaxScriptLineLength, WB_SPACE));
}
