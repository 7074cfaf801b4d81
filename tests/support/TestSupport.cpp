#include "support/TestSupport.h"

#include "core/CallRecord.h"
#include "core/Console.h"

namespace testsupport {

const char* const kOneFrameModel =
    "xof 0303txt 0032\nFrame Bip01 {\n FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n}\n";

ScopedWorkDir::ScopedWorkDir() {
    m_previousStart = Console.GetStartDirectory();
    Console.SetStartDirectory(Path().c_str());
}

ScopedWorkDir::~ScopedWorkDir() { Console.SetStartDirectory(m_previousStart.c_str()); }

std::vector<std::string> ConsoleLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < CONSOLE_LINES; ++i)
        if (*Console.GetLine(i)) lines.push_back(Console.GetLine(i));
    return lines;
}

std::string ConsoleText(const char* separator) {
    std::string text;
    for (const std::string& line : ConsoleLines()) text += line + separator;
    return text;
}

bool ConsoleHas(const std::string& text) {
    for (const std::string& line : ConsoleLines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}

namespace testsupport {

namespace {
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
