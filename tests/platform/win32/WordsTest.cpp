#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/Words.h"

namespace {

using Words = std::vector<std::string>;

// The one splitter of the layer's readers: every ASCII blank separates words; quotes group words
// only where the format quotes (effect files, MCI strings), elsewhere a quote is part of a word.
TEST(Words, BlanksSeparateAndQuotesGroupOnlyWhereAsked) {
    struct Case {
        const char* line;
        Words grouped;
        Words literal;
    };
    const Case cases[] = {
        {"", {}, {}},
        {" \t\r\n\v\f", {}, {}},
        {"  open  movie.avi\talias intro\r",
         {"open", "movie.avi", "alias", "intro"},
         {"open", "movie.avi", "alias", "intro"}},
        {"open \"my movie.avi\" alias x",
         {"open", "my movie.avi", "alias", "x"},
         {"open", "\"my", "movie.avi\"", "alias", "x"}},
        {"a \"\" b", {"a", "", "b"}, {"a", "\"\"", "b"}},
        {"\"unclosed text", {"unclosed text"}, {"\"unclosed", "text"}},
        {"\"a\"b c", {"a", "b", "c"}, {"\"a\"b", "c"}},
        {"x\"y z\"", {"x\"y", "z\""}, {"x\"y", "z\""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win32::SplitWords(c.line, win32::EQuotes::Group), c.grouped) << "[" << c.line << "]";
        EXPECT_EQ(win32::SplitWords(c.line, win32::EQuotes::Literal), c.literal) << "[" << c.line << "]";
    }
}

}  // namespace
