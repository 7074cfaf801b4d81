#pragma once
// One opened movie of the media control interface: its file, demuxer and video decoder.
#include "platform/mci/Mci.h"
#include "platform/mci/MciInternal.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace mci {

class CMovie {
public:
    CMovie() = default;
    ~CMovie();
    CMovie(const CMovie&) = delete;
    CMovie& operator=(const CMovie&) = delete;

    // The file as the data names it (resolved case-insensitively); 0, MCIERR_FILE_NOT_FOUND, or
    // MCIERR_INVALID_FILE when it holds no video stream FFmpeg can decode.
    MCIERROR Open(const char* path);
    // Plays from the start to the end, full screen in the main window at the current display mode:
    // paced by the stream's time stamps on a desktop, as fast as the frames decode when headless.
    SPlayReport Play();

private:
    // Decodes the next frame into m_pFrame; false at the end of the stream.
    bool NextFrame();
    double SecondsOf(const AVFrame* frame, int index) const;

    AVFormatContext* m_pFormat = nullptr;
    AVCodecContext* m_pCodec = nullptr;
    AVFrame* m_pFrame = nullptr;
    AVPacket* m_pPacket = nullptr;
    SwsContext* m_pScale = nullptr;
    int m_iStream = -1;
    bool m_bDraining = false;
};

}
