// PCM WAV files as sample streams: AudioStream declares the data and the operations,
// Waveform_ implements them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/buffered_file.h"
#include "audio/wav_format.h"
#include "platform/os/wave_types.h"

// Playback ring: 15 buffers of 8192 bytes.
inline constexpr int kPlayBufferCount = 15;
inline constexpr int kPlayBufferBytes = 8192;

class AudioStream : public BufferedFile {
  public:
    AudioStream();
    ~AudioStream() override;  // slot 0

    virtual int OpenRead(std::string& path, int mode) = 0;                     // slot 1
    virtual int OpenWrite(std::string& path) = 0;                              // slot 2
    virtual int Close();                                                       // slot 3
    virtual int ReadHeader() = 0;                                              // slot 4
    virtual int WriteHeader() = 0;                                             // slot 5
    virtual int64_t SampleOffset(int channel, int64_t frame) = 0;              // slot 6
    virtual int64_t Seek(int channel, int64_t frame, int cursor) = 0;          // slot 7
    virtual int ReadSample16(int16_t* sample) = 0;                             // slot 8
    virtual int ReadSample8(int8_t* sample) = 0;                               // slot 9
    virtual int WriteSample16(int16_t sample) = 0;                             // slot 10
    virtual int WriteSample8(int8_t sample) = 0;                               // slot 11
    virtual int Read16(int frames, int16_t* buffer) = 0;                       // slot 12
    virtual int Read8(int frames, uint8_t* buffer) = 0;                        // slot 13
    virtual int Write16(int frames, const int16_t* buffer) = 0;                // slot 14
    virtual int Write8(int frames, const uint8_t* buffer) = 0;                 // slot 15
    virtual int ReadChannels(int frames, int16_t* const* buffers) = 0;         // slot 16
    virtual int WriteChannels(int frames, const int16_t* const* buffers) = 0;  // slot 17
    virtual int QueuePlayBuffer(int frames) = 0;                               // slot 18
    virtual int QueueRecordBuffer(int frames) = 0;                             // slot 19

    // ---- Playback (class-wide device state) ----
    // Stores the window and the two messages it gets, and allocates the buffer ring.
    static void InitPlayback(plat::WindowHandle window, int closeMessage, int doneMessage);
    // Plays frames `startFrame` ... `endFrame` (inclusive; -1 = to the end). 1 when started.
    int Play(int64_t startFrame, int64_t endFrame);
    // Whether this stream's samples go to the device converted: 24- and 32-bit PCM, float,
    // or more than two channels play as 16-bit PCM, mono as mono and anything wider mixed
    // down to stereo (even channels left, odd ones right). 8- and 16-bit mono and stereo
    // play as they are.
    bool PlaysConverted() const;
    int DeviceChannels() const { return PlaysConverted() && m_channels > 2 ? 2 : m_channels; }
    int PauseOutput();
    int RestartOutput();
    // Stops the device when this stream owns it; 0 and no change otherwise.
    int StopPlayback();
    // Closes an open device at once instead of waiting for the notifications: every
    // buffer back, the device closed, the flags cleared (the close message is still
    // posted). For an owner that goes away and dispatches no more messages. 1 when no
    // device is left open.
    static int ClosePlayback();
    // A buffer came back from the device (the main window's handler of the done message).
    int OnBufferDone(plat::WAVEHDR* header);
    // Run by the device's callback thread.
    void OnWaveMessage(unsigned message, uintptr_t parameter);
    static void WaveOutProc(plat::HWAVEOUT device, unsigned message, uintptr_t instance,
                            uintptr_t parameter1, uintptr_t parameter2);

    std::unique_ptr<int64_t[]> m_channelStart;  // file offset in bytes of each channel's
                                                // first sample
    int32_t m_playCursor = -1;                  // cursor index used only for playback
    int64_t m_playPos = 0;                      // next frame to hand to the device
    int64_t m_playEnd = 0;                      // last frame to play, inclusive
    int32_t m_channels = 0;
    int64_t m_frames = -1;
    int16_t m_bits = -1;
    int16_t m_bytesPerSample = -1;  // (m_bits + 7) / 8
    double m_sampleRate = -1.0;     // frames per second
    int32_t m_error = 0;            // code of the last failure (Waveform_::Error...), 0 if none
    int32_t m_errorDetail = -1;     // detail of the last failure: a HeaderFault for the
                                    // header errors, the system's errno for the others

    // What the header said, beyond the format members, for callers that explain a file.
    // Set by ReadHeader and FindDataChunk as far as they got, also when they refuse it.
    int32_t m_formatTag = -1;    // format tag of "fmt " (kTagPcm, kTagFloat, kTagExtensible)
    int32_t m_subFormat = -1;    // with kTagExtensible: the sub-format's code
    int64_t m_dataClaimed = -1;  // size of the "data" chunk as its header states it
    int64_t m_dataBytes = -1;    // sample bytes taken: the claim, or less when the file
                                 // ends before it (see FindDataChunk)

    static std::array<uint8_t*, kPlayBufferCount> s_buffers;
    static std::array<plat::WAVEHDR, kPlayBufferCount> s_outHeaders;
    static std::array<plat::WAVEHDR, kPlayBufferCount> s_inHeaders;
    static int32_t s_nextBuffer;  // index of the next buffer to fill
    static int32_t s_queued;      // buffers with the device
    static plat::WindowHandle s_notifyWnd;
    static int32_t s_doneMsg;
    static int32_t s_closeMsg;
    // Written by the device's callback thread, read by the user-interface and
    // processing threads.
    static std::atomic<int32_t> s_deviceOpen;
    static std::atomic<int32_t> s_stopping;
    static int32_t s_recording;
    static plat::HWAVEOUT s_waveOut;
    static plat::HWAVEIN s_waveIn;
    static std::atomic<AudioStream*> s_current;
    // Streams alive; atomic, because tidalux-cli opens its inputs on several threads at once.
    static std::atomic<int32_t> s_instanceCount;
};

class Waveform_ : public AudioStream {
  public:
    enum {
        ErrorOpen = 1,
        ErrorCreate = 2,
        ErrorHeader = 4,
        ErrorRead = 7,
        ErrorWrite = 8,
        ErrorMemory = 10,
        ErrorHeaderWrite = 12,
    };

    Waveform_() = default;
    ~Waveform_() override;

    // Reads of samples (ReadSample16, ReadSample8, Read16, Read8 and ReadChannels on them)
    // return what was actually read. Inside the data, before frame m_frames, a read that
    // the system refuses or that comes back short (the file shrank) delivers fewer frames
    // than asked, never silence, and sets m_error to ErrorRead with the system's errno in
    // m_errorDetail (0 when the file simply ended early). At and after frame m_frames a
    // short read is the ordinary end of the data and sets nothing (the sample reads keep
    // setting ErrorRead there, with the detail unchanged).
    int OpenRead(std::string& path, int mode) override;
    int OpenWrite(std::string& path) override;
    int Close() override;
    int ReadHeader() override;
    int WriteHeader() override;
    int64_t SampleOffset(int channel, int64_t frame) override;
    int64_t Seek(int channel, int64_t frame, int cursor) override;
    int ReadSample16(int16_t* sample) override;
    int ReadSample8(int8_t* sample) override;
    int WriteSample16(int16_t sample) override;
    int WriteSample8(int8_t sample) override;
    int Read16(int frames, int16_t* buffer) override;
    int Read8(int frames, uint8_t* buffer) override;
    int Write16(int frames, const int16_t* buffer) override;
    int Write8(int frames, const uint8_t* buffer) override;
    int ReadChannels(int frames, int16_t* const* buffers) override;
    int WriteChannels(int frames, const int16_t* const* buffers) override;
    int QueuePlayBuffer(int frames) override;
    int QueueRecordBuffer(int frames) override;

    // OpenWrite of a file named in host form, which need not lie on any drive (a result
    // file's /proc/self/fd path): no shortcut is resolved.
    int OpenWriteHost(const std::string& hostPath);

    // Whole frames of samples of any width as the file stores them (m_bytesPerSample bytes
    // per sample, little-endian, the channels interleaved), for the 24- and 32-bit and
    // floating-point files that tidalux-cli cleans. The rules of Read16 and Write16: the
    // frames actually transferred, -1 for a transfer that failed at once.
    int ReadFrames(int frames, void* buffer);
    int WriteFrames(int frames, const void* buffer);

    // Set before OpenRead: ReadHeader also accepts IEEE floating-point samples (format tag
    // kTagFloat, or kTagExtensible with that sub-format), which m_formatTag and m_subFormat
    // tell apart. Off, as the window has it, such files are refused (HeaderFault::FormatTag).
    // WriteHeader writes kTagFloat when m_formatTag is kTagFloat, and kTagPcm otherwise.
    bool m_acceptFloat = false;

    // Chunks to follow the data chunk of a file being written (OtherChunks of its input,
    // audio/wav_chunks.h): Close writes them after the last sample (a pad byte first when
    // the data's size is odd) and counts them in the RIFF size; the 58-byte header keeps its
    // layout. Emptied by OpenWrite.
    std::string m_trailer;
    uint32_t m_trailerBytes = 0;  // what of it (with the pad) is in the file

    // Continues from where ReadHeader left cursor 0: finds "data", sets m_frames and leaves
    // cursor 0 on the first sample byte. 1 or 0 (m_error ErrorHeader, HeaderFault::Data).
    //
    // The size the header states is not trusted: the data is the smaller of that claim and
    // what the file holds after the chunk's start (m_dataBytes), so m_frames never counts
    // frames the file does not hold, and a writer that left 0xFFFFFFFF or 0x7FFFF000 for
    // a stream of unknown length reads as the file's real length. A file still being
    // written stays readable as far as its header counts. More than m_dataLimit bytes of
    // data is refused (HeaderFault::Data); data beyond the file layer's 4 GiB is not taken.
    int FindDataChunk();

    // The most bytes of data FindDataChunk takes: 2 GiB - 1 unless the owner reads the
    // whole of the format (the window: kWholeWavData).
    int64_t m_dataLimit = INT32_MAX;
    static constexpr int64_t kWholeWavData = 0xFFFFFFFFLL;

    // A file being written made complete on disk for its current m_frames, cheaply: the
    // cached samples are flushed first, then only the header's counts (the RIFF size, the
    // fact chunk's frame count, the data size: bytes 4 ... 57) are written, as a range of
    // their own, so that a reader never finds a count of samples the file does not hold
    // and no write covers the block from its start. The header must have been written by
    // OpenWrite. 1 when all of it went.
    int CommitCounts();
    // Writes m_trailer after the data chunk (see m_trailer); 1 when done or nothing to do.
    int WriteTrailer();

    // Size in bytes of the header that WriteHeader produces.
    static constexpr int kHeaderBytes = 58;

    // Sample rates outside this range are refused by ReadHeader (HeaderFault::SampleRate): they
    // cannot be written back (a byte rate beyond 32 bits) and no recording uses them.
    static constexpr double kMinSampleRate = 1.0;
    static constexpr double kMaxSampleRate = 1000000.0;

  private:
    int AllocateChannels(int64_t dataStart);
    // OpenWrite after the file was created (`created` 1) or not (0, errno set).
    int StartWrite(int created);
    // After a transfer of `asked` bytes from byte `from` that delivered `got`: when it
    // stopped before the end of the data, records ErrorRead and returns true.
    bool FailedInsideData(int64_t from, int asked, int got);
    // Read16 and Read8 underneath: `bytes` at cursor 0 (-1 for a count that did not fit),
    // the bytes read or -1.
    int ReadBytes(int bytes, void* buffer);
};
