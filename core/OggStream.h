#pragma once
// Music data: an Ogg Vorbis file held whole in memory, and its decoder into 16-bit samples.
#include <cstdint>

#include <vorbis/codec.h>

const int MUSIC_SOURCE_NAME = 260;

class CMusicSource {
public:
    CMusicSource();
    ~CMusicSource();
    CMusicSource(const CMusicSource&) = delete;
    CMusicSource& operator=(const CMusicSource&) = delete;

    // 0 on success, -1 for a null name, a file that cannot be read, or no memory.
    int Open(const char* fileName);
    // Bytes copied (0 when not open, without a destination or for n <= 0).
    int Read(void* destination, int n);
    int Tell() const { return m_iReadPosition; }
    // The read position, clamped to the data.
    int Seek(int position);
    void Close();

    char m_szFileName[MUSIC_SOURCE_NAME];
    int32_t m_iSize;
    uint8_t* m_pData;
    int32_t m_iReadPosition;
    bool m_bOpen;
    bool m_bEnd;  // the last read reached the end of the data
};

class OGG_Stream {
public:
    // Reads the Vorbis headers of the source (not owned); IsOpen tells whether they were readable.
    explicit OGG_Stream(CMusicSource* source);
    virtual ~OGG_Stream();
    OGG_Stream(const OGG_Stream&) = delete;
    OGG_Stream& operator=(const OGG_Stream&) = delete;

    void Open();
    void Close();
    virtual bool IsEOF() const { return m_bEndOfData; }
    virtual bool Rewind();
    virtual bool Seek(int position);
    // Interleaved 16-bit frames, at most byteCount bytes of them; returns the bytes written.
    virtual int Read(int16_t* destination, int byteCount);
    virtual int GetRate() const { return m_bOpen ? static_cast<int>(m_Info.rate) : 0; }
    int GetChannels() const { return m_bOpen ? m_Info.channels : 0; }
    bool IsOpen() const { return m_bOpen; }

    // A decoded sample as the stream writes it: x 32767, truncated, clamped to -32767..32767.
    static int16_t ConvertSample(float sample);

private:
    void DecodePacket();
    // Feeds up to 4096 more bytes of the source to the sync state; the count given.
    int FeedSync();
    void ClearHeaders(bool streamInitialised);

    bool m_bOpen;
    int32_t m_iDataOffset;
    CMusicSource* m_pSource;
    bool m_bEndOfData;
    ogg_sync_state m_Sync;
    ogg_stream_state m_Stream;
    ogg_page m_Page;
    ogg_packet m_Packet;
    vorbis_info m_Info;
    vorbis_comment m_Comment;
    vorbis_dsp_state m_Dsp;
    vorbis_block m_Block;
};
