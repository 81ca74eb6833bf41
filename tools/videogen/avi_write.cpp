/*
 * Writes frames of BGR pixels to an AVI file with FFmpeg, either as raw BGR24 or as MPEG-4 in YUV
 * 4:2:0. WriteAvi builds the muxer, encoder, frame and, for MPEG-4, the scaler inside a Writer,
 * whose destructor frees whatever was made on every return path. Each frame comes from the
 * caller's fill callback into one reused buffer and goes to the encoder, and Drain moves the
 * finished packets to the file. The encoder is then flushed and the trailer written.
 */
#include "tools/videogen/avi_write.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <vector>

namespace {

struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    AVStream* stream = nullptr;
    bool opened = false;

    // The flag opened keeps avio_closep from running on a format whose file was never opened.
    ~Writer()
    {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) {
            if (opened)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Pulls every packet the encoder has ready. EAGAIN (it wants another frame) and EOF (fully
    // flushed) both count as success. Timestamps counted in frames in the codec's time base are
    // rescaled to the stream's, which the muxer may change while writing the header.
    bool Drain()
    {
        for (;;) {
            const int rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
                return false;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                return false;
        }
    }
};

bool Fail(std::string* error, const char* text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool WriteAvi(const std::string& path, const AviFormat& video, const AviFrameFill& fill, std::string* error)
{
    av_log_set_level(AV_LOG_QUIET);
    // Sizes below 2 are refused, while zero frames writes only the header and the trailer.
    if (video.width < 2 || video.height < 2 || video.fps < 1 || video.frames < 0)
        return Fail(error, "bad video size");
    Writer w;
    if (avformat_alloc_output_context2(&w.format, nullptr, "avi", path.c_str()) < 0 || !w.format)
        return Fail(error, "no AVI writer");
    // Bit-exact mode, also set on the codec and the scaler, leaves version-dependent stamps out of
    // the file.
    w.format->flags |= AVFMT_FLAG_BITEXACT;
    const AVCodecID id = video.compressed ? AV_CODEC_ID_MPEG4 : AV_CODEC_ID_RAWVIDEO;
    const AVCodec* encoder = avcodec_find_encoder(id);
    if (!encoder)
        return Fail(error, "no encoder");
    w.stream = avformat_new_stream(w.format, nullptr);
    w.codec = avcodec_alloc_context3(encoder);
    if (!w.stream || !w.codec)
        return Fail(error, "out of memory");
    w.codec->width = video.width;
    w.codec->height = video.height;
    // Time is counted in frames: at fps 25, frame k has pts k, that is k/25 seconds.
    w.codec->time_base = AVRational{1, video.fps};
    w.codec->framerate = AVRational{video.fps, 1};
    w.codec->pix_fmt = video.compressed ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGR24;
    w.codec->thread_count = 1;
    w.codec->flags |= AV_CODEC_FLAG_BITEXACT;
    if (video.compressed) {
        w.codec->gop_size = 10;
        w.codec->max_b_frames = 0;
        // QSCALE with global_quality FF_QP2LAMBDA * 2 asks for a fixed quantiser of 2 rather than
        // a bitrate.
        w.codec->flags |= AV_CODEC_FLAG_QSCALE;
        w.codec->global_quality = FF_QP2LAMBDA * 2;
    }
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER)
        w.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.codec, encoder, nullptr) < 0)
        return Fail(error, "the encoder cannot be opened");
    if (avcodec_parameters_from_context(w.stream->codecpar, w.codec) < 0)
        return Fail(error, "bad stream parameters");
    w.stream->time_base = w.codec->time_base;
    if (avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return Fail(error, "the file cannot be created");
    w.opened = true;
    if (avformat_write_header(w.format, nullptr) < 0)
        return Fail(error, "the header cannot be written");

    w.frame = av_frame_alloc();
    w.packet = av_packet_alloc();
    if (!w.frame || !w.packet)
        return Fail(error, "out of memory");
    w.frame->format = w.codec->pix_fmt;
    w.frame->width = video.width;
    w.frame->height = video.height;
    if (av_frame_get_buffer(w.frame, 0) < 0)
        return Fail(error, "out of memory");
    const int stride = video.width * 3;
    std::vector<uint8_t> bgr(size_t(stride) * size_t(video.height));
    if (video.compressed) {
        // SWS_POINT with no change of size only converts the colours, turning packed BGR into
        // 4:2:0 planes.
        w.sws = sws_getContext(video.width, video.height, AV_PIX_FMT_BGR24, video.width, video.height,
                               AV_PIX_FMT_YUV420P, SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr,
                               nullptr);
        if (!w.sws)
            return Fail(error, "no converter");
    }
    for (int k = 0; k < video.frames; ++k) {
        fill(k, bgr.data(), stride);
        // The encoder may still hold the previous frame's buffer, so the frame gets one of its own
        // before it is overwritten.
        if (av_frame_make_writable(w.frame) < 0)
            return Fail(error, "out of memory");
        if (video.compressed) {
            const uint8_t* src[1] = {bgr.data()};
            const int srcStride[1] = {stride};
            sws_scale(w.sws, src, srcStride, 0, video.height, w.frame->data, w.frame->linesize);
        } else {
            // Rows are copied one by one because the frame's linesize can exceed width * 3 by
            // alignment padding.
            for (int y = 0; y < video.height; ++y)
                std::copy_n(&bgr[size_t(y) * size_t(stride)], size_t(stride),
                            w.frame->data[0] + size_t(y) * size_t(w.frame->linesize[0]));
        }
        w.frame->pts = k;
        if (avcodec_send_frame(w.codec, w.frame) < 0 || !w.Drain())
            return Fail(error, "a frame cannot be encoded");
    }
    // A null frame starts the flush, and Drain then collects the packets still held until EOF.
    if (avcodec_send_frame(w.codec, nullptr) < 0 || !w.Drain())
        return Fail(error, "the encoder cannot be flushed");
    if (av_write_trailer(w.format) < 0)
        return Fail(error, "the index cannot be written");
    return true;
}

// Region pixels get colour A before frame frames / 2 and colour B from then on: with 10 frames,
// frames 0 to 4 are A and 5 to 9 are B, and a frames count of 0 or less keeps A. The colours are
// read as R, G, B and written reversed into the BGR buffer, and pixels outside the region are pure
// blue.
void TwoColourPicture::operator()(int k, uint8_t* bgr, int stride, int width, int height) const
{
    const uint8_t* c = (frames > 0 && k >= frames / 2) ? kColourB : kColourA;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bgr + size_t(y) * size_t(stride);
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= bx && x < bx + bw && y >= by && y < by + bh;
            uint8_t* p = row + size_t(x) * 3;
            if (inside) {
                p[0] = c[2];
                p[1] = c[1];
                p[2] = c[0];
            } else {
                p[0] = 255;
                p[1] = 0;
                p[2] = 0;
            }
        }
    }
}

void SeasonPicture::operator()(int k, uint8_t* bgr, int stride, int width, int height) const
{
    const uint8_t* c = (frames > 0 && k >= frames / 2) ? kColourB : kColourA;
    // With bh and bw both 60, the horizon is region row 20, the crown is a circle of radius 12
    // around (10, 18), and the trunk covers columns 9 to 11 from row 19 down to row 44.
    const int horizon = bh / 3;
    const int trunkX = bw / 6, crownY = horizon - 2, crownR = bh / 5;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bgr + size_t(y) * size_t(stride);
        for (int x = 0; x < width; ++x) {
            uint8_t* p = row + size_t(x) * 3;
            int r = 0, g = 0, b = 255; // keyed away
            if (x >= bx && x < bx + bw && y >= by && y < by + bh) {
                const int u = x - bx, v = y - by;
                const int du = u - trunkX, dv = v - crownY;
                // The crown is tested first, so it covers the trunk where they overlap, and its
                // colour is three fifths of the season colour: 200 becomes 120.
                if (du * du + dv * dv <= crownR * crownR) {
                    r = c[0] * 3 / 5;
                    g = c[1] * 3 / 5;
                    b = c[2] * 3 / 5;
                } else if (u >= trunkX - 1 && u <= trunkX + 1 && v > crownY && v < bh - bh / 4) {
                    r = 70;
                    g = 45;
                    b = 25;
                } else if (v < horizon) {
                    r = 205;
                    g = 215;
                    b = 225;
                } else {
                    r = c[0];
                    g = c[1];
                    b = c[2];
                }
            }
            p[0] = uint8_t(b);
            p[1] = uint8_t(g);
            p[2] = uint8_t(r);
        }
    }
}
