/*
 * Loads a file into memory and decodes it on demand. When no samples are ready, Read calls
 * DecodePacket, which takes a packet from the stream state, failing that a page from the sync
 * state, and failing that has FeedSync copy in more of the source. Open passes the header packets
 * through the same chain and sets m_bOpen only once every library state is initialised, so Close
 * may clear them all.
 */
#include "core/OggStream.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/Console.h"
#include "core/Debug.h"
#include "core/Helpers.h"
#include "platform/win32/Win32Files.h"

namespace {

const int kSyncChunk = 4096;
const int kVorbisHeaders = 3;

}

CMusicSource::CMusicSource()
    : m_szFileName{}, m_iSize(0), m_pData(nullptr), m_iReadPosition(0), m_bOpen(false), m_bEnd(false) {}

CMusicSource::~CMusicSource() { Close(); }

// A null name leaves a loaded file alone; any other failure leaves the source closed, as Close
// runs first. Close also empties m_szFileName, so that buffer must not be passed in as the name.
int CMusicSource::Open(const char* fileName) {
    if (!fileName) return -1;
    Close();
    FILE* file = FileOpen(fileName, "rb");
    if (!file) return -1;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // Read positions are 32-bit.
    if (size < 0 || size > INT32_MAX) {
        std::fclose(file);
        return -1;
    }
    m_pData = new (std::nothrow) uint8_t[size ? size : 1];
    if (!m_pData) {
        std::fclose(file);
        Console.Print("ERROR in CMusicSource::Open(): Out of Memory!");
        return -1;
    }
    Debug.AddAllocation("MusicSource.m_pData");
    const bool read = ReadBytes(file, m_pData, static_cast<size_t>(size));
    std::fclose(file);
    if (!read) {
        Close();
        return -1;
    }
    BoundedCopy(m_szFileName, sizeof m_szFileName, fileName);
    m_iSize = static_cast<int32_t>(size);
    m_iReadPosition = 0;
    m_bOpen = true;
    return 0;
}

int CMusicSource::Read(void* destination, int n) {
    if (!m_bOpen || !destination || n <= 0) return 0;
    // Not negative as long as the position moves only through Seek and Read. With a 5000-byte
    // file, requests for 4096 return 4096, 904 and then 0.
    const int left = m_iSize - m_iReadPosition;
    const int count = n < left ? n : left;
    std::memcpy(destination, m_pData + m_iReadPosition, static_cast<size_t>(count));
    m_iReadPosition += count;
    m_bEnd = m_iReadPosition >= m_iSize;
    return count;
}

int CMusicSource::Seek(int position) {
    m_iReadPosition = position < 0 ? 0 : (position > m_iSize ? m_iSize : position);
    return m_iReadPosition;
}

void CMusicSource::Close() {
    if (m_pData) {
        delete[] m_pData;
        Debug.RemoveAllocation("MusicSource.m_pData");
        m_pData = nullptr;
    }
    m_szFileName[0] = '\0';
    m_iSize = 0;
    m_iReadPosition = 0;
    m_bOpen = false;
    m_bEnd = false;
}

OGG_Stream::OGG_Stream(CMusicSource* source)
    : m_bOpen(false), m_iDataOffset(0), m_pSource(source),
      m_bEndOfData(false), m_Sync{}, m_Stream{}, m_Page{}, m_Packet{}, m_Info{}, m_Comment{}, m_Dsp{}, m_Block{} {
    Open();
}

// Closing an open stream still moves its source, so the source must outlive the stream.
OGG_Stream::~OGG_Stream() { Close(); }

int OGG_Stream::FeedSync() {
    char* buffer = ogg_sync_buffer(&m_Sync, kSyncChunk);
    const int n = buffer ? m_pSource->Read(buffer, kSyncChunk) : 0;
    ogg_sync_wrote(&m_Sync, n);
    return n;
}

// The flag is false only before ogg_stream_init, when stream, comment and info hold nothing to
// clear. Synthesis states are set up after the last header, so they never need clearing here.
void OGG_Stream::ClearHeaders(bool streamInitialised) {
    if (streamInitialised) {
        ogg_stream_clear(&m_Stream);
        vorbis_comment_clear(&m_Comment);
        vorbis_info_clear(&m_Info);
    }
    ogg_sync_clear(&m_Sync);
}

void OGG_Stream::Open() {
    if (m_bOpen || !m_pSource) return;
    m_pSource->Seek(0);
    ogg_sync_init(&m_Sync);
    // Fed only once before the check, so the first page must start at byte 0 and be complete
    // within 4096 bytes.
    FeedSync();
    if (ogg_sync_pageout(&m_Sync, &m_Page) != 1) {
        ClearHeaders(false);
        return;
    }
    ogg_stream_init(&m_Stream, ogg_page_serialno(&m_Page));
    vorbis_info_init(&m_Info);
    vorbis_comment_init(&m_Comment);
    ogg_stream_pagein(&m_Stream, &m_Page);
    if (ogg_stream_packetout(&m_Stream, &m_Packet) != 1 ||
        vorbis_synthesis_headerin(&m_Info, &m_Comment, &m_Packet) < 0) {
        ClearHeaders(true);
        return;
    }
    int headers = 1;
    while (headers < kVorbisHeaders) {
        const int page = ogg_sync_pageout(&m_Sync, &m_Page);
        if (page == 0) {
            if (FeedSync() == 0) {
                ClearHeaders(true);
                return;
            }
            continue;
        }
        if (page < 0) continue;
        ogg_stream_pagein(&m_Stream, &m_Page);
        // Stops at the third header, leaving audio packets of the same page queued for
        // DecodePacket.
        while (headers < kVorbisHeaders) {
            const int packet = ogg_stream_packetout(&m_Stream, &m_Packet);
            if (packet == 0) break;
            if (packet < 0 || vorbis_synthesis_headerin(&m_Info, &m_Comment, &m_Packet) < 0) {
                ClearHeaders(true);
                return;
            }
            ++headers;
        }
    }
    vorbis_synthesis_init(&m_Dsp, &m_Info);
    vorbis_block_init(&m_Dsp, &m_Block);
    // This is where feeding stopped, not where audio begins: if the headers end at byte 5000 of a
    // long file, two feeds make it 8192, and the bytes between are already buffered.
    m_iDataOffset = m_pSource->Tell();
    m_bOpen = true;
}

void OGG_Stream::Close() {
    if (!m_bOpen) return;
    m_bOpen = false;
    m_bEndOfData = false;
    ogg_stream_clear(&m_Stream);
    vorbis_block_clear(&m_Block);
    // The synthesis state refers to m_Info, so it has to be cleared before the info is.
    vorbis_dsp_clear(&m_Dsp);
    vorbis_comment_clear(&m_Comment);
    vorbis_info_clear(&m_Info);
    ogg_sync_clear(&m_Sync);
    Seek(0);
}

bool OGG_Stream::Rewind() {
    Close();
    Open();
    Seek(0);
    return true;
}

// Counts file bytes from m_iDataOffset, not samples, and moves only the source; buffered data
// stays. Rewind's Seek(0) therefore lands where Open stopped feeding and skips nothing.
bool OGG_Stream::Seek(int position) {
    if (m_pSource) m_pSource->Seek(position + m_iDataOffset);
    m_bEndOfData = false;
    return false;
}

void OGG_Stream::DecodePacket() {
    if (m_bEndOfData) return;
    while (ogg_stream_packetout(&m_Stream, &m_Packet) != 1) {
        const int page = ogg_sync_pageout(&m_Sync, &m_Page);
        if (page < 0) continue;  // a gap in the data: try the next page
        if (page == 0) {
            if (FeedSync() == 0) {
                m_bEndOfData = true;
                return;
            }
            continue;
        }
        ogg_stream_pagein(&m_Stream, &m_Page);
    }
    // A packet that fails to decode is dropped, and the first audio packet yields no samples;
    // Read's loop then asks again.
    if (vorbis_synthesis(&m_Block, &m_Packet) == 0) vorbis_synthesis_blockin(&m_Dsp, &m_Block);
}

int16_t OGG_Stream::ConvertSample(float sample) {
    const float scaled = sample * 32767.0f;
    // The range tests come before the cast, which is undefined for values an int16_t cannot hold.
    // NaN passes both and needs its own test. 0.5 scales to 16383.5 and is stored as 16383.
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32767.0f) return -32767;
    if (scaled != scaled) return 0;
    return static_cast<int16_t>(scaled);
}

int OGG_Stream::Read(int16_t* destination, int byteCount) {
    if (!m_bOpen || !destination || byteCount <= 0) return 0;
    const int channels = m_Info.channels;
    // Whole frames only: 4098 bytes of stereo make 1024 frames, and the last 2 bytes stay
    // untouched.
    const int wanted = byteCount / (2 * channels);
    int left = wanted;
    while (left > 0 && !m_bEndOfData) {
        float** pcm = nullptr;
        const int ready = vorbis_synthesis_pcmout(&m_Dsp, &pcm);
        if (ready <= 0) {
            DecodePacket();
            continue;
        }
        const int frames = ready < left ? ready : left;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) *destination++ = ConvertSample(pcm[c][i]);
        // Consumes just the frames copied; the rest stay ready for the next call.
        vorbis_synthesis_read(&m_Dsp, frames);
        left -= frames;
    }
    return (wanted - left) * channels * 2;
}
