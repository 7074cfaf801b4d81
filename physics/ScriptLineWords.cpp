#include "physics/ScriptLineWords.h"

#include <cstring>

namespace {

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

const char* SkipSpaces(const char* p, const char* end) {
    while (p < end && *p == ' ') {
        ++p;
    }
    return p;
}

const char* SkipWord(const char* p, const char* end) {
    while (p < end && *p != ' ') {
        ++p;
    }
    return p;
}

const char* LineEnd(const char* line) {
    return line + strnlen(line, kMaxScriptLineLength);
}

}

bool IsLineKeyword(const char* keyword, const char* line) {
    if (!keyword || !line) {
        return false;
    }
    const char* end = LineEnd(line);
    const char* word = SkipSpaces(line, end);
    const char* wordEnd = SkipWord(word, end);
    const size_t length = static_cast<size_t>(wordEnd - word);
    if (strlen(keyword) != length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (FoldAscii(keyword[i]) != FoldAscii(word[i])) {
            return false;
        }
    }
    return true;
}

void GetLineWord(const char* line, int n, char* out, size_t outSize) {
    if (!out || outSize == 0) {
        return;
    }
    out[0] = '\0';
    if (!line) {
        return;
    }
    const char* end = LineEnd(line);
    const char* p = SkipSpaces(line, end);
    for (int i = 0; i < n && p < end; ++i) {
        p = SkipSpaces(SkipWord(p, end), end);
    }
    const size_t length = static_cast<size_t>(SkipWord(p, end) - p);
    const size_t copied = length < outSize - 1 ? length : outSize - 1;
    memcpy(out, p, copied);
    out[copied] = '\0';
}
