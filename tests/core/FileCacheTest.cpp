#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/FileCacheManager.h"
#include "support/TestSupport.h"

namespace {

struct FileCache : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    FileCacheManager cache;  // a fresh table per test; the global one stays untouched
};

// Every line up to the end, and whether the end was seen after each.
std::vector<std::string> ReadAll(FileCacheManager& cache, FileCacheHandle* h, int max) {
    std::vector<std::string> lines;
    char buffer[2001];
    for (int guard = 0; guard < 20; ++guard) {
        std::memset(buffer, '#', sizeof buffer);
        cache.ReadLine(h, buffer, max);
        EXPECT_LT(std::strlen(buffer), static_cast<size_t>(max)) << "terminated within the buffer";
        EXPECT_EQ(buffer[max], '#') << "nothing written past the buffer";
        lines.push_back(buffer);
        if (cache.IsEOF(h)) break;
    }
    return lines;
}

TEST_F(FileCache, LineReads) {
    struct Case {
        const char* bytes;
        int max;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a\r\nb\nc", 2000, {"a", "b", "c"}},         // CR LF and LF; the last line has no break
        {"a\nb\n", 2000, {"a", "b"}},                 // the end is reached with the last break
        {"", 2000, {""}},                             // an empty file: an empty line, at the end at once
        {"x\ry\nz", 2000, {"x", "", "z"}},            // a lone CR swallows the byte after it
        {"abcdefg\nh", 4, {"abc", "def", "g", "h"}},  // a long line is handed out in terminated pieces
        {"abc\n", 4, {"abc"}},                        // a line that just fits takes its break along
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "f" + std::to_string(n++) + ".txt";
        dir.Write(name, c.bytes);
        FileCacheHandle* h = cache.Open(name.c_str());
        ASSERT_NE(h, nullptr) << c.bytes;
        EXPECT_EQ(ReadAll(cache, h, c.max), c.lines) << c.bytes;
        cache.Close(h);
    }
}

TEST_F(FileCache, HandlesShareOneCopyAndAreRefusedOnceTheirFileIsGone) {
    dir.Write("data/Opis.txt", "one\ntwo\n");
    FileCacheHandle* a = cache.Open("data\\Opis.txt");
    FileCacheHandle* b = cache.Open("DATA\\opis.TXT");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    dir.Write("data/Opis.txt", "changed on disk\n");
    char line[32];
    cache.ReadLine(a, line, sizeof line);
    EXPECT_STREQ(line, "one") << "read from the cached copy";
    cache.ReadLine(b, line, sizeof line);
    EXPECT_STREQ(line, "one") << "each handle has its own position";
    cache.ReadLine(a, line, sizeof line);
    EXPECT_STREQ(line, "two");

    EXPECT_EQ(cache.Open("missing.txt"), nullptr);

    cache.RemoveFromCache("data\\opis.txt");
    std::strcpy(line, "kept");
    cache.ReadLine(b, line, sizeof line);
    EXPECT_STREQ(line, "kept") << "a handle whose file was removed reads nothing";
    EXPECT_FALSE(cache.IsEOF(b));
    FileCacheHandle* c = cache.Open("data\\Opis.txt");
    ASSERT_NE(c, nullptr);
    cache.ReadLine(b, line, sizeof line);
    EXPECT_STREQ(line, "kept") << "nor after another load took the entry again";
    cache.ReadLine(c, line, sizeof line);
    EXPECT_STREQ(line, "changed on disk");

    std::strcpy(line, "kept");
    FileCacheHandle stranger;
    stranger.bUsed = 1;
    cache.ReadLine(&stranger, line, sizeof line);
    cache.ReadLine(reinterpret_cast<FileCacheHandle*>(reinterpret_cast<char*>(c) + 1), line, sizeof line);
    cache.ReadLine(nullptr, line, sizeof line);
    EXPECT_STREQ(line, "kept") << "handles outside the table are refused";
    cache.Close(a);
    cache.ReadLine(a, line, sizeof line);
    EXPECT_STREQ(line, "kept") << "a closed handle reads nothing";
}

TEST_F(FileCache, HandleTableFull) {
    dir.Write("a.txt", "x\n");
    std::vector<FileCacheHandle*> open;
    for (int i = 0; i < FILECACHE_HANDLES; ++i) open.push_back(cache.Open("a.txt"));
    EXPECT_EQ(std::count(open.begin(), open.end(), nullptr), 0);
    Console.ClearOutput();
    EXPECT_EQ(cache.Open("a.txt"), nullptr);
    EXPECT_STREQ(Console.GetLine(CONSOLE_LINES - 1),
                 "ERROR in FileCacheManager: no more free file handles! file: a.txt");
    cache.Close(open[7]);
    EXPECT_EQ(cache.Open("a.txt"), open[7]) << "a closed handle is handed out again";
}

}
