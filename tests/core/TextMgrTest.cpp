/*
 * Checks the text table that maps keys starting with ">" to texts: how a key file is parsed, how
 * single keys are looked up and how keys inside a line are replaced. Each test loads its own table
 * from a scratch directory.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/TextMgr.h"
#include "support/TestSupport.h"

namespace {

TEST(TextMgr, KeysTextsAndDuplicates) {
    testsupport::ScopedWorkDir dir;
    ETextMgr text;
    // One "=" before the text is swallowed, a line without ">" is skipped, and byte 0x92, the
    // Windows-1252 curly apostrophe, becomes a plain one. The last of several definitions wins.
    dir.Write("scripts/text_keys.txt",
              ">M29 Start\r\n>M30 =Start\n>M31 ==Start\ncomment line\n>Q it\x92s\n>D one\n>D two\n>D three\n");
    text.Load("scripts\\text_keys.txt");
    EXPECT_STREQ(text.GetText(">M29"), "Start");
    EXPECT_STREQ(text.GetText(">M30"), "Start");
    EXPECT_STREQ(text.GetText(">M31"), "=Start");
    EXPECT_STREQ(text.GetText(">m29"), "Start");
    EXPECT_STREQ(text.GetText(">Q"), "it's");
    EXPECT_STREQ(text.GetText(">D"), "three");
    EXPECT_STREQ(text.GetText(">XYZ"), "*Brak labelki >XYZ*");
    // 1 + 2 duplicate lines for a key defined three times.
    const std::string labels = dir.Read("!labels.txt");
    size_t lines = 0;
    for (char c : labels) lines += c == '\n';
    EXPECT_EQ(lines, 3u);
}

TEST(TextMgr, ExpandKeysIsCaseSensitiveAndReachesTheEndOfTheLine) {
    testsupport::ScopedWorkDir dir;
    dir.Write("scripts/text_keys.txt", ">M29 Start\n>GameName Kestrin 2\n");
    ETextMgr text;
    text.Load("scripts\\text_keys.txt");
    struct Case {
        const char* in;
        const char* out;
    };
    // A key may start inside a word but runs to the next space or the line's end, so ">M29." is a
    // different, unknown key and stays as it is.
    const Case cases[] = {
        {"caption >M29", "caption Start"},
        {"caption >m29", "caption >m29"},
        {">M29 and >GameName", "Start and Kestrin 2"},
        {"a>M29 b", "aStart b"},
        {">M29.", ">M29."},
        {"no keys", "no keys"},
    };
    for (const Case& c : cases) {
        char line[256];
        std::strcpy(line, c.in);
        text.ExpandKeys(line, sizeof line);
        EXPECT_STREQ(line, c.out) << c.in;
    }
    char small[16];
    std::strcpy(small, ">M29 >M29");
    // A limit of 8 leaves seven characters and the terminator.
    text.ExpandKeys(small, 8);
    EXPECT_STREQ(small, "Start S") << "the expansion is bounded by the line's buffer";
}

TEST(TextMgr, MissingFileGivesAnEmptyTable) {
    testsupport::ScopedWorkDir dir;
    ETextMgr text;
    text.Load("scripts\\text_keys.txt");
    EXPECT_STREQ(text.GetText(">GameName"), "*Brak labelki >GameName*");
}

}
