#include "core/Shell.h"

int main() { return WinMain(GetModuleHandle(nullptr), nullptr, nullptr, SW_SHOWNORMAL); }
