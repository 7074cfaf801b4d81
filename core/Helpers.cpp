/*
 * Splits text lines into words, turns text into bounded numbers, copies strings into fixed fields,
 * checks file names and moves small values to and from files. The word functions pass spans that
 * point into the caller's line, so a span is good only as long as that line stays unchanged.
 * GetWord and GetRestOfLine copy such a span into a static buffer, which the next call of the same
 * function overwrites. The number readers go through ScanInteger or ScanDecimal and then clamp or
 * refuse what does not fit the result type. Most functions accept null pointers and then do
 * nothing or return an empty result.
 */
#include "core/Helpers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "core/Console.h"
#include "core/Settings.h"
#include "core/TextMgr.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32System.h"

namespace {

// Counts the terminator, so the longest line the static buffers take is 511 characters.
const size_t kLineBuffer = 512;
const char kTooLong[] = "_string too long!";

// One buffer for each user, so a GetWord result survives a call of GetRestOfLine and the reverse.
char g_restOfLine[kLineBuffer];
char g_word[kLineBuffer];
char g_foldText[kLineBuffer];
char g_foldPattern[kLineBuffer];

bool IsBlank(char c, EWordBlanks blanks = WB_SPACE_TAB) { return c == ' ' || (c == '\t' && blanks == WB_SPACE_TAB); }

// Independent of the locale: bytes outside A-Z, accented letters among them, come back unchanged.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The part of the line the splitter looks at: from the first non-blank, at most `limit` characters.
struct LineView {
    const char* p;
    const char* end;
};

// A null `end` marks a null line, which callers test first; an empty line gives p == end instead.
// The limit is counted from the first non-blank, and strnlen reads no further than that.
LineView ViewLine(const char* line, size_t limit, EWordBlanks blanks) {
    if (!line) return {"", nullptr};
    while (IsBlank(*line, blanks)) ++line;
    return {line, line + strnlen(line, limit)};
}

const char* SkipWord(const char* p, const char* end, EWordBlanks blanks) {
    while (p < end && !IsBlank(*p, blanks)) ++p;
    return p;
}

const char* SkipBlanks(const char* p, const char* end, EWordBlanks blanks) {
    while (p < end && IsBlank(*p, blanks)) ++p;
    return p;
}

// A result of the static-buffer splitters: the word copied into `buffer` of kLineBuffer bytes.
const char* IntoBuffer(char* buffer, strWordSpan word) {
    CopyWord(buffer, kLineBuffer, word);
    return buffer;
}

unsigned char FoldLetter(unsigned char c) {
    // The tables are parallel: entry i of kSmall is the result for entry i of kCapitals, so both
    // must change together. The loop takes its length from kCapitals alone.
    static const unsigned char kCapitals[] = {0xA5, 0xC6, 0xCA, 0xA3, 0xD1, 0xD3, 0x8C, 0x8F, 0xAF};
    static const unsigned char kSmall[] = {0xB9, 0xE6, 0xEA, 0xB3, 0xF1, 0xF3, 0x9C, 0x9F, 0xBF};
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
    for (size_t i = 0; i < sizeof kCapitals; ++i)
        if (c == kCapitals[i]) return kSmall[i];
    return c;
}

}

strWordSpan FindWord(const char* line, int n, size_t limit, EWordBlanks blanks) {
    LineView v = ViewLine(line, limit, blanks);
    if (!v.end) return {};
    // Each turn skips one word and the blanks after it. For "  set  speed 5" and n = 1, p starts
    // at "set" and moves to "speed", giving a span of length 5. When the words run out p rests on
    // the end, so the length is 0 but the pointer is not null.
    for (int i = 0; i < n && v.p < v.end; ++i) v.p = SkipBlanks(SkipWord(v.p, v.end, blanks), v.end, blanks);
    return {v.p, static_cast<size_t>(SkipWord(v.p, v.end, blanks) - v.p)};
}

strWordSpan FindRestOfLine(const char* line, size_t limit, EWordBlanks blanks) {
    LineView v = ViewLine(line, limit, blanks);
    if (!v.end) return {};
    // Only the first word goes; inner blanks stay. "set  a b  " gives "a b", length 3, once the
    // loop below has drawn the end back over the trailing blanks.
    v.p = SkipBlanks(SkipWord(v.p, v.end, blanks), v.end, blanks);
    while (v.end > v.p && IsBlank(v.end[-1], blanks)) --v.end;
    return {v.p, static_cast<size_t>(v.end - v.p)};
}

strWordSpan LeadingWord(const char* line, size_t limit) {
    // After this test the line has no leading blank, so FindWord has nothing to skip and word 0
    // starts at the first character.
    if (!line || IsBlank(*line)) return {};
    return FindWord(line, 0, limit);
}

void CopyWord(char* dest, size_t size, strWordSpan word) {
    if (!dest || size == 0) return;
    // A word that does not fit is cut to size - 1: ten characters into a field of 8 copy 7, and
    // the terminator goes to index 7. A null word counts as empty.
    const size_t n = word.pText && word.iLength < size ? word.iLength : (word.pText ? size - 1 : 0);
    // The span may point into `dest` itself, so the copy must allow overlap.
    if (n > 0) std::memmove(dest, word.pText, n);
    dest[n] = '\0';
}

// The span has no terminator of its own, so its length drives the loop, and the test for the
// text's NUL stops the reading of a shorter text.
bool WordEqualsNoCase(strWordSpan word, const char* text) {
    if (!text || !word.pText) return false;
    for (size_t i = 0; i < word.iLength; ++i)
        if (text[i] == '\0' || !CharEqualNoCase(text[i], word.pText[i])) return false;
    // The text must end where the word ends: the word "set" does not equal "settle", since text[3]
    // is 't'.
    return text[word.iLength] == '\0';
}

// The same keyword may be added more than once; its entries gather in one vector. Keywords are
// stored folded, so Find must fold in the same way to meet them.
void EKeywordIndex::Add(const char* keyword, size_t entry) {
    if (!keyword) return;
    std::string folded(keyword);
    for (char& c : folded) c = FoldAscii(c);
    m_iLongest = std::max(m_iLongest, folded.size());
    m_Entries[folded].push_back(entry);
}

const std::vector<size_t>* EKeywordIndex::Find(strWordSpan word) const {
    // A word longer than every keyword equals none of them.
    if (!word.pText || word.iLength > m_iLongest) return nullptr;
    // A word of exactly 256 characters still fits, as the look-up takes a length and needs no
    // terminator. The heap string is used only for a longer word, which gets this far only when
    // some keyword is as long.
    char folded[256] = {};
    std::string fallback;
    char* out = folded;
    if (word.iLength > sizeof folded) {
        fallback.resize(word.iLength);
        out = fallback.data();
    }
    for (size_t i = 0; i < word.iLength; ++i) out[i] = FoldAscii(word.pText[i]);
    // The map's transparent hash and comparison take the string_view directly, without a temporary
    // std::string. The returned pointer leads into the map, so it must not outlive the index.
    const auto found = m_Entries.find(std::string_view(out, word.iLength));
    return found == m_Entries.end() ? nullptr : &found->second;
}

void BoundedCopy(char* dest, size_t size, const char* src) {
    if (!dest || size == 0) return;
    // A null source empties the field rather than leaving its old text.
    if (!src) {
        dest[0] = '\0';
        return;
    }
    size_t n = std::strlen(src);
    if (n >= size) n = size - 1;
    // memmove, so source and destination may overlap.
    std::memmove(dest, src, n);
    dest[n] = '\0';
}

// Null sorts before every text, and two nulls are equal.
int StrCmpNoCase(const char* a, const char* b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    for (;; ++a, ++b) {
        // A text that is the beginning of the other sorts first, whatever byte follows: "ab"
        // against "abc" gives -1.
        if (*a == '\0') return *b == '\0' ? 0 : -1;
        if (*b == '\0') return 1;
        if (*a == *b) continue;
        // The signed type is spelled out so that the order does not depend on whether plain char
        // is signed: byte 0xE0 counts as -32 and sorts before 'a'.
        const signed char x = static_cast<signed char>(FoldAscii(*a));
        const signed char y = static_cast<signed char>(FoldAscii(*b));
        if (x != y) return x < y ? -1 : 1;
    }
}

bool CharEqualNoCase(char a, char b) { return FoldAscii(a) == FoldAscii(b); }

// A first word longer than 127 characters is compared by its first 127.
strWordSpan KeywordOf(const char* line) { return LeadingWord(line, 127); }

// An empty keyword matches a line that is empty or begins with a blank, since both have an empty
// first word.
bool IsKeyword(const char* line, const char* keyword) {
    if (!line || !keyword) return false;
    return WordEqualsNoCase(KeywordOf(line), keyword);
}

const char* GetRestOfLine(const char* line) {
    // A line of 512 or more characters gives this fixed text instead of a cut result; 511 still
    // fit. The strnlen bound keeps the test from running through a very long line.
    if (line && strnlen(line, kLineBuffer) >= kLineBuffer) return kTooLong;
    return IntoBuffer(g_restOfLine, FindRestOfLine(line, kLineBuffer - 1));
}

const char* GetWord(const char* line, int n) {
    if (line && strnlen(line, kLineBuffer) >= kLineBuffer) return kTooLong;
    return IntoBuffer(g_word, FindWord(line, n, kLineBuffer - 1));
}

void ParseVector(const char* text, D3DVECTOR* out) {
    if (!text || !*text || !out) return;
    char copy[kLineBuffer];
    // The text may itself be a GetRestOfLine result, whose buffer the calls below overwrite, so
    // the work is done on a local copy.
    BoundedCopy(copy, sizeof copy, text);
    out->x = TextToFloat(copy);
    char rest[kLineBuffer];
    // For "1 2 3" x is 1, `rest` becomes "2 3", y is 2 and the last call leaves "3" for z. A
    // missing number reads as 0, so "1 2" sets z to 0, while an empty or null text leaves the
    // vector unchanged.
    BoundedCopy(rest, sizeof rest, GetRestOfLine(copy));
    out->y = TextToFloat(rest);
    out->z = TextToFloat(GetRestOfLine(rest));
}

void TrimRight(char* text) {
    if (!text || !*text) return;
    // Stopping at index 1 keeps the unsigned index from wrapping below 0. The first character
    // therefore stays even when it is blank: three blanks become one.
    for (size_t i = std::strlen(text) - 1; i >= 1 && IsBlank(text[i]); --i) text[i] = '\0';
}

// A backslash is allowed, while a forward slash, a colon and a blank are not. An empty text
// passes, as it holds no refused character.
bool IsValidFileName(const char* text) {
    if (!text) return false;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '!' ||
                        c == '-' || c == '.' || c == '\\' || c == '_';
        if (!ok) return false;
    }
    return true;
}

namespace {

// Names are few, and a refused one stays refused: each is reported the first time in a world only.
std::set<std::string>& RefusedDataPaths() {
    static std::set<std::string> reported;
    return reported;
}

}

void ForgetRefusedDataPaths() { RefusedDataPaths().clear(); }

bool DataPath(const char* name, char* out, size_t size) {
    if (!name || !out || size == 0) return false;
    // The name is cut to the buffer before the checks, so they judge the very text the caller
    // gets. `out` is filled even when the name is refused, so the return value decides whether it
    // may be used.
    BoundedCopy(out, size, name);
    for (char* c = out; *c; ++c)
        if (*c == '/') *c = '\\';
    bool inside = out[0] != '\\' && !(out[0] && out[1] == ':');
    // Looks at one part between backslashes at a time. "maps/../x" has become "maps\..\x", whose
    // second part is exactly ".." and is refused, even though the path would end inside the
    // directory. A name such as "a..b" passes, since the dots are not a whole part.
    for (const char* part = out; inside && *part;) {
        const char* end = std::strchr(part, '\\');
        const size_t n = end ? static_cast<size_t>(end - part) : std::strlen(part);
        if (n == 2 && part[0] == '.' && part[1] == '.') inside = false;
        part += end ? n + 1 : n;
    }
    if (inside) return true;
    // insert reports true only for a name not yet in the set, which limits the message to one for
    // each name until ForgetRefusedDataPaths. The converted name is stored, so spellings with '/'
    // and '\' count as one.
    if (RefusedDataPaths().insert(out).second) Console.Print_ss("Refused a name outside the data directory: ", out);
    return false;
}

bool IsDataPath(const char* name) {
    if (!name) return false;
    // Sized for the whole name and its terminator, so DataPath cuts nothing here; the converted
    // path is thrown away.
    std::string path(std::strlen(name) + 1, '\0');
    return DataPath(name, path.data(), path.size());
}

bool FileExists(const char* path) {
    if (!path || !*path) return false;
    return FileReadable(path);
}

void FoldLetterCase(const char* text, char* out, size_t outSize) {
    if (!text || !out || outSize == 0) return;
    size_t i = 0;
    // Each byte is read before the same position is written, so `out` may be the text itself. One
    // byte is kept back for the terminator.
    for (; text[i] != '\0' && i < outSize - 1; ++i)
        out[i] = static_cast<char>(FoldLetter(static_cast<unsigned char>(text[i])));
    out[i] = '\0';
}

bool FindTextNoCase(const char* text, const char* pattern) {
    if (!text || !pattern) return false;
    // Both texts are folded into the static buffers, so only the first 511 characters of each take
    // part in the search.
    FoldLetterCase(text, g_foldText, sizeof g_foldText);
    FoldLetterCase(pattern, g_foldPattern, sizeof g_foldPattern);
    for (const char* start = g_foldText; *start != '\0'; ++start) {
        const char* t = start;
        const char* p = g_foldPattern;
        for (;; ++t, ++p) {
            if (*p == '\0') return true;
            // The text ended before the pattern did. Later starts leave even fewer characters, so
            // the whole search can end here: "cd" in "abc" stops at the 'c'. An empty pattern is
            // found in any text that is not empty.
            if (*t == '\0') return false;
            if (*t != *p) break;
        }
    }
    return false;
}

// A line longer than `max` is cut: the character read at the cut is dropped and the next call goes
// on inside the same line.
int ReadLine(FILE* file, char* buffer, int max) {
    if (!buffer) return 0;
    int n = 0;
    if (file) {
        // One lock for the line rather than one for each character.
        flockfile(file);
        for (;;) {
            const int c = getc_unlocked(file);
            // The character is read before the length is tested, so a line of exactly `max`
            // characters has its line feed consumed here and gives no extra empty line. With max
            // 4, "abcdef" gives "abcd", drops the 'e' and leaves "f" for the next call.
            if (c == EOF || c == '\n' || n >= max) break;
            buffer[n++] = static_cast<char>(c);
        }
        funlockfile(file);
    }
    buffer[n] = '\0';
    // An empty line and the end of the file both return 0; the caller has to tell them apart by
    // the file's state.
    return n;
}

int ReadScriptLine(FILE* file, char* buffer, int max) {
    if (!buffer) return 0;
    const int n = ReadLine(file, buffer, max);
    for (int i = 0; i < n; ++i)
        if (buffer[i] == '\t') buffer[i] = ' ';
    // From here the line has two parts: the text before the first NUL and the tail from that NUL
    // on. The tail is saved because the expansion may write over it.
    const size_t text = std::strlen(buffer);
    const std::string tail(buffer + text, buffer + n);
    TextMgr.ExpandKeys(buffer, static_cast<size_t>(max) + 1);
    const size_t expanded = std::strlen(buffer);
    // The tail gets the room the expanded text leaves. With max 10, 8 expanded characters and a
    // tail of 5, 2 bytes are kept and the result is 10 long. The inner min keeps the unsigned
    // subtraction from wrapping.
    const size_t kept = std::min(tail.size(), static_cast<size_t>(max) - std::min(expanded, static_cast<size_t>(max)));
    std::memcpy(buffer + expanded, tail.data(), kept);
    buffer[expanded + kept] = '\0';
    return static_cast<int>(expanded + kept);
}

void WriteLine(FILE* file, const char* text, int max) {
    if (text) WriteLine(file, text, std::strlen(text), max);
}

void WriteLine(FILE* file, const char* text, size_t length, int max) {
    if (!file || !text) return;
    // A negative `max` means no limit. The line feed is not counted in it.
    if (max >= 0 && length > static_cast<size_t>(max)) length = static_cast<size_t>(max);
    std::fwrite(text, 1, length, file);
    std::fputc('\n', file);
}

void DiscardCacheFile(const char* path) {
    if (!path || !*path) return;
    if (GetFileAttributes(path) == FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectory(path);
    else
        DeleteFile(path);
    Console.Print_ss("Damaged cache file deleted, it is built again: ", path);
}

// The log goes to the start directory whatever the current directory is; the path is built
// rather than changing directory, so no other thread sees the current directory move.
void AppendLogLine(const char* text, const char* fileName) {
    if (!text) return;
    const char* startDir = Console.GetStartDirectory();
    std::string path = fileName ? fileName : "!error.txt";
    // A name that begins with '/' is taken as absolute and left alone; others are joined to the
    // start directory when there is one.
    if (startDir && *startDir && path[0] != '/') path = std::string(startDir) + "/" + path;
    // Opened and closed for each line, so a written line does not sit in an open stream's buffer
    // until a later call.
    if (FILE* f = FileOpen(path.c_str(), "a+t")) {
        WriteLine(f, text, 256);
        std::fclose(f);
    }
}

void Trace(const char* text) {
    if (Settings.raporttechs) AppendLogLine(text, "!techs.txt");
}

void WriteBytes(FILE* file, const void* data, size_t n) {
    if (file && data) std::fwrite(data, 1, n, file);
}

// True only when all n bytes arrived. After a short read the front part of `data` may already be
// overwritten.
bool ReadBytes(FILE* file, void* data, size_t n) { return file && data && std::fread(data, 1, n, file) == n; }

void WriteBool(FILE* file, bool value) {
    if (!file) return;
    std::fputc(value ? 1 : 0, file);
}

void ReadBool(FILE* file, bool* out) {
    if (!file || !out) return;
    const int c = std::fgetc(file);
    // At the end of the file the output keeps the value the caller put there; any byte other than
    // 0 reads as true.
    if (c != EOF) *out = c != 0;
}

void WriteInt32(FILE* file, const void* value4) {
    if (!file || !value4) return;
    uint32_t v;
    // The value may be any four-byte object, a float included; memcpy takes its bits without
    // alignment or aliasing trouble.
    std::memcpy(&v, value4, 4);
    // The low byte goes first whatever the machine's byte order: 0x12345678 is written as 78 56 34
    // 12. ReadInt32 must keep the same order.
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, file);
}

void ReadInt32(FILE* file, void* out4) {
    if (!file || !out4) return;
    unsigned char b[4];
    // A short read leaves the output unchanged, so defaults set beforehand survive a file that
    // ends early.
    if (std::fread(b, 1, 4, file) != 4) return;
    const uint32_t v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                       (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    std::memcpy(out4, &v, 4);
}

void WriteVector(FILE* file, const float* xyz) {
    if (!xyz) return;
    for (int i = 0; i < 3; ++i) WriteInt32(file, &xyz[i]);
}

void ReadVector(FILE* file, float* xyz) {
    if (!xyz) return;
    // Each component is read on its own: if the file ends after x, then y and z keep their old
    // values.
    for (int i = 0; i < 3; ++i) ReadInt32(file, &xyz[i]);
}

namespace {

bool IsSpaceC(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The leading integer of the text, saturated at the int64 limits.
int64_t ScanInteger(const char* text) {
    if (!text) return 0;
    while (IsSpaceC(*text)) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    // Accumulated as a negative number, whose range reaches the int64 minimum.
    const int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t v = 0;
    for (; IsDigit(*text); ++text) {
        const int digit = *text - '0';
        // Tests before multiplying whether v * 10 - digit would pass the minimum. With v at
        // -922337203685477580 the digit 8 still fits and gives the minimum exactly; the digit 9
        // saturates.
        if (v < (kMin + digit) / 10) {
            v = kMin;
            break;
        }
        v = v * 10 - digit;
    }
    if (negative) return v;
    // The minimum has no positive counterpart in int64, so a positive text that reached it becomes
    // the maximum.
    return v == kMin ? std::numeric_limits<int64_t>::max() : -v;
}

// The leading decimal number of the text as a double: infinite when it is too large for a double.
double ScanDecimal(const char* text) {
    if (!text) return 0.0;
    while (IsSpaceC(*text)) ++text;
    const char* p = text;
    if (*p == '-' || *p == '+') ++p;
    const char* digits = p;
    while (IsDigit(*p)) ++p;
    bool any = p > digits;
    if (*p == '.') {
        const char* fraction = ++p;
        while (IsDigit(*p)) ++p;
        // One digit on either side of the point is enough: ".5" and "5." are numbers, "." alone is
        // not.
        any = any || p > fraction;
    }
    if (!any) return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '-' || *q == '+') ++q;
        // The exponent counts only when a digit follows it, so "2e" and "2e+" are read as 2.
        if (IsDigit(*q)) {
            while (IsDigit(*q)) ++q;
            p = q;
        }
    }
    // Only the decimal prefix reaches strtod, which would also take "nan", "inf" and hexadecimal forms.
    const std::string number(text, static_cast<size_t>(p - text));
    return std::strtod(number.c_str(), nullptr);
}

template <typename T>
T Saturate(int64_t v) {
    // The limits of T are compared as int64, so T must be a type whose whole range fits in one.
    if (v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
    if (v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

}

int32_t TextToInt(const char* text) { return Saturate<int32_t>(ScanInteger(text)); }

bool TextToFlag(const char* text) { return ScanInteger(text) != 0; }

uint32_t TextToDword(const char* text) {
    int64_t v = ScanInteger(text);
    if (v < std::numeric_limits<int32_t>::min()) v = std::numeric_limits<int32_t>::min();
    if (v > std::numeric_limits<uint32_t>::max()) v = std::numeric_limits<uint32_t>::max();
    // Keeps the low 32 bits: "-1" gives 0xFFFFFFFF, the same as "4294967295", and "-3000000000" is
    // first raised to -2147483648 and gives 0x80000000.
    return static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu);
}

int32_t TextToIntFromFloat(const char* text) {
    const double v = ScanDecimal(text);
    if (v >= 2147483648.0) return std::numeric_limits<int32_t>::max();
    // The bound is one below the int32 minimum because the cast truncates: -2147483648.9 still
    // becomes -2147483648. Values at or beyond the bounds must not reach the cast, whose result
    // would be undefined.
    if (v <= -2147483649.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

bool ReadDouble(const char* text, double* out) {
    const double v = ScanDecimal(text);
    if (!std::isfinite(v)) return false;
    if (out) *out = v;
    return true;
}

bool ReadFloat(const char* text, float* out) {
    const double v = ScanDecimal(text);
    // Tested as a double before the narrowing cast. Written as a negated comparison so that a
    // value that compares false with everything is refused too.
    if (!(std::fabs(v) <= static_cast<double>(FLT_MAX))) return false;
    if (out) *out = static_cast<float>(v);
    return true;
}

float TextToFloat(const char* text, float refused) {
    // ReadFloat leaves `v` alone when it refuses, so the fallback stays. It serves numbers that
    // are too large; a text without a number gives 0, not `refused`.
    float v = refused;
    ReadFloat(text, &v);
    return v;
}

double TextToDouble(const char* text, double refused) {
    double v = refused;
    ReadDouble(text, &v);
    return v;
}

float TextToFloatIn(const char* text, float lo, float hi) {
    // Compared as a double, so "1e300", or even an infinite result, ends at `hi` before any
    // narrowing.
    const double v = ScanDecimal(text);
    if (v < static_cast<double>(lo)) return lo;
    if (v > static_cast<double>(hi)) return hi;
    return static_cast<float>(v);
}

void ApproachValue(float* value, const float* target, float step) {
    if (!value || !target) return;
    if (*target > *value) {
        *value += step;
        // Stops at the target instead of passing it: from 9 towards 10 with a step of 3, the sum
        // 12 is set back to 10. The step is a distance and is meant to be positive in both
        // directions.
        if (*value > *target) *value = *target;
    }
    if (*target < *value) {
        *value -= step;
        if (*value < *target) *value = *target;
    }
}

// `t` is not limited here: values outside 0 to 1 extrapolate, unlike in LerpColor.
float Lerp(float a, float b, float t) { return a + (b - a) * t; }

D3DCOLOR LerpColor(D3DCOLOR a, D3DCOLOR b, float t) {
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    D3DCOLOR out = 0;
    // Blends the four 8-bit channels separately. The clamped `t` keeps each result within its two
    // ends, so no channel spills into the next. Fractions are dropped: 0 to 255 at 0.5 gives 127.
    for (int shift = 0; shift < 32; shift += 8) {
        const float ca = static_cast<float>((a >> shift) & 0xff);
        const float cb = static_cast<float>((b >> shift) & 0xff);
        const DWORD c = static_cast<DWORD>(ca + (cb - ca) * t);
        out |= (c & 0xff) << shift;
    }
    return out;
}

float RandomFloat(float x) {
    // Returns before rand() is called, so a zero range does not advance the random sequence.
    if (x == 0.0f) return 0.0f;
    // The 15 random bits over 32768 give a factor from 0 up to but not including 1, so `x` itself
    // is not reached. A negative `x` gives values from `x` up to 0.
    return x * (static_cast<float>(rand() & 0x7FFF) / 32768.0f);
}

std::vector<strFolderEntry> ListFolder(const char* pattern) {
    std::vector<strFolderEntry> entries;
    for (FolderEntry& found : FindFolderEntries(pattern)) {
        if (found.sName == "." || found.sName == "..") continue;
        strFolderEntry e;
        e.sName = std::move(found.sName);
        e.bFolder = found.bFolder;
        e.bLink = found.bLink;
        entries.push_back(std::move(e));
    }
    return entries;
}

void WalkFolderTree(const char* folder, const std::function<bool(const char* name)>& enter,
                    const std::function<void(const char* name, const char* path, bool isFolder)>& visit) {
    if (!folder || !folder[0] || std::strlen(folder) > MAX_WALKED_PATH) return;
    const std::string base(folder);
    // The listing is complete before the first entry is handled, so entries that `visit` creates
    // or removes in this folder do not change the loop.
    for (const strFolderEntry& e : ListFolder((base + "\\*.*").c_str())) {
        const std::string path = base + "\\" + e.sName;
        // `enter` is asked only about real folders, not links. The contents come before the folder
        // itself: "data\maps\a.dds" is visited before "data\maps". A refused folder is still
        // visited, just not entered.
        if (e.bFolder && !e.bLink && enter(e.sName.c_str())) WalkFolderTree(path.c_str(), enter, visit);
        visit(e.sName.c_str(), path.c_str(), e.bFolder);
    }
}
