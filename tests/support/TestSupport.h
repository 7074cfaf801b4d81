#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"

namespace testsupport {

// A headless windowed device of the given back-buffer size (X8R8G8B8, D24S8), or null.
IDirect3DDevice9* CreateHeadlessDevice(IDirect3D9* d3d, UINT width, UINT height);

// A small valid ".x" mesh (a quad without materials) for tests that need mesh objects.
extern const char* const kMeshX;

// A fresh temporary directory that becomes the current directory, and the console's start directory
// (where the logs go), for the test's lifetime; both are restored and the folder removed afterwards.
class ScopedWorkDir {
public:
    ScopedWorkDir();
    ~ScopedWorkDir();
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // Writes a file below the directory (creating folders), bytes as given.
    void Write(const std::string& relPath, const std::string& bytes) const;
    std::string Read(const std::string& relPath) const;
    bool Exists(const std::string& relPath) const;

private:
    std::filesystem::path m_path;
    std::filesystem::path m_previous;
    std::string m_previousStart;
};

// Records the managers' lifecycle calls (core/CallRecord.h) for the test's lifetime.
class ScopedCallRecord {
public:
    ScopedCallRecord();
    ~ScopedCallRecord();
    ScopedCallRecord(const ScopedCallRecord&) = delete;
    ScopedCallRecord& operator=(const ScopedCallRecord&) = delete;

    const std::vector<std::string>& Calls() const;
    void Clear();
};

}
