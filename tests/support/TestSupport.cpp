/*
 * Supports tests by redirecting global state for a scope and by reading back what the engine
 * printed. The scoped classes change a global in the constructor and reset it in the destructor,
 * CopyBuiltData filters a directory walk through WrittenByTheGame, and the console queries share
 * the snapshot ConsoleLines takes.
 */
#include "support/TestSupport.h"

#include <cctype>
#include <iterator>

#include "core/CallRecord.h"
#include "core/Console.h"

namespace testsupport {

const char* const kOneFrameModel =
    "xof 0303txt 0032\nFrame Bip01 {\n FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n}\n";

ScopedWorkDir::ScopedWorkDir() {
    m_previousStart = Console.GetStartDirectory();
    Console.SetStartDirectory(Path().c_str());
}

// Runs before the base destructor, so the console has left this directory when ScopedTempDir tears
// down.
ScopedWorkDir::~ScopedWorkDir() { Console.SetStartDirectory(m_previousStart.c_str()); }

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// What a run of the game leaves in its data directory, by its path there (the game matches names
// without regard to case).
bool WrittenByTheGame(const std::filesystem::path& rel) {
    const std::string first = Lower(rel.begin()->string()), name = Lower(rel.filename().string());
    // A single component is a top-level entry, decided here alone: "save" itself is kept, and its
    // contents are judged one by one below.
    if (std::next(rel.begin()) == rel.end())
        return first[0] == '!' || first.rfind("qzshot_", 0) == 0 || first.rfind("qz_screen", 0) == 0;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".grs") == 0) return true;
    // The sample's profile is the generator's (which keeps a played one); the rest the game saved.
    return first == "save" && name != "0.prf";
}

}

void CopyBuiltData(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    fs::create_directories(to);
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = it->path().lexically_relative(from);
        if (WrittenByTheGame(rel)) {
            // Skipping the folder alone is not enough: "!opt/a.txt" has two components, so it
            // would pass the filter and be copied.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory())
            fs::create_directories(to / rel);
        else
            fs::copy_file(it->path(), to / rel, fs::copy_options::overwrite_existing);
    }
}

std::vector<std::string> ConsoleLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < CONSOLE_LINES; ++i)
        if (*Console.GetLine(i)) lines.push_back(Console.GetLine(i));
    return lines;
}

std::string ConsoleText(const char* separator) {
    std::string text;
    // The separator also follows the last line: "a" and "b" with "|" give "a|b|".
    for (const std::string& line : ConsoleLines()) text += line + separator;
    return text;
}

bool ConsoleHas(const std::string& text) {
    // Searches line by line, so text that wrapped is missed; search ConsoleText() for that.
    for (const std::string& line : ConsoleLines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}

namespace testsupport {

namespace {
// Shared by every ScopedCallRecord, so keep one alive at a time: a second clears the first's
// calls.
std::vector<std::string> g_calls;
void Record(const char* call) { g_calls.emplace_back(call); }
}

ScopedCallRecord::ScopedCallRecord() {
    g_calls.clear();
    g_pfnCallRecorder = Record;
}

ScopedCallRecord::~ScopedCallRecord() {
    g_pfnCallRecorder = nullptr;
    g_calls.clear();
}

const std::vector<std::string>& ScopedCallRecord::Calls() const { return g_calls; }

void ScopedCallRecord::Clear() { g_calls.clear(); }

}
