/*
 * Builds complete sound files in memory and returns them as byte strings, which a test can write
 * to disk or compare with a buffer. The WAVE side is layered: the little-endian writers fill chunk
 * bodies, Chunk adds the header and padding, and Riff wraps the result. The same arguments give
 * the same samples, so SineData also serves as the expected contents of a file made by Wav16.
 */
#pragma once
// Small sound files made in the tests: RIFF WAVE files chunk by chunk, and Ogg Vorbis tracks
// encoded with libvorbisenc.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <vorbis/vorbisenc.h>

namespace soundtest {

// Low byte first, as RIFF requires; bits above the sixteenth are dropped.
inline void PutU16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

// Low half first, so 22050 (0x5622) is written as 22 56 00 00.
inline void PutU32(std::string& s, uint32_t v) {
    PutU16(s, v & 0xFFFF);
    PutU16(s, v >> 16);
}

// One chunk: identifier, the size field (the body's length unless given) and the body, padded
// to an even length.
inline std::string Chunk(const char* id, const std::string& body, int64_t sizeField = -1) {
    // The identifier must have at least four characters, hence the trailing space in "fmt ".
    std::string s(id, 4);
    // A size given by the caller changes only this field, not the body, so a chunk can claim a
    // length it does not have.
    PutU32(s, sizeField < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(sizeField));
    s += body;
    if (body.size() & 1u) s += '\0';
    return s;
}

inline std::string FmtBody(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits, size_t extra = 0) {
    std::string s;
    PutU16(s, tag);
    PutU16(s, channels);
    PutU32(s, rate);
    // Bytes per second, then bytes per frame: 22050 Hz, 16-bit stereo gives 88200 and 4.
    PutU32(s, rate * channels * bits / 8);
    PutU16(s, channels * bits / 8);
    PutU16(s, bits);
    s += std::string(extra, '\0');
    return s;
}

inline std::string Riff(const std::string& chunks) {
    std::string s = "RIFF";
    // The size counts "WAVE" and the chunks but not the eight bytes before it.
    PutU32(s, static_cast<uint32_t>(chunks.size() + 4));
    return s + "WAVE" + chunks;
}

// 16-bit PCM of a sine, `frames` frames.
inline std::string SineData(int frames, int channels, int rate, float hertz = 440.0f) {
    std::string s;
    for (int i = 0; i < frames; ++i) {
        // The peak of 12000 stays well within 16 bits. Every channel gets the same sample, and a
        // negative one keeps its two's complement bits: -12000 is stored as 0xD120.
        const int v = static_cast<int>(std::sin(6.2831853f * hertz * i / rate) * 12000.0f);
        for (int c = 0; c < channels; ++c) PutU16(s, static_cast<uint32_t>(v) & 0xFFFF);
    }
    return s;
}

inline std::string Wav16(int frames, int channels, int rate) {
    return Riff(Chunk("fmt ", FmtBody(1, channels, rate, 16)) + Chunk("data", SineData(frames, channels, rate)));
}

// An Ogg Vorbis file of a sine, `frames` frames per channel.
inline std::string OggVorbis(int frames, int channels, int rate, float hertz = 330.0f) {
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_dsp_state vd;
    vorbis_block vb;
    ogg_stream_state os;
    ogg_page og;
    ogg_packet op;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.3f) != 0) return {};
    vorbis_comment_init(&vc);
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_init(&os, 1234);
    std::string out;
    auto appendPage = [&out](const ogg_page& page) {
        out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    };
    ogg_packet header, comments, codebooks;
    // A Vorbis stream must begin with these three headers in this order; the flush after them
    // makes the audio start on a new page.
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    while (ogg_stream_flush(&os, &og) != 0) appendPage(og);

    const int chunk = 1024;
    for (int at = 0;; at += chunk) {
        // For 2500 frames the turns take 1024, 1024 and 452, and a fourth finds nothing left.
        const int n = at + chunk <= frames ? chunk : frames - at;
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) buffer[c][i] = 0.5f * std::sin(6.2831853f * hertz * (at + i) / rate);
        }
        // Writing 0 marks the end of the stream. The loop is left only after the drain below, or
        // the last blocks would be lost.
        vorbis_analysis_wrote(&vd, n > 0 ? n : 0);
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op) == 1) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og) != 0) appendPage(og);
            }
        }
        if (n <= 0) break;
    }
    while (ogg_stream_flush(&os, &og) != 0) appendPage(og);
    // The block and the encoder state refer to the info structure, so that one is cleared last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

}
