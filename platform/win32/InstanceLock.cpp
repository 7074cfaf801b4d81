// Lock files of the single-instance test and the named mutexes: in the temporary directory, keyed
// by the user, the data directory (the current one), the lock's name and QZ_INSTANCE_KEY, so that
// copies of the game in other directories and other programs never block each other.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/TestControl.h"
#include "platform/win32/Win32Internal.h"

namespace {

// The lock files this process made; those still listed are removed when it exits.
struct LockFiles {
    std::vector<std::string> paths;
    ~LockFiles() {
        for (const std::string& p : paths) unlink(p.c_str());
    }
};

LockFiles& Made() {
    static LockFiles files;
    return files;
}

}

namespace win32 {

std::string DataDirectory() {
    char resolved[PATH_MAX];
    if (realpath(".", resolved)) return resolved;
    return ".";
}

std::string InstanceLockPath(const char* kind, const std::string& name) {
    const std::string key = name + "|" + DataDirectory() + "|" + testcontrol::Get().instanceKey;
    const char* tmp = std::getenv("TMPDIR");
    char path[512];
    std::snprintf(path, sizeof path, "%s/kestrin-%s-%u-%zx.lock", (tmp && *tmp) ? tmp : "/tmp", kind,
                  static_cast<unsigned>(getuid()), std::hash<std::string>{}(key));
    return path;
}

void RemoveLockFileAtExit(const std::string& path) {
    std::vector<std::string>& paths = Made().paths;
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
}

void RemoveLockFile(const std::string& path) {
    std::vector<std::string>& paths = Made().paths;
    const auto it = std::find(paths.begin(), paths.end(), path);
    if (it == paths.end()) return;
    unlink(path.c_str());
    paths.erase(it);
}

}
