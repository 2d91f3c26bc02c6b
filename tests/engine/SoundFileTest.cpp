#include "QSoundFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// A closed stereo sound of three frames that counts how it is opened.
class FakeSound : public QSoundFile
{
public:
    bool open(const std::string&, std::FILE*, uint64_t) override { return opened = canOpen; }
    void reopen() override {}
    void close() override { opened = false; }
    uint64_t readInt16(int16_t* destination, uint64_t frames) override
    {
        const uint64_t count = std::min<uint64_t>(frames, 3 - cursor);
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

std::vector<unsigned char> contents(std::FILE* file)
{
    std::vector<unsigned char> bytes(static_cast<size_t>(std::ftell(file)));
    std::rewind(file);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    return bytes;
}
} // namespace

TEST(SoundFile, NameIsThePartAfterTheLastSeparator)
{
    FakeSound sound;
    EXPECT_EQ(sound.name(), "Kick.wav");
    sound.storedPath = "/home/user/Snare.wav";
    EXPECT_EQ(sound.name(), "Snare.wav");
    sound.storedPath = "Hat.wav";
    EXPECT_EQ(sound.name(), "Hat.wav");
}

TEST(SoundFile, WriteEmbeddedStoresHeaderThenFramesAndLeavesTheSoundClosed)
{
    FakeSound sound;
    std::FILE* output = std::tmpfile();
    ASSERT_NE(output, nullptr);
    sound.writeEmbedded(output, 2);
    const auto bytes = contents(output);
    std::fclose(output);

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
    EXPECT_FALSE(sound.isOpen());
}

TEST(SoundFile, WriteEmbeddedOfAnUnopenableSoundLeavesTheHeaderAlone)
{
    FakeSound sound;
    sound.canOpen = false;
    std::FILE* output = std::tmpfile();
    ASSERT_NE(output, nullptr);
    sound.writeEmbedded(output, 2);
    EXPECT_EQ(contents(output).size(), sizeof(QEmbeddedSoundHeader));
    std::fclose(output);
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
    EXPECT_TRUE(std::all_of(bytes.begin() + sizeof(QEmbeddedSoundHeader), bytes.end(), [](unsigned char b) { return b == 0; }));
}
