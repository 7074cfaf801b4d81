#pragma once
// The media control interface's command strings, for the intro movie: "open <file> type AVIVideo
// alias <name>", "play <name> fullscreen wait" and "close <name>". Movies are decoded by FFmpeg and
// shown full screen in the program's main window at the display mode of ChangeDisplaySettings.
#include "platform/win32/Win32Types.h"

typedef DWORD MCIERROR;

#define MCIERR_BASE 256
#define MCIERR_UNRECOGNIZED_COMMAND (MCIERR_BASE + 5)
#define MCIERR_MISSING_PARAMETER (MCIERR_BASE + 9)
#define MCIERR_INVALID_DEVICE_NAME (MCIERR_BASE + 7)
#define MCIERR_DUPLICATE_ALIAS (MCIERR_BASE + 33)
#define MCIERR_FILE_NOT_FOUND (MCIERR_BASE + 19)
#define MCIERR_INVALID_FILE (MCIERR_BASE + 52)
#define MCIERR_UNRECOGNIZED_KEYWORD (MCIERR_BASE + 3)

// Runs one command string; 0 on success, otherwise an MCIERR_ code. A play command always plays
// the movie to its end before it returns (the program only plays with "wait"). The return string,
// when given, is emptied: none of the commands answers with text.
MCIERROR mciSendString(LPCSTR command, LPSTR returnString, UINT returnLength, HWND callback);
