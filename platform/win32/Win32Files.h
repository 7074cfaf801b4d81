#pragma once
// Files through the path resolver: paths as the data writes them (backslashes, any letter case)
// are turned into Linux paths, each component matched case-insensitively against the disk.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/Win32Types.h"

#define MAX_PATH 260
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

struct WIN32_FIND_DATA {
    DWORD dwFileAttributes;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    char cFileName[MAX_PATH];
};

// The Linux path of a Windows-style path: '\' turned into '/', each existing component resolved
// case-insensitively (an exact match first). Components that do not exist are kept as written.
std::string ResolvePath(const char* path);

// fopen through the resolver. Text-mode reads ("r" without "b") drop the carriage return before a
// line feed, as Windows text mode did; binary reads keep every byte. A folder does not open (null,
// errno EISDIR), nor does a text file that cannot be read to its end.
FILE* FileOpen(const char* path, const char* mode);
bool ResolvedPathExists(const char* path);
// Whether the file would open for reading (FileOpen "rb"), without opening it: not for a folder.
bool FileReadable(const char* path);
// The whole of a file through the resolver, its bytes as stored; false (out empty) when it does not
// open, is a folder or a read fails.
bool ReadFileBytes(const char* path, std::string* out);
// The same into a byte vector, also false for a file of more than `limit` bytes.
bool ReadFileBytes(const char* path, std::vector<unsigned char>* out, size_t limit);
// A text-mode read stream, as FileOpen's "rt" gives, over bytes already read; null if none can be made.
FILE* OpenTextBytes(const std::string& bytes);

// Directory listings are sorted by name, compared case-insensitively. The pattern is a directory
// and a name pattern with '*' and '?' (for example "worlds\*.w"). An entry that is a symbolic link
// carries FILE_ATTRIBUTE_REPARSE_POINT, as Windows marks its links, beside the attributes of what it
// leads to.
HANDLE FindFirstFile(LPCSTR pattern, WIN32_FIND_DATA* data);
// The names in a folder ("" the current one), read again only when the folder changed; nothing when it
// is no folder. Unlike FindFirstFile, no entry is looked at on the disk.
std::vector<std::string> FolderNames(LPCSTR folder);
// The same names into `names`, left as they are when they are the folder's already (nothing is
// copied then); true when they changed.
bool UpdateFolderNames(LPCSTR folder, std::vector<std::string>* names);
BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data);
BOOL FindClose(HANDLE find);

// The entries FindFirstFile and FindNextFile would give for the pattern, in their order, with what
// each is as their attributes tell it; sizes are not looked up, so only a link is looked at on the disk.
struct FolderEntry {
    std::string sName;
    bool bFolder = false;
    bool bLink = false;
};
std::vector<FolderEntry> FindFolderEntries(LPCSTR pattern);

BOOL DeleteFile(LPCSTR path);
BOOL CopyFile(LPCSTR existing, LPCSTR newPath, BOOL failIfExists);
BOOL MoveFile(LPCSTR existing, LPCSTR newPath);
BOOL CreateDirectory(LPCSTR path, void* security);
// Removes an empty folder.
BOOL RemoveDirectory(LPCSTR path);
DWORD GetFileAttributes(LPCSTR path);
DWORD GetCurrentDirectory(DWORD bufferLength, LPSTR buffer);
BOOL SetCurrentDirectory(LPCSTR path);

// While one is alive (they nest) the current directory changes only through SetCurrentDirectory, as
// in a world load: GetCurrentDirectory then answers from the directory it last read, asking the
// system again only after a SetCurrentDirectory. Not for code that changes it by other means.
class CurrentDirectoryHold {
public:
    CurrentDirectoryHold();
    ~CurrentDirectoryHold();
    CurrentDirectoryHold(const CurrentDirectoryHold&) = delete;
    CurrentDirectoryHold& operator=(const CurrentDirectoryHold&) = delete;
};

// A file written as a temporary file beside it (the path with ".tmp" appended) and renamed over it by
// Commit, so a crash or a full disk mid-write never leaves a broken file. Commit renames only when
// every write, the flush and the close succeeded; otherwise, and when the replacement is dropped
// uncommitted, the temporary file is deleted and the old file stays as it was. A read-only file or a
// folder at the path is not replaced (File() is then null), as on Windows.
class FileReplacement {
public:
    explicit FileReplacement(const char* path);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The temporary file, open for binary writing; null when it could not be made.
    FILE* File() const { return m_pFile; }
    bool Commit();

private:
    std::string m_target, m_temp;
    FILE* m_pFile = nullptr;
};

// The whole file through a FileReplacement. Returns false (the old file untouched) on failure.
bool WriteFileAtomically(const char* path, const void* bytes, size_t size);
