/*
 * Decodes Ogg Vorbis sounds into 16-bit PCM for OpenAL, reading through vorbisfile callbacks on a
 * CZFile. CZOggStream opens "<name>.ogg", accepts only one or two channels with a known length,
 * and hands out zero-padded blocks of samples. CZSoundBuffer::Load opens the decoder and sizes the
 * buffer: the whole PCM for a static sound, or one stream chunk with three handles. Upload comes
 * later and makes the OpenAL handles, then either decodes the file once into `pcm` and hands it
 * over, or allocates a chunk buffer that StreamChunk refills. Unload refuses while `useCount` is
 * non-zero unless forced.
 */
#include "sound/sound_buffer.h"

#include "core/cp1251.h"
#include "core/log.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// ---- vorbisfile over CZFile -----------------------------------------------------

struct OggCallbacks {
    // The answer is a byte count, so it equals the item count only when `size` is 1.
    static size_t Read(void* ptr, size_t size, size_t count, void* source)
    {
        if (size == 0 || count == 0)
            return 0;
        return static_cast<CZFile*>(source)->Read(ptr, size * count);
    }
    static int Seek(void* source, ogg_int64_t offset, int whence)
    {
        // CZFile positions are 32-bit: an offset beyond that cannot be a
        // position inside a file we read.
        if (offset > 0x7FFFFFFF || offset < -0x7FFFFFFF)
            return -1;
        CZFile* f = static_cast<CZFile*>(source);
        const int r = f->Seek(long(offset), whence);
        // Pack entries answer 1 inside the entry and 0 at its end; files on
        // disk 0 on success. vorbisfile only wants failure as negative.
        return r < 0 ? -1 : 0;
    }
    static int Close(void*) { return 0; }
    // The file's 32-bit position is widened to long as vorbisfile expects.
    static long Tell(void* source) { return static_cast<CZFile*>(source)->Tell(); }
};

CZOggStream::~CZOggStream() { Close(); }

// This can be called repeatedly. The null check on `m_vf` skips ov_clear when nothing is open, and
// zeroing `m_samples` makes GetPcmSize give 0 afterwards.
void CZOggStream::Close()
{
    if (m_vf) {
        ov_clear(m_vf);
        delete m_vf;
        m_vf = nullptr;
    }
    m_file.Close();
    m_samples = 0;
}

bool CZOggStream::Open(const char* name)
{
    // Closing first makes a reused stream drop the file it had before.
    Close();
    char fileName[300];
    // For example, "fuzz" becomes "fuzz.ogg". The result is cut to 299 characters.
    std::snprintf(fileName, sizeof fileName, "%s%s", name ? name : "", ".ogg");
    if (!m_file.FindSource(fileName)) {
        WriteLogParams(Ru("Звук не найден: %s"), fileName);
        return false;
    }
    m_file.Open(fileName);
    if (!m_file.IsOpen()) {
        WriteLogParams(Ru("Звук не найден: %s"), fileName);
        return false;
    }
    m_vf = new OggVorbis_File;
    std::memset(m_vf, 0, sizeof *m_vf);
    const ov_callbacks callbacks = {&OggCallbacks::Read, &OggCallbacks::Seek, &OggCallbacks::Close,
                                    &OggCallbacks::Tell};
    if (ov_open_callbacks(&m_file, m_vf, nullptr, 0, callbacks) < 0) {
        WriteLogParams(Ru("Ошибка открытия звука: %s"), fileName);
        // ov_open_callbacks clears what it built on failure.
        delete m_vf;
        m_vf = nullptr;
        m_file.Close();
        return false;
    }
    const vorbis_info* info = ov_info(m_vf, -1);
    // The total is in samples per channel for the whole stream (link -1). It is negative when the
    // length is unknown.
    const ogg_int64_t samples = ov_pcm_total(m_vf, -1);
    // More than two channels cannot be given to OpenAL as 16-bit mono or
    // stereo, and a stream without a known length cannot be sized.
    if (!info || info->channels < 1 || info->channels > 2 || info->rate <= 0 || samples < 0) {
        WriteLogParams(Ru("Ошибка формата файла звука: %s"), fileName);
        Close();
        return false;
    }
    rate = uint32_t(info->rate);
    channels = uint32_t(info->channels);
    format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    m_samples = samples;
    return true;
}

uint32_t CZOggStream::ReadPcm(uint8_t* block, uint32_t n, bool* error)
{
    uint32_t total = 0;
    if (error)
        *error = false;
    // ov_read may give fewer bytes than asked, so it is called until `n` is filled. A result of 0
    // is the end of the stream; a negative one is an error, reported through `error`. The request
    // is capped at 0x40000000 so it stays positive as an int.
    while (m_vf && total < n) {
        int section = 0;
        const uint32_t want = n - total;
        const long got = ov_read(m_vf, reinterpret_cast<char*>(block + total), int(want > 0x40000000u ? 0x40000000u : want),
                                 0 /* little-endian */, 2, 1, &section);
        if (got < 1) {
            if (got < 0 && error)
                *error = true;
            break;
        }
        total += uint32_t(got);
    }
    // The caller always gets a full block. With n = 4096 and 1000 bytes decoded, bytes 1000..4095
    // become zero and 1000 is returned.
    if (total < n)
        std::memset(block + total, 0, n - total);
    return total;
}

// Samples times 2 bytes times channels. For example, 44100 stereo samples give 176400 bytes.
uint64_t CZOggStream::GetPcmSize() const { return uint64_t(m_samples) * 2u * channels; }

bool CZOggStream::Rewind() { return m_vf && ov_pcm_seek(m_vf, 0) == 0; }

// ---- the buffer record ------------------------------------------------------------

CZSoundBuffer::CZSoundBuffer() : decoder(std::make_unique<CZOggStream>()) {}

CZSoundBuffer::~CZSoundBuffer()
{
    DeleteHandles();
    std::free(pcm);
}

bool CZSoundBuffer::Load(const char* fileName, bool stream)
{
    // A buffer still in use cannot be replaced, so Load fails without touching it.
    if (!Unload(false))
        return false;
    std::snprintf(name, sizeof name, "%s", fileName ? fileName : "");
    streaming = stream ? 1 : 0;
    if (decoder->Open(fileName)) {
        const uint64_t whole = decoder->GetPcmSize();
        // A static sound larger than kMaxStaticPcmBytes is logged and refused, and the failure
        // path below clears the record.
        if (!stream && whole > kMaxStaticPcmBytes) {
            WriteLogParams(Ru("Ошибка формата файла звука: %s"), name);
            decoder->Close();
        } else {
            if (stream)
                decoder->Rewind();
            // Three handles are kept for a streamed sound and one for a static sound, and `size`
            // is the chunk size or the whole PCM size.
            alCount = stream ? 3 : 1;
            size = stream ? kStreamChunkBytes : uint32_t(whole);
            return true;
        }
    }
    Unload(false);
    return false;
}

bool CZSoundBuffer::CreateHandles()
{
    // The stale error is cleared so the check below reflects only this generation.
    alGetError();
    al[0] = al[1] = al[2] = 0;
    const ALsizei n = ALsizei(alCount ? alCount : 1);
    alGenBuffers(n, al);
    if (alGetError() == AL_NO_ERROR && al[0] != 0)
        return true;
    al[0] = al[1] = al[2] = 0;
    int victims = 0;
    // On failure, up to three other buffers that hold handles but have a zero `useCount` give
    // their handles up, with a retry after each one.
    for (int i = 0; i < tableSize && victims < 3; ++i) {
        CZSoundBuffer& other = table[i];
        if (&other == this || other.al[0] == 0 || other.useCount != 0)
            continue;
        other.DeleteHandles();
        ++victims;
        alGetError();
        alGenBuffers(n, al);
        if (alGetError() == AL_NO_ERROR && al[0] != 0)
            return true;
        al[0] = al[1] = al[2] = 0;
    }
    WriteLogParams("Failed to create buffer handle for %s", name);
    return false;
}

void CZSoundBuffer::DeleteHandles()
{
    if (al[0] != 0) {
        // The same count as at generation is deleted. An `al[0]` of 0 means no handles are held.
        alDeleteBuffers(ALsizei(alCount ? alCount : 1), al);
        alGetError();
    }
    al[0] = al[1] = al[2] = 0;
}

bool CZSoundBuffer::Upload()
{
    // Uploading is lazy, and a buffer that already holds handles counts as uploaded.
    if (al[0] != 0)
        return true;
    // Without a device there is nothing to upload to: the missing device was
    // reported once at start-up, not once per play.
    if (!alcGetCurrentContext())
        return false;
    if (!CreateHandles())
        return false;
    if (!streaming) {
        // The decoded PCM is kept after the first upload. If the handles are later taken by
        // another buffer, uploading again reuses it without decoding.
        if (!pcm) {
            pcm = static_cast<uint8_t*>(std::malloc(size ? size : 1));
            if (!pcm) {
                DeleteHandles();
                return false;
            }
            decoder->ReadPcm(pcm, size);
            decoder->Rewind();
        }
        alBufferData(al[0], ALenum(decoder->format), pcm, ALsizei(size), ALsizei(decoder->rate));
        alGetError();
    } else if (!pcm) {
        pcm = static_cast<uint8_t*>(std::malloc(kStreamChunkBytes));
        if (!pcm) {
            DeleteHandles();
            return false;
        }
    }
    return true;
}

// Returns true when the stream has ended (no bytes left) or a read error gave no data. An end
// still passes a zero-length block to alBufferData.
bool CZSoundBuffer::StreamChunk(uint32_t alBuffer)
{
    if (!streaming || !pcm)
        return false;
    bool error = false;
    const uint32_t got = decoder->ReadPcm(pcm, kStreamChunkBytes, &error);
    if (error && got == 0) {
        WriteLogParams("Streaming error at %s", name);
        return true;
    }
    alBufferData(alBuffer, ALenum(decoder->format), pcm, ALsizei(got), ALsizei(decoder->rate));
    alGetError();
    return got == 0;
}

bool CZSoundBuffer::Unload(bool force)
{
    if (!force && useCount != 0) {
        WriteLog(Ru("Удаление используемого звукового буфера"));
        return false;
    }
    DeleteHandles();
    size = 0;
    // Freeing `pcm` makes the next Upload decode again.
    std::free(pcm);
    pcm = nullptr;
    name[0] = 0;
    alCount = 0;
    alGetError();
    return true;
}

// Only streamed sounds rewind, because a static sound is decoded whole at upload.
void CZSoundBuffer::Rewind()
{
    if (streaming)
        decoder->Rewind();
}
