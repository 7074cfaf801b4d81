#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/TestControl.h"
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

// A path that exists as written resolves to itself, even beside entries differing only in case,
// and a doubled separator still resolves as one.
TEST(Files, AnExactPathWinsOverOtherCasesAndDoubledSeparatorsFold) {
    testsupport::ScopedTempDir dir;
    dir.Write("Data/File.txt", "x");
    dir.Write("data/file.txt", "y");
    dir.Write("data/FILE.txt", "z");
    struct Case {
        const char* windowsPath;
        const char* linuxPath;
    };
    const Case cases[] = {
        {"Data\\File.txt", "Data/File.txt"},
        {"data\\file.txt", "data/file.txt"},
        {"data\\FILE.txt", "data/FILE.txt"},
        {"data\\\\FILE.txt", "data/FILE.txt"},
        {"data\\", "data/"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolvePath(c.windowsPath), c.linuxPath) << c.windowsPath;
    std::FILE* f = FileOpen("data\\FILE.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 'z');
    std::fclose(f);
    EXPECT_EQ(FileOpen("data", "rb"), nullptr) << "a folder found as written still does not open";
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

// Listings are kept across changes of the current directory, each for its own directory: the same
// relative names in two folders of other letter cases resolve in whichever folder is current.
TEST(Files, ListingsStayRightWhenTheCurrentDirectoryMoves) {
    testsupport::ScopedTempDir dir;
    dir.Write("a/Data/File.TXT", "x");
    dir.Write("b/data/file.txt", "y");
    ASSERT_TRUE(SetCurrentDirectory("a"));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ResolvePath("DATA\\FILE.txt"), "Data/File.TXT") << round;
        ASSERT_TRUE(SetCurrentDirectory("..\\b"));
        EXPECT_EQ(ResolvePath("DATA\\FILE.txt"), "data/file.txt") << round;
        EXPECT_FALSE(ResolvedPathExists("data\\other.txt"));
        ASSERT_TRUE(SetCurrentDirectory("..\\a"));
    }
    ASSERT_TRUE(SetCurrentDirectory(".."));
}

std::string CurrentDirectory() {
    char cwd[4096] = "";
    return GetCurrentDirectory(sizeof cwd, cwd) ? std::string(cwd) : std::string();
}

// Under a hold the directory is remembered, yet every change through SetCurrentDirectory (also a
// refused one and one in a nested hold) shows at once; once the last hold has ended a change by
// other means shows too.
TEST(Files, AHeldCurrentDirectoryFollowsTheLayersChanges) {
    testsupport::ScopedTempDir dir;
    dir.Write("a/sub/x", "");
    dir.Write("b/x", "");
    const std::string top = CurrentDirectory();
    ASSERT_FALSE(top.empty());
    {
        CurrentDirectoryHold hold;
        EXPECT_EQ(CurrentDirectory(), top);
        ASSERT_TRUE(SetCurrentDirectory("A"));
        EXPECT_EQ(CurrentDirectory(), top + "/a");
        {
            CurrentDirectoryHold inner;
            ASSERT_TRUE(SetCurrentDirectory("Sub"));
            EXPECT_EQ(CurrentDirectory(), top + "/a/sub");
            EXPECT_FALSE(SetCurrentDirectory("missing"));
            EXPECT_EQ(CurrentDirectory(), top + "/a/sub");
            ASSERT_TRUE(SetCurrentDirectory("..\\..\\b"));
        }
        EXPECT_EQ(CurrentDirectory(), top + "/b");
        ASSERT_TRUE(SetCurrentDirectory(".."));
    }
    EXPECT_EQ(CurrentDirectory(), top);
    ASSERT_EQ(::chdir("a"), 0);
    EXPECT_EQ(CurrentDirectory(), top + "/a");
    ASSERT_TRUE(SetCurrentDirectory(".."));
}

// Names kept from an earlier look are left alone while the folder holds them, and follow it when it
// gains or loses an entry or goes.
TEST(Files, UpdatedFolderNamesFollowTheFolder) {
    testsupport::ScopedTempDir dir;
    dir.Write("Tex/a.tga", "");
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    std::vector<std::string> names;
    EXPECT_TRUE(UpdateFolderNames("tex", &names));
    EXPECT_EQ(sorted(names), std::vector<std::string>({"a.tga"}));
    EXPECT_FALSE(UpdateFolderNames("TEX", &names));
    dir.Write("Tex/B.tga", "");
    EXPECT_TRUE(UpdateFolderNames("tex", &names));
    EXPECT_EQ(sorted(names), std::vector<std::string>({"B.tga", "a.tga"}));
    EXPECT_EQ(sorted(names), sorted(FolderNames("tex")));
    ASSERT_EQ(::unlink("Tex/a.tga"), 0);
    ASSERT_EQ(::unlink("Tex/B.tga"), 0);
    ASSERT_EQ(::rmdir("Tex"), 0);
    EXPECT_TRUE(UpdateFolderNames("tex", &names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(UpdateFolderNames("tex", &names));
}

// What a listing and GetFileAttributes say of each kind of entry: a file's size, a folder, a link by
// what it leads to and marked as a link, a dangling link as a link only.
TEST(Files, ListedEntriesAndAttributesTellFilesFoldersAndLinks) {
    testsupport::ScopedTempDir dir;
    dir.Write("d/a.bin", "12345");
    dir.Write("d/Sub/x", "");
    ASSERT_EQ(::symlink("a.bin", "d/link.bin"), 0);
    ASSERT_EQ(::symlink("gone.bin", "d/lost.bin"), 0);
    ASSERT_EQ(::symlink("Sub", "d/linkdir"), 0);
    struct Case {
        const char* name;
        DWORD attributes;
        DWORD size;
    };
    const Case cases[] = {
        {"a.bin", FILE_ATTRIBUTE_NORMAL, 5},
        {"link.bin", FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_REPARSE_POINT, 5},
        {"linkdir", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0},
        {"lost.bin", FILE_ATTRIBUTE_REPARSE_POINT, 0},
        {"Sub", FILE_ATTRIBUTE_DIRECTORY, 0},
    };
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile("D\\*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    for (const Case& c : cases) {
        EXPECT_STREQ(data.cFileName, c.name);
        EXPECT_EQ(data.dwFileAttributes, c.attributes) << c.name;
        if (!(c.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            EXPECT_EQ(data.nFileSizeLow, c.size) << c.name;
        }
        EXPECT_EQ(FindNextFile(find, &data) == TRUE, &c != &cases[std::size(cases) - 1]) << c.name;
    }
    FindClose(find);
    // The listing without sizes tells each entry the same way, in the same order.
    const std::vector<FolderEntry> entries = FindFolderEntries("D\\*");
    ASSERT_EQ(entries.size(), std::size(cases));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].sName, cases[i].name);
        EXPECT_EQ(entries[i].bFolder, (cases[i].attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) << cases[i].name;
        EXPECT_EQ(entries[i].bLink, (cases[i].attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) << cases[i].name;
    }
    EXPECT_EQ(GetFileAttributes("d\\A.BIN"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributes("D\\sub"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributes("d\\linkdir"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributes("d\\lost.bin"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributes("d\\none.bin"), INVALID_FILE_ATTRIBUTES);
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

// A folder standing where a file should be is no file: nothing opens it, nothing throws.
TEST(Files, AFolderDoesNotOpenAsAFile) {
    testsupport::ScopedTempDir dir;
    std::filesystem::create_directories(dir.Path() / "opt" / "mesh.bin");
    for (const char* name : {"opt\\MESH.bin", "opt\\mesh.bin"})
        for (const char* mode : {"rb", "rt", "r", "wb", "w", "a+t"})
            EXPECT_EQ(FileOpen(name, mode), nullptr) << name << " " << mode;
    EXPECT_FALSE(FileReadable("opt\\MESH.bin"));
    std::string bytes = "old";
    EXPECT_FALSE(ReadFileBytes("opt\\mesh.bin", &bytes));
    EXPECT_EQ(bytes, "");
    EXPECT_FALSE(CopyFile("opt\\mesh.bin", "copy.bin", FALSE));
    dir.Write("a.bin", "abc");
    EXPECT_FALSE(CopyFile("a.bin", "opt\\mesh.bin", FALSE));
    EXPECT_FALSE(WriteFileAtomically("opt\\mesh.bin", "x", 1));
    EXPECT_TRUE(RemoveDirectory("OPT\\mesh.bin"));
    EXPECT_FALSE(dir.Exists("opt/mesh.bin"));
}

// A file read whole or checked through the resolver, as written or in another case; a missing one
// neither reads nor counts as readable.
TEST(Files, WholeReadsAndReadableChecksGoThroughTheResolver) {
    testsupport::ScopedTempDir dir;
    dir.Write("Fx/One.afx", "a\r\nb");
    struct Case {
        const char* path;
        bool found;
    };
    const Case cases[] = {{"Fx\\One.afx", true},  {"fx\\ONE.AFX", true}, {"Fx/One.afx", true},
                          {"fx\\two.afx", false}, {"Fx\\", false},       {"", false}};
    for (const Case& c : cases) {
        std::string bytes;
        EXPECT_EQ(ReadFileBytes(c.path, &bytes), c.found) << c.path;
        EXPECT_EQ(bytes, c.found ? "a\r\nb" : "") << c.path << ": the bytes as stored";
        EXPECT_EQ(FileReadable(c.path), c.found) << c.path;
    }
    // A text stream over bytes reads as a text-mode open does: each CR before an LF dropped.
    struct Text {
        const char* bytes;
        const char* read;
    };
    const Text texts[] = {{"one\r\ntwo\r", "one\ntwo\r"}, {"\r\r\n", "\r\n"}, {"\r\n\r\n", "\n\n"},
                          {"x\ry\r\n", "x\ry\n"},         {"\n\r", "\n\r"},   {"", ""}};
    for (const Text& t : texts) {
        FILE* text = OpenTextBytes(t.bytes);
        ASSERT_NE(text, nullptr);
        char all[32] = {};
        EXPECT_EQ(std::fread(all, 1, sizeof all, text), std::strlen(t.read)) << t.read;
        EXPECT_STREQ(all, t.read);
        std::fclose(text);
    }
}

// Whole reads at the sizes around the reader's chunk, each byte in its place, and the limit a caller
// sets: a file of the limit reads, one byte more does not.
TEST(Files, WholeReadsKeepEveryByteAndHoldToTheLimit) {
    testsupport::ScopedTempDir dir;
    struct Case {
        size_t size, limit;
        bool reads;
    };
    const Case cases[] = {{0, 10, true},           {1, 10, true},           {65535, 1u << 20, true},
                          {65536, 1u << 20, true}, {65537, 1u << 20, true}, {300001, 1u << 20, true},
                          {10, 10, true},          {11, 10, false},         {65536, 65536, true},
                          {65537, 65536, false},   {300001, 100000, false}};
    for (const Case& c : cases) {
        std::string text(c.size, '\0');
        for (size_t i = 0; i < c.size; ++i) text[i] = static_cast<char>((i * 7919u) >> 3);
        dir.Write("Big.bin", text);
        std::vector<unsigned char> bytes{1, 2, 3};
        ASSERT_EQ(ReadFileBytes("big.BIN", &bytes, c.limit), c.reads) << c.size << " of at most " << c.limit;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.reads ? text : std::string()) << c.size;
        std::string whole;
        ASSERT_TRUE(ReadFileBytes("Big.bin", &whole)) << c.size;
        EXPECT_EQ(whole, text) << c.size;
    }
}

// What an entry is follows the disk when a file gives way to a folder of the same name, and back.
TEST(Files, AnEntryReplacedByAFolderIsListedAsOne) {
    testsupport::ScopedTempDir dir;
    dir.Write("d/x", "1");
    for (bool folder : {false, true, false}) {
        const std::vector<FolderEntry> entries = FindFolderEntries("d\\*");
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].bFolder, folder);
        EXPECT_EQ(FileReadable("d\\X"), !folder);
        if (folder) {
            ASSERT_EQ(::rmdir("d/x"), 0);
            dir.Write("d/x", "2");
        } else {
            ASSERT_EQ(::unlink("d/x"), 0);
            ASSERT_EQ(::mkdir("d/x", 0755), 0);
        }
    }
}

// A listing kept while its folder is unchanged (read well after the folder's last change) gives way
// to a new read as soon as a file is added or removed, for the names and for the entries alike.
TEST(Files, AKeptListingFollowsTheFolderAtItsNextChange) {
    testsupport::ScopedTempDir dir;
    dir.Write("Sub/d/a.txt", "1");
    auto names = [] {
        std::vector<std::string> listed = FolderNames("sub\\D");
        std::sort(listed.begin(), listed.end());
        std::string all;
        for (const std::string& n : listed) all += n + ";";
        std::string found;
        for (const FolderEntry& e : FindFolderEntries("SUB\\d\\*.txt")) found += e.sName + ";";
        return all == found ? found : all + "|" + found;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(names(), "a.txt;");
    EXPECT_EQ(names(), "a.txt;") << "kept";
    dir.Write("Sub/d/b.txt", "2");
    EXPECT_EQ(names(), "a.txt;b.txt;");
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(names(), "a.txt;b.txt;");
    ASSERT_EQ(::unlink("Sub/d/a.txt"), 0);
    EXPECT_EQ(names(), "b.txt;");
}

struct DiskFixture : ::testing::Test {
    void TearDown() override { testcontrol::Reset(); }
    static void DiskFree(int64_t bytes) { testcontrol::Get().iDiskFreeBytes = bytes; }
    testsupport::ScopedTempDir dir;
};

// The full disk of the test control fails writes past its free space the way a real one does: the
// bytes that fitted are on disk, the stream reports the error, and empty files can still be made.
TEST_F(DiskFixture, AFullDiskFailsEveryWriterOfTheLayer) {
    dir.Write("big.txt", std::string(100, 'x'));
    DiskFree(10);
    FILE* f = FileOpen("out.bin", "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(std::string(20, 'y').data(), 1, 20, f);
    const bool failed = std::fflush(f) != 0 || std::ferror(f);
    std::fclose(f);
    EXPECT_TRUE(failed);
    EXPECT_EQ(dir.Read("out.bin"), std::string(10, 'y'));

    EXPECT_FALSE(CopyFile("big.txt", "copy.txt", FALSE)) << "a short copy is a failed copy";
    EXPECT_TRUE(dir.Exists("copy.txt"));
    EXPECT_EQ(dir.Read("copy.txt"), "") << "no space was left";

    dir.Write("keep.cfg", "old");
    EXPECT_FALSE(WriteFileAtomically("keep.cfg", "new text", 8));
    EXPECT_EQ(dir.Read("keep.cfg"), "old");
    EXPECT_FALSE(dir.Exists("keep.cfg.tmp"));
    EXPECT_TRUE(WriteFileAtomically("empty.cfg", "", 0)) << "an empty file needs no free blocks";

    DiskFree(8);
    EXPECT_TRUE(WriteFileAtomically("keep.cfg", "new text", 8));
    EXPECT_EQ(dir.Read("keep.cfg"), "new text");
}

TEST_F(DiskFixture, AReplacementRenamesOnlyWhenCommittedAndNeverOverAReadOnlyFile) {
    dir.Write("save/a.cfg", "old");
    {
        FileReplacement dropped("save\\a.cfg");
        ASSERT_NE(dropped.File(), nullptr);
        std::fputs("half", dropped.File());
    }
    EXPECT_EQ(dir.Read("save/a.cfg"), "old") << "dropped uncommitted";
    EXPECT_FALSE(dir.Exists("save/a.cfg.tmp"));

    DiskFree(3);
    {
        FileReplacement full("save\\a.cfg");
        ASSERT_NE(full.File(), nullptr);
        std::fputs("longer", full.File());
        EXPECT_FALSE(full.Commit()) << "the flush finds the disk full";
    }
    EXPECT_EQ(dir.Read("save/a.cfg"), "old");
    EXPECT_FALSE(dir.Exists("save/a.cfg.tmp"));
    testcontrol::Reset();

    ::chmod((dir.Path() / "save" / "a.cfg").c_str(), 0444);
    FileReplacement readOnly("save\\a.cfg");
    EXPECT_EQ(readOnly.File(), nullptr);
    EXPECT_FALSE(readOnly.Commit());
    EXPECT_FALSE(WriteFileAtomically("save\\a.cfg", "new", 3));
    EXPECT_EQ(dir.Read("save/a.cfg"), "old");
    ::chmod((dir.Path() / "save" / "a.cfg").c_str(), 0644);

    FileReplacement fresh("save\\new.cfg");
    ASSERT_NE(fresh.File(), nullptr);
    std::fputs("made", fresh.File());
    EXPECT_TRUE(fresh.Commit());
    EXPECT_EQ(dir.Read("save/new.cfg"), "made");
}

}
