// Writes a few small, valid and nearly valid WAV files as the fuzzer's starting corpus:
// make_wave_corpus FOLDER
#include "WavFixture.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

using namespace wavfixture;

// Makes one plain file for every pairing of four bit depths and two channel counts, then a looped
// file with extra chunks, and last a copy of that one with false sizes. All go through the write
// helper, which adds up writeFile's results for the exit code.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make_wave_corpus FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    int written = 0;
    auto write = [&](const std::string& name, const WavSpec& wavFormat)
    { written += writeFile(folder / name, buildWav(wavFormat)); };

    for (const int bits : {8, 16, 24, 32})
        for (const int channels : {1, 2})
        {
            WavSpec wavFormat;
            wavFormat.bits = bits;
            wavFormat.channels = channels;
            wavFormat.frames = 64;
            // The largest positive sample: 127 for 8 bits, 32767 for 16. The shift is done in 64
            // bits because 1 << 31 does not fit a signed 32-bit value.
            const int64_t peak = (int64_t{1} << (bits - 1)) - 1;
            wavFormat.sample = [bits, peak](uint64_t frame, int channel) -> int64_t
            {
                // The channel number shifts the phase by one radian, so the two sides of a stereo
                // file differ.
                const auto value = static_cast<int64_t>(std::sin(0.3 * static_cast<double>(frame) + channel)
                                                        * static_cast<double>(peak));
                // WAV stores 8-bit samples unsigned around 128, so -127 to 127 becomes 1 to 255.
                return bits == 8 ? value + 128 : value;
            };
            write("plain-" + std::to_string(bits) + "-" + std::to_string(channels) + ".wav", wavFormat);
        }

    WavSpec looped;
    looped.frames = 100;
    looped.unityNote = 60;
    looped.loops = {{10, 90}};
    looped.chunksBeforeData = {Chunk{"cue ", Bytes(28, 0)}, Chunk{"inst", Bytes(8, 1), 7}};
    // An odd length, which RIFF follows with a padding byte.
    looped.chunksAfterData = {Chunk{"LIST", Bytes(13, 'a')}};
    write("looped.wav", looped);

    WavSpec lying = looped;
    // The largest 32-bit value in both size fields, while the sound remains 100 frames long.
    lying.dataSizeField = 0xFFFFFFFF;
    lying.riffSizeField = 0xFFFFFFFF;
    write("lying-sizes.wav", lying);

    std::printf("%d files in %s\n", written, folder.string().c_str());
    return written > 0 ? 0 : 1;
}
