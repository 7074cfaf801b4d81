/*
 * Pins down the shared helpers for splitting words, reading numbers, comparing text, random
 * numbers, binary fields and listing folders. Most tests are tables of inputs with expected
 * results, run through one loop that names the failing row. The word functions work in two steps,
 * a finder returning a span of the line and CopyWord writing it to a bounded field. Outputs often
 * start with a marker value so that a refused or oversized write can be seen. The folder tests
 * build their trees in a temporary working directory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Helpers.h"
#include "core/Settings.h"
#include "platform/win32/Win32System.h"
#include "support/TestSupport.h"

namespace {

TEST(Helpers, KeywordAndWordRules) {
    struct Case {
        const char* line;
        const char* keyword;
        bool match;
    };
    // A keyword matches in any letter case, but it must start at the first character and end at a
    // blank, a tab or the end of the line. That is why "  mesh x" and "meshes x" fail.
    const Case cases[] = {
        {"mesh prefabs\\a.x", "MESH", true}, {"  mesh x", "mesh", false},
        {"meshes x", "mesh", false},         {"mesh", "mesh", true},
        {"mesh\tx", "mesh", true},           {"", "mesh", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsKeyword(c.line, c.keyword), c.match) << c.line;

    // Blanks around the value go, while the double blank inside it stays.
    EXPECT_STREQ(GetRestOfLine("key   value with  spaces   "), "value with  spaces");
    EXPECT_STREQ(GetRestOfLine("key"), "");
    EXPECT_STREQ(GetRestOfLine("key   "), "");
    // The longest accepted line has 511 characters: 2 for "k " and 509 for the value. One more and
    // the whole line is refused with a message text, even for word 0, which is just "k".
    const std::string line511 = "k " + std::string(509, 'v');
    EXPECT_EQ(std::strlen(GetRestOfLine(line511.c_str())), 509u);
    const std::string line512 = "k " + std::string(510, 'v');
    EXPECT_STREQ(GetRestOfLine(line512.c_str()), "_string too long!");
    EXPECT_STREQ(GetWord(line512.c_str(), 0), "_string too long!");

    const char* words = "a  b\tc";
    const char* expected[] = {"a", "b", "c", ""};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(GetWord(words, i), expected[i]) << i;
}

// The one splitter under every reader's words: the limit bounds what it looks at, and the copy
// bounds what it writes.
TEST(Helpers, WordSplitterStaysInsideItsLimitAndItsField) {
    struct Case {
        const char* line;
        int n;  // -1: the rest of the line
        size_t limit;
        EWordBlanks blanks;
        const char* expected;
    };
    // With WB_SPACE a tab is an ordinary character, so "one\ttwo" is a single word. A limit of 6
    // on "key one two" leaves "key on", hence "on"; a null line or a word number past the end
    // gives an empty word.
    const Case cases[] = {
        {"  key  one\ttwo  ", 0, 100, WB_SPACE_TAB, "key"},
        {"  key  one\ttwo  ", 2, 100, WB_SPACE_TAB, "two"},
        {"  key  one\ttwo  ", 3, 100, WB_SPACE_TAB, ""},
        {"  key  one\ttwo  ", -1, 100, WB_SPACE_TAB, "one\ttwo"},
        {"  key  one\ttwo  ", 1, 100, WB_SPACE, "one\ttwo"},
        {"key one two", 1, 6, WB_SPACE_TAB, "on"},  // the limit cuts inside word 1
        {"key one two", 2, 7, WB_SPACE_TAB, ""},    // word 2 lies beyond the limit
        {"   key one", -1, 5, WB_SPACE_TAB, "o"},   // the limit counts after the leading blanks
        {"key", -1, 100, WB_SPACE_TAB, ""},
        {"", 0, 100, WB_SPACE_TAB, ""},
        {nullptr, 1, 100, WB_SPACE_TAB, ""},
        {"key one", 100000, 100, WB_SPACE_TAB, ""},
    };
    for (const Case& c : cases) {
        const strWordSpan w =
            c.n < 0 ? FindRestOfLine(c.line, c.limit, c.blanks) : FindWord(c.line, c.n, c.limit, c.blanks);
        // Filled beforehand so that an empty word has to be written as an empty string; if
        // CopyWord left the field alone, "garbage" would show.
        char out[64] = "garbage";
        CopyWord(out, sizeof out, w);
        EXPECT_STREQ(out, c.expected) << (c.line ? c.line : "(null)") << " #" << c.n << " limit " << c.limit;
    }

    // The field is declared to CopyWord as 3 bytes, which hold two letters and the terminator. The
    // fourth byte is a guard that must keep its '#'.
    char small[4] = {'x', 'x', 'x', '#'};
    CopyWord(small, 3, FindWord("key longword", 1, 100));
    EXPECT_STREQ(small, "lo");
    EXPECT_EQ(small[3], '#');

    EXPECT_TRUE(WordEqualsNoCase(LeadingWord("MESH a.x", 100), "mesh"));
    // LeadingWord does not skip blanks, so a line that begins with one has an empty leading word.
    EXPECT_TRUE(WordEqualsNoCase(LeadingWord(" mesh a.x", 100), ""));
    // The lengths must agree in both directions; a shared beginning is not enough.
    EXPECT_FALSE(WordEqualsNoCase(FindWord("meshes", 0, 100), "mesh"));
    EXPECT_FALSE(WordEqualsNoCase(FindWord("mesh", 0, 100), "meshes"));
}

TEST(Helpers, NumbersInTextSaturateAtTheirTypeAndRefuseWhatIsNotFinite) {
    struct IntCase {
        const char* text;
        int32_t value;
        D3DCOLOR colour;
        int32_t fromFloat;
    };
    // The integer reader stops at the first character that is no digit, so "1e10" is 1, while the
    // float route reads ten billion and saturates. Colours use the full unsigned range: 4278190080
    // is 0xFF000000 there but exceeds a signed int. Negative colours keep their 32-bit pattern, so
    // -17 becomes 0xFFFFFFEF.
    const IntCase ints[] = {
        {"  42abc", 42, 42u, 42},
        {"-17.9", -17, 0xFFFFFFEFu, -17},
        {"+5", 5, 5u, 5},
        {"2147483647", 2147483647, 0x7FFFFFFFu, 2147483647},
        {"-2147483648", INT32_MIN, 0x80000000u, INT32_MIN},
        {"2147483648", 2147483647, 0x80000000u, 2147483647},
        {"-2147483649", INT32_MIN, 0x80000000u, INT32_MIN},
        {"4278190080", 2147483647, 0xFF000000u, 2147483647},
        {"99999999999999999999999", 2147483647, 0xFFFFFFFFu, 2147483647},
        {"-99999999999999999999999", INT32_MIN, 0x80000000u, INT32_MIN},
        {"1e10", 1, 1u, 2147483647},
        {"-1e400", -1, 0xFFFFFFFFu, INT32_MIN},
        {"nan", 0, 0u, 0},
        {"inf", 0, 0u, 0},
        {"0x1F", 0, 0u, 0},
        {"", 0, 0u, 0},
        {nullptr, 0, 0u, 0},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(TextToInt(c.text), c.value);
        // The checks for null and for empty text come first, so the expected value is false for
        // both.
        EXPECT_EQ(TextToFlag(c.text), c.text && c.text[0] && TextToInt(c.text) != 0);
        EXPECT_EQ(TextToColour(c.text), c.colour);
        EXPECT_EQ(TextToIntFromFloat(c.text), c.fromFloat);
    }

    struct FloatCase {
        const char* text;
        bool read;  // false: refused, the output keeps its value
        float value;
    };
    // Too small is accepted and too large is refused: 1e-60 reads as 0, but 1e39 fails. "nan",
    // "-inf" and plain words succeed with 0, and an exponent without digits is ignored, so "3e" is
    // 3.
    const FloatCase floats[] = {
        {" 1.5e2x", true, 150.0f}, {"-.25", true, -0.25f}, {"3e", true, 3.0f},     {"1e-60", true, 0.0f},
        {"nan", true, 0.0f},       {"-inf", true, 0.0f},   {"0x10", true, 0.0f},   {"abc", true, 0.0f},
        {"3.4e38", true, 3.4e38f}, {"1e39", false, 0.0f},  {"-1e39", false, 0.0f}, {"1e400", false, 0.0f},
    };
    for (const FloatCase& c : floats) {
        SCOPED_TRACE(c.text);
        // The 7 must survive a refused read; TextToFloat signals the same refusal by returning its
        // fallback, here -1.
        float f = 7.0f;
        EXPECT_EQ(ReadFloat(c.text, &f), c.read);
        EXPECT_FLOAT_EQ(f, c.read ? c.value : 7.0f);
        EXPECT_FLOAT_EQ(TextToFloat(c.text, -1.0f), c.read ? c.value : -1.0f);
    }
    double d = 0.0;
    // 1e300 is far beyond a float but fits a double, so the refusal depends on the type being
    // read.
    EXPECT_TRUE(ReadDouble("1e300", &d));
    EXPECT_DOUBLE_EQ(d, 1e300);
    EXPECT_FALSE(ReadDouble("-1e400", &d));
    EXPECT_DOUBLE_EQ(TextToDouble("1e400", 2.0), 2.0);

    EXPECT_FLOAT_EQ(TextToFloatIn("300", 0.0f, 255.0f), 255.0f);
    EXPECT_FLOAT_EQ(TextToFloatIn("-2147483648", 0.0f, 255.0f), 0.0f);
    // A number too large to represent ends at the upper bound here; there is no fallback to
    // return.
    EXPECT_FLOAT_EQ(TextToFloatIn("1e400", 0.0f, 255.0f), 255.0f);
    EXPECT_FLOAT_EQ(TextToFloatIn("12.5", 0.0f, 255.0f), 12.5f);

    // Starting at 9 shows that a component which is refused or not a number is set to 0 rather
    // than left as it was.
    D3DVECTOR v = {9.0f, 9.0f, 9.0f};
    ParseVector("1 1e39 nan", &v);
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, 0.0f);
    EXPECT_FLOAT_EQ(v.z, 0.0f);
}

TEST(Helpers, CaseFoldingComparesAsciiOnlyButSearchFoldsCentralEuropeanLetters) {
    EXPECT_EQ(StrCmpNoCase("abc", "ABD"), -1);
    EXPECT_EQ(StrCmpNoCase("ABC", "abc"), 0);
    EXPECT_EQ(StrCmpNoCase("ab", "abc"), -1);
    EXPECT_EQ(StrCmpNoCase("abc", "ab"), 1);
    // Both letters lie outside ASCII, so the comparison goes by their bytes, 0xA3 before 0xB3,
    // while the search treats them as the same letter.
    const char capitalL[] = {static_cast<char>(0xA3), 0};
    const char smallL[] = {static_cast<char>(0xB3), 0};
    EXPECT_EQ(StrCmpNoCase(capitalL, smallL), -1);
    EXPECT_TRUE(FindTextNoCase(capitalL, smallL));
    EXPECT_TRUE(FindTextNoCase("Hello World", "WORLD"));
    // Empty text is found in any of the nonempty kind tried here, but not in empty text.
    EXPECT_TRUE(FindTextNoCase("abc", ""));
    EXPECT_FALSE(FindTextNoCase("", ""));
    EXPECT_FALSE(FindTextNoCase("abc", "abcd"));
}

TEST(Helpers, TrimAndFileNames) {
    // TrimRight shortens the text in place, so it needs a writable array and not a literal.
    char a[] = "a \t ";
    TrimRight(a);
    EXPECT_STREQ(a, "a");
    char blanks[] = "   ";
    TrimRight(blanks);
    // The first character is never removed, so a string of blanks ends as one blank and not as an
    // empty string.
    EXPECT_STREQ(blanks, " ");
    EXPECT_TRUE(IsValidFileName("prefabs\\a_b-c!.x"));
    // An empty name passes, but a null one does not; callers that need a real name must test for
    // emptiness themselves.
    EXPECT_TRUE(IsValidFileName(""));
    EXPECT_FALSE(IsValidFileName("a b.x"));
    EXPECT_FALSE(IsValidFileName("c:a.x"));
    EXPECT_FALSE(IsValidFileName("a/b.x"));
    EXPECT_FALSE(IsValidFileName(nullptr));
}

TEST(Helpers, NumbersApproachLerpAndRandom) {
    float v = 0.0f;
    const float target = 1.0f;
    // The step is cut at the target: 0.8 + 0.4 would be 1.2, yet the value lands on 1.0 and stays
    // there.
    const float expected[] = {0.4f, 0.8f, 1.0f, 1.0f};
    for (float e : expected) {
        ApproachValue(&v, &target, 0.4f);
        EXPECT_FLOAT_EQ(v, e);
    }
    // Each channel is 255 * 0.5 = 127.5, cut to 127 or 0x7F; a factor above 1 acts as 1.
    EXPECT_EQ(LerpColor(0x00000000u, 0xFFFFFFFFu, 0.5f), 0x7F7F7F7Fu);
    EXPECT_EQ(LerpColor(0x00000000u, 0xFFFFFFFFu, 2.0f), 0xFFFFFFFFu);
    srand(5);
    const int first = rand();
    // The same seed starts the same sequence, so if RandomFloat drew a number, the next rand would
    // return the second value instead of the first.
    srand(5);
    EXPECT_EQ(RandomFloat(0.0f), 0.0f);
    EXPECT_EQ(rand(), first) << "RandomFloat(0) must not consume a random number";
}

TEST(Helpers, RandomSequenceIsTheOriginalPlatformsGenerator) {
    srand(1);
    // The first values of the linear congruential generator with seed 1.
    EXPECT_EQ(rand(), 41);
    // The values depend on their order after srand(1), so a further draw anywhere between these
    // lines would shift all that follow.
    EXPECT_EQ(rand(), 18467);
    EXPECT_EQ(rand(), 6334);
    EXPECT_EQ(RAND_MAX, 32767);
}

TEST(Helpers, BinaryFieldsAreLittleEndian) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const int32_t i = 0x01020304;
    const float xyz[3] = {1.0f, -2.5f, 3.25f};
    WriteInt32(f, &i);
    WriteBool(f, true);
    WriteVector(f, xyz);
    // C requires repositioning between writing to a stream and reading from it, besides bringing
    // the position back to the first field.
    std::rewind(f);
    unsigned char raw[4];
    ASSERT_EQ(std::fread(raw, 1, 4, f), 4u);
    // The lowest byte of 0x01020304 comes first in the file, whatever the byte order of the
    // machine.
    EXPECT_EQ(raw[0], 0x04);
    EXPECT_EQ(raw[3], 0x01);
    std::rewind(f);
    int32_t iBack = 0;
    bool b = false;
    float back[3] = {};
    // The fields carry no names or types in the file, so they have to be read in the order in
    // which they were written.
    ReadInt32(f, &iBack);
    ReadBool(f, &b);
    ReadVector(f, back);
    EXPECT_EQ(iBack, i);
    EXPECT_TRUE(b);
    EXPECT_FLOAT_EQ(back[1], -2.5f);
    std::fclose(f);
}

TEST(Helpers, KeywordIndexFindsWholeWordsInAnyLetterCaseInTheOrderAdded) {
    EKeywordIndex index;
    index.Add("fog", 0);
    index.Add("Fog0", 1);
    // A repeated keyword keeps both entries, so "fog" in any letter case yields 0 and then 2.
    index.Add("fog", 2);
    index.Add("x\xC6", 3);
    const std::string longWord(300, 'a');
    index.Add(longWord.c_str(), 4);
    struct Case {
        std::string word;
        std::vector<size_t> entries;  // empty: not found
    };
    // Letter case is ignored for ASCII only, so "x\xE6" does not find "x\xC6". The 300-letter word
    // is compared at its full length: one more letter and it is not found.
    const Case cases[] = {
        {"fog", {0, 2}},
        {"FOG", {0, 2}},
        {"fog0", {1}},
        {"fo", {}},
        {"fogs", {}},
        {"", {}},
        {"x\xC6", {3}},
        {"x\xE6", {}},
        {longWord, {4}},
        {longWord + "a", {}},
        {std::string(300, 'A'), {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word.substr(0, 20));
        const std::vector<size_t>* found = index.Find({c.word.c_str(), c.word.size()});
        // Find returns null for an unknown word, which is treated as an empty list so that one
        // comparison serves both outcomes.
        EXPECT_EQ(found ? *found : std::vector<size_t>{}, c.entries);
        // The same answer as the word compared with each keyword.
        EXPECT_EQ(found != nullptr, WordEqualsNoCase({c.word.c_str(), c.word.size()}, "fog") ||
                                        WordEqualsNoCase({c.word.c_str(), c.word.size()}, "fog0") ||
                                        WordEqualsNoCase({c.word.c_str(), c.word.size()}, "x\xC6") ||
                                        WordEqualsNoCase({c.word.c_str(), c.word.size()}, longWord.c_str()));
    }
    EXPECT_EQ(index.Find({}), nullptr);
}

TEST(Helpers, ReadLineCutsLongLinesAndScriptLinesTurnTabsIntoBlanks) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("abcdefgh\nx\ty\n", f);
    std::rewind(f);
    char buffer[8];
    // The count excludes the terminator, so 4 allows four letters and 7 fills the 8-byte buffer.
    // The fifth letter, 'e', is consumed in noticing the cut, and the next read starts at 'f'.
    ReadLine(f, buffer, 4);
    EXPECT_STREQ(buffer, "abcd");
    ReadLine(f, buffer, 7);
    EXPECT_STREQ(buffer, "fgh") << "the character read at the cut is dropped";
    ReadScriptLine(f, buffer, 7);
    EXPECT_STREQ(buffer, "x y");
    std::fclose(f);
}

}

namespace {

// The one folder walk ends on any tree: links to folders (back to the parent, to the folder itself,
// two per level, which a depth limit alone would walk exponentially) are seen but never entered;
// links to files are files. Folders come before their own entry, entries in listing order.
TEST(Helpers, TheFolderWalkNeverEntersLinksToFolders) {
    namespace fs = std::filesystem;
    testsupport::ScopedWorkDir dir;
    dir.Write("tree/a.bin", "a");
    dir.Write("tree/sub/b.bin", "b");
    dir.Write("tree/sub/deeper/c.bin", "c");
    // Link targets are relative to the folder that holds the link, so this one leads back to
    // "tree" and would make a loop if it were followed.
    fs::create_directory_symlink("..", dir.Path() / "tree/sub/up");
    fs::create_directory_symlink("..", dir.Path() / "tree/sub/deeper/up");
    fs::create_directory_symlink("../..", dir.Path() / "tree/sub/deeper/top");
    fs::create_directory_symlink(".", dir.Path() / "tree/self");
    fs::create_symlink("a.bin", dir.Path() / "tree/z.bin");

    std::vector<std::string> seen;
    // The first callback decides by name whether a folder is entered; the second receives every
    // entry seen, including folders that are not entered.
    WalkFolderTree(
        "tree", [](const char*) { return true; },
        [&](const char*, const char* path, bool isFolder) {
            seen.push_back(std::string(path) + (isFolder ? "/" : ""));
        });
    const std::vector<std::string> expected = {
        "tree\\a.bin",
        "tree\\self/",
        "tree\\sub\\b.bin",
        "tree\\sub\\deeper\\c.bin",
        "tree\\sub\\deeper\\top/",
        "tree\\sub\\deeper\\up/",
        "tree\\sub\\deeper/",
        "tree\\sub\\up/",
        "tree\\sub/",
        "tree\\z.bin",
    };
    EXPECT_EQ(seen, expected);

    seen.clear();
    // Names starting with 's' are not entered, so "tree\\sub" appears but nothing below it.
    WalkFolderTree(
        "tree", [](const char* name) { return name[0] != 's'; },
        [&](const char*, const char* path, bool) { seen.push_back(path); });
    EXPECT_EQ(seen, (std::vector<std::string>{"tree\\a.bin", "tree\\self", "tree\\sub", "tree\\z.bin"}))
        << "a folder the walk is told not to enter is only seen";
}

// The flat listing every loader reads its folder through: the pattern's matches only, sorted by name
// with case ignored whatever order the disk lists them in, folders and links marked.
TEST(Helpers, TheFolderListingIsSortedAndMarksFoldersAndLinks) {
    namespace fs = std::filesystem;
    testsupport::ScopedWorkDir dir;
    dir.Write("list/b.txt", "b");
    dir.Write("list/A.txt", "a");
    dir.Write("list/c.dat", "c");
    dir.Write("list/.hidden.txt", "h");
    // Writing the inner file creates a folder whose own name matches "*.txt", so it has to be
    // listed and marked as a folder.
    dir.Write("list/sub.txt/inner.txt", "i");
    fs::create_symlink("b.txt", dir.Path() / "list/link.txt");

    std::vector<std::string> seen;
    // The folder is asked for in capitals though it was created in small letters, so its name must
    // be found with case ignored too.
    for (const strFolderEntry& e : ListFolder("LIST\\*.txt"))
        seen.push_back(e.sName + (e.bFolder ? "/" : "") + (e.bLink ? "@" : ""));
    EXPECT_EQ(seen, (std::vector<std::string>{".hidden.txt", "A.txt", "b.txt", "link.txt@", "sub.txt/"}));
    // A folder that does not exist gives the same empty list as a pattern without matches, so
    // callers cannot tell the two apart from the result.
    EXPECT_TRUE(ListFolder("missing\\*.*").empty());
    EXPECT_TRUE(ListFolder("list\\*.none").empty());
}

}  // namespace
