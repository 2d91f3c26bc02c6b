/*
 * Checks how sounds are written into an instrument file and read back from it. writeEmbedded puts
 * a QEmbeddedSoundHeader and then interleaved frames at the file's current position, and
 * QEmbeddedSoundFile opens such bytes from a shared handle and a start position. A fake sound with
 * three known frames pins the name parsing and the exact bytes written, while hand-written headers
 * supply the malformed cases. The file position matters throughout: the helper that collects the
 * output takes it as the length, and the embedded reader must not depend on where others left it.
 */
#include "sound/QSoundFile.h"

#include "WavFixture.h"
#include "sound/QEmbeddedSoundFile.h"
#include "sound/QWaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

namespace
{
// A closed stereo sound of three frames that counts how it is opened.
class FakeSound : public QSoundFile
{
public:
    // Assigns canOpen and returns it, so a test clears canOpen to stand for a sound whose file
    // cannot be opened.
    bool open(const std::string&, std::FILE*, uint64_t) override { return opened = canOpen; }
    void reopen() override {}
    void close() override { opened = false; }
    uint64_t readInt16(int16_t* destination, uint64_t frames) override
    {
        // A read past the third frame is cut short: at cursor 2 a request for 10 frames gives 1.
        // The cursor must not pass 3, or the unsigned subtraction wraps round.
        const uint64_t count = std::min<uint64_t>(frames, 3 - cursor);
        // Over the whole sound the samples run 100, 200 and so on to 600, whatever the size of the
        // reads: the right sample of frame 2, read at cursor 2 with i = 1, is 100 * (4 + 1 + 1) =
        // 600.
        for (uint64_t i = 0; i < count * 2; ++i)
            destination[i] = static_cast<int16_t>(100 * (cursor * 2 + i + 1));
        cursor += count;
        return count;
    }
    uint64_t readFloat(float*, uint64_t) override { return 0; }
    void seek(uint64_t frame) override { cursor = frame; }
    bool isOpen() const override { return opened; }
    int32_t sampleRate() const override { return 22050; }
    int32_t channels() const override { return 2; }
    uint64_t frameCount() const override { return 3; }
    uint64_t storageSize() const override { return 0; }
    int32_t bytesPerSample() const override { return 2; }
    const std::string& path() const override { return storedPath; }
    bool hasRootKey() const override { return false; }
    bool hasLoop() const override { return false; }
    uint64_t loopStart() const override { return 0; }
    uint64_t loopEnd() const override { return 0; }
    int32_t rootKey() const override { return 0; }

    bool canOpen = true;
    bool opened = false;
    uint64_t cursor = 0;
    std::string storedPath = "C:\\Libs\\Drums\\Kick.wav";
};

// Takes the current position as the size, so the writer must leave the file at the end of what it
// wrote, even if it went back to the header in between.
std::vector<unsigned char> contents(std::FILE* file)
{
    std::vector<unsigned char> bytes(static_cast<size_t>(std::ftell(file)));
    std::rewind(file);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    return bytes;
}
}  // namespace

TEST(SoundFile, NameIsThePartAfterTheLastSeparator)
{
    FakeSound sound;
    EXPECT_EQ(sound.name(), "Kick.wav");
    sound.storedPath = "/home/user/Snare.wav";
    EXPECT_EQ(sound.name(), "Snare.wav");
    // Without a separator the whole path is the name.
    sound.storedPath = "Hat.wav";
    EXPECT_EQ(sound.name(), "Hat.wav");
}

TEST(SoundFile, WriteEmbeddedStoresHeaderThenFramesAndLeavesTheSoundClosed)
{
    FakeSound sound;
    std::FILE* output = std::tmpfile();
    ASSERT_NE(output, nullptr);
    // The second argument is the bytes stored per sample: 2 takes the frames through readInt16, 4
    // through readFloat.
    sound.writeEmbedded(output, 2);
    const auto bytes = contents(output);
    std::fclose(output);

    // Three stereo frames of two bytes a sample make 12 bytes after the header. The size is
    // asserted first because the copies below read that far into the buffer.
    ASSERT_EQ(bytes.size(), sizeof(QEmbeddedSoundHeader) + 3 * 2 * sizeof(int16_t));
    QEmbeddedSoundHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    EXPECT_EQ(header.bytesPerSample, 2);
    EXPECT_EQ(header.sampleRate, 22050);
    EXPECT_EQ(header.channels, 2);
    EXPECT_EQ(header.frameCount, 3u);
    int16_t samples[6];
    std::memcpy(samples, bytes.data() + sizeof header, sizeof samples);
    EXPECT_EQ(samples[0], 100);
    EXPECT_EQ(samples[5], 600);
    // The sound was closed before the call and must be closed after it; one that was open stays
    // open, as the wave test further down expects.
    EXPECT_FALSE(sound.isOpen());
}

TEST(SoundFile, WriteEmbeddedOfAnUnopenableSoundLeavesTheHeaderAlone)
{
    FakeSound sound;
    sound.canOpen = false;
    std::FILE* output = std::tmpfile();
    ASSERT_NE(output, nullptr);
    sound.writeEmbedded(output, 2);
    const auto bytes = contents(output);
    std::fclose(output);
    ASSERT_EQ(bytes.size(), sizeof(QEmbeddedSoundHeader));
    QEmbeddedSoundHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    EXPECT_EQ(header.frameCount, 0u);  // no frames follow, so none are announced
}

TEST(SoundFile, UnreadableFramesAreWrittenAsSilence)
{
    FakeSound sound;  // reads nothing as float
    std::FILE* output = std::tmpfile();
    ASSERT_NE(output, nullptr);
    sound.writeEmbedded(output, 4);
    const auto bytes = contents(output);
    std::fclose(output);
    ASSERT_EQ(bytes.size(), sizeof(QEmbeddedSoundHeader) + 3 * 2 * sizeof(float));
    // The size above still counts all three frames, so 24 bytes must follow the header, and zero
    // bytes read as 0.0f.
    EXPECT_TRUE(
        std::all_of(bytes.begin() + sizeof(QEmbeddedSoundHeader), bytes.end(), [](unsigned char b) { return b == 0; }));
}

// ---- Sounds stored inside an instrument file ----

namespace
{
// Describes a wave whose left channel climbs by 2999 a frame, wrapping within -30000 to 29999,
// with the right channel its negative, so swapped channels show. Frame 21 gives 62979 % 60000 -
// 30000 = -27021 on the left. Both channels fit in 16 bits, and times 256 they fit in 24. The
// sample function captures bits by value because it outlives this call inside the returned spec.
wavfixture::WavSpec stereoRamp(uint64_t frames, int bits)
{
    wavfixture::WavSpec wavFormat;
    wavFormat.bits = bits;
    wavFormat.frames = frames;
    wavFormat.sampleRate = 32000;
    // Values near full scale at 24 bits, so the 16-bit and f32 paths differ in their low bits.
    wavFormat.sample = [bits](uint64_t frame, int channel) -> int64_t
    {
        const int64_t value = static_cast<int64_t>(frame * 2999 % 60000) - 30000;
        return (channel == 0 ? value : -value) * (bits == 24 ? 256 : 1);
    };
    return wavFormat;
}

// An instrument-like file: some bytes of its own, then one embedded sound written from a WAV.
struct EmbeddedFile
{
    // Null when no temporary file can be made, hence the check in the destructor. The struct owns
    // the handle, so a copy would close it twice; tests declare it before the embedded sound that
    // reads from it, so the handle is closed last.
    std::FILE* file = std::tmpfile();
    uint64_t soundPosition = 0;
    ~EmbeddedFile()
    {
        if (file != nullptr)
            std::fclose(file);
    }
};

// Writes the values as raw header bytes without checking them, so a test can announce a format or
// frame count that the data behind it does not match.
void writeHeader(std::FILE* file, int32_t bytesPerSample, int32_t channels, uint64_t frames)
{
    QEmbeddedSoundHeader header;
    header.bytesPerSample = bytesPerSample;
    header.channels = channels;
    header.frameCount = frames;
    std::fwrite(&header, sizeof header, 1, file);
}
}  // namespace

TEST(EmbeddedSoundFile, ReadsBackWhatWriteEmbeddedStoredFromAWave)
{
    wavfixture::TempFolder folder;
    for (const int bytesPerSample : {2, 4})
    {
        SCOPED_TRACE(bytesPerSample);
        QWaveFile wave;
        ASSERT_TRUE(wave.open(folder.write("Pad.wav", stereoRamp(3000, 24)), nullptr, 0));
        EmbeddedFile instrument;
        ASSERT_NE(instrument.file, nullptr);
        // Puts the sound at byte 20 rather than 0, so an open that ignored the position would take
        // this text for a header.
        std::fputs("QSE and some records", instrument.file);
        instrument.soundPosition = static_cast<uint64_t>(std::ftell(instrument.file));
        wave.writeEmbedded(instrument.file, bytesPerSample);
        EXPECT_TRUE(wave.isOpen());  // it was open before, so it stays open
        // Bytes right behind the sound: a read running past its last frame would return them as
        // samples instead of meeting the end of the file.
        std::fputs("next record", instrument.file);

        QEmbeddedSoundFile embedded;
        ASSERT_TRUE(embedded.open("Pads\\Pad.wav", instrument.file, instrument.soundPosition));
        EXPECT_EQ(embedded.sampleRate(), 32000);
        EXPECT_EQ(embedded.channels(), 2);
        EXPECT_EQ(embedded.frameCount(), 3000u);
        EXPECT_EQ(embedded.bytesPerSample(), bytesPerSample);
        EXPECT_EQ(embedded.storageSize(), 3000u * 2 * bytesPerSample + sizeof(QEmbeddedSoundHeader));
        EXPECT_EQ(embedded.name(), "Pad.wav");
        EXPECT_FALSE(embedded.hasLoop());
        EXPECT_FALSE(embedded.hasRootKey());

        // The embedded frames equal the wave's own reads from frame 1000 on, and the other
        // storage type reads nothing, leaving the destination as it was.
        wave.seek(1000);
        embedded.seek(1000);
        if (bytesPerSample == 2)
        {
            // From frame 1000 on, 2000 of the 3000 frames are left, and 4000 samples hold just
            // those. The request for 2500 below must therefore be cut to 2000. The destination
            // starts at 1, so samples never written do not pass for zeros.
            std::vector<int16_t> expected(4000), actual(4000, 1);
            ASSERT_EQ(wave.readInt16(expected.data(), 2000), 2000u);
            ASSERT_EQ(embedded.readInt16(actual.data(), 2500), 2000u);
            EXPECT_EQ(actual, expected);
            float untouched[2] = {0.5f, 0.5f};
            EXPECT_EQ(embedded.readFloat(untouched, 1), 0u);
            EXPECT_EQ(untouched[0], 0.5f);
        }
        else
        {
            std::vector<float> expected(4000), actual(4000, 1.0f);
            ASSERT_EQ(wave.readFloat(expected.data(), 2000), 2000u);
            ASSERT_EQ(embedded.readFloat(actual.data(), 2500), 2000u);
            EXPECT_EQ(actual, expected);
            int16_t silence[2] = {5, 5};
            EXPECT_EQ(embedded.readInt16(silence, 1), 0u);
            EXPECT_EQ(silence[0], 5);
        }
    }
}

TEST(EmbeddedSoundFile, ReadsTheRightFramesWhateverMovedTheSharedHandle)
{
    EmbeddedFile instrument;
    ASSERT_NE(instrument.file, nullptr);
    writeHeader(instrument.file, 2, 1, 100);
    // Sample i holds the value i, so each value read tells which frame it came from.
    for (int16_t i = 0; i < 100; ++i)
        std::fwrite(&i, sizeof i, 1, instrument.file);
    QEmbeddedSoundFile embedded("Click.wav");
    ASSERT_TRUE(embedded.open("", instrument.file, 0));
    // The name given to the constructor is still the path after open.
    EXPECT_EQ(embedded.path(), "Click.wav");

    // The sound must remember frame 40 itself and place the shared handle again when it reads;
    // trusting the handle would return header bytes after the rewind.
    embedded.seek(40);
    std::rewind(instrument.file);  // another zone of the instrument read meanwhile
    int16_t samples[3] = {};
    ASSERT_EQ(embedded.readInt16(samples, 3), 3u);
    EXPECT_EQ(samples[0], 40);
    EXPECT_EQ(samples[2], 42);

    // Closing the handle here would cut off other sounds reading from it, and EmbeddedFile would
    // then close it a second time. So close leaves this sound open and the handle usable, which
    // the seek below confirms.
    embedded.close();  // the handle belongs to the instrument
    EXPECT_TRUE(embedded.isOpen());
    EXPECT_EQ(std::fseek(instrument.file, 0, SEEK_SET), 0);
}

TEST(EmbeddedSoundFile, BadHeadersFailAndLongOnesReadOnlyWhatIsThere)
{
    struct Case
    {
        const char* what;
        int32_t bytesPerSample;
        int32_t channels;
        uint64_t announcedFrames;
        uint64_t storedFrames;
        uint64_t expectedFrames;  // 0: must not open
    };
    // In the huge case the frame count times 8 bytes a frame does not fit in 64 bits, so a size
    // computed that way would wrap; the count must still come down to the 10 frames stored.
    const Case cases[] = {
        {"three bytes per sample", 3, 2, 10, 10, 0},
        {"no channels", 2, 0, 10, 10, 0},
        {"three channels", 2, 3, 10, 10, 0},
        {"no frames", 4, 2, 0, 0, 0},
        {"frames announced but missing", 2, 2, 10, 0, 0},
        {"huge frame count", 4, 2, ~uint64_t{0}, 10, 10},
        {"more frames announced than stored", 2, 1, 1000, 7, 7},
        {"as announced", 2, 2, 10, 10, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EmbeddedFile instrument;
        ASSERT_NE(instrument.file, nullptr);
        writeHeader(instrument.file, c.bytesPerSample, c.channels, c.announcedFrames);
        // Counts at least one channel, so the case without channels still stores 10 * 2 = 20 bytes
        // and has to fail for its channel count, not for missing data.
        const auto frameBytes = static_cast<uint64_t>(std::max(c.channels, 1) * c.bytesPerSample);
        // The extra byte keeps the vector from being empty when no frames are stored; the write
        // leaves it out.
        const std::vector<unsigned char> frames(c.storedFrames * frameBytes + 1, 0);
        std::fwrite(frames.data(), 1, frames.size() - 1, instrument.file);
        QEmbeddedSoundFile embedded;
        ASSERT_EQ(embedded.open("", instrument.file, 0), c.expectedFrames != 0);
        EXPECT_EQ(embedded.isOpen(), c.expectedFrames != 0);
        if (c.expectedFrames != 0)
        {
            EXPECT_EQ(embedded.frameCount(), c.expectedFrames);
            std::vector<float> samples(2 * 20);
            std::vector<int16_t> samples16(2 * 20);
            // The read of the type not stored gives 0 frames, so the sum is the count of the
            // matching read and one check serves both types. Asking for 20 frames shows that
            // reading stops at those available.
            EXPECT_EQ(embedded.readFloat(samples.data(), 20) + embedded.readInt16(samples16.data(), 20),
                      c.expectedFrames);
        }
    }

    QEmbeddedSoundFile noHandle;
    EXPECT_FALSE(noHandle.open("Kick.wav", nullptr, 0));
    EmbeddedFile instrument;
    writeHeader(instrument.file, 2, 2, 1);
    QEmbeddedSoundFile pastTheEnd;
    EXPECT_FALSE(pastTheEnd.open("", instrument.file, 10));  // a header cut short by the end
    // Seeking beyond the end of a file can succeed, so the failure has to come from the header
    // that cannot be read there.
    EXPECT_FALSE(pastTheEnd.open("", instrument.file, 1u << 20));
}

TEST(EmbeddedSoundFile, NonFiniteSamplesReadAsSilence)
{
    EmbeddedFile instrument;
    writeHeader(instrument.file, 4, 1, 3);
    const float stored[3] = {0.25f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()};
    std::fwrite(stored, sizeof stored, 1, instrument.file);
    QEmbeddedSoundFile embedded;
    ASSERT_TRUE(embedded.open("", instrument.file, 0));
    embedded.seek(0);
    float samples[3] = {};
    // All three frames count as read: bad samples are replaced, not dropped, so the frames after
    // them keep their place.
    ASSERT_EQ(embedded.readFloat(samples, 3), 3u);
    EXPECT_EQ(samples[0], 0.25f);
    EXPECT_EQ(samples[1], 0.0f);
    EXPECT_EQ(samples[2], 0.0f);
}

TEST(SoundFile, WriteEmbeddedOfAVanishedWaveAnnouncesNoFrames)
{
    wavfixture::TempFolder folder;
    QWaveFile wave;
    const std::string path = folder.write("Gone.wav", stereoRamp(100, 16));
    ASSERT_TRUE(wave.open(path, nullptr, 0));
    // Closed before the removal, since Windows normally refuses to delete an open file. The write
    // must go by whether the wave opens now, not by the 100 frames found the first time.
    wave.close();
    std::filesystem::remove(path);

    std::FILE* output = std::tmpfile();
    ASSERT_NE(output, nullptr);
    wave.writeEmbedded(output, 2);
    const auto bytes = contents(output);
    std::fclose(output);
    // Readers skip a sound's data by the header's frame count, so frames announced but never
    // written would swallow whatever the instrument file holds next.
    ASSERT_EQ(bytes.size(), sizeof(QEmbeddedSoundHeader));
    QEmbeddedSoundHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    EXPECT_EQ(header.frameCount, 0u);
}
