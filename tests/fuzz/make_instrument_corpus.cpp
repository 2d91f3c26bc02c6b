// Writes a few small instrument files with the engine's own writer, as the fuzzer's starting
// corpus: make_instrument_corpus FOLDER
#include "InstrumentFixture.h"
#include "format/QInstrumentWriter.h"

#include <cstdio>
#include <filesystem>
#include <string>

using namespace instrumentfixture;

// Builds one description with two groups and varies copies of it, so that each seed file differs
// from the first in a few known settings. The write helper counts successes and lets the run go on
// after a failure, and the exit code tells at the end whether the full set exists. The source
// sounds are written to a temporary folder first, because the zones refer to them by path.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make_instrument_corpus FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const wavfixture::TempFolder samples;
    const std::string mono = samples.write("mono.wav", ramp(24, 100));
    const std::string stereo = samples.write("stereo.wav", ramp(16, -50, 2));

    int written = 0;
    auto write = [&](const std::string& name, const QInstrumentDescription& description, bool embed)
    {
        std::string error;
        if (writeInstrument(description, (folder / name).string(), embed, error))
            ++written;
        else
            std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
    };

    QInstrumentDescription small;
    small.name = "Seed";
    small.company = "Maker";
    small.settings = wholeSoundSettings();
    small.auxText = "aux";
    // Only the first four bytes of a PNG signature, not a picture that could be decoded.
    small.image = {0x89, 'P', 'N', 'G'};
    small.layout = "<panel><knob x=\"1\"/></panel>";
    QGroupSettings active;
    active.active = 1;
    // The 24 here matches the 24 given to ramp for mono.wav, as 16 does for stereo.wav, so change
    // them in pairs. The loop from 4 to 20 stays inside those 24.
    QZoneSettings looped = wholeZone(24, 40, 80);
    looped.loopMode = LoopMode::Forward;
    looped.loopStart = 4;
    looped.loopEnd = 20;
    // The number pairs 0 to 39, 40 to 80 and 81 to 127 meet without gap or overlap, though not
    // listed in order. The name a.wav comes twice, with and without a loop.
    small.groups.push_back(
        {"Lead",
         active,
         {{"a.wav", mono, looped}, {"b.wav", stereo, wholeZone(16, 81, 127)}, {"a.wav", mono, wholeZone(24, 0, 39)}}});
    small.groups.push_back({"Pad", {}, {{"b.wav", stereo, wholeZone(16, 0, 127)}}});

    write("embedded-16.qse", small, true);
    write("referencing.qse", small, false);

    QInstrumentDescription floats = small;
    floats.settings = wholeSoundSettings(false);
    write("embedded-f32.qse", floats, true);

    // Copied from small rather than floats, so the streaming file keeps the default sound
    // settings.
    QInstrumentDescription streaming = small;
    streaming.settings.diskStreaming = streaming.settings.requestedDiskStreaming = 1;
    streaming.settings.streamBufferFrames = streaming.settings.requestedStreamBufferFrames = 256;
    streaming.settings.playMode = PlayMode::Legato;
    write("embedded-streaming.qse", streaming, true);

    QInstrumentDescription empty;
    empty.settings = wholeSoundSettings();
    write("no-groups.qse", empty, false);

    std::printf("%d files in %s\n", written, folder.string().c_str());
    // The 5 is the number of write calls above: a new seed needs it raised, or a complete run
    // returns 1.
    return written == 5 ? 0 : 1;
}
