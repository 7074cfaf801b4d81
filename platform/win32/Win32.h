#pragma once
// The Win32 subset the system's code calls.
#include "platform/win32/Win32Types.h"
#include "platform/win32/Win32Window.h"
#include "platform/win32/Win32Dialog.h"
#include "platform/win32/Win32Keys.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32System.h"
