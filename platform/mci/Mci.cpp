/*
 * Splits a command string into words and passes them to the open, play or close handler, comparing
 * keywords without regard to case. The handlers share one list of devices, each pairing an alias
 * with the movie it owns: open appends an entry, play finds it by alias, and close erases it,
 * which destroys the movie. The report of the latest play is kept apart from the list, so it can
 * still be read after close.
 */
#include "platform/mci/Mci.h"

#include <strings.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/mci/Movie.h"
#include "platform/win32/Words.h"

namespace {

struct SDevice {
    std::string alias;
    std::unique_ptr<mci::CMovie> movie;
};

std::vector<SDevice> g_devices;
mci::SPlayReport g_lastPlay;

bool Is(const std::string& word, const char* keyword) { return strcasecmp(word.c_str(), keyword) == 0; }

// The result points into the vector, so it holds only until an open or close changes the list.
SDevice* Find(const std::string& alias) {
    for (SDevice& d : g_devices)
        if (Is(d.alias, alias.c_str())) return &d;
    return nullptr;
}

// open <file> [type AVIVideo] [alias <name>]
MCIERROR Open(const std::vector<std::string>& words) {
    if (words.size() < 2) return MCIERR_MISSING_PARAMETER;
    // Without an alias the file name as written is the name to play and close by.
    std::string alias = words[1];
    // Options come in pairs of keyword and value; a later alias replaces an earlier one.
    for (size_t i = 2; i < words.size(); i += 2) {
        if (i + 1 >= words.size()) return MCIERR_MISSING_PARAMETER;
        if (Is(words[i], "type")) {
            if (!Is(words[i + 1], "AVIVideo")) return MCIERR_INVALID_DEVICE_NAME;
        } else if (Is(words[i], "alias")) {
            alias = words[i + 1];
        } else {
            return MCIERR_UNRECOGNIZED_KEYWORD;
        }
    }
    if (Find(alias)) return MCIERR_DUPLICATE_ALIAS;
    auto movie = std::make_unique<mci::CMovie>();
    // The movie joins the list only after it has opened; on failure it is destroyed here and the
    // list is unchanged.
    const MCIERROR error = movie->Open(words[1].c_str());
    if (error) return error;
    g_devices.push_back(SDevice{alias, std::move(movie)});
    return 0;
}

// play <name> [fullscreen] [wait]: always full screen and to the end.
MCIERROR Play(const std::vector<std::string>& words) {
    if (words.size() < 2) return MCIERR_MISSING_PARAMETER;
    for (size_t i = 2; i < words.size(); ++i)
        if (!Is(words[i], "fullscreen") && !Is(words[i], "wait")) return MCIERR_UNRECOGNIZED_KEYWORD;
    SDevice* device = Find(words[1]);
    if (!device) return MCIERR_INVALID_DEVICE_NAME;
    // Returns only when the movie has ended. A command rejected above keeps the earlier report.
    g_lastPlay = device->movie->Play();
    return 0;
}

// close <name>
MCIERROR Close(const std::vector<std::string>& words) {
    if (words.size() < 2) return MCIERR_MISSING_PARAMETER;
    if (words.size() > 2) return MCIERR_UNRECOGNIZED_KEYWORD;
    for (size_t i = 0; i < g_devices.size(); ++i)
        if (Is(g_devices[i].alias, words[1].c_str())) {
            g_devices.erase(g_devices.begin() + static_cast<long>(i));
            return 0;
        }
    return MCIERR_INVALID_DEVICE_NAME;
}

}

namespace mci {

const SPlayReport& LastPlayReport() { return g_lastPlay; }

}

MCIERROR mciSendString(LPCSTR command, LPSTR returnString, UINT returnLength, HWND) {
    // Done before any check, so the caller gets a terminated string even when the command fails.
    if (returnString && returnLength > 0) returnString[0] = '\0';
    if (!command) return MCIERR_UNRECOGNIZED_COMMAND;
    const std::vector<std::string> words = win32::SplitWords(command, win32::EQuotes::Group);
    if (words.empty()) return MCIERR_UNRECOGNIZED_COMMAND;
    if (Is(words[0], "open")) return Open(words);
    if (Is(words[0], "play")) return Play(words);
    if (Is(words[0], "close")) return Close(words);
    return MCIERR_UNRECOGNIZED_COMMAND;
}
