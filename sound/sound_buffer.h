#pragma once
// Sound buffers: one record of the sound system's table of 1,024, holding an
// Ogg Vorbis file decoded through the virtual file system, either whole (one
// OpenAL buffer, shared by name between sources) or streamed in chunks of
// 176,800 bytes through three OpenAL buffers (owned by one source).

#include "core/vfs.h"

#include <cstdint>
#include <memory>

struct OggVorbis_File;

// Bytes of one streaming chunk (and of the block a streaming buffer keeps).
constexpr uint32_t kStreamChunkBytes = 176800;
// A whole-file load larger than this is refused as a broken file: a length
// read from a damaged stream must not make us allocate gigabytes.
constexpr uint64_t kMaxStaticPcmBytes = 256u * 1024u * 1024u;

// The decoder of one buffer: a vorbisfile handle reading through a CZFile.
class CZOggStream {
public:
    CZOggStream() = default;
    ~CZOggStream();
    CZOggStream(const CZOggStream&) = delete;
    CZOggStream& operator=(const CZOggStream&) = delete;

    // Opens "<name>.ogg" (see the log lines in sound_buffer.cpp). A file with
    // more than two channels or without a known length is refused.
    bool Open(const char* name);
    // Clears the vorbisfile handle and closes the file.
    void Close();
    // Decodes up to n bytes of 16-bit little-endian PCM into block, stopping
    // at the end of the data or at a decoding error; zero-fills the rest.
    // Returns the bytes decoded; `error` (when given) is set when a decoding
    // error ended the loop.
    uint32_t ReadPcm(uint8_t* block, uint32_t n, bool* error = nullptr);
    // Total PCM bytes of the file: samples x 2 per channel.
    uint64_t GetPcmSize() const;
    // Back to the first sample; false without an open stream.
    bool Rewind();

    uint32_t rate = 0;
    uint32_t format = 0; // AL_FORMAT_MONO16 or AL_FORMAT_STEREO16
    uint32_t channels = 0;

private:
    friend struct OggCallbacks;
    OggVorbis_File* m_vf = nullptr;
    CZFile m_file;
    int64_t m_samples = 0; // per channel
};

class CZSoundBuffer {
public:
    CZSoundBuffer();
    ~CZSoundBuffer();
    CZSoundBuffer(const CZSoundBuffer&) = delete;
    CZSoundBuffer& operator=(const CZSoundBuffer&) = delete;

    // Unload (not forced; fails while in use), name, streaming flag, open the
    // decoder. A streaming buffer is rewound and sized one chunk; a static
    // one is sized for the whole file.
    bool Load(const char* fileName, bool stream);
    // Makes the AL buffers when there are none: a static buffer decodes the
    // whole file (once; the PCM is kept) and uploads it, a streaming buffer
    // allocates its chunk block.
    bool Upload();
    // alGenBuffers for the buffer count; when that fails, up to three idle
    // records of `table` (held AL buffers, use count 0) give theirs up and
    // generation is retried after each.
    bool CreateHandles();
    // Deletes the AL buffers (names back to 0).
    void DeleteHandles();
    // Decodes one chunk into the AL buffer; true when the data has ended (or
    // a decoding error ended it). Non-streaming buffers: false.
    bool StreamChunk(uint32_t alBuffer);
    // Frees the AL buffers, the PCM and the name. Not forced and in use:
    // refused with a log line.
    bool Unload(bool force);
    // Streaming buffers: back to the first sample.
    void Rewind();

    bool IsFree() const { return name[0] == 0; }

    uint8_t* pcm = nullptr; // malloc'ed
    std::unique_ptr<CZOggStream> decoder;
    char name[64] = {};
    uint8_t streaming = 0;
    uint32_t al[3] = {0, 0, 0};
    uint32_t alCount = 0;
    uint32_t useCount = 0;
    uint32_t size = 0;

    // The table this record belongs to, for taking AL buffers from idle
    // records when the implementation has none left.
    CZSoundBuffer* table = nullptr;
    int tableSize = 0;
};
