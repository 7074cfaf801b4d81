#pragma once
// Test helpers of the engine's tests, over the platform's.
#include <filesystem>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "support/PlatformTestSupport.h"

namespace testsupport {

// A temporary working directory (see ScopedTempDir) that is also the console's start directory
// (where the logs go) for the test's lifetime.
class ScopedWorkDir : public ScopedTempDir {
public:
    ScopedWorkDir();
    ~ScopedWorkDir();

private:
    std::string m_previousStart;
};

// The global settings (core/Settings.h) as they were when it was made, put back at the end of its
// scope; the test changes Settings freely meanwhile.
class ScopedSettings {
public:
    ScopedSettings() = default;
    ~ScopedSettings() { Restore(); }
    ScopedSettings(const ScopedSettings&) = delete;
    ScopedSettings& operator=(const ScopedSettings&) = delete;

    const GlobalSettings& Saved() const { return m_saved; }
    // Puts them back now, for a test that starts over within the scope.
    void Restore() const { Settings = m_saved; }

private:
    const GlobalSettings m_saved = Settings;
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

// Copies a build's data directory `from` to `to` as the build made it, leaving out what a run of the
// game writes there: its caches (the "!opt" folder, the plant caches "*.grs" beside the worlds), its
// logs ("!*" at the top), its screenshots and its saved settings and profiles but the sample's. A
// whole-program test then starts from the data of a fresh build, whatever was played in the build's.
void CopyBuiltData(const std::filesystem::path& from, const std::filesystem::path& to);

// A ".x" skinned model of one frame "Bip01" and no mesh: the least a skinned-mesh object loads.
extern const char* const kOneFrameModel;

// The console's output lines that hold text, oldest first.
std::vector<std::string> ConsoleLines();
// The output as one text, its lines joined by the separator; a message longer than a line wraps
// onto the next, so joined without a separator it reads whole again.
std::string ConsoleText(const char* separator = "");
// True when one of the output lines contains the text.
bool ConsoleHas(const std::string& text);

}
