#pragma once
// What every fuzz target shares: each runs headless in a temporary directory of its own (the
// current directory and the console's start directory), where each input is written as a file and
// read back through the real reader.
#include <cstddef>
#include <cstdint>

struct IDirect3DDevice9;

namespace fuzzsupport {

// Writes the input to relPath below the temporary directory (creating folders).
void WriteInput(const char* relPath, const uint8_t* data, size_t size);
// A headless device made once for the whole run, or null.
IDirect3DDevice9* Device();

}

// Called once after the temporary directory is set up; each target defines it.
void FuzzInit();
