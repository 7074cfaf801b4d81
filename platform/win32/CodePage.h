#pragma once
// Texts are Windows-1250 bytes; they are converted only where they leave the program.
#include <cstdint>
#include <string>

namespace win32 {

// The Unicode code point of a Windows-1250 byte (undefined bytes give U+FFFD).
uint32_t Cp1250ToUnicode(unsigned char c);
// A Windows-1250 text as UTF-8 (file names the player supplies).
std::string Cp1250ToUtf8(const char* text);

}
