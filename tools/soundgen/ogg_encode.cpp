/*
 * Encodes interleaved 16-bit PCM into an in-memory Ogg Vorbis stream. The libvorbis encoder and an
 * Ogg stream are set up, the three header packets go onto pages of their own, and then the samples
 * are fed in blocks of up to 1,024 frames. Each finished packet passes through the bitrate manager
 * into the pager, and every page is appended until the end-of-stream page.
 */
#include "tools/soundgen/ogg_encode.h"

#include <vorbis/vorbisenc.h>

#include <cstring>

namespace {

// An Ogg page in a file is its header bytes followed directly by its body bytes, so joining them
// in page order gives the file.
void Append(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

} // namespace

std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t>& pcm, int channels, int rate, float quality)
{
    std::vector<uint8_t> out;
    // Out-of-range settings give an empty vector, the same result as an encoder refusal.
    if (channels < 1 || channels > 8 || rate <= 0)
        return out;

    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "ENCODER", "soundgen");

    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);

    ogg_stream_state os;
    ogg_stream_init(&os, 0x51454C31); // a fixed serial: the output is reproducible

    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    // Flushing forces the headers out on pages of their own, so the audio begins on a fresh page.
    while (ogg_stream_flush(&os, &page) != 0)
        Append(out, page);

    // A trailing partial frame is dropped: 7 samples in 2 channels give 3 frames.
    const size_t frames = pcm.size() / size_t(channels);
    const size_t block = 1024;
    size_t done = 0;
    bool eos = false;
    while (!eos) {
        // For 2,500 frames the blocks are 1,024, 1,024 and 452, and then a pass with 0 tells the
        // encoder the input has ended, so it emits its last packets.
        const size_t n = frames - done < block ? frames - done : block;
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            // The samples are split per channel and scaled so -32768 becomes -1.0.
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = float(pcm[(done + i) * size_t(channels) + size_t(c)]) / 32768.0f;
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                // Paging stops as soon as the end-of-stream page is appended.
                while (!eos && ogg_stream_pageout(&os, &page) != 0) {
                    Append(out, page);
                    if (ogg_page_eos(&page))
                        eos = true;
                }
            }
        }
        if (n == 0 && !eos) {
            // Everything is written; flush what the pager still holds.
            while (ogg_stream_flush(&os, &page) != 0)
                Append(out, page);
            eos = true;
        }
    }

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}
