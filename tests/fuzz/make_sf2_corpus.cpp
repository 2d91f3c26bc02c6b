// Writes the seed corpus for fuzz_sf2_file into the folder given: small banks made by the tests'
// own bank writer, covering global zones, layered ranges, stereo pairs, modulators, 24-bit data
// and SoundFont 3 banks with compressed samples.

#include "Sf2Fixture.h"
#include "VorbisFixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace sf2fixture;

namespace
{
// Turns banks described in memory into binary files and prints each path. The layered bank is
// built afresh for each variant, and one property is then set on it, so 24-bit data and
// compression never mix in one file. The fixture's write makes the bytes and save only stores
// them.
void save(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes)
{
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::printf("%s\n", (folder / name).string().c_str());
}

Bank layered()
{
    Bank bank;
    const auto points = sinePoints(300, 50.0);
    // Instruments refer to these by position (sampleID 0 to 2), and Left and Right name each
    // other's positions, 2 and 1, so reordering means changing all of these. The loop from 50 to
    // 250 lies inside the 300 points.
    bank.samples = {{"Mono", points, 50, 250, 22050, 60, -3},
                    {"Left", points, 50, 250, 44100, 64, 0, 2, 4},
                    {"Right", points, 50, 250, 44100, 64, 0, 1, 2}};
    // A first zone without a sampleID is SoundFont's global zone: its values are defaults for the
    // zones after it. Within a zone the format wants keyRange first, velRange next and sampleID
    // last. The loop end offset of -5 moves the second layer's loop end from 250 to 245.
    bank.instruments = {
        {"Layers",
         {{{gen(initialAttenuation, 60), gen(releaseVolEnv, -2000)}, {}},
          {{range(keyRange, 0, 63), range(velRange, 0, 100), gen(pan, -200), gen(sampleModes, 1), gen(sampleID, 0)},
           {{0x0081, 8, 1200, 0, 0}}},
          {{range(keyRange, 64, 127), gen(exclusiveClass, 2), gen(startAddrsOffset, 10), gen(endloopAddrsOffset, -5),
            gen(sampleModes, 3), gen(sampleID, 0)},
           {}}}},
        {"Stereo", {{{gen(pan, -500), gen(sampleID, 1)}, {}}, {{gen(pan, 500), gen(sampleID, 2)}, {}}}},
    };
    // Here the zone without an instrument is the global one. Preset and instrument ranges
    // intersect, so Layered sounds on keys 20 to 63 through the first layer and 64 to 100 through
    // the second.
    bank.presets = {
        {"Layered", 0, 0, {{{gen(coarseTune, 1)}, {}}, {{range(keyRange, 20, 100), gen(instrument, 0)}, {}}}},
        {"Stereo", 1, 0, {{{gen(instrument, 1)}, {}}}},
        {"Kit", 0, 128, {{{gen(instrument, 0)}, {}}, {{gen(scaleTuning, 0), gen(instrument, 1)}, {}}}}};
    return bank;
}
}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make_sf2_corpus FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    save(folder, "sine.sf2", write(oneSineBank()));
    save(folder, "layered.sf2", write(layered()));
    Bank deep = layered();
    deep.with24Bit = true;
    save(folder, "layered-24.sf2", write(deep));
    Bank compressed = layered();
    // The function receives a sample's points and its rate; the sine bank below reuses it, so both
    // .sf3 files are encoded alike.
    compressed.compress = [](const std::vector<int16_t>& points, uint32_t rate)
    { return vorbisfixture::encode(points, rate); };
    save(folder, "layered.sf3", write(compressed));
    Bank sine = oneSineBank();
    sine.compress = compressed.compress;
    save(folder, "sine.sf3", write(sine));
    return 0;
}
