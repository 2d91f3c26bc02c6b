// libFuzzer entry: any bytes as a WAV file, and as an embedded sound inside an instrument file.
// Whatever opens is seeked and read in both storage types; the sanitizers report the rest.

#include "FuzzInputFile.h"
#include "sound/QEmbeddedSoundFile.h"
#include "sound/QWaveFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
constexpr uint64_t framesPerRead = 300;

void readEverywhere(QSoundFile& sound)
{
    static int16_t samples16[framesPerRead * 2];
    static float samplesFloat[framesPerRead * 2];
    const uint64_t frames = sound.frameCount();
    for (const uint64_t frame : {uint64_t{0}, frames / 2, frames - 1, frames, frames + 1000, ~uint64_t{0}})
    {
        sound.seek(frame);
        if (sound.readInt16(samples16, framesPerRead) > frames)
            std::abort();
        sound.seek(frame);
        if (sound.readFloat(samplesFloat, framesPerRead) > frames)
            std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzzinput::write("fuzz-wave", data, size);
    if (path.empty())
        return 0;

    QWaveFile wave;
    if (wave.open(path, nullptr, 0))
    {
        if (wave.channels() < 1 || wave.channels() > 2 || wave.frameCount() == 0)
            std::abort();
        readEverywhere(wave);
        wave.close();
        wave.reopen();
        readEverywhere(wave);
    }

    std::FILE* shared = std::fopen(path.c_str(), "rb");
    if (shared != nullptr)
    {
        QEmbeddedSoundFile embedded;
        if (embedded.open("Fuzz.wav", shared, 0))
            readEverywhere(embedded);
        std::fclose(shared);
    }
    return 0;
}
