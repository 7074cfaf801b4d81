#pragma once
// The platform layer's one word splitter, for every text it reads a word at a time: effect files,
// MCI command strings, force-feedback effect files and input scripts.
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// Whether a double quote groups words: the effect files and MCI strings quote names that hold
// blanks; in the force-feedback files and input scripts a quote is a character like any other.
enum class EQuotes { Group, Literal };

// The words of a line. Blanks (space, tab, CR, LF, vertical tab, form feed) separate them. With
// EQuotes::Group a word that begins with a double quote runs to the next one, or to the end of the
// line when none follows, and is one word without its quotes ("" is an empty word).
std::vector<std::string> SplitWords(std::string_view line, EQuotes quotes);

}
