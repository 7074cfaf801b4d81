#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <vorbis/vorbisenc.h>

#include "tools/datagen/Steps.h"

namespace datagen {

namespace {

constexpr int kRate = 22050;
constexpr float kTwoPi = 6.2831853f;
constexpr float kQuality = 0.2f;

// Two channels of samples, -1..1.
struct STrack {
    std::vector<float> left;
    std::vector<float> right;
};

// Ogg Vorbis through libvorbisenc; a fixed stream serial keeps the bytes the same on every run.
Bytes EncodeOggVorbis(const STrack& track, int serial) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 2, kRate, kQuality) != 0) {
        vorbis_info_clear(&vi);
        return {};
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    Bytes out;
    ogg_page og;
    auto appendPage = [&out](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    while (ogg_stream_flush(&os, &og) != 0) appendPage(og);

    const size_t frames = track.left.size();
    const size_t chunk = 4096;
    for (size_t at = 0;; at += chunk) {
        const size_t n = at < frames ? std::min(chunk, frames - at) : 0;
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i) {
                buffer[0][i] = track.left[at + i];
                buffer[1][i] = track.right[at + i];
            }
        }
        vorbis_analysis_wrote(&vd, static_cast<int>(n));
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) == 1) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &og) != 0) appendPage(og);
            }
        }
        if (n == 0) break;
    }
    while (ogg_stream_flush(&os, &og) != 0) appendPage(og);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

float NoteHertz(int semitonesFromA4) { return 440.0f * std::pow(2.0f, semitonesFromA4 / 12.0f); }

// One note: a few harmonics under an attack-decay envelope, placed in the stereo field by pan -1..1.
void AddNote(STrack& t, float start, float length, float hertz, float amplitude, int harmonics, float pan) {
    const size_t from = static_cast<size_t>(start * kRate);
    const size_t count = static_cast<size_t>(length * kRate);
    const float left = amplitude * (1.0f - pan) * 0.5f;
    const float right = amplitude * (1.0f + pan) * 0.5f;
    for (size_t i = 0; i < count && from + i < t.left.size(); ++i) {
        const float time = static_cast<float>(i) / kRate;
        const float env =
            std::fmin(1.0f, time / 0.01f) * std::exp(-3.0f * time / length) * std::fmin(1.0f, (length - time) / 0.02f);
        float v = 0.0f;
        for (int h = 1; h <= harmonics; ++h) v += std::sin(kTwoPi * hertz * h * time) / (h * h);
        t.left[from + i] += v * env * left;
        t.right[from + i] += v * env * right;
    }
}

void AddDrum(STrack& t, float start, bool snare, CRandom& rng) {
    const size_t from = static_cast<size_t>(start * kRate);
    const size_t count = static_cast<size_t>((snare ? 0.15f : 0.25f) * kRate);
    for (size_t i = 0; i < count && from + i < t.left.size(); ++i) {
        const float time = static_cast<float>(i) / kRate;
        const float kick = std::sin(kTwoPi * (55.0f + 80.0f * std::exp(-25.0f * time)) * time);
        const float v = snare ? rng.Range(-1.0f, 1.0f) * std::exp(-30.0f * time) : kick * std::exp(-12.0f * time);
        t.left[from + i] += 0.35f * v;
        t.right[from + i] += 0.35f * v;
    }
}

// A piece built from a few short sections, each a chord progression of four bars, played in the order
// of `form` (a letter per section, 'A' the first). Bass on the beat, a chord per bar, drums, and a
// melody drawn afresh at every repeat of a section, so the piece repeats its harmony but never
// quite itself; the last bar of every section turn gets a drum fill.
STrack Compose(int key, const std::vector<std::vector<int>>& sections, float bpm, const char* form, uint64_t seed) {
    CRandom rng(seed);
    const float beat = 60.0f / bpm;
    const int barsPerSection = 4;
    const int bars = static_cast<int>(std::char_traits<char>::length(form)) * barsPerSection;
    const float seconds = beat * 4.0f * bars + 1.0f;
    STrack t;
    t.left.assign(static_cast<size_t>(seconds * kRate), 0.0f);
    t.right = t.left;
    const int scale[7] = {0, 2, 4, 5, 7, 9, 11};
    for (int bar = 0; bar < bars; ++bar) {
        const size_t section = static_cast<size_t>(form[bar / barsPerSection] - 'A') % sections.size();
        const std::vector<int>& progression = sections[section];
        const int degree = progression[static_cast<size_t>(bar % barsPerSection) % progression.size()];
        const int root = key + scale[degree % 7];
        const float barStart = bar * 4.0f * beat;
        const bool fill = bar % barsPerSection == barsPerSection - 1;
        for (int b = 0; b < 4; ++b) {
            AddNote(t, barStart + b * beat, beat * 0.9f, NoteHertz(root - 24), 0.5f, 4, 0.0f);
            AddDrum(t, barStart + b * beat, b % 2 == 1, rng);
            if (fill && b >= 2) AddDrum(t, barStart + (b + 0.5f) * beat, true, rng);
        }
        for (int c = 0; c < 3; ++c)
            AddNote(t, barStart, beat * 4.0f, NoteHertz(key + scale[(degree + 2 * c) % 7] - 12), 0.18f, 3,
                    -0.5f + 0.5f * c);
        for (int e = 0; e < 8; ++e)
            if (rng.Int(0, 3) != 0)
                AddNote(t, barStart + e * beat * 0.5f, beat * 0.45f,
                        NoteHertz(key + scale[(degree + rng.Int(0, 6)) % 7] + 12 * rng.Int(0, 1)), 0.3f, 2,
                        rng.Range(-0.4f, 0.4f));
    }
    float peak = 0.0f;
    for (size_t i = 0; i < t.left.size(); ++i)
        peak = std::fmax(peak, std::fmax(std::fabs(t.left[i]), std::fabs(t.right[i])));
    const float gain = peak > 0.0f ? 0.8f / peak : 0.0f;
    for (size_t i = 0; i < t.left.size(); ++i) {
        t.left[i] *= gain;
        t.right[i] *= gain;
    }
    return t;
}

}

bool GenerateMusic(CDataDir& dir) {
    struct SPiece {
        const char* name;
        int key;
        std::vector<std::vector<int>> sections;
        float bpm;
        const char* form;  // one letter per four bars
    };
    // The menu theme (over two minutes: the front end plays it once), the level tune of the sample
    // race, and the player's playlist in "Music" (Artist-Title.ogg), each track over a minute and a
    // half.
    const SPiece pieces[] = {
        {"music\\MainTheme.ogg", -5, {{0, 5, 3, 4}, {3, 4, 0, 0}, {5, 3, 1, 4}}, 112.0f, "AABABCABBCAABAA"},
        {"music\\misc\\mexico.ogg", 0, {{0, 4, 0, 3}}, 140.0f, "A"},
        {"Music\\Kestrin Road Band-Open Highway.ogg", -3, {{0, 3, 4, 4}, {5, 3, 0, 4}}, 124.0f, "AABABBAABABA"},
        {"Music\\Diesel Hearts-Night Convoy.ogg", 2, {{5, 3, 0, 4}, {0, 5, 3, 4}}, 96.0f, "AABABAABAA"},
        {"Music\\Gravel.ogg", -7, {{0, 6, 5, 4}, {3, 4, 0, 6}, {5, 4, 3, 4}}, 132.0f, "AABACABACAABA"},
    };
    bool ok = true;
    int serial = 1;
    for (const SPiece& p : pieces) {
        const Bytes ogg = EncodeOggVorbis(Compose(p.key, p.sections, p.bpm, p.form, 0x4d555349u + serial), serial);
        ok = !ogg.empty() && dir.Write(p.name, ogg) && ok;
        ++serial;
    }
    return ok;
}

}
