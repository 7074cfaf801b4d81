#include "support/TestSupport.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace testsupport {

ScopedWorkDir::ScopedWorkDir() {
    static std::atomic<int> counter{0};
    m_previous = std::filesystem::current_path();
    m_path = std::filesystem::temp_directory_path() /
             ("kestrin_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
    std::filesystem::current_path(m_path);
}

ScopedWorkDir::~ScopedWorkDir() {
    std::error_code ec;
    std::filesystem::current_path(m_previous, ec);
    std::filesystem::remove_all(m_path, ec);
}

void ScopedWorkDir::Write(const std::string& relPath, const std::string& bytes) const {
    const std::filesystem::path p = m_path / relPath;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

std::string ScopedWorkDir::Read(const std::string& relPath) const {
    std::ifstream f(m_path / relPath, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool ScopedWorkDir::Exists(const std::string& relPath) const {
    return std::filesystem::exists(m_path / relPath);
}

}
