/*
 * Enters WinMain after the memory setting is made; its result becomes the exit status.
 */
#include "core/Shell.h"

int main() {
    KeepFreedMemoryForReuse();
    return WinMain(GetModuleHandle(nullptr), nullptr, nullptr, SW_SHOWNORMAL);
}
