#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/win32/Win32.h"
#include "support/PlatformTestSupport.h"

namespace {

TEST(Files, ResolverMatchesEachComponentIgnoringCase) {
    testsupport::ScopedTempDir dir;
    dir.Write("Worlds/Sub/1Do1P.w", "x");
    dir.Write("scripts/text_keys.txt", "y");
    struct Case {
        const char* windowsPath;
        const char* linuxPath;
    };
    const Case cases[] = {
        {"worlds\\sub\\1do1p.w", "Worlds/Sub/1Do1P.w"},
        {"WORLDS\\SUB\\1DO1P.W", "Worlds/Sub/1Do1P.w"},
        {"scripts\\text_keys.txt", "scripts/text_keys.txt"},
        {"worlds\\missing\\a.w", "Worlds/missing/a.w"},
        {"new.txt", "new.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolvePath(c.windowsPath), c.linuxPath) << c.windowsPath;
    EXPECT_TRUE(ResolvedPathExists("WORLDS\\sub\\1do1p.W"));
    EXPECT_FALSE(ResolvedPathExists("worlds\\sub\\2do1p.w"));
}

// A file another program adds to a directory the resolver has listed is found at once, in any case.
TEST(Files, FileAddedBehindTheResolversBackIsFound) {
    testsupport::ScopedTempDir dir;
    dir.Write("Data/a.tga", "x");
    EXPECT_FALSE(ResolvedPathExists("data\\B.tga"));
    EXPECT_FALSE(ResolvedPathExists("data\\b.TGA"));
    std::FILE* f = std::fopen("Data/B.tga", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(ResolvedPathExists("data\\b.tga"));
    EXPECT_EQ(ResolvePath("DATA\\b.TGA"), "Data/B.tga");
}

TEST(Files, TextReadsDropCarriageReturnsBinaryReadsKeepThem) {
    testsupport::ScopedTempDir dir;
    dir.Write("a.txt", "one\r\ntwo\r\n");
    char line[32];
    FILE* t = FileOpen("A.TXT", "rt");
    ASSERT_NE(t, nullptr);
    ASSERT_NE(std::fgets(line, sizeof line, t), nullptr);
    EXPECT_STREQ(line, "one\n");
    std::fclose(t);
    FILE* b = FileOpen("a.txt", "rb");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(std::fgets(line, sizeof line, b), nullptr);
    EXPECT_STREQ(line, "one\r\n");
    std::fclose(b);
}

TEST(Files, FindListsMatchesSortedIgnoringCase) {
    testsupport::ScopedTempDir dir;
    dir.Write("w/b.w", "");
    dir.Write("w/A.w", "");
    dir.Write("w/c.txt", "");
    dir.Write("w/C.w", "");
    WIN32_FIND_DATA data;
    HANDLE h = FindFirstFile("W\\*.w", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::string names = data.cFileName;
    while (FindNextFile(h, &data)) names += std::string(",") + data.cFileName;
    FindClose(h);
    EXPECT_EQ(names, "A.w,b.w,C.w");
    EXPECT_EQ(FindFirstFile("w\\*.x", &data), INVALID_HANDLE_VALUE);

    dir.Write("w/sub/x", "");
    h = FindFirstFile("w\\*.*", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    names = data.cFileName;
    while (FindNextFile(h, &data)) names += std::string(",") + data.cFileName;
    FindClose(h);
    EXPECT_EQ(names, "A.w,b.w,c.txt,C.w,sub") << "\"*.*\" also matches a name without a dot";
}

TEST(Files, CopyDeleteDirectoriesAndAtomicWrites) {
    testsupport::ScopedTempDir dir;
    EXPECT_TRUE(CreateDirectory("save", nullptr));
    EXPECT_EQ(GetFileAttributes("SAVE"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(WriteFileAtomically("save\\video.cfg", "abc", 3));
    EXPECT_EQ(dir.Read("save/video.cfg"), "abc");
    EXPECT_TRUE(WriteFileAtomically("SAVE\\VIDEO.CFG", "defg", 4));
    EXPECT_EQ(dir.Read("save/video.cfg"), "defg") << "the existing file is replaced, not a second one made";
    EXPECT_FALSE(dir.Exists("save/video.cfg.tmp"));
    EXPECT_TRUE(CopyFile("save\\video.cfg", "copy.cfg", FALSE));
    EXPECT_FALSE(CopyFile("save\\video.cfg", "copy.cfg", TRUE));
    EXPECT_TRUE(DeleteFile("COPY.cfg"));
    EXPECT_FALSE(dir.Exists("copy.cfg"));
    EXPECT_FALSE(WriteFileAtomically("nodir\\x.cfg", "a", 1));
}

}
