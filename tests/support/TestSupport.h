#pragma once
#include <filesystem>
#include <string>

namespace testsupport {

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

}
