#pragma once
// The common rules of every text-file reader, binary settings file and log writer.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/D3D9Types.h"

// One word of a line, pointing into the line: its first character and its length.
struct strWordSpan {
    const char* pText = "";
    size_t iLength = 0;
};

// What separates words: spaces and tabs (the common rule), or spaces only for the readers whose
// lines keep a tab inside a word.
enum EWordBlanks { WB_SPACE_TAB, WB_SPACE };

// The one word splitter of every text reader. Only the first `limit` characters after the leading
// blanks are looked at. Word n counts from 0 (the keyword); a line of fewer words gives an empty span.
strWordSpan FindWord(const char* line, int n, size_t limit, EWordBlanks blanks = WB_SPACE_TAB);
// Everything after the first word and its blanks, without the trailing blanks.
strWordSpan FindRestOfLine(const char* line, size_t limit, EWordBlanks blanks = WB_SPACE_TAB);
// The first word with the leading blanks not skipped: a line that begins with a blank has an empty
// first word.
strWordSpan LeadingWord(const char* line, size_t limit);
// The word `IsKeyword` compares with its keyword (the first word, cut to 127 characters): found once
// when one line is tested against many keywords.
strWordSpan KeywordOf(const char* line);
// Copies the word into a field of `size` bytes: at most size - 1 characters and a terminator.
void CopyWord(char* dest, size_t size, strWordSpan word);
// The word equals the text, ASCII case ignored.
bool WordEqualsNoCase(strWordSpan word, const char* text);

// The entries of a keyword list by keyword, ASCII case ignored as WordEqualsNoCase ignores it, each
// keyword's entries in the order they were added. A look-up folds the word on the stack: it
// allocates nothing, so a reader can look up every line's first word.
class EKeywordIndex {
public:
    void Add(const char* keyword, size_t entry);
    // The entries whose keyword equals the word; null when none.
    const std::vector<size_t>* Find(strWordSpan word) const;

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::vector<size_t>, Hash, std::equal_to<>> m_Entries;
    size_t m_iLongest = 0;
};

// Three-way comparison with ASCII-only case folding; other bytes compare as signed chars.
int StrCmpNoCase(const char* a, const char* b);
bool CharEqualNoCase(char a, char b);
// The first word of the line (up to a blank) equals the keyword, ASCII case ignored.
bool IsKeyword(const char* line, const char* keyword);
// Everything after the first word, without the separating and trailing blanks (static buffer).
const char* GetRestOfLine(const char* line);
// Word n of the line, from 0 (static buffer).
const char* GetWord(const char* line, int n);
// Three numbers separated by blanks (a D3DXVECTOR3 passes as its D3DVECTOR).
void ParseVector(const char* text, D3DVECTOR* out);
void TrimRight(char* text);
bool IsValidFileName(const char* text);
// The one containment check of file names read from data, made before a reader opens the file: the
// name as a path inside the data directory ('/' turned into a backslash, bounded by `size`). A name
// that is absolute (a leading separator or a drive) or climbs out through ".." is refused: reported
// once per name and world, and the caller treats the file as missing.
bool DataPath(const char* name, char* out, size_t size);
// A world starts: the names refused in the last one are reported again when refused in this one.
void ForgetRefusedDataPaths();
// The same check, for a reader that opens the name as it is.
bool IsDataPath(const char* name);
bool FileExists(const char* path);
// Folds A-Z and the nine Central European capitals of the Windows-1250 code page to lower case.
// `out` holds at least `outSize` bytes.
void FoldLetterCase(const char* text, char* out, size_t outSize);
bool FindTextNoCase(const char* text, const char* pattern);

// One line of at most `max` characters without its line feed; `buffer` holds max + 1 bytes. Returns
// the bytes read, which counts a NUL byte of the line as one of them.
int ReadLine(FILE* file, char* buffer, int max);
// ReadLine with tabs turned into blanks and the text-table references expanded (in the text before a
// NUL byte, which is all a reader of the line sees; the bytes after it are kept). Returns the length.
int ReadScriptLine(FILE* file, char* buffer, int max);
void WriteLine(FILE* file, const char* text, int max);
// The first `length` bytes of the text (NUL bytes among them), at most `max`, and a line feed.
void WriteLine(FILE* file, const char* text, size_t length, int max);
// A cache file that failed to read (or an empty folder standing in its place) is deleted with one
// console line, so that it is built again from its source.
void DiscardCacheFile(const char* path);
// Appends one line to a log file in the start directory; null means "!error.txt".
void AppendLogLine(const char* text, const char* fileName = nullptr);
// The trace line of a traced step, written while `raporttechs` is on.
void Trace(const char* text);

void WriteBytes(FILE* file, const void* data, size_t n);
bool ReadBytes(FILE* file, void* data, size_t n);
void WriteBool(FILE* file, bool value);
void ReadBool(FILE* file, bool* out);
void WriteInt32(FILE* file, const void* value4);
void ReadInt32(FILE* file, void* out4);
void WriteVector(FILE* file, const float* xyz);
void ReadVector(FILE* file, float* xyz);

// Numbers in text, read as atoi and atof read them in the C locale: leading white space skipped,
// then the leading decimal number (an optional sign and digits; for a float also a fraction and an
// exponent), anything after it ignored, 0 when there is none ("nan", "inf" and hexadecimal forms are
// no decimal number). Unlike atoi and atof they are bounded by the type read into: an integer beyond
// its type saturates at the type's limit; a float whose value is not finite in its type is refused.
int32_t TextToInt(const char* text);
bool TextToFlag(const char* text);
// An integer as 32 bits (colours, bit masks, creation times): negative values are the two's-complement
// bit pattern, values beyond -2^31 .. 2^32 - 1 saturate there.
uint32_t TextToDword(const char* text);
inline D3DCOLOR TextToColour(const char* text) { return TextToDword(text); }
// The float truncated towards zero, saturating at the int32 limits.
int32_t TextToIntFromFloat(const char* text);
// False when refused (the output is left as it is).
bool ReadFloat(const char* text, float* out);
bool ReadDouble(const char* text, double* out);
// The value, or `refused` when it is refused.
float TextToFloat(const char* text, float refused = 0.0f);
double TextToDouble(const char* text, double refused = 0.0);
// A value of a range: anything beyond it, also a value too large for a float, is clamped to its end.
float TextToFloatIn(const char* text, float lo, float hi);

void ApproachValue(float* value, const float* target, float step);
float Lerp(float a, float b, float t);
D3DCOLOR LerpColor(D3DCOLOR a, D3DCOLOR b, float t);
float RandomFloat(float x);

// Bounded copy into a fixed field: at most size - 1 bytes and a terminator.
void BoundedCopy(char* dest, size_t size, const char* src);

// One entry of a folder's listing: its name, whether it is a folder, whether it is a link.
struct strFolderEntry {
    std::string sName;
    bool bFolder = false;
    bool bLink = false;
};

// The one listing of a folder: the entries matching `pattern` as the file layer matches it
// ("fx\\*.fxc", "scripts\\*.*"), sorted by name, "." and ".." left out; none for a missing folder.
std::vector<strFolderEntry> ListFolder(const char* pattern);

// The one walk over a folder tree (the data folder's textures, a model's animations): depth first,
// each folder's entries in listing order, "." and ".." left out. A folder entry that `enter`
// accepts is walked first; then `visit` sees the entry (its name, its path "folder\name", whether
// it is a folder). Links to folders are never entered, so a link back up the tree cannot make a walk
// endless; nor is a folder whose path is longer than MAX_WALKED_PATH.
const size_t MAX_WALKED_PATH = 768;
void WalkFolderTree(const char* folder, const std::function<bool(const char* name)>& enter,
                    const std::function<void(const char* name, const char* path, bool isFolder)>& visit);
