#pragma once

// A SoundFont 2 bank (or a SoundFont 3 bank, whose samples may be compressed with Ogg Vorbis)
// read whole from bytes a stranger made: every chunk, record size, index and sample range is
// checked while parsing, so that what comes out can be used without further bounds checks. Plain
// C++ with no JUCE, so a fuzz target can compile it alone (with OggVorbisDecoder.cpp).

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

class Sf2File
{
public:
    // Generator numbers of the format, for the ones the importer reads by name.
    enum Generator : uint16_t
    {
        startAddrsOffset = 0,
        endAddrsOffset = 1,
        startloopAddrsOffset = 2,
        endloopAddrsOffset = 3,
        startAddrsCoarseOffset = 4,
        endAddrsCoarseOffset = 12,
        pan = 17,
        delayVolEnv = 33,
        attackVolEnv = 34,
        holdVolEnv = 35,
        decayVolEnv = 36,
        sustainVolEnv = 37,
        releaseVolEnv = 38,
        keynumToVolEnvHold = 39,
        keynumToVolEnvDecay = 40,
        instrument = 41,
        keyRange = 43,
        velRange = 44,
        startloopAddrsCoarseOffset = 45,
        keynum = 46,
        velocity = 47,
        initialAttenuation = 48,
        endloopAddrsCoarseOffset = 50,
        coarseTune = 51,
        fineTune = 52,
        sampleID = 53,
        sampleModes = 54,
        scaleTuning = 56,
        exclusiveClass = 57,
        overridingRootKey = 58,
        generatorCount = 61  // numbers at or above are not defined and are skipped
    };

    // The format's name of a generator ("chorusEffectsSend"), or "generator N" for the unused ones.
    static std::string generatorName(int generator);
    // The value a generator has when no zone sets it.
    static int32_t generatorDefault(int generator);

    struct Modulator
    {
        uint16_t source = 0;
        uint16_t destination = 0;
        int16_t amount = 0;
        uint16_t amountSource = 0;
        uint16_t transform = 0;
        bool operator==(const Modulator&) const = default;
    };
    // One of the modulators every player applies without being told (so restating it changes nothing).
    static bool isDefaultModulator(const Modulator& modulator);

    struct GeneratorRecord
    {
        uint16_t generator = 0;
        uint16_t amount = 0;  // signed, unsigned or a low/high byte pair, by generator
    };

    // A zone as stored: its generators and modulators, as index ranges into the chunk's records.
    struct Zone
    {
        uint32_t firstGenerator = 0, endGenerator = 0;
        uint32_t firstModulator = 0, endModulator = 0;
    };

    struct Preset
    {
        std::string name;  // UTF-8
        uint16_t program = 0;
        uint16_t bank = 0;
        uint32_t firstZone = 0, endZone = 0;  // into the pbag records
    };

    struct Instrument
    {
        std::string name;
        uint32_t firstZone = 0, endZone = 0;  // into the ibag records
    };

    enum SampleType : uint16_t
    {
        monoSample = 1,
        rightSample = 2,
        leftSample = 4,
        linkedSample = 8,
        compressedSample = 0x10,  // SoundFont 3: the sample's bytes are an Ogg Vorbis stream
        romSample = 0x8000
    };

    struct Sample
    {
        std::string name;
        // Sample points into smpl; end is the first point after. A compressed sample gives bytes
        // of smpl instead, holding its Ogg Vorbis stream.
        uint32_t start = 0, end = 0;
        // As stored: not necessarily inside start..end. A compressed sample counts them in frames
        // from its own first decoded frame.
        uint32_t loopStart = 0, loopEnd = 0;
        uint32_t sampleRate = 0;
        uint8_t originalPitch = 60;
        int8_t pitchCorrection = 0;  // cents
        uint16_t link = 0;
        uint16_t type = monoSample;
        bool inRom() const { return (type & romSample) != 0; }
        bool compressed() const { return (type & compressedSample) != 0; }
        // The loop relative to the sample's first frame (negative when it starts before it).
        int64_t relativeLoopStart() const { return compressed() ? int64_t{loopStart} : int64_t{loopStart} - start; }
        int64_t relativeLoopEnd() const { return compressed() ? int64_t{loopEnd} : int64_t{loopEnd} - start; }
    };

    struct Info
    {
        uint16_t versionMajor = 0, versionMinor = 0;
        std::string name, engineer, copyright, comment;
    };

    // One instrument zone under one preset zone: the ranges intersected, the generators of both
    // levels combined (global zones as defaults, preset values added where the format adds them).
    struct ResolvedZone
    {
        uint32_t sample = 0;                          // index into samples()
        uint32_t presetZone = 0, instrumentZone = 0;  // which stored zones it came from
        int keyLow = 0, keyHigh = 127, velocityLow = 0, velocityHigh = 127;
        std::array<int32_t, generatorCount> value{};
        std::bitset<generatorCount> given;  // set by some zone at either level
        // The modulators the zone sounds with: the format's default ones, replaced by the
        // instrument's identical ones and added to by the preset's, as a player applies them.
        std::vector<Modulator> modulators;
        // A modulator beyond the default ones changes something other than the attenuation
        // (which the importer carries over itself).
        bool extraModulators = false;
        std::vector<int> unknownGenerators;  // undefined generator numbers found in its zones
    };

    // Any thread. Parses the whole bank; false with a message naming the chunk on any fault.
    bool parse(std::vector<uint8_t> bytes, std::string& error);

    // Any thread. The presets of a bank file, read from its header chunks alone: the sample data
    // (nearly all of a bank) is stepped over, not read. The same checks as parse() make of what
    // is read; false with a message on any fault. Names, banks and programs only (the zone
    // ranges refer to records this does not keep).
    static bool readPresetList(std::istream& file, std::vector<Preset>& presets, std::string& error);

    // The modulators every zone has unless it says otherwise.
    static const std::vector<Modulator>& defaultModulatorList();

    const Info& info() const { return bankInfo; }
    const std::vector<Preset>& presets() const { return presetList; }
    const std::vector<Instrument>& instruments() const { return instrumentList; }
    const std::vector<Sample>& samples() const { return sampleList; }
    // True when an sm24 chunk gives every sample point 24 bits.
    bool has24BitSamples() const { return sm24Size > 0; }
    // Sample points held in smpl.
    uint32_t samplePoints() const { return smplPoints; }

    // The zones a preset sounds with, in stored order; false (with a message) when it would need
    // more zones than any real bank has.
    bool resolve(size_t presetIndex, std::vector<ResolvedZone>& zones, std::string& error) const;

    // Sample points [first, first + count) of smpl; points past the data read as 0. 16-bit reads
    // give the smpl values; f32 reads add the sm24 byte when there is one (scaled to [-1, 1)).
    void readPoints(uint32_t first, uint32_t count, int16_t* destination) const;
    void readPoints(uint32_t first, uint32_t count, float* destination) const;

    // Any thread. A compressed sample's frames, decoded; false with a message naming the sample
    // when its data is not a mono Ogg Vorbis stream, is damaged, or would decode to more frames
    // than maxCompressedFrames allows for its size.
    bool decodeSample(uint32_t index, std::vector<int16_t>& frames, std::string& error) const;
    // The most frames a compressed sample of this many bytes may decode to: far more than any
    // real recording compresses to (a few bytes a frame, at least a second of silence), and a
    // bound on what a crafted stream can make us allocate.
    static uint64_t maxCompressedFrames(uint32_t bytes);

    static constexpr size_t maxZonesPerPreset = 65536;

private:
    struct Chunk
    {
        size_t offset = 0;  // of the body
        uint32_t size = 0;
        bool present = false;
    };
    struct Bag
    {
        uint16_t generator = 0, modulator = 0;
    };

    bool readChunks(std::string& error);
    size_t afterChunk(size_t at, uint32_t size) const;
    bool checkSampleData(std::string& error);
    bool readList(size_t offset, size_t end, const std::string& listName, std::string& error);
    bool readInfo(size_t offset, size_t end, std::string& error);
    struct ZoneChunks
    {
        Chunk bag, generator, modulator;
        const char* bagName;
        const char* generatorName;
        const char* modulatorName;
    };

    bool readPresets(std::string& error);
    bool readInstruments(std::string& error);
    bool readZoneLists(const ZoneChunks& chunks, size_t bags, size_t generators, size_t modulators,
                       std::vector<Bag>& bagList, std::vector<GeneratorRecord>& generatorList,
                       std::vector<Modulator>& modulatorList, std::string& error) const;
    bool readSamples(std::string& error);
    bool checkGenerators(std::string& error) const;
    void zoneValues(const Zone& zone, bool presetLevel, std::array<int32_t, generatorCount>& value,
                    std::bitset<generatorCount>& given, std::vector<int>& unknown) const;
    std::vector<Modulator> modulatorsOf(const Zone& zone, bool presetLevel) const;
    static void combineModulators(ResolvedZone& zone, const std::vector<Modulator>& instrumentLevel,
                                  const std::vector<Modulator>& presetLevel);
    std::vector<Zone> zonesOf(const std::vector<Bag>& bags, uint32_t firstBag, uint32_t endBag, size_t generators,
                              size_t modulators) const;

    std::vector<uint8_t> data;
    Info bankInfo;
    std::vector<Preset> presetList;
    std::vector<Instrument> instrumentList;
    std::vector<Sample> sampleList;
    std::vector<Bag> presetBags, instrumentBags;
    std::vector<GeneratorRecord> presetGenerators, instrumentGenerators;
    std::vector<Modulator> presetModulators, instrumentModulators;
    Chunk smpl, sm24;
    uint32_t smplPoints = 0;
    uint32_t sm24Size = 0;
    Chunk phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
};
