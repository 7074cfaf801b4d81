#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/TestControl.h"
#include "platform/win32/Win32Files.h"

namespace {

bool AsciiEqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool AsciiLessNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

struct CachedListing {
    std::vector<std::string> names;
    std::vector<unsigned char> types;  // each name's type as the directory read gave it (DT_*)
    bool dated = false;                // the directory's times below were known when it was read
    timespec modified{}, changed{}, readAt{};
};

// Directory listings of the resolver, keyed by the directory's absolute Linux path (a relative one
// joined to the current directory, so that changing the current directory, as loading a texture or
// a skinned model does, keeps every listing). A name not found in a cached listing reads the
// directory again, so a stale listing never hides a file, unless the directory provably has not
// changed since it was read (below).
// Built on first use: files are read by constructors of other globals before main. Never destroyed,
// because destructors of those globals still open files (their logs) after it would be.
std::map<std::string, CachedListing>& Listings() {
    static auto* listings = new std::map<std::string, CachedListing>;
    return *listings;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

double SecondsBetween(const timespec& from, const timespec& to) {
    return static_cast<double>(to.tv_sec - from.tv_sec) + static_cast<double>(to.tv_nsec - from.tv_nsec) * 1e-9;
}

// The directory's entries are as listed when its change times are those seen when it was read and
// that read came well after them: a later change would then carry a later time, even where the file
// system keeps times coarsely (whole seconds, when the nanoseconds read as 0).
// `seen`, when given, is the directory's own look just taken by the caller.
bool Unchanged(const std::string& dir, const CachedListing& c, const struct stat* seen) {
    struct stat st;
    if (seen) st = *seen;
    if (!c.dated || (!seen && ::stat(dir.empty() ? "." : dir.c_str(), &st) != 0)) return false;
    if (!SameTime(st.st_mtim, c.modified) || !SameTime(st.st_ctim, c.changed)) return false;
    const double margin = c.modified.tv_nsec != 0 && c.changed.tv_nsec != 0 ? 0.05 : 3.0;
    return SecondsBetween(c.modified, c.readAt) >= margin && SecondsBetween(c.changed, c.readAt) >= margin;
}

std::string ListingKey(const std::string& dir) {
    if (!dir.empty() && dir[0] == '/') return dir;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return dir;
    return dir.empty() ? std::string(cwd) : std::string(cwd) + "/" + dir;
}

const CachedListing* ListingOf(const std::string& dir, bool refresh, const struct stat* seen = nullptr) {
    const std::string key = ListingKey(dir);
    auto it = Listings().find(key);
    if (it != Listings().end() && (!refresh || Unchanged(dir, it->second, seen))) return &it->second;
    CachedListing listing;
    struct stat st;
    if (seen) st = *seen;
    listing.dated = (seen || ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0) &&
                    clock_gettime(CLOCK_REALTIME, &listing.readAt) == 0;
    if (listing.dated) {
        listing.modified = st.st_mtim;
        listing.changed = st.st_ctim;
    }
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) {
        Listings().erase(key);
        return nullptr;
    }
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        listing.names.push_back(e->d_name);
        listing.types.push_back(e->d_type);
    }
    closedir(d);
    CachedListing& stored = Listings()[key];
    stored = std::move(listing);
    return &stored;
}

const std::vector<std::string>* Listing(const std::string& dir, bool refresh) {
    const CachedListing* listing = ListingOf(dir, refresh);
    return listing ? &listing->names : nullptr;
}

void Forget(const std::string& linuxPath) {
    const size_t slash = linuxPath.rfind('/');
    Listings().erase(ListingKey(slash == std::string::npos ? std::string() : linuxPath.substr(0, slash)));
}

bool PathExists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir == "/") return "/" + name;
    return dir + "/" + name;
}

// The name of a directory entry matching `name` case-insensitively, or empty.
std::string FindEntry(const std::string& dir, const std::string& name) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::vector<std::string>* names = Listing(dir, attempt == 1);
        if (!names) return std::string();
        for (const std::string& n : *names)
            if (AsciiEqualNoCase(n, name)) return n;
    }
    return std::string();
}

bool WildcardMatch(const char* pattern, const char* name) {
    if (*pattern == '\0') return *name == '\0';
    if (*pattern == '*') {
        for (const char* n = name;; ++n) {
            if (WildcardMatch(pattern + 1, n)) return true;
            if (*n == '\0') return false;
        }
    }
    if (*name == '\0') return false;
    char p = *pattern, c = *name;
    if (p >= 'A' && p <= 'Z') p = static_cast<char>(p - 'A' + 'a');
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (*pattern != '?' && p != c) return false;
    return WildcardMatch(pattern + 1, name + 1);
}

struct FindState {
    std::string dir;
    std::vector<std::string> names;
    size_t next = 0;
};

void FillFindData(const FindState& s, const std::string& name, WIN32_FIND_DATA* data) {
    *data = WIN32_FIND_DATA{};
    std::strncpy(data->cFileName, name.c_str(), MAX_PATH - 1);
    const std::string path = Join(s.dir, name);
    // The entry itself first: only a link needs a second look, at what it leads to.
    struct stat link;
    const bool listed = ::lstat(path.c_str(), &link) == 0;
    const bool isLink = listed && S_ISLNK(link.st_mode);
    struct stat st;
    if (listed && (!isLink || ::stat(path.c_str(), &st) == 0)) {
        const struct stat& target = isLink ? st : link;
        data->dwFileAttributes = S_ISDIR(target.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        data->nFileSizeLow = static_cast<DWORD>(static_cast<uint64_t>(target.st_size) & 0xffffffffu);
        data->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(target.st_size) >> 32);
    }
    if (isLink) data->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
}

// Text-mode reads: the whole file with every CR before an LF dropped, served from memory.
struct TextFile {
    std::string bytes;
    size_t pos = 0;
};

ssize_t TextRead(void* cookie, char* buf, size_t size) {
    TextFile* t = static_cast<TextFile*>(cookie);
    const size_t n = std::min(size, t->bytes.size() - t->pos);
    std::memcpy(buf, t->bytes.data() + t->pos, n);
    t->pos += n;
    return static_cast<ssize_t>(n);
}

int TextSeek(void* cookie, off64_t* offset, int whence) {
    TextFile* t = static_cast<TextFile*>(cookie);
    off64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<off64_t>(t->pos)
                                        : static_cast<off64_t>(t->bytes.size());
    const off64_t target = base + *offset;
    if (target < 0 || target > static_cast<off64_t>(t->bytes.size())) return -1;
    t->pos = static_cast<size_t>(target);
    *offset = target;
    return 0;
}

int TextClose(void* cookie) {
    delete static_cast<TextFile*>(cookie);
    return 0;
}

bool IsDirectory(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The whole of an open file (std::string or std::vector<unsigned char>), closed after; false when a
// read fails, as it does for a folder (EISDIR), or the file holds more than `limit` bytes. A small
// file takes one read into a chunk; a file that fills the chunk is asked its size, so that the rest
// is read in place instead of through copies of a growing buffer.
template <class Bytes>
bool ReadAllAndClose(int fd, Bytes* out, size_t limit = SIZE_MAX) {
    out->clear();
    char chunk[65536];
    size_t have = 0;
    bool ok = true, inPlace = false;
    while (ok) {
        // A file that grew since its size was asked for: room for half as much again.
        if (inPlace && have == out->size()) out->resize(have + std::max(sizeof chunk, have / 2));
        char* to = inPlace ? reinterpret_cast<char*>(out->data()) + have : chunk;
        const ssize_t n = ::read(fd, to, inPlace ? out->size() - have : sizeof chunk);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        const size_t got = static_cast<size_t>(n);
        if (!inPlace) {
            out->resize(have + got);
            std::memcpy(reinterpret_cast<char*>(out->data()) + have, chunk, got);
        }
        have += got;
        if (have > limit) {
            ok = false;
            errno = EFBIG;
        } else if (!inPlace && got == sizeof chunk) {
            struct stat st;
            const size_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
            if (size > limit) {
                ok = false;
                errno = EFBIG;
                break;
            }
            // One byte past the size, so that the read that meets the end needs no more room.
            out->resize(std::max(have, size) + 1);
            inPlace = true;
        }
    }
    if (inPlace) out->resize(std::min(have, out->size()));
    const int readError = errno;
    ::close(fd);
    if (!ok) {
        out->clear();
        errno = readError;
    }
    return ok;
}

// The whole of a regular file; false when it does not open, is a folder or a read fails.
bool ReadAll(const std::string& linuxPath, std::string* out) {
    const int fd = ::open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 && ReadAllAndClose(fd, out);
}

FILE* OpenTextOverBytes(std::string raw) {
    auto t = std::make_unique<TextFile>();
    // Every CR before an LF is dropped by moving the runs between them up; the runs after the last
    // one's place are untouched, so the search goes on in the bytes as read.
    char* d = raw.data();
    size_t kept = 0, from = 0;
    for (size_t cr = raw.find("\r\n"); cr != std::string::npos; cr = raw.find("\r\n", cr + 1)) {
        std::memmove(d + kept, d + from, cr - from);
        kept += cr - from;
        from = cr + 1;
    }
    std::memmove(d + kept, d + from, raw.size() - from);
    raw.resize(kept + raw.size() - from);
    t->bytes = std::move(raw);
    cookie_io_functions_t io{TextRead, nullptr, TextSeek, TextClose};
    FILE* f = fopencookie(t.get(), "r", io);
    if (f) t.release();
    return f;
}

// ---- The disk's free space (test control) ----

// Grants up to `wanted` bytes of the free space the test control leaves; all of them when it sets none.
size_t TakeDiskSpace(size_t wanted) {
    int64_t& space = testcontrol::Get().iDiskFreeBytes;
    if (space < 0) return wanted;
    const size_t granted = std::min(wanted, static_cast<size_t>(space));
    space -= static_cast<int64_t>(granted);
    return granted;
}

// Writes all bytes or fails (errno ENOSPC when the disk is full).
bool WriteAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const size_t granted = TakeDiskSpace(size);
        if (granted == 0) {
            errno = ENOSPC;
            return false;
        }
        const ssize_t n = ::write(fd, bytes, granted);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A stream written while the test control limits the disk: the writes go through WriteAll.
ssize_t LimitedRead(void* cookie, char* buf, size_t size) { return ::read(*static_cast<int*>(cookie), buf, size); }

ssize_t LimitedWrite(void* cookie, const char* buf, size_t size) {
    return WriteAll(*static_cast<int*>(cookie), buf, size) ? static_cast<ssize_t>(size) : -1;
}

int LimitedSeek(void* cookie, off64_t* offset, int whence) {
    const off64_t at = ::lseek64(*static_cast<int*>(cookie), *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int LimitedClose(void* cookie) {
    int* fd = static_cast<int*>(cookie);
    const int result = ::close(*fd);
    delete fd;
    return result;
}

// fopen, or with a limited disk the same open through a stream whose writes take its space.
FILE* OpenForWriting(const std::string& linuxPath, const std::string& mode) {
    if (testcontrol::Get().iDiskFreeBytes < 0) return std::fopen(linuxPath.c_str(), mode.c_str());
    const bool update = mode.find('+') != std::string::npos;
    int flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC;
    if (mode[0] == 'w') flags |= O_TRUNC;
    if (mode[0] == 'a') flags |= O_APPEND;
    if (mode[0] == 'r') flags = O_RDWR | O_CLOEXEC;
    const int fd = ::open(linuxPath.c_str(), flags, 0644);
    if (fd < 0) return nullptr;
    cookie_io_functions_t io{LimitedRead, LimitedWrite, LimitedSeek, LimitedClose};
    FILE* f = fopencookie(new int(fd), mode.c_str(), io);
    if (!f) ::close(fd);
    return f;
}

// Windows refuses to replace a read-only file (and a folder); root on Linux would not be stopped by
// the mode, so the write bits are looked at too.
bool CanReplace(const std::string& linuxPath) {
    struct stat st;
    if (::stat(linuxPath.c_str(), &st) != 0) return errno == ENOENT;
    return !S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) && ::access(linuxPath.c_str(), W_OK) == 0;
}

}

namespace {

enum class PathKind { Unknown, File, Folder };

// The resolver; `kind` tells what the last component's own check found, when it made one, so that an
// open need not look at the path again; `seen`, when given, then gets that look.
std::string Resolve(const char* path, PathKind* kind, struct stat* seen = nullptr) {
    *kind = PathKind::Unknown;
    if (!path) return std::string();
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    // A path that exists as written is its own resolution (each component matches exactly, and an
    // exact match comes first): one look at the disk instead of one per component.
    struct stat whole;
    if (!p.empty() && p.find("//") == std::string::npos && ::stat(p.c_str(), &whole) == 0) {
        *kind = S_ISDIR(whole.st_mode) ? PathKind::Folder : PathKind::File;
        if (seen) *seen = whole;
        return p;
    }
    std::string out = (!p.empty() && p[0] == '/') ? "/" : "";
    bool resolving = true;
    size_t start = 0;
    while (start < p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        const std::string comp = p.substr(start, end - start);
        start = end + 1;
        if (comp.empty()) continue;
        std::string next = Join(out, comp);
        *kind = PathKind::Unknown;
        struct stat st;
        if (resolving && comp != "." && comp != "..") {
            if (::stat(next.c_str(), &st) == 0) {
                *kind = S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::File;
                if (seen) *seen = st;
            } else {
                const std::string found = FindEntry(out, comp);
                if (!found.empty())
                    next = Join(out, found);
                else
                    resolving = false;
            }
        }
        out = next;
    }
    if (!p.empty() && p.back() == '/' && !out.empty() && out.back() != '/') out.push_back('/');
    return out;
}

}

std::string ResolvePath(const char* path) {
    PathKind kind;
    return Resolve(path, &kind);
}

namespace {

// The path as written, backslashes turned: what Resolve returns first when it exists. Empty when
// Resolve would not take it as it stands.
std::string AsWritten(const char* path) {
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.empty() || p.find("//") != std::string::npos) return std::string();
    return p;
}

// The whole of a file to read, found through the resolver. A path that exists as written opens at
// once, without a look at it first (a folder then fails its read).
template <class Bytes>
bool ReadResolved(const char* path, Bytes* out, size_t limit = SIZE_MAX) {
    const std::string written = AsWritten(path);
    if (!written.empty()) {
        const int fd = ::open(written.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) return ReadAllAndClose(fd, out, limit);
    }
    PathKind kind;
    const std::string linuxPath = Resolve(path, &kind);
    if (kind == PathKind::Folder || (kind == PathKind::Unknown && IsDirectory(linuxPath))) {
        errno = EISDIR;
        return false;
    }
    const int fd = ::open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 && ReadAllAndClose(fd, out, limit);
}

}

bool ReadFileBytes(const char* path, std::string* out) {
    if (!out) return false;
    out->clear();
    if (path && ReadResolved(path, out)) return true;
    out->clear();
    return false;
}

bool ReadFileBytes(const char* path, std::vector<unsigned char>* out, size_t limit) {
    if (!out) return false;
    out->clear();
    if (path && ReadResolved(path, out, limit)) return true;
    out->clear();
    return false;
}

FILE* OpenTextBytes(const std::string& bytes) { return OpenTextOverBytes(bytes); }

FILE* FileOpen(const char* path, const char* mode) {
    if (!path || !mode || !*mode) return nullptr;
    const bool reading = mode[0] == 'r' && !std::strchr(mode, '+');
    if (reading && !std::strchr(mode, 'b')) {
        std::string raw;
        return ReadResolved(path, &raw) ? OpenTextOverBytes(std::move(raw)) : nullptr;
    }
    PathKind kind;
    const std::string linuxPath = Resolve(path, &kind);
    // As on Windows, a folder does not open as a file.
    if (kind == PathKind::Folder || (kind == PathKind::Unknown && IsDirectory(linuxPath))) {
        errno = EISDIR;
        return nullptr;
    }
    if (!reading) Forget(linuxPath);
    std::string m;
    for (const char* c = mode; *c; ++c)
        if (*c != 't') m.push_back(*c);
    return reading ? std::fopen(linuxPath.c_str(), m.c_str()) : OpenForWriting(linuxPath, m);
}

bool FileReadable(const char* path) {
    if (!path || !*path) return false;
    PathKind kind;
    const std::string linuxPath = Resolve(path, &kind);
    struct stat st;
    if (kind == PathKind::Unknown && ::stat(linuxPath.c_str(), &st) == 0)
        kind = S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::File;
    if (kind != PathKind::File) return false;
    return ::faccessat(AT_FDCWD, linuxPath.c_str(), R_OK, AT_EACCESS) == 0;
}

bool ResolvedPathExists(const char* path) {
    if (!path) return false;
    PathKind kind;
    const std::string linuxPath = Resolve(path, &kind);
    return kind != PathKind::Unknown || PathExists(linuxPath);
}

namespace {

// A folder's listing, read again only when the folder changed. The resolver's own look at the folder
// tells whether it did, so the folder is looked at once.
const CachedListing* FolderListing(const std::string& folder, std::string* dir) {
    PathKind kind = PathKind::Unknown;
    struct stat seen;
    *dir = folder.empty() ? std::string() : Resolve(folder.c_str(), &kind, &seen);
    return ListingOf(*dir, true, kind == PathKind::Folder ? &seen : nullptr);
}

}  // namespace

std::vector<std::string> FolderNames(LPCSTR folder) {
    std::string dir;
    const CachedListing* listing = FolderListing(folder ? folder : "", &dir);
    return listing ? listing->names : std::vector<std::string>();
}

bool UpdateFolderNames(LPCSTR folder, std::vector<std::string>* names) {
    if (!names) return false;
    std::string dir;
    const CachedListing* listing = FolderListing(folder ? folder : "", &dir);
    static const std::vector<std::string> kNone;
    const std::vector<std::string>& listed = listing ? listing->names : kNone;
    if (listed == *names) return false;
    *names = listed;
    return true;
}

namespace {

// The entries of a find pattern's folder whose names match (indices into its listing), sorted as a
// find returns them; null when the folder cannot be listed.
const CachedListing* FindMatches(LPCSTR pattern, std::string* dir, std::vector<size_t>* matches) {
    std::string p(pattern);
    std::replace(p.begin(), p.end(), '\\', '/');
    const size_t slash = p.rfind('/');
    const std::string dirPart = slash == std::string::npos ? std::string() : p.substr(0, slash);
    const std::string namePart = slash == std::string::npos ? p : p.substr(slash + 1);
    const CachedListing* listing = FolderListing(dirPart, dir);
    if (!listing) return nullptr;
    // As on Windows, "*.*" matches every name, also one without a dot (a folder, a bare name).
    const char* match = namePart == "*.*" ? "*" : namePart.c_str();
    for (size_t i = 0; i < listing->names.size(); ++i)
        if (WildcardMatch(match, listing->names[i].c_str())) matches->push_back(i);
    const std::vector<std::string>& names = listing->names;
    std::sort(matches->begin(), matches->end(),
              [&names](size_t a, size_t b) { return AsciiLessNoCase(names[a], names[b]); });
    return listing;
}

}

HANDLE FindFirstFile(LPCSTR pattern, WIN32_FIND_DATA* data) {
    if (!pattern || !data) return INVALID_HANDLE_VALUE;
    auto state = std::make_unique<FindState>();
    std::vector<size_t> matches;
    const CachedListing* listing = FindMatches(pattern, &state->dir, &matches);
    if (!listing || matches.empty()) return INVALID_HANDLE_VALUE;
    for (size_t i : matches) state->names.push_back(listing->names[i]);
    FillFindData(*state, state->names[0], data);
    state->next = 1;
    return state.release();
}

std::vector<FolderEntry> FindFolderEntries(LPCSTR pattern) {
    std::vector<FolderEntry> entries;
    if (!pattern) return entries;
    std::string dir;
    std::vector<size_t> matches;
    const CachedListing* listing = FindMatches(pattern, &dir, &matches);
    if (!listing) return entries;
    entries.reserve(matches.size());
    for (size_t i : matches) {
        FolderEntry e;
        e.sName = listing->names[i];
        // An entry's type stays while the listing does (a new file under the name changes the
        // folder); only a link, or a file system that gives no type, needs a look at the disk.
        int type = i < listing->types.size() ? listing->types[i] : static_cast<int>(DT_UNKNOWN);
        struct stat st;
        if (type == DT_UNKNOWN) {
            const std::string path = Join(dir, e.sName);
            if (::lstat(path.c_str(), &st) != 0)
                type = DT_REG;
            else if (S_ISLNK(st.st_mode))
                type = DT_LNK;
            else
                type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        e.bLink = type == DT_LNK;
        e.bFolder = type == DT_DIR || (e.bLink && ::stat(Join(dir, e.sName).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        entries.push_back(std::move(e));
    }
    return entries;
}

BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data) {
    if (!find || find == INVALID_HANDLE_VALUE || !data) return FALSE;
    FindState* s = static_cast<FindState*>(find);
    if (s->next >= s->names.size()) return FALSE;
    FillFindData(*s, s->names[s->next++], data);
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    if (!find || find == INVALID_HANDLE_VALUE) return FALSE;
    delete static_cast<FindState*>(find);
    return TRUE;
}

BOOL DeleteFile(LPCSTR path) {
    if (!path) return FALSE;
    const std::string p = ResolvePath(path);
    Forget(p);
    return ::unlink(p.c_str()) == 0;
}

BOOL CopyFile(LPCSTR existing, LPCSTR newPath, BOOL failIfExists) {
    if (!existing || !newPath) return FALSE;
    const std::string from = ResolvePath(existing);
    const std::string to = ResolvePath(newPath);
    if (failIfExists && PathExists(to)) return FALSE;
    std::string bytes;
    if (!ReadAll(from, &bytes) || IsDirectory(to)) return FALSE;
    Forget(to);
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return FALSE;
    const bool written = WriteAll(fd, bytes.data(), bytes.size());
    const bool closed = ::close(fd) == 0;
    return written && closed ? TRUE : FALSE;
}

BOOL MoveFile(LPCSTR existing, LPCSTR newPath) {
    if (!existing || !newPath) return FALSE;
    const std::string from = ResolvePath(existing);
    const std::string to = ResolvePath(newPath);
    Forget(from);
    Forget(to);
    return std::rename(from.c_str(), to.c_str()) == 0;
}

BOOL RemoveDirectory(LPCSTR path) {
    if (!path) return FALSE;
    std::string p = ResolvePath(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    Forget(p);
    return ::rmdir(p.c_str()) == 0;
}

BOOL CreateDirectory(LPCSTR path, void*) {
    if (!path) return FALSE;
    std::string p = ResolvePath(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    Forget(p);
    return ::mkdir(p.c_str(), 0755) == 0;
}

DWORD GetFileAttributes(LPCSTR path) {
    if (!path) return INVALID_FILE_ATTRIBUTES;
    PathKind kind;
    const std::string linuxPath = Resolve(path, &kind);
    if (kind == PathKind::Folder) return FILE_ATTRIBUTE_DIRECTORY;
    if (kind == PathKind::File) return FILE_ATTRIBUTE_NORMAL;
    struct stat st;
    if (::stat(linuxPath.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

namespace {

// The directory as last read while a hold is alive; empty when it must be read again.
struct HeldDirectory {
    std::mutex lock;
    int holds = 0;
    std::string path;
};

HeldDirectory& Held() {
    static auto* held = new HeldDirectory;
    return *held;
}

}  // namespace

CurrentDirectoryHold::CurrentDirectoryHold() {
    std::lock_guard<std::mutex> guard(Held().lock);
    ++Held().holds;
}

CurrentDirectoryHold::~CurrentDirectoryHold() {
    std::lock_guard<std::mutex> guard(Held().lock);
    if (--Held().holds == 0) Held().path.clear();
}

DWORD GetCurrentDirectory(DWORD bufferLength, LPSTR buffer) {
    char cwd[4096];
    {
        HeldDirectory& held = Held();
        std::lock_guard<std::mutex> guard(held.lock);
        if (held.holds > 0 && !held.path.empty()) {
            std::memcpy(cwd, held.path.c_str(), held.path.size() + 1);
        } else {
            if (!::getcwd(cwd, sizeof cwd)) return 0;
            if (held.holds > 0) held.path = cwd;
        }
    }
    const size_t n = std::strlen(cwd);
    if (!buffer || bufferLength <= n) return static_cast<DWORD>(n + 1);
    std::memcpy(buffer, cwd, n + 1);
    return static_cast<DWORD>(n);
}

BOOL SetCurrentDirectory(LPCSTR path) {
    if (!path) return FALSE;
    const std::string linuxPath = ResolvePath(path);
    std::lock_guard<std::mutex> guard(Held().lock);
    Held().path.clear();
    return ::chdir(linuxPath.c_str()) == 0;
}

FileReplacement::FileReplacement(const char* path) {
    if (!path || !*path) return;
    m_target = ResolvePath(path);
    m_temp = m_target + ".tmp";
    if (!CanReplace(m_target) || IsDirectory(m_temp)) return;
    Forget(m_target);
    m_pFile = OpenForWriting(m_temp, "wb");
}

FileReplacement::~FileReplacement() {
    if (!m_pFile) return;
    std::fclose(m_pFile);
    ::unlink(m_temp.c_str());
}

bool FileReplacement::Commit() {
    if (!m_pFile) return false;
    FILE* f = m_pFile;
    m_pFile = nullptr;
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    // A stream of the limited test disk has no descriptor of its own; nothing of it waits in a cache.
    const int fd = fileno(f);
    if (ok && fd >= 0) ok = ::fsync(fd) == 0;
    ok = std::fclose(f) == 0 && ok;
    // The target is looked at again: it may have become read-only (or a folder) while the file was written.
    ok = ok && CanReplace(m_target) && std::rename(m_temp.c_str(), m_target.c_str()) == 0;
    if (!ok) ::unlink(m_temp.c_str());
    Forget(m_target);
    return ok;
}

bool WriteFileAtomically(const char* path, const void* bytes, size_t size) {
    FileReplacement file(path);
    if (!file.File()) return false;
    if (size > 0 && std::fwrite(bytes, 1, size, file.File()) != size) return false;
    return file.Commit();
}
