/*
 * Gives random access to the frames of an AVI file's first video stream as bottom-up 24-bit or
 * 32-bit BGR pictures, decoding with FFmpeg. Open resolves the name, then Impl::OpenFile opens the
 * container and Impl::Setup prepares the decoder and the frame count. ReadFrame asks Impl::Seek
 * for frame k, which decodes forward through DecodeNext and keeps two frames: the one last shown
 * and one decoded beyond it. Convert then writes that frame into the caller's buffer. A request
 * for a frame before the last one shown calls Rewind, which flushes the decoder and returns to the
 * start of the stream.
 */
#include "platform/video_reader.h"

#include "core/path_resolve.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Largest accepted frame or output edge, checked both in Setup and in SetOutputSize.
constexpr int32_t kMaxEdge = 16384;
// A stream whose header gives no length is counted packet by packet, up to
// this many.
constexpr uint32_t kMaxCountedFrames = 1u << 24;

// A null `error` means the caller does not want the reason.
void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

// FFmpeg's own messages would flood stderr on broken files; the reader
// reports its own reasons instead.
void QuietLibraries()
{
    // The log level is process-wide, so it is set once however many readers open files.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

} // namespace

// All FFmpeg state of one open file. Free releases it, and IsOpen depends on `codec` and `stream`,
// which Free resets. The sizes, `hostPath` and `rewinds` outlive a Close.
struct CZVideoReader::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* sws = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* current = nullptr; // the last frame taken, at index currentIndex
    AVFrame* ahead = nullptr;   // a decoded frame beyond the last request
    int stream = -1;
    int32_t width = 0, height = 0;
    int32_t outWidth = 0, outHeight = 0;
    uint32_t frames = 0;
    // Seconds per time-stamp unit. Frame indices come from time stamps, so this also sets the
    // milliseconds per frame.
    AVRational timeBase{1, 25};
    int64_t startTime = 0;
    bool haveCurrent = false, haveAhead = false;
    int64_t currentIndex = -1, aheadIndex = -1;
    int64_t lastIndex = -1;   // index of the last frame out of the decoder
    bool drained = false;     // the decoder has given its last frame
    bool flushing = false;    // the end of the file was sent to the decoder
    // Counts only the rewinds asked for by Seek. The rewind after counting packets is not counted.
    uint32_t rewinds = 0;
    std::string hostPath;

    ~Impl() { Free(); }

    // Safe to call twice: each free call takes a pointer to the pointer and leaves it null.
    void Free()
    {
        sws_freeContext(sws);
        sws = nullptr;
        av_frame_free(&current);
        av_frame_free(&ahead);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        stream = -1;
        frames = 0;
        haveCurrent = haveAhead = false;
    }

    bool OpenFile(std::string* error)
    {
        const AVInputFormat* avi = av_find_input_format("avi");
        if (!avi) {
            SetError(error, "the AVI reader is missing");
            return false;
        }
        AVDictionary* options = nullptr;
        // The whitelists keep the demuxer to local files and to AVI alone, even for references
        // inside the file.
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        av_dict_set(&options, "format_whitelist", "avi", 0);
        const int rc = avformat_open_input(&format, hostPath.c_str(), avi, &options);
        av_dict_free(&options);
        if (rc < 0) {
            // The library frees the context when opening fails. Clearing the pointer keeps Free
            // from touching it.
            format = nullptr;
            SetError(error, "not an AVI file");
            return false;
        }
        format->max_analyze_duration = 0;
        if (avformat_find_stream_info(format, nullptr) < 0) {
            SetError(error, "no stream information");
            return false;
        }
        return true;
    }

    // Needs a successful OpenFile. On any false return the caller frees what was set up.
    bool Setup(std::string* error)
    {
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream < 0 || !decoder) {
            SetError(error, stream < 0 ? "no video stream" : "unknown video codec");
            stream = -1;
            return false;
        }
        AVStream* st = format->streams[stream];
        codec = avcodec_alloc_context3(decoder);
        if (!codec || avcodec_parameters_to_context(codec, st->codecpar) < 0) {
            SetError(error, "the decoder cannot be set up");
            return false;
        }
        // Decodes on a single thread.
        codec->thread_count = 1;
        if (avcodec_open2(codec, decoder, nullptr) < 0) {
            SetError(error, "the decoder cannot be opened");
            return false;
        }
        width = codec->width;
        height = codec->height;
        if (width < 1 || height < 1 || width > kMaxEdge || height > kMaxEdge) {
            SetError(error, "bad frame size " + std::to_string(width) + "x" + std::to_string(height));
            return false;
        }
        outWidth = width;
        outHeight = height;
        timeBase = st->time_base;
        // A time base that is zero or negative would break the index arithmetic and FramesToMs, so
        // one frame per 1/25 s is used instead.
        if (timeBase.num <= 0 || timeBase.den <= 0)
            timeBase = AVRational{1, 25};
        startTime = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
        packet = av_packet_alloc();
        current = av_frame_alloc();
        ahead = av_frame_alloc();
        if (!packet || !current || !ahead) {
            SetError(error, "out of memory");
            return false;
        }
        // A header count above kMaxCountedFrames is clamped to it, the same cap that counting
        // packets uses.
        if (st->nb_frames > 0)
            frames = uint32_t(std::min<int64_t>(st->nb_frames, kMaxCountedFrames));
        else
            frames = CountPackets();
        // CountPackets rewinds, and a rewind that fails frees everything, leaving `format` null.
        if (!format) {
            SetError(error, "the file cannot be read again");
            return false;
        }
        return true;
    }

    // Reads the whole file once and counts the video stream's packets, stopping at the cap. It
    // then rewinds without counting, so decoding starts from the first packet.
    uint32_t CountPackets()
    {
        uint32_t n = 0;
        while (n < kMaxCountedFrames && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream)
                ++n;
            av_packet_unref(packet);
        }
        Rewind(false);
        return n;
    }

    // Back to the first frame; false when the file cannot be read again.
    bool Rewind(bool count)
    {
        // `count` is true for rewinds a frame request caused, which Rewinds() reports.
        if (count)
            ++rewinds;
        haveCurrent = haveAhead = false;
        drained = flushing = false;
        lastIndex = -1;
        // Flushing drops frames the decoder still holds from before the jump. Without it, stale
        // frames would get new indices.
        if (codec)
            avcodec_flush_buffers(codec);
        // A time-stamp seek to the stream's start comes first. If that fails, a byte seek to
        // offset 0 of the whole file is tried.
        if (av_seek_frame(format, stream, startTime, AVSEEK_FLAG_BACKWARD) >= 0 ||
            avformat_seek_file(format, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE) >= 0)
            return true;
        // Some files cannot seek at all: open them again.
        avformat_close_input(&format);
        // The reopened file must still have a video stream at the same index, because the existing
        // decoder was set up for it.
        if (OpenFile(nullptr) && stream < int(format->nb_streams) &&
            format->streams[stream]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return true;
        // Unreadable again: the reader closes, and IsOpen turns false.
        Free();
        return false;
    }

    // The next frame out of the decoder into `ahead`; false at the end.
    bool DecodeNext()
    {
        while (!drained) {
            const int rc = avcodec_receive_frame(codec, ahead);
            if (rc == 0) {
                // The frame's place in the stream from its time stamp (in an
                // AVI file the time base is one frame); frames without one,
                // or stamps that do not go forward (a broken file), count on
                // from the last.
                const int64_t ts = ahead->best_effort_timestamp;
                // Example: startTime 0 and stamps 0, 1, 3 give indices 0, 1, 3. A repeated stamp 3
                // after index 3 becomes 4.
                int64_t index = ts == AV_NOPTS_VALUE ? lastIndex + 1 : ts - startTime;
                if (index <= lastIndex)
                    index = lastIndex + 1;
                aheadIndex = lastIndex = index;
                return true;
            }
            if (rc == AVERROR_EOF) {
                drained = true;
                break;
            }
            // EAGAIN means the decoder wants input. Any other error ends the decoding of this
            // request.
            if (rc != AVERROR(EAGAIN))
                return false;
            // With the end already sent, EAGAIN cannot be answered with more input, so decoding
            // ends here.
            if (flushing) {
                drained = true;
                break;
            }
            // Feed the next packet of the stream.
            bool fed = false;
            while (!fed) {
                if (av_read_frame(format, packet) < 0) {
                    // A null packet puts the decoder into draining, so frames it still holds come
                    // out as later receives succeed, until EOF.
                    avcodec_send_packet(codec, nullptr);
                    flushing = true;
                    break;
                }
                if (packet->stream_index == stream) {
                    const int sent = avcodec_send_packet(codec, packet);
                    fed = true;
                    // An EAGAIN from sending still counts as fed: the decoder is full and the next
                    // receive gives a frame.
                    if (sent < 0 && sent != AVERROR(EAGAIN)) {
                        // A damaged packet: skip it and go on with the next.
                        fed = false;
                    }
                }
                av_packet_unref(packet);
            }
        }
        return false;
    }

    // Makes `current` the frame shown at index k; false when none is.
    bool Seek(int64_t k)
    {
        // Asking for the frame already shown again costs no decoding.
        if (haveCurrent && currentIndex == k)
            return true;
        if (haveCurrent && currentIndex > k) {
            if (!Rewind(true))
                return false;
        }
        for (;;) {
            // A frame with an index above k stays in `ahead` for a later request. `current` then
            // remains the frame before k. Example: decoded indices 0 and 2 with k = 1 show frame
            // 0.
            if (haveAhead) {
                if (aheadIndex > k)
                    break;
                av_frame_unref(current);
                av_frame_move_ref(current, ahead);
                currentIndex = aheadIndex;
                haveCurrent = true;
                haveAhead = false;
                if (currentIndex == k)
                    break;
                continue;
            }
            // `ahead` is cleared before it is filled, since its last frame was moved to `current`
            // or never kept.
            av_frame_unref(ahead);
            if (!DecodeNext())
                break;
            haveAhead = true;
        }
        // False when the stream holds no frame at or before k, for example when the first decoded
        // index is above k.
        return haveCurrent && currentIndex <= k;
    }

    // Uncompressed 24-bit frames at their own size: rows copied (and widened
    // to 32 bits) bottom-up without the general converter.
    bool ConvertBgr24(int32_t bits, uint8_t* out)
    {
        // Example: an output 3 pixels wide has rows of (9 + 3) & ~3 = 12 bytes at 24 bits and 12
        // at 32 bits.
        const int32_t row = RowBytes(outWidth, bits);
        for (int32_t y = 0; y < outHeight; ++y) {
            const uint8_t* src = current->data[0] + ptrdiff_t(y) * current->linesize[0];
            // Source row y goes to destination row outHeight − 1 − y, so the top row of the frame
            // ends last in the buffer.
            uint8_t* dst = out + size_t(row) * size_t(outHeight - 1 - y);
            if (bits == 24) {
                std::memcpy(dst, src, size_t(outWidth) * 3);
                continue;
            }
            for (int32_t x = 0; x < outWidth; ++x) {
                dst[x * 4 + 0] = src[x * 3 + 0];
                dst[x * 4 + 1] = src[x * 3 + 1];
                dst[x * 4 + 2] = src[x * 3 + 2];
                // The fourth byte is set to 0xFF here, while the scaler path leaves it as its BGR0
                // format writes it.
                dst[x * 4 + 3] = 0xFF;
            }
        }
        return true;
    }

    bool Convert(int32_t bits, uint8_t* out)
    {
        // The fast path needs BGR24 data already at the output size and rows at least as long as a
        // pixel row. Anything else goes through swscale.
        if (current->format == AV_PIX_FMT_BGR24 && current->width == outWidth && current->height == outHeight &&
            std::abs(current->linesize[0]) >= outWidth * 3)
            return ConvertBgr24(bits, out);
        const AVPixelFormat target = bits == 32 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGR24;
        const AVPixelFormat source = AVPixelFormat(current->format);
        if (current->width < 1 || current->height < 1 || source == AV_PIX_FMT_NONE)
            return false;
        // The cached context is reused while source and target stay the same and is rebuilt when
        // they change. It is freed in Free.
        sws = sws_getCachedContext(sws, current->width, current->height, source, outWidth, outHeight, target,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws)
            return false;
        // Bottom-up rows: start at the last row and step backwards.
        const int32_t row = RowBytes(outWidth, bits);
        uint8_t* dst[4] = {out + size_t(row) * size_t(outHeight - 1), nullptr, nullptr, nullptr};
        // A negative stride from the last row writes the picture bottom-up in a single pass.
        int dstStride[4] = {-row, 0, 0, 0};
        const int done = sws_scale(sws, current->data, current->linesize, 0, current->height, dst, dstStride);
        // The scaler returns the number of output rows written. Anything other than the full
        // output height counts as failure.
        return done == outHeight;
    }
};

CZVideoReader::CZVideoReader() : m(std::make_unique<Impl>()) {}

CZVideoReader::~CZVideoReader() = default;

bool CZVideoReader::Open(std::string_view name, std::string* error)
{
    // Any file already open is released first, so a failed Open leaves the reader closed.
    Close();
    QuietLibraries();
    if (name.empty()) {
        SetError(error, "no file name");
        return false;
    }
    if (!ResolveHostPath(name, m->hostPath)) {
        SetError(error, "file not found");
        return false;
    }
    // Whatever the failing step allocated is freed, so IsOpen stays false.
    if (!m->OpenFile(error) || !m->Setup(error)) {
        m->Free();
        return false;
    }
    return true;
}

void CZVideoReader::Close() { m->Free(); }

bool CZVideoReader::IsOpen() const { return m->codec != nullptr && m->stream >= 0; }

int32_t CZVideoReader::Width() const { return IsOpen() ? m->width : 0; }

int32_t CZVideoReader::Height() const { return IsOpen() ? m->height : 0; }

uint32_t CZVideoReader::FrameCount() const { return IsOpen() ? m->frames : 0; }

int64_t CZVideoReader::FramesToMs(int64_t frames) const
{
    if (!IsOpen())
        return 0;
    // av_rescale rounds to the nearest value. Example: time base 1/25 and 10 frames give 10 × 1000
    // / 25 = 400 ms.
    return av_rescale(frames, int64_t(m->timeBase.num) * 1000, m->timeBase.den);
}

int32_t CZVideoReader::MsPerFrame() const
{
    const uint32_t n = FrameCount();
    if (n == 0)
        return 0;
    // Example: 3 frames at time base 1/30 give 100 ms, and 100 / 3 = 33.
    const int64_t ms = FramesToMs(n) / int64_t(n);
    return int32_t(std::min<int64_t>(ms, INT32_MAX));
}

// Takes effect on the next Convert and is kept across Open and Close, since Free does not reset
// it.
bool CZVideoReader::SetOutputSize(int32_t width, int32_t height)
{
    if (width < 1 || height < 1 || width > kMaxEdge || height > kMaxEdge)
        return false;
    m->outWidth = width;
    m->outHeight = height;
    return true;
}

int32_t CZVideoReader::OutputWidth() const { return IsOpen() ? m->outWidth : 0; }

bool CZVideoReader::ReadFrame(uint32_t k, int32_t bits, uint8_t* out, std::string* error)
{
    if (!IsOpen() || !out) {
        SetError(error, "no video open");
        return false;
    }
    if (bits != 24 && bits != 32) {
        SetError(error, "unsupported pixel size");
        return false;
    }
    // The index is checked before any decoding, so a request past the count never rewinds or
    // reads.
    if (k >= m->frames) {
        SetError(error, "frame " + std::to_string(k) + " is past the last frame");
        return false;
    }
    if (!m->Seek(int64_t(k))) {
        SetError(error, "frame " + std::to_string(k) + " cannot be decoded");
        return false;
    }
    if (!m->Convert(bits, out)) {
        SetError(error, "frame " + std::to_string(k) + " cannot be converted");
        return false;
    }
    return true;
}

uint32_t CZVideoReader::Rewinds() const { return m->rewinds; }
