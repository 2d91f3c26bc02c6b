#pragma once

// Encodes sample points as an Ogg Vorbis stream with libvorbisenc, as the samples of SoundFont 3
// banks are stored; Sf2Fixture's banks take it as their `compress`. Targets that include this
// link vorbisenc, vorbis and ogg.

#include "Sf2Fixture.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vorbisfixture
{
// One stream at quality 0.5 (about 80 kbit/s at 44.1 kHz); the decoder gives back exactly as many
// frames as it was given. Compressed samples are mono; a second channel (the same points) is
// there to make a stream that a bank must not hold.
inline sf2fixture::Bytes encode(const std::vector<int16_t>& points, uint32_t sampleRate, int channels = 1)
{
    sf2fixture::Bytes bytes;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, static_cast<long>(sampleRate), 0.5f) != 0)
    {
        vorbis_info_clear(&info);
        return bytes;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);

    ogg_page page;
    const auto takePages = [&](bool flush)
    {
        while ((flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) != 0)
        {
            bytes.insert(bytes.end(), page.header, page.header + page.header_len);
            bytes.insert(bytes.end(), page.body, page.body + page.body_len);
        }
    };
    ogg_packet identification, comments, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &comments, &codebooks);
    ogg_stream_packetin(&stream, &identification);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &codebooks);
    takePages(true);  // the audio starts on a page of its own

    constexpr size_t chunk = 1024;
    for (size_t at = 0;; at += chunk)
    {
        const size_t count = std::min(chunk, points.size() - std::min(at, points.size()));
        if (count > 0)
        {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (int c = 0; c < channels; ++c)
                for (size_t i = 0; i < count; ++i)
                    buffer[c][i] = points[at + i] / 32768.0f;
        }
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));  // 0 marks the end
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0)
            {
                ogg_stream_packetin(&stream, &packet);
                takePages(false);
            }
        }
        if (count == 0)
            break;
    }
    takePages(true);

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return bytes;
}
}  // namespace vorbisfixture
