// Ogg Vorbis music: the source read whole, its headers, and every packet decoded to the end.
#include <vector>

#include "FuzzSupport.h"
#include "core/OggStream.h"

void FuzzInit() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("m.ogg", data, size);
    CMusicSource source;
    if (source.Open("m.ogg") != 0) return 0;
    OGG_Stream stream(&source);
    if (stream.IsOpen()) {
        std::vector<int16_t> samples(4096);
        // A bound on the rounds keeps an endless decoder from passing as a slow one.
        for (int round = 0; round < 4096 && !stream.IsEOF(); ++round)
            if (stream.Read(samples.data(), static_cast<int>(samples.size() * sizeof(int16_t))) <= 0) break;
        stream.Seek(0);
        stream.Rewind();
    }
    return 0;
}
