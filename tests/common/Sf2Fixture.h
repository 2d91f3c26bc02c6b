#pragma once

// Writes small SoundFont 2 banks for tests and for the fuzzer's seed corpus: samples given as
// points, presets and instruments as zones of generators. Plain C++, no JUCE. Every chunk body
// passes through an optional hook on its way into the file, so a test can damage any one of them.

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sf2fixture
{
using Bytes = std::vector<uint8_t>;

struct Generator
{
    uint16_t generator = 0;
    uint16_t amount = 0;
};

// Generator numbers used by the tests (the format's numbering).
enum : uint16_t
{
    startAddrsOffset = 0,
    endAddrsOffset = 1,
    startloopAddrsOffset = 2,
    endloopAddrsOffset = 3,
    startAddrsCoarseOffset = 4,
    modLfoToPitch = 5,
    endAddrsCoarseOffset = 12,
    initialFilterFc = 8,
    initialFilterQ = 9,
    modEnvToFilterFc = 11,
    chorusEffectsSend = 15,
    pan = 17,
    attackVolEnv = 34,
    holdVolEnv = 35,
    decayVolEnv = 36,
    sustainVolEnv = 37,
    releaseVolEnv = 38,
    instrument = 41,
    keyRange = 43,
    velRange = 44,
    velocity = 47,
    initialAttenuation = 48,
    coarseTune = 51,
    fineTune = 52,
    sampleID = 53,
    sampleModes = 54,
    scaleTuning = 56,
    exclusiveClass = 57,
    overridingRootKey = 58
};

inline Generator gen(uint16_t generator, int amount)
{
    return {generator, static_cast<uint16_t>(static_cast<int16_t>(amount))};
}

inline Generator range(uint16_t generator, int low, int high)
{
    return {generator, static_cast<uint16_t>(low | (high << 8))};
}

struct Modulator
{
    uint16_t source = 0, destination = 0;
    int16_t amount = 0;
    uint16_t amountSource = 0, transform = 0;
};

// A zone's generators in file order; a zone that plays something ends with instrument (preset
// zones) or sampleID (instrument zones), as the format wants.
struct Zone
{
    std::vector<Generator> generators;
    std::vector<Modulator> modulators;
};

struct Preset
{
    std::string name;
    uint16_t program = 0, bank = 0;
    std::vector<Zone> zones;
};

struct Instrument
{
    std::string name;
    std::vector<Zone> zones;
};

struct Sample
{
    std::string name;
    std::vector<int16_t> points;
    uint32_t loopStart = 0, loopEnd = 0;  // relative to the sample's first point
    uint32_t sampleRate = 44100;
    uint8_t originalPitch = 60;
    int8_t pitchCorrection = 0;
    uint16_t link = 0;
    uint16_t type = 1;  // 1 mono, 2 right, 4 left
};

// Turns a sample's points into the bytes of a compressed sample (an Ogg Vorbis stream; see
// VorbisFixture.h), for SoundFont 3 banks.
using Encoder = std::function<Bytes(const std::vector<int16_t>& points, uint32_t sampleRate)>;

struct Bank
{
    std::string name = "Fixture";
    std::vector<Preset> presets;
    std::vector<Instrument> instruments;
    std::vector<Sample> samples;
    bool with24Bit = false;  // adds an sm24 chunk (low bytes 0x80)
    // When set, the bank is a SoundFont 3 one whose samples are all compressed with it: smpl
    // holds their streams back to back (start and end in bytes, loops relative to the sample),
    // and, as the writers of such banks do, odd-sized chunks get no pad byte.
    Encoder compress;
};

// Called with each chunk's path ("pdta/pgen", "sdta/smpl", "INFO/ifil") and body before it is written.
using Hook = std::function<void(const std::string& path, Bytes& body)>;

namespace detail
{
inline void u16(Bytes& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

inline void u32(Bytes& out, uint32_t value)
{
    u16(out, value & 0xFFFF);
    u16(out, value >> 16);
}

inline void name(Bytes& out, const std::string& text, size_t length = 20)
{
    for (size_t i = 0; i < length; ++i)
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

inline void chunk(Bytes& out, const std::string& tag, const Bytes& body, bool pad = true)
{
    out.insert(out.end(), tag.begin(), tag.begin() + 4);
    u32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 != 0 && pad)
        out.push_back(0);
}

inline void list(Bytes& out, const std::string& type, const std::vector<std::pair<std::string, Bytes>>& chunks,
                 const Hook& hook, bool pad = true)
{
    Bytes body(type.begin(), type.end());
    for (auto [tag, chunkBody] : chunks)
    {
        if (hook)
            hook(type + "/" + tag, chunkBody);
        chunk(body, tag, chunkBody, pad);
    }
    chunk(out, "LIST", body, pad);
}

// Bags, generators and modulators of a list of headers' zones, with their terminal records.
struct ZoneChunks
{
    Bytes bags, generators, modulators;
    std::vector<uint16_t> firstBag;  // per header, plus the terminal header's
};

template <typename Header>
ZoneChunks zoneChunks(const std::vector<Header>& headers)
{
    ZoneChunks chunks;
    uint16_t bags = 0, generators = 0, modulators = 0;
    for (const auto& header : headers)
    {
        chunks.firstBag.push_back(bags);
        for (const Zone& zone : header.zones)
        {
            u16(chunks.bags, generators);
            u16(chunks.bags, modulators);
            ++bags;
            for (const Generator& g : zone.generators)
            {
                u16(chunks.generators, g.generator);
                u16(chunks.generators, g.amount);
                ++generators;
            }
            for (const Modulator& m : zone.modulators)
            {
                u16(chunks.modulators, m.source);
                u16(chunks.modulators, m.destination);
                u16(chunks.modulators, static_cast<uint16_t>(m.amount));
                u16(chunks.modulators, m.amountSource);
                u16(chunks.modulators, m.transform);
                ++modulators;
            }
        }
    }
    chunks.firstBag.push_back(bags);
    u16(chunks.bags, generators);  // terminal bag
    u16(chunks.bags, modulators);
    u32(chunks.generators, 0);                                 // terminal generator
    chunks.modulators.insert(chunks.modulators.end(), 10, 0);  // terminal modulator
    return chunks;
}
}  // namespace detail

inline Bytes write(const Bank& bank, const Hook& hook = {})
{
    using namespace detail;
    // Sample points one after another, each followed by 46 zero points as the format asks; or
    // compressed streams one after another.
    Bytes smpl, sm24, shdr;
    uint32_t at = 0;
    const bool compressed = static_cast<bool>(bank.compress);
    for (const Sample& sample : bank.samples)
    {
        const Bytes stream = compressed ? bank.compress(sample.points, sample.sampleRate) : Bytes();
        const uint32_t length =
            compressed ? static_cast<uint32_t>(stream.size()) : static_cast<uint32_t>(sample.points.size());
        const uint32_t loopBase = compressed ? 0 : at;
        name(shdr, sample.name);
        u32(shdr, at);
        u32(shdr, at + length);
        u32(shdr, loopBase + sample.loopStart);
        u32(shdr, loopBase + sample.loopEnd);
        u32(shdr, sample.sampleRate);
        shdr.push_back(sample.originalPitch);
        shdr.push_back(static_cast<uint8_t>(sample.pitchCorrection));
        u16(shdr, sample.link);
        u16(shdr, static_cast<uint16_t>(sample.type | (compressed ? 0x10 : 0)));
        if (compressed)
        {
            smpl.insert(smpl.end(), stream.begin(), stream.end());
            at += length;
            continue;
        }
        for (const int16_t point : sample.points)
            u16(smpl, static_cast<uint16_t>(point));
        smpl.insert(smpl.end(), 46 * 2, 0);
        at += static_cast<uint32_t>(sample.points.size()) + 46;
    }
    name(shdr, "EOS", 46);
    sm24.assign(at + (at & 1), 0x80);

    const ZoneChunks presetZones = zoneChunks(bank.presets);
    Bytes phdr;
    for (size_t i = 0; i <= bank.presets.size(); ++i)
    {
        const bool terminal = i == bank.presets.size();
        name(phdr, terminal ? "EOP" : bank.presets[i].name);
        u16(phdr, terminal ? 0 : bank.presets[i].program);
        u16(phdr, terminal ? 0 : bank.presets[i].bank);
        u16(phdr, presetZones.firstBag[i]);
        u32(phdr, 0);  // library, genre, morphology
        u32(phdr, 0);
        u32(phdr, 0);
    }
    const ZoneChunks instrumentZones = zoneChunks(bank.instruments);
    Bytes inst;
    for (size_t i = 0; i <= bank.instruments.size(); ++i)
    {
        name(inst, i == bank.instruments.size() ? "EOI" : bank.instruments[i].name);
        u16(inst, instrumentZones.firstBag[i]);
    }

    Bytes version;
    u16(version, compressed ? 3 : 2);
    u16(version, compressed ? 1 : 4);
    Bytes bankName(bank.name.begin(), bank.name.end());
    bankName.push_back(0);
    Bytes engine = {'E', 'M', 'U', '8', '0', '0', '0', 0};

    Bytes body = {'s', 'f', 'b', 'k'};
    list(body, "INFO", {{"ifil", version}, {"isng", engine}, {"INAM", bankName}}, hook);
    std::vector<std::pair<std::string, Bytes>> sampleChunks = {{"smpl", smpl}};
    if (bank.with24Bit)
        sampleChunks.push_back({"sm24", sm24});
    list(body, "sdta", sampleChunks, hook, !compressed);
    list(body, "pdta",
         {{"phdr", phdr},
          {"pbag", presetZones.bags},
          {"pmod", presetZones.modulators},
          {"pgen", presetZones.generators},
          {"inst", inst},
          {"ibag", instrumentZones.bags},
          {"imod", instrumentZones.modulators},
          {"igen", instrumentZones.generators},
          {"shdr", shdr}},
         hook);
    Bytes file;
    chunk(file, "RIFF", body);
    if (hook)
        hook("RIFF", file);
    return file;
}

// Whole periods of a sine of the given amplitude.
inline std::vector<int16_t> sinePoints(size_t frames, double periodFrames, double amplitude = 12000.0)
{
    std::vector<int16_t> points(frames);
    for (size_t i = 0; i < frames; ++i)
        points[i] =
            static_cast<int16_t>(amplitude * std::sin(6.283185307179586 * static_cast<double>(i) / periodFrames));
    return points;
}

// A bank of one preset playing one looped sine sample over the whole keyboard: the simplest bank
// that imports, and the base that the tests vary.
inline Bank oneSineBank()
{
    Bank bank;
    bank.samples.push_back({"Sine", sinePoints(4410, 100.0), 400, 4000, 44100, 69});
    bank.instruments.push_back({"Sine", {{{gen(sampleModes, 1), gen(sampleID, 0)}, {}}}});
    bank.presets.push_back({"Sine", 0, 0, {{{gen(instrument, 0)}, {}}}});
    return bank;
}
}  // namespace sf2fixture
