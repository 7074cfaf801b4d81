/*
 * Opens an AVI file with FFmpeg, decodes its video stream and shows the frames at their due times.
 * Open builds the demuxer, decoder, frame and packet that Play depends on. Play rewinds, then
 * loops: NextFrame fills m_pFrame, SecondsOf gives its time, and the picture is converted to RGBA
 * and handed to a CMovieScreen. Packets of other streams are dropped unread. The main window is
 * resized while Play runs and gets its old size and place back when it returns.
 */
#include "platform/mci/Movie.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "platform/mci/MovieScreen.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Internal.h"
#include "platform/win32/Win32Window.h"

namespace mci {

namespace {

// A time stamp further ahead than this is taken as damage in the file, not as a pause.
constexpr double kMaxFrameGap = 1.0;

typedef std::chrono::steady_clock Clock;

// Peeks without removing, so messages that arrive during the movie stay in the queue.
void PumpMessages() {
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

// Sleeps in slices of at most 5 ms to keep pumping messages: 12 ms is slept as 5, 5 and about 2.
// Time is measured from the start of the movie, so a late frame returns at once and delays do not
// add up.
void WaitUntil(Clock::time_point start, double seconds) {
    for (;;) {
        PumpMessages();
        const double remaining = seconds - std::chrono::duration<double>(Clock::now() - start).count();
        if (remaining <= 0.0) return;
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(remaining, 0.005)));
    }
}

// The main window sized to the display mode for the movie, and back to its own size afterwards.
class CMovieWindow {
public:
    explicit CMovieWindow(SDL_Window* window, int fallbackWidth, int fallbackHeight) : m_pWindow(window) {
        if (!m_pWindow) return;
        SDL_GetWindowSize(m_pWindow, &m_iOldWidth, &m_iOldHeight);
        SDL_GetWindowPosition(m_pWindow, &m_iOldX, &m_iOldY);
        DEVMODE mode{};
        EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &mode);
        // The movie's own size is used only where the mode reports zero; mode starts zeroed, so a
        // query that fills in nothing ends there too.
        const int w = mode.dmPelsWidth > 0 ? static_cast<int>(mode.dmPelsWidth) : fallbackWidth;
        const int h = mode.dmPelsHeight > 0 ? static_cast<int>(mode.dmPelsHeight) : fallbackHeight;
        SDL_SetWindowSize(m_pWindow, w, h);
        SDL_SetWindowPosition(m_pWindow, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        SDL_RaiseWindow(m_pWindow);
    }
    ~CMovieWindow() {
        if (!m_pWindow) return;
        SDL_SetWindowSize(m_pWindow, m_iOldWidth, m_iOldHeight);
        SDL_SetWindowPosition(m_pWindow, m_iOldX, m_iOldY);
    }
    CMovieWindow(const CMovieWindow&) = delete;
    CMovieWindow& operator=(const CMovieWindow&) = delete;

private:
    SDL_Window* m_pWindow;
    int m_iOldWidth = 0, m_iOldHeight = 0, m_iOldX = 0, m_iOldY = 0;
};

}

// Each of these FFmpeg calls accepts a null pointer, so a movie whose Open stopped halfway is
// freed the same way.
CMovie::~CMovie() {
    sws_freeContext(m_pScale);
    av_packet_free(&m_pPacket);
    av_frame_free(&m_pFrame);
    avcodec_free_context(&m_pCodec);
    avformat_close_input(&m_pFormat);
}

// Call it once per object: it expects the pointers to be null still, and on failure leaves what it
// has built to the destructor.
MCIERROR CMovie::Open(const char* path) {
    if (!path || !*path) return MCIERR_MISSING_PARAMETER;
    if (!ResolvedPathExists(path)) return MCIERR_FILE_NOT_FOUND;
    av_log_set_level(AV_LOG_ERROR);
    // An AVI file on disk and nothing else: a container guessed from the content could be a playlist
    // that opens whatever files or addresses it lists.
    const std::string resolved = "file:" + ResolvePath(path);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", "avi", 0);
    const int opened = avformat_open_input(&m_pFormat, resolved.c_str(), av_find_input_format("avi"), &options);
    // FFmpeg leaves the options it did not use in the dictionary, which still has to be freed;
    // doing it before the check covers success and failure.
    av_dict_free(&options);
    if (opened < 0) return MCIERR_INVALID_FILE;
    if (avformat_find_stream_info(m_pFormat, nullptr) < 0) return MCIERR_INVALID_FILE;
    const AVCodec* decoder = nullptr;
    m_iStream = av_find_best_stream(m_pFormat, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (m_iStream < 0 || !decoder) return MCIERR_INVALID_FILE;
    m_pCodec = avcodec_alloc_context3(decoder);
    if (!m_pCodec || avcodec_parameters_to_context(m_pCodec, m_pFormat->streams[m_iStream]->codecpar) < 0 ||
        avcodec_open2(m_pCodec, decoder, nullptr) < 0)
        return MCIERR_INVALID_FILE;
    m_pFrame = av_frame_alloc();
    m_pPacket = av_packet_alloc();
    if (!m_pFrame || !m_pPacket) return MCIERR_INVALID_FILE;
    return 0;
}

// Asks the decoder for a frame first and feeds it only when it wants input, since one packet may
// yield no frame or several.
bool CMovie::NextFrame() {
    for (;;) {
        const int received = avcodec_receive_frame(m_pCodec, m_pFrame);
        if (received == 0) return true;
        if (received != AVERROR(EAGAIN) || m_bDraining) return false;
        for (;;) {
            if (av_read_frame(m_pFormat, m_pPacket) < 0) {
                // An empty packet tells the decoder that the input is over, so the frames it still
                // holds back come out. The flag keeps the file from being read again after that.
                avcodec_send_packet(m_pCodec, nullptr);
                m_bDraining = true;
                break;
            }
            const bool ours = m_pPacket->stream_index == m_iStream;
            // A damaged packet is dropped; the decoder carries on with the next one.
            if (ours) avcodec_send_packet(m_pCodec, m_pPacket);
            // Every packet read holds a reference that must be dropped, whichever stream it
            // belongs to.
            av_packet_unref(m_pPacket);
            if (ours) break;
        }
    }
}

// Seconds since the stream's start. With a time base of 1/25 and a start of 0, stamp 50 gives 2.0;
// without a stamp, index 50 at 25 frames a second gives the same. With neither stamp nor rate it
// returns 0, which the clamp in Play turns into the previous due time.
double CMovie::SecondsOf(const AVFrame* frame, int index) const {
    AVStream* stream = m_pFormat->streams[m_iStream];
    int64_t ts = frame->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE) {
        if (stream->start_time != AV_NOPTS_VALUE) ts -= stream->start_time;
        return static_cast<double>(ts) * av_q2d(stream->time_base);
    }
    const AVRational rate = av_guess_frame_rate(m_pFormat, stream, nullptr);
    return rate.num > 0 && rate.den > 0 ? index * av_q2d(av_inv_q(rate)) : 0.0;
}

SPlayReport CMovie::Play() {
    SPlayReport report;
    if (!m_pFormat || !m_pCodec) return report;
    AVStream* stream = m_pFormat->streams[m_iStream];
    const AVRational rate = av_guess_frame_rate(m_pFormat, stream, nullptr);
    // How long the last frame stays up; 0.04 stands in when the rate is unknown.
    const double frameSeconds = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;

    SDL_Window* window = win32::SdlWindowOf(win32::MainWindow());
    // Declared before the screen, so on return the screen's context is deleted first and the
    // window is resized after it.
    CMovieWindow movieWindow(window, m_pCodec->width, m_pCodec->height);
    if (window) SDL_GetWindowSize(window, &report.iScreenWidth, &report.iScreenHeight);
    CMovieScreen screen;
    const bool showing = screen.Begin(window);
    const bool paced = !win32::IsHeadless();

    // Rewinds so that the same movie can be played again. The flush clears the decoder's end state
    // from an earlier play, and m_bDraining must be cleared with it, or NextFrame would give up at
    // the decoder's first request for input.
    av_seek_frame(m_pFormat, m_iStream, stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0,
                  AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(m_pCodec);
    m_bDraining = false;

    std::vector<uint8_t> rgba;
    const Clock::time_point start = Clock::now();
    double due = 0.0;
    while (NextFrame()) {
        // Due times never run backwards and advance by at most kMaxFrameGap: after 2.0, a stamp of
        // 1.5 gives 2.0 and a stamp of 60.0 gives 3.0.
        due = std::clamp(SecondsOf(m_pFrame, report.iFramesDecoded), due, due + kMaxFrameGap);
        ++report.iFramesDecoded;
        if (paced) WaitUntil(start, due);
        PumpMessages();
        // Without a screen the frames are still decoded, counted and, when paced, waited for, so
        // the command takes as long as the movie.
        if (!showing) continue;
        const int w = m_pFrame->width, h = m_pFrame->height;
        // Changes only the pixel format, as source and target sizes are equal; the screen does the
        // scaling. The context is reused until the size or format changes.
        m_pScale = sws_getCachedContext(m_pScale, w, h, static_cast<AVPixelFormat>(m_pFrame->format), w, h,
                                        AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_pScale) continue;
        rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {w * 4, 0, 0, 0};
        if (sws_scale(m_pScale, m_pFrame->data, m_pFrame->linesize, 0, h, planes, strides) != h) continue;
        screen.Show(rgba.data(), w, h);
        ++report.iFramesShown;
    }
    // The last frame stays up for its own duration.
    if (paced && report.iFramesDecoded > 0) WaitUntil(start, due + frameSeconds);
    // Read here because the screen's destructor deletes the context that holds the picture.
    report.dwUpperColour = screen.ColourAt(0.5f, 0.25f);
    report.dwLowerColour = screen.ColourAt(0.5f, 0.75f);
    return report;
}

}
