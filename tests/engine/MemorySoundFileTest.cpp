// Sounds held in memory embed exactly as the same sound read from a WAV file does, and give a
// zone the same defaults.
#include "InstrumentFixture.h"
#include "instrument/QZone.h"
#include "sound/QMemorySoundFile.h"
#include "sound/QWaveFile.h"

#include <gtest/gtest.h>

using namespace instrumentfixture;
using wavfixture::TempFolder;

namespace
{
// A stereo sound whose samples use all the bits of the depth, negative ones included.
int64_t sampleAt(uint64_t frame, int channel, int bits)
{
    // Half the range of the depth. At 16 bits it is 32768, so results lie between -32768 and
    // 32767: frame 0 of channel 1 gives 104729 % 65536 - 32768 = 6425.
    const int64_t full = int64_t{1} << (bits - 1);
    return static_cast<int64_t>((frame * 7919 + static_cast<uint64_t>(channel) * 104729)
                                % static_cast<uint64_t>(2 * full))
           - full;
}

QInstrumentDescription oneZone(bool sixteenBit, QZoneDescription zone)
{
    QInstrumentDescription description;
    description.settings = wholeSoundSettings(sixteenBit);
    description.groups.push_back({"Group", QGroupSettings{}, {std::move(zone)}});
    return description;
}
}  // namespace

TEST(MemorySoundFile, EmbedsTheBytesTheSameWavWouldGive)
{
    constexpr uint64_t frames = 300;
    TempFolder folder;
    // Crosses both source depths with both storage types, so samples are stored as they are in
    // some runs and converted in others.
    for (const int bits : {16, 24})
        for (const bool sixteenBitStorage : {true, false})
        {
            wavfixture::WavSpec wav;
            wav.bits = bits;
            wav.frames = frames;
            // The root key and loop must equal those set on the memory sound below, because the
            // zone defaults of the two are compared.
            wav.unityNote = 64;
            wav.loops = {{10, 200}};
            wav.sample = [bits](uint64_t frame, int channel) { return sampleAt(frame, channel, bits); };
            const std::string wavPath = folder.write("s.wav", wav);

            auto data = std::make_shared<QSoundData>();
            data->channels = 2;
            data->hasRootKey = true;
            data->rootKey = 64;
            data->hasLoop = true;
            data->loopStart = 10;
            data->loopEnd = 200;
            // Frames are interleaved as in the WAV file. 16-bit samples go in as integers, 24-bit
            // ones as floats divided by 2^23; a float's 24 significant bits hold such a sample
            // exactly, so no rounding can make the two files differ.
            for (uint64_t frame = 0; frame < frames; ++frame)
                for (int channel = 0; channel < 2; ++channel)
                    if (bits == 16)
                        data->samples16.push_back(static_cast<int16_t>(sampleAt(frame, channel, 16)));
                    else
                        data->samplesFloat.push_back(static_cast<float>(sampleAt(frame, channel, 24)) / 8388608.0f);

            QWaveFile wave;
            ASSERT_TRUE(wave.open(wavPath, nullptr, 0));
            QMemorySoundFile held(data, "s.wav");
            // The path is empty because the samples come from the data handed to the constructor.
            ASSERT_TRUE(held.open({}, nullptr, 0));
            const QZoneSettings defaults = QZone::soundDefaults(wave), heldDefaults = QZone::soundDefaults(held);
            // Comparing raw memory covers the whole settings structure, so a field added later is
            // checked too.
            EXPECT_EQ(std::memcmp(&defaults, &heldDefaults, sizeof defaults), 0) << bits << "-bit";

            const std::string fromWav = folder.file("wav.qse").string(),
                              fromMemory = folder.file("memory.qse").string();
            std::string error;
            // The first description gives a path and no data, the second data and no path. Name
            // and settings are the same in both, since they are written to the file and would
            // otherwise make it differ.
            ASSERT_TRUE(writeInstrument(oneZone(sixteenBitStorage, {"s.wav", wavPath, defaults, nullptr}), fromWav,
                                        true, error))
                << error;
            ASSERT_TRUE(
                writeInstrument(oneZone(sixteenBitStorage, {"s.wav", "", defaults, data}), fromMemory, true, error))
                << error;
            EXPECT_EQ(readBytes(fromWav), readBytes(fromMemory))
                << bits << "-bit source, 16-bit storage " << sixteenBitStorage;
        }
}

TEST(MemorySoundFile, ASoundWithoutFramesFailsTheWrite)
{
    TempFolder folder;
    const std::string target = folder.file("empty.qse").string();
    std::string error;
    // Left as constructed, with no samples in either list.
    auto empty = std::make_shared<QSoundData>();
    EXPECT_FALSE(writeInstrument(oneZone(true, {"Hollow", "", wholeZone(1, 0, 127), empty}), target, true, error));
    // The error must name the sample, so that a user can tell which zone stopped the write.
    EXPECT_NE(error.find("Hollow"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(target));
}
