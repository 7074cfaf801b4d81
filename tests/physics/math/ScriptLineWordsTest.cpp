/*
 * Checks two helpers that treat a script line as words separated by spaces: one compares the first
 * word with a keyword, the other copies the word at a zero-based index into the caller's buffer. A
 * tab does not separate words. Null or blank lines and indexes past the last word give false or an
 * empty string.
 */
#include "physics/ScriptLineWords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ScriptLineWords, IsLineKeywordComparesTheFirstWordIgnoringCase) {
    struct Case {
        const char* keyword;
        const char* line;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"MESH_FILENAME", "  mesh_filename a.x", true},
        {"mesh", "mesh", true},
        {"mesh", "mesh_filename a.x", false},
        {"mesh_filename", "mesh a.x", false},
        {"mesh", "   ", false},
        {"mesh", "", false},
        {"mesh", "mesh\t1", false},
        {"mesh\t1", "mesh\t1 2", true},
        {"mesh", nullptr, false},
        {nullptr, "mesh", false},
    };
    for (const Case& c : cases) {
        // A std::string must not be built from a null pointer, so null cases are traced as text.
        SCOPED_TRACE(std::string(c.keyword ? c.keyword : "(null)") + " / " + (c.line ? c.line : "(null)"));
        EXPECT_EQ(IsLineKeyword(c.keyword, c.line), c.expected);
    }
}

TEST(ScriptLineWords, GetLineWordSplitsAtRunsOfSpaces) {
    struct Case {
        const char* line;
        int n;
        const char* expected;
    };
    const char* numbers = "inertia   1.5  -2   3e2 4  ";
    const std::vector<Case> cases = {
        {numbers, 0, "inertia"},
        {numbers, 1, "1.5"},
        {numbers, 2, "-2"},
        {numbers, 3, "3e2"},
        {numbers, 4, "4"},
        {numbers, 5, ""},
        {numbers, 9, ""},
        {"   ", 0, ""},
        {"   ", 1, ""},
        {"", 0, ""},
        {"  lead trail  ", 0, "lead"},
        {"  lead trail  ", 1, "trail"},
        {"word\tnext other", 0, "word\tnext"},
        {"word\tnext other", 1, "other"},
        {nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line ? c.line : "(null)") + " #" + std::to_string(c.n));
        // Prefilled so that an expected empty result proves the call wrote a terminator instead of
        // leaving the buffer alone.
        char out[64] = "garbage";
        GetLineWord(c.line, c.n, out, sizeof(out));
        EXPECT_STREQ(out, c.expected);
    }
}

TEST(ScriptLineWords, GetLineWordBoundsTheCopyToTheBuffer) {
    char out[8];
    const char guard = '#';
    out[4] = guard;
    // With size 4, three characters and the terminator fit, so out[4] must keep the guard.
    GetLineWord("name mesh_filename", 1, out, 4);
    EXPECT_STREQ(out, "mes");
    EXPECT_EQ(out[4], guard);

    char one[1] = {'x'};
    GetLineWord("word", 0, one, 1);
    EXPECT_EQ(one[0], '\0');

    // Past the longest line only the first kMaxScriptLineLength characters are looked at.
    std::string longLine(kMaxScriptLineLength - 2, 'a');
    // The line is now one character over the limit: the last two places within it hold the space
    // and b, and c falls outside.
    longLine += " bc";
    char word[16] = "garbage";
    GetLineWord(longLine.c_str(), 1, word, sizeof(word));
    EXPECT_STREQ(word, "b");
}

}
