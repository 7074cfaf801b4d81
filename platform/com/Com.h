#pragma once
// COM apartments have no meaning here: the calls are kept so start-up and shutdown read as written.
#include "platform/win32/Win32Types.h"

#define COINIT_MULTITHREADED 0x0
#define CLSCTX_ALL 0x17

HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();
// Creates an object of a class the layer knows (only DirectDraw 7 here).
HRESULT CoCreateInstance(const GUID& classId, IUnknown* outer, DWORD context, const GUID& interfaceId, void** out);
