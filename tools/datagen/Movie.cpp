/*
 * Paints a short intro in software and encodes it as MPEG-4 video in an AVI held in memory.
 * GenerateIntroMovie renders the frames from one shared set of hills and hands them to
 * EncodeAviMovie, which runs them through a fresh CAviEncoder. There each image becomes a YUV
 * frame and then packets, which the muxer writes through callbacks into a growing byte buffer. The
 * bytes reach the data directory only after the whole encode has succeeded. A fixed seed, integer
 * colour conversion, one encoder thread and bit-exact flags all serve repeatable output.
 */
#include "tools/datagen/Movie.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/datagen/Steps.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

namespace datagen {

namespace {

// The AVI muxer seeks back to fill in its headers, so the movie is assembled in memory; only then
// can the data directory compare it with what is on disk.
struct SMemoryOutput {
    Bytes data;
    // May lie beyond the end of data after a seek; the next write then grows data, and the gap is
    // zero-filled.
    int64_t pos = 0;
};

// Overwrites in place while pos is inside data, which is how headers get patched, and grows the
// buffer only when the write ends past it.
int WriteToMemory(void* opaque, uint8_t* buf, int size) {
    SMemoryOutput* out = static_cast<SMemoryOutput*>(opaque);
    const size_t end = static_cast<size_t>(out->pos) + static_cast<size_t>(size);
    if (end > out->data.size()) out->data.resize(end);
    std::memcpy(out->data.data() + out->pos, buf, static_cast<size_t>(size));
    out->pos = static_cast<int64_t>(end);
    return size;
}

int64_t SeekInMemory(void* opaque, int64_t offset, int whence) {
    SMemoryOutput* out = static_cast<SMemoryOutput*>(opaque);
    const int64_t size = static_cast<int64_t>(out->data.size());
    // A size query, not a move, so pos stays put. It must be answered before the switch, where it
    // would fall into the default case and fail.
    if (whence & AVSEEK_SIZE) return size;
    int64_t pos = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: pos = offset; break;
    case SEEK_CUR: pos = out->pos + offset; break;
    case SEEK_END: pos = size + offset; break;
    default: return -1;
    }
    if (pos < 0) return -1;
    out->pos = pos;
    return pos;
}

// BT.601 studio range, chroma averaged over each 2 x 2 block: integer arithmetic, so the
// conversion is the same everywhere.
void RgbaToYuv420(const CImage& image, AVFrame* frame) {
    const std::vector<uint8_t>& rgba = image.Rgba();
    const int w = image.Width();
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            // The weights add up to 220, so white gives (220 * 255 + 128) >> 8 = 219, plus 16 =
            // 235, and black gives 16. Rows are addressed through linesize because FFmpeg may pad
            // them beyond the image width.
            frame->data[0][y * frame->linesize[0] + x] =
                static_cast<uint8_t>(((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8) + 16);
        }
    for (int y = 0; y < image.Height() / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const uint8_t* p = &rgba[(static_cast<size_t>(y * 2 + dy) * w + x * 2 + dx) * 4];
                    r += p[0];
                    g += p[1];
                    b += p[2];
                }
            // Adding 2 before dividing by 4 rounds the average to nearest instead of down.
            r = (r + 2) / 4;
            g = (g + 2) / 4;
            b = (b + 2) / 4;
            // Each row of chroma weights sums to zero, so any grey lands on 128. Pure blue gives
            // (112 * 255 + 128) >> 8 = 112, plus 128 = 240, the top of the range.
            frame->data[1][y * frame->linesize[1] + x] =
                static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            frame->data[2][y * frame->linesize[2] + x] =
                static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
}

// Owns the FFmpeg objects for one movie. Run fills the members without resetting them and moves
// the output away, so an instance serves a single call.
class CAviEncoder {
public:
    // Also cleans up after a Run that stopped halfway, as members not yet created are null. The
    // I/O buffer is freed through pb because avio_context_free leaves it alone and libavformat may
    // have replaced the original; pb itself must go before the format context that points to it.
    ~CAviEncoder() {
        avcodec_free_context(&m_codec);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        if (m_format) {
            if (m_format->pb) {
                av_freep(&m_format->pb->buffer);
                avio_context_free(&m_format->pb);
            }
            avformat_free_context(m_format);
        }
    }

    bool Run(const std::vector<CImage>& frames, int fps, Bytes& out, std::string& error) {
        if (frames.empty() || fps <= 0) return Fail(error, "no frames");
        const int w = frames[0].Width(), h = frames[0].Height();
        // Chroma is stored at half size in both directions, so an odd width or height would leave
        // a column or row without its 2 x 2 block.
        if (w <= 0 || h <= 0 || (w & 1) || (h & 1)) return Fail(error, "frame size must be even");
        for (const CImage& f : frames)
            if (f.Width() != w || f.Height() != h) return Fail(error, "frames differ in size");

        const AVCodec* codec = avcodec_find_encoder_by_name("mpeg4");
        if (!codec) return Fail(error, "no MPEG-4 encoder");
        if (avformat_alloc_output_context2(&m_format, nullptr, "avi", nullptr) < 0 || !m_format)
            return Fail(error, "no AVI muxer");
        m_format->flags |= AVFMT_FLAG_BITEXACT;
        AVStream* stream = avformat_new_stream(m_format, nullptr);
        m_codec = avcodec_alloc_context3(codec);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!stream || !m_codec || !m_frame || !m_packet) return Fail(error, "out of memory");

        m_codec->width = w;
        m_codec->height = h;
        // One tick per frame, so a frame's index serves directly as its pts: at 25 fps, index 50
        // is shown at 2 s.
        m_codec->time_base = AVRational{1, fps};
        m_codec->framerate = AVRational{fps, 1};
        m_codec->pix_fmt = AV_PIX_FMT_YUV420P;
        // Asks for a key frame at least once a second.
        m_codec->gop_size = fps;
        m_codec->max_b_frames = 0;
        m_codec->thread_count = 1;
        m_codec->flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_QSCALE;
        // With the QSCALE flag the quantiser is constant; FFmpeg expects it in lambda units, hence
        // the conversion.
        m_codec->global_quality = FF_QP2LAMBDA * kQuantiser;
        // Has to be set before avcodec_open2, since it decides whether the encoder puts its
        // headers in extradata.
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER) m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(m_codec, codec, nullptr) < 0) return Fail(error, "the encoder did not open");
        // Copied only after opening, when the encoder has settled its parameters and extradata.
        if (avcodec_parameters_from_context(stream->codecpar, m_codec) < 0) return Fail(error, "no stream parameters");
        // Only a request: avformat_write_header may pick another time base, which is why Send
        // rescales each packet.
        stream->time_base = m_codec->time_base;
        m_stream = stream;

        const int bufferSize = 1 << 16;
        // Must come from av_malloc, because libavformat may free or replace the buffer.
        uint8_t* buffer = static_cast<uint8_t*>(av_malloc(bufferSize));
        if (!buffer) return Fail(error, "out of memory");
        m_format->pb = avio_alloc_context(buffer, bufferSize, 1, &m_output, nullptr, WriteToMemory, SeekInMemory);
        if (!m_format->pb) {
            // Without a pb the destructor cannot reach this buffer, so it is released here.
            av_free(buffer);
            return Fail(error, "out of memory");
        }
        if (avformat_write_header(m_format, nullptr) < 0) return Fail(error, "the AVI header was refused");

        m_frame->format = AV_PIX_FMT_YUV420P;
        m_frame->width = w;
        m_frame->height = h;
        if (av_frame_get_buffer(m_frame, 0) < 0) return Fail(error, "out of memory");
        for (size_t i = 0; i < frames.size(); ++i) {
            // The encoder may still hold a reference to the previous picture; this gives the frame
            // a buffer of its own before it is painted over.
            if (av_frame_make_writable(m_frame) < 0) return Fail(error, "out of memory");
            RgbaToYuv420(frames[i], m_frame);
            m_frame->pts = static_cast<int64_t>(i);
            m_frame->quality = m_codec->global_quality;
            if (!Send(m_frame)) return Fail(error, "encoding failed");
        }
        // The null frame drains packets the encoder still holds; they must be written before the
        // trailer.
        if (!Send(nullptr)) return Fail(error, "encoding failed");
        if (av_write_trailer(m_format) < 0) return Fail(error, "the AVI index was refused");
        // Pushes what is left in the I/O buffer into m_output before its data is moved out. Until
        // that move the caller's out is untouched, so a failed run leaves it as it was.
        avio_flush(m_format->pb);
        out = std::move(m_output.data);
        return true;
    }

private:
    static constexpr int kQuantiser = 3;

    static bool Fail(std::string& error, const char* why) {
        error = why;
        return false;
    }

    // Feeds one frame (null: the end) and writes every packet the encoder gives back.
    bool Send(const AVFrame* frame) {
        if (avcodec_send_frame(m_codec, frame) < 0) return false;
        for (;;) {
            const int r = avcodec_receive_packet(m_codec, m_packet);
            // Both are normal ends: EAGAIN means the encoder wants another frame, EOF that
            // draining is complete.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            // Takes over the packet's reference and leaves it blank, so m_packet can be reused on
            // the next pass.
            if (av_interleaved_write_frame(m_format, m_packet) < 0) return false;
        }
    }

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    // Borrowed from m_format, which frees it; set in Run before the first Send.
    AVStream* m_stream = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SMemoryOutput m_output;
};

// The intro: a truck silhouette drives out of the dark along a road at dawn, the sun rising
// behind rolling hills, fading in and out.
constexpr int kIntroWidth = 640;
constexpr int kIntroHeight = 480;
constexpr int kIntroFps = 25;
// At 25 fps this lasts 2.4 seconds.
constexpr int kIntroFrames = 60;
// Rows count downwards: sky down to 330, hills and ground to 390, road to 440, verge to the bottom
// edge.
constexpr int kHorizon = 330;
constexpr int kRoadTop = 390;
constexpr int kRoadBottom = 440;

struct SHills {
    std::vector<float> farHeights;
    std::vector<float> nearHeights;
};

// Both ridges draw from one seeded sequence, far first, so changing the far count also changes the
// near heights.
SHills MakeHills() {
    CRandom rng(0x4b535432);
    SHills hills;
    for (int i = 0; i < 24; ++i) hills.farHeights.push_back(rng.Range(30.0f, 80.0f));
    for (int i = 0; i < 16; ++i) hills.nearHeights.push_back(rng.Range(10.0f, 40.0f));
    return hills;
}

// A closed silhouette of hills: heights spaced evenly across twice the screen, scrolled by offset.
void DrawHills(CImage& img, const std::vector<float>& heights, float offset, int baseY, SColour c) {
    // For 16 heights this is 1280 / 16 = 80 pixels. The list must not be empty, as its size is a
    // divisor here and in the loop.
    const float spacing = 2.0f * kIntroWidth / static_cast<float>(heights.size());
    std::vector<float> xy;
    const float shift = std::fmod(offset, 2.0f * kIntroWidth);
    // Enough points to cover the screen at any scroll: with 16 heights i runs to 25, so the last x
    // is 2000 - shift, still past 640 when shift nears 1280. The modulo below repeats the outline.
    for (size_t i = 0; i <= heights.size() + static_cast<size_t>(kIntroWidth / spacing) + 1; ++i) {
        const float x = i * spacing - shift;
        xy.push_back(x);
        xy.push_back(baseY - heights[i % heights.size()]);
    }
    // Closes the shape by dropping to the road's top edge and running back to the first x.
    const float lastX = xy[xy.size() - 2];
    xy.push_back(lastX);
    xy.push_back(static_cast<float>(kRoadTop));
    xy.push_back(-shift);
    xy.push_back(static_cast<float>(kRoadTop));
    img.FillPolygon(xy, c);
}

void DrawWheel(CImage& img, float cx, float cy, float radius, float angle, SColour tyre, SColour rim) {
    img.FillCircle(cx, cy, radius, tyre);
    img.FillCircle(cx, cy, radius * 0.55f, rim);
    for (int spoke = 0; spoke < 3; ++spoke) {
        // 2.0943951 is a third of a turn. Each spoke is a thin quad from the hub, widened by half
        // on either side, and its length of 0.5 radius keeps it within the rim.
        const float a = angle + spoke * 2.0943951f;
        const float dx = std::cos(a), dy = std::sin(a);
        const float r = radius * 0.5f, half = radius * 0.08f;
        img.FillPolygon({cx - dy * half, cy + dx * half, cx + dx * r - dy * half, cy + dy * r + dx * half,
                         cx + dx * r + dy * half, cy + dy * r - dx * half, cx + dy * half, cy - dx * half},
                        tyre);
    }
}

// A side view of a tractor with a box trailer; x is the front bumper, y the road surface.
void DrawTruck(CImage& img, float x, float y, float wheelAngle, float light) {
    const SColour body{18, 20, 26};
    const SColour rim{70, 72, 80};
    img.FillPolygon({x - 330, y - 150, x - 110, y - 150, x - 110, y - 30, x - 330, y - 30}, body);  // trailer
    img.FillPolygon(
        {x - 105, y - 30, x - 105, y - 105, x - 60, y - 125, x - 20, y - 125, x - 8, y - 80, x, y - 72, x, y - 30},
        body);  // cab
    const SColour window = Mix(body, SColour{120, 150, 190}, light);
    // Painted after the cab, which would otherwise cover it.
    img.FillPolygon({x - 58, y - 116, x - 24, y - 116, x - 16, y - 84, x - 58, y - 84}, window);
    img.FillPolygon({x - 340, y - 34, x + 2, y - 34, x + 2, y - 22, x - 340, y - 22}, body);  // chassis
    // Centres sit one radius above y, so the tyres just touch the road.
    for (float wx : {x - 300.0f, x - 260.0f, x - 140.0f, x - 80.0f, x - 40.0f})
        DrawWheel(img, wx, y - 16, 16, wheelAngle, body, rim);
    // Headlight beam: brighter as the scene lights up.
    const SColour beam{255, 236, 170, static_cast<uint8_t>(40 + 120 * light)};
    img.FillPolygon({x, y - 52, x + 260, y - 80, x + 260, y - 10, x, y - 40}, beam);
    img.FillCircle(x - 2, y - 46, 5, SColour{255, 250, 220});
}

CImage RenderIntroFrame(int frame, const SHills& hills) {
    // Dividing by the frame count less one makes the last frame reach exactly 1.
    const float t = static_cast<float>(frame) / (kIntroFrames - 1);  // 0 .. 1 over the movie
    CImage img(kIntroWidth, kIntroHeight);
    const SColour nightTop{6, 8, 28}, dawnTop{40, 70, 140};
    const SColour nightHorizon{30, 20, 50}, dawnHorizon{250, 150, 70};
    img.VerticalGradient(0, kHorizon, Mix(nightTop, dawnTop, t), Mix(nightHorizon, dawnHorizon, t));
    // The centre climbs from y 360 to 240. The ground is painted afterwards and hides whatever is
    // still below the horizon, so the layers must stay in back-to-front order.
    img.FillCircle(470.0f, kHorizon + 30.0f - 120.0f * t, 46.0f, SColour{255, 220, 120});
    img.FillCircle(470.0f, kHorizon + 30.0f - 120.0f * t, 70.0f, SColour{255, 200, 110, 60});
    img.VerticalGradient(kHorizon, kRoadTop, Mix(SColour{20, 24, 20}, SColour{60, 80, 40}, t),
                         Mix(SColour{10, 14, 10}, SColour{40, 56, 30}, t));
    // The far ridge scrolls 60 pixels over the movie and the near one 240, which gives the
    // impression of depth.
    DrawHills(img, hills.farHeights, 60.0f * t, kHorizon + 8, Mix(SColour{24, 22, 44}, SColour{90, 80, 110}, t));
    DrawHills(img, hills.nearHeights, 240.0f * t, kRoadTop - 18, Mix(SColour{14, 18, 16}, SColour{40, 60, 36}, t));
    img.FillRect(0, kRoadTop, kIntroWidth, kRoadBottom, Mix(SColour{22, 22, 26}, SColour{58, 58, 64}, t));
    img.FillRect(0, kRoadBottom, kIntroWidth, kIntroHeight, Mix(SColour{12, 14, 10}, SColour{50, 62, 34}, t));
    // Lane dashes run against the truck, so the road seems to move under it.
    const int dashOffset = static_cast<int>(900.0f * t) % 80;
    const int laneY = (kRoadTop + kRoadBottom) / 2;
    // Starting at or left of the edge lets a partly scrolled-out dash still show.
    for (int x = -dashOffset; x < kIntroWidth; x += 80)
        img.FillRect(x, laneY - 2, x + 40, laneY + 2, SColour{230, 220, 160});

    // Fast at first, then slowing: at t = 0.5 it is 0.75, which puts the bumper at x = 370 of a
    // run from -20 to 500. The wheel angle uses the same value, so the wheels slow with the truck.
    const float eased = 1.0f - (1.0f - t) * (1.0f - t);
    DrawTruck(img, -20.0f + 520.0f * eased, static_cast<float>(kRoadBottom) - 8.0f, 9.0f * eased * 6.2831853f, t);

    // Ramps over eight frames at each end: frame 0 gives 0, frame 4 gives 0.5, frames 8 to 51 stay
    // at 1, and frame 59 is back at 0.
    const float fade = std::min({1.0f, frame / 8.0f, (kIntroFrames - 1 - frame) / 8.0f});
    if (fade < 1.0f)
        for (int y = 0; y < kIntroHeight; ++y)
            for (int x = 0; x < kIntroWidth; ++x) img.Set(x, y, Mix(SColour{}, img.Get(x, y), fade));
    return img;
}

}

// Frames must share one even size and the rate must be positive; otherwise it returns false with
// the reason in error.
bool EncodeAviMovie(const std::vector<CImage>& frames, int framesPerSecond, Bytes& out, std::string& error) {
    CAviEncoder encoder;
    return encoder.Run(frames, framesPerSecond, out, error);
}

bool GenerateIntroMovie(CDataDir& dir) {
    const SHills hills = MakeHills();
    std::vector<CImage> frames;
    frames.reserve(kIntroFrames);
    for (int i = 0; i < kIntroFrames; ++i) frames.push_back(RenderIntroFrame(i, hills));
    Bytes movie;
    std::string error;
    // Returning here keeps a failed encode from replacing an existing intro.avi.
    if (!EncodeAviMovie(frames, kIntroFps, movie, error)) {
        std::fprintf(stderr, "kestrin_datagen: intro.avi: %s\n", error.c_str());
        return false;
    }
    return dir.Write("intro.avi", movie);
}

}
