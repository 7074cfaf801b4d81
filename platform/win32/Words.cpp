/*
 * Cuts a line into words in one scan from left to right: each turn of the loop skips blanks, then
 * takes one quoted or plain word.
 */
#include "platform/win32/Words.h"

namespace win32 {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}

std::vector<std::string> SplitWords(std::string_view line, EQuotes quotes) {
    std::vector<std::string> words;
    size_t i = 0;
    for (;;) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i >= line.size()) return words;
        if (quotes == EQuotes::Group && line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            words.emplace_back(
                line.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
            i = end == std::string_view::npos ? line.size() : end + 1;
            continue;
        }
        // Only a leading quote groups: even with Group, a"b c" gives the two words a"b and c".
        const size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
        words.emplace_back(line.substr(start, i - start));
    }
}

}
