// qse-build --from-sf2: one embedded instrument per SoundFont 2 preset.
#include "Sf2Import.h"

#include "Sf2File.h"
#include "Sf2Level.h"
#include "format/QDefaultLayout.h"
#include "format/QInstrumentFormat.h"
#include "instrument/QZone.h"
#include "sound/QMemorySoundFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <type_traits>

namespace fs = std::filesystem;

namespace
{
// The envelope of a voice here is one-pole: the attack rises as 1.5873 (1 - e^(-t/a)) and reaches
// full level after about its time a; the decay moves the amplitude toward the sustain level as
// s + (1 - s) e^(-t/d); the release falls as (L + c) e^(-t/r) - c with c = 0.5873016, reaching 0
// after r ln((L + c)/c). The bank's envelope instead falls linearly in dB during decay and
// release: the player it is compared with (FluidSynth) falls 96 dB over the stated time T.
constexpr double fallDbPerTime = 96.0;
constexpr double releaseOffset = 0.5873016;

// Timecents to seconds; at or below -12000 the format means no time at all. Times are capped
// where FluidSynth caps them (8000 timecents, about 100 s).
double secondsOf(int32_t timecents, int32_t shortest = -12000)
{
    if (timecents <= -12000 && shortest <= -12000)
        return 0.0;
    return std::exp2(std::clamp(timecents, shortest, 8000) / 1200.0);
}

double sustainGainOf(float sustainDb)
{
    return std::pow(10.0, sustainDb / 20.0);
}

// Text fields have a length limit in the file; cut at a character boundary.
std::string fitText(std::string text, size_t limit = QInstrumentFormat::stringLimit)
{
    if (text.size() <= limit)
        return text;
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

// Generators with no counterpart in a zone here: listed when a zone gives them a value other than
// the default, since only then do they change the sound.
constexpr int unmappedGenerators[] = {5,
                                      6,
                                      7,
                                      8,
                                      9,
                                      10,
                                      11,
                                      13,
                                      15,
                                      16,
                                      21,
                                      22,
                                      23,
                                      24,
                                      25,
                                      26,
                                      27,
                                      28,
                                      29,
                                      30,
                                      31,
                                      32,
                                      Sf2File::delayVolEnv,
                                      Sf2File::keynumToVolEnvHold,
                                      Sf2File::keynumToVolEnvDecay};

void noteUnmapped(const Sf2File::ResolvedZone& zone, Sf2Import::Notes& notes)
{
    for (int generator : unmappedGenerators)
        if (zone.value[static_cast<size_t>(generator)] != Sf2File::generatorDefault(generator))
            notes.ignore(Sf2File::generatorName(generator));
    for (int generator : zone.unknownGenerators)
        notes.ignore(Sf2File::generatorName(generator));
    if (zone.extraModulators)
        notes.ignore("modulators");
    if (zone.value[Sf2File::keynum] >= 0)
        notes.ignore("keynum");
    if ((zone.value[Sf2File::sampleModes] & 3) == 3)
        notes.approximate("sampleModes 3 (the loop goes on through the release)");
    if (zone.value[Sf2File::holdVolEnv] > -12000 && zone.value[Sf2File::sustainVolEnv] > 0)
        notes.approximate("holdVolEnv (a longer decay with the same loudness)");
}

// Where a zone's sample points lie, relative to the first point of the sound it plays, clamped
// into that sound: the sample's own points plus the zone's fine and coarse offsets.
struct Points
{
    uint64_t start = 0, end = 0, loopStart = 0, loopEnd = 0;
    bool loopUsable = false;
};

Points pointsOf(const Sf2File::ResolvedZone& zone, const Sf2File::Sample& sample, uint64_t frames)
{
    const auto& v = zone.value;
    const auto offset = [&](size_t fine, size_t coarse)
    { return static_cast<int64_t>(v[fine]) + 32768 * static_cast<int64_t>(v[coarse]); };
    const auto last = static_cast<int64_t>(frames) - 1;
    const auto inside = [](int64_t relative, int64_t lowest, int64_t highest)
    { return static_cast<uint64_t>(std::clamp<int64_t>(relative, lowest, highest)); };
    Points points;
    // The format's end is the first point after the sound; a zone's end is the last frame played.
    const uint64_t endExclusive =
        inside(last + 1 + offset(Sf2File::endAddrsOffset, Sf2File::endAddrsCoarseOffset), 1, last + 1);
    points.end = endExclusive - 1;
    points.start = std::min(inside(offset(Sf2File::startAddrsOffset, Sf2File::startAddrsCoarseOffset), 0, last),
                            points.end > 0 ? points.end - 1 : 0);
    points.loopStart =
        inside(sample.relativeLoopStart() + offset(Sf2File::startloopAddrsOffset, Sf2File::startloopAddrsCoarseOffset),
               0, last);
    // Both here and in the format the loop end is the first frame after the loop.
    points.loopEnd = inside(
        sample.relativeLoopEnd() + offset(Sf2File::endloopAddrsOffset, Sf2File::endloopAddrsCoarseOffset), 0, last);
    points.loopUsable = points.loopEnd > points.loopStart + 1;
    return points;
}

// The zone record: the sound's defaults, then what the bank says.
QZoneSettings zoneSettings(const Sf2File::ResolvedZone& zone, const Sf2File::Sample& sample,
                           const std::shared_ptr<const QSoundData>& sound, Sf2Import::Notes& notes)
{
    QMemorySoundFile opened(sound, {});
    opened.open({}, nullptr, 0);
    QZoneSettings settings = QZone::soundDefaults(opened);
    const auto& v = zone.value;

    settings.keyLow = zone.keyLow;
    settings.keyHigh = zone.keyHigh;
    settings.velocityLow = zone.velocityLow;
    settings.velocityHigh = zone.velocityHigh;

    const int32_t overriding = v[Sf2File::overridingRootKey];
    settings.rootKey = overriding >= 0 && overriding <= 127 ? overriding
                       : sample.originalPitch <= 127        ? sample.originalPitch
                                                            : 60;
    settings.tune = static_cast<float>(v[Sf2File::coarseTune] * 100 + v[Sf2File::fineTune] + sample.pitchCorrection);
    // Cents per key: 100 is the usual scale and 0 the same pitch on every key. Any other scale is
    // exact on a zone of one key (drum kits use them so), as a tune offset from the root key.
    const int32_t scale = v[Sf2File::scaleTuning];
    settings.fixedPitch = scale == 0 ? 1 : 0;
    if (scale != 0 && scale != 100 && zone.keyLow == zone.keyHigh)
        settings.tune += static_cast<float>((scale - 100) * (zone.keyLow - settings.rootKey));
    else if (scale != 0 && scale != 100)
        notes.approximate("scaleTuning " + std::to_string(scale) + " over a key range (played as 100)");

    const Points points = pointsOf(zone, sample, sound->frameCount());
    settings.start = points.start;
    settings.end = points.end;
    settings.loopStart = points.loopStart;
    settings.loopEnd = points.loopUsable ? std::min(points.loopEnd, points.end) : points.end;
    const int32_t mode = v[Sf2File::sampleModes] & 3;
    const bool looped = (mode == 1 || mode == 3) && points.loopUsable;
    settings.loopMode = looped ? LoopMode::Forward : LoopMode::None;
    if ((mode == 1 || mode == 3) && !points.loopUsable)
        notes.approximate("loops shorter than two frames or outside their sound (played unlooped)");

    // (0 minus, not negation: no sustain or volume of -0 in the records.)
    const float sustainDb = 0.0f - static_cast<float>(std::clamp(v[Sf2File::sustainVolEnv], 0, 1440)) / 10.0f;
    settings.attack = Sf2Import::attackMs(v[Sf2File::attackVolEnv]);
    // How long the sound lasts when played in the middle of the zone's keys, unless it loops.
    const int middleKey = (zone.keyLow + zone.keyHigh) / 2;
    const double semitones = settings.tune / 100.0 + (scale == 0 ? 0.0 : middleKey - settings.rootKey);
    const double soundSeconds =
        looped ? 0.0
               : static_cast<double>(settings.end - settings.start) / (sample.sampleRate * std::exp2(semitones / 12.0));
    settings.decay = Sf2Import::decayMs(v[Sf2File::decayVolEnv], sustainDb, v[Sf2File::holdVolEnv], soundSeconds);
    settings.sustain = sustainDb;
    settings.release = Sf2Import::releaseMs(v[Sf2File::releaseVolEnv], sustainDb);

    // Volume, pan and velocity follow from the level the player gives the zone: see levelOf.
    settings.exclusiveGroup = std::clamp(v[Sf2File::exclusiveClass], 0, 65535);
    noteUnmapped(zone, notes);
    return settings;
}

// The records of the two halves of a stereo pair agree in everything but pan.
bool sameButPan(QZoneSettings left, QZoneSettings right)
{
    left.pan = right.pan = 0.0f;
    return std::memcmp(&left, &right, sizeof left) == 0;
}

// The sounds of one instrument file, each made once and named uniquely.
class SoundTable
{
public:
    SoundTable(const Sf2File& bankToRead) : bank(bankToRead) {}

    struct Entry
    {
        uint32_t sample = 0;  // the (left) sample it is made from
        std::string name;     // given when a zone first uses it
        std::shared_ptr<const QSoundData> data;
    };

    // The frames a sample holds: its points, or what its compressed stream decodes to. Nullopt
    // with a message naming the sample when its stream cannot be decoded.
    std::optional<uint64_t> frameCount(uint32_t index, std::string& error)
    {
        const Sf2File::Sample& sample = bank.samples()[index];
        if (!sample.compressed())
            return sample.end - sample.start;
        const auto* frames = decoded(index, error);
        return frames != nullptr ? std::optional<uint64_t>(frames->size()) : std::nullopt;
    }

    // A mono sound of one sample, or a stereo one of a left and a right sample of the same length;
    // null with a message when a compressed sample cannot be decoded.
    Entry* sound(uint32_t left, std::optional<uint32_t> right, std::string& error)
    {
        const auto key = std::make_pair(left, right ? static_cast<int64_t>(*right) : int64_t{-1});
        auto found = table.find(key);
        if (found != table.end())
            return &found->second;
        auto data = make(left, right, error);
        if (data == nullptr)
            return nullptr;
        return &table.emplace(key, Entry{left, {}, std::move(data)}).first->second;
    }

    // The sound's stored name. Only sounds that zones use get one, so a stereo sound takes its
    // left sample's name even when the two halves were looked at on their own first.
    const std::string& nameOf(Entry& entry)
    {
        if (entry.name.empty())
            entry.name = uniqueName(bank.samples()[entry.sample].name, entry.sample);
        return entry.name;
    }

private:
    // A compressed sample's frames, decoded once: held here until a mono sound of it takes them
    // (a preset's whole set of samples is not then held twice), and read from that sound after.
    const std::vector<int16_t>* decoded(uint32_t index, std::string& error)
    {
        auto found = decodedFrames.find(index);
        if (found != decodedFrames.end())
            return &found->second;
        const auto taken = monoSounds.find(index);
        if (taken != monoSounds.end())
            return &taken->second->samples16;
        std::vector<int16_t> frames;
        if (!bank.decodeSample(index, frames, error))
            return nullptr;
        return &decodedFrames.emplace(index, std::move(frames)).first->second;
    }

    // `frames` frames of a sample, from smpl or from its decoded stream, one every `stride` values.
    template <typename Value>
    bool read(uint32_t index, uint64_t frames, Value* destination, size_t stride, std::string& error)
    {
        const Sf2File::Sample& sample = bank.samples()[index];
        if (!sample.compressed())
        {
            std::vector<Value> points(frames);
            bank.readPoints(sample.start, static_cast<uint32_t>(frames), points.data());
            for (size_t f = 0; f < frames; ++f)
                destination[f * stride] = points[f];
            return true;
        }
        const auto* source = decoded(index, error);
        if (source == nullptr)
            return false;
        for (size_t f = 0; f < frames; ++f)
        {
            const int16_t value = f < source->size() ? (*source)[f] : int16_t{0};
            if constexpr (std::is_same_v<Value, float>)
                destination[f * stride] = value / 32768.0f;
            else
                destination[f * stride] = value;
        }
        return true;
    }

    std::shared_ptr<const QSoundData> make(uint32_t leftIndex, std::optional<uint32_t> rightIndex, std::string& error)
    {
        const Sf2File::Sample& left = bank.samples()[leftIndex];
        const auto frames = frameCount(leftIndex, error);
        if (!frames)
            return nullptr;
        auto data = std::make_shared<QSoundData>();
        data->sampleRate = static_cast<int32_t>(std::min<uint32_t>(left.sampleRate, 1000000));
        data->channels = rightIndex ? 2 : 1;
        data->hasRootKey = true;
        data->rootKey = left.originalPitch <= 127 ? left.originalPitch : 60;
        const int64_t loopStart = left.relativeLoopStart(), loopEnd = left.relativeLoopEnd();
        if (loopStart >= 0 && loopEnd > loopStart && static_cast<uint64_t>(loopEnd) <= *frames)
        {
            data->hasLoop = true;
            data->loopStart = static_cast<uint64_t>(loopStart);
            data->loopEnd = static_cast<uint64_t>(loopEnd);
        }
        const auto fill = [&](auto& samples)
        {
            const size_t channels = static_cast<size_t>(data->channels);
            samples.resize(static_cast<size_t>(*frames) * channels);
            return read(leftIndex, *frames, samples.data(), channels, error)
                   && (!rightIndex || read(*rightIndex, *frames, samples.data() + 1, channels, error));
        };
        const auto frames16 = decodedFrames.find(leftIndex);
        if (!rightIndex && !bank.has24BitSamples() && frames16 != decodedFrames.end())
        {
            // A mono sound of a decoded sample is its frames as they are: taken, not copied.
            data->samples16 = std::move(frames16->second);
            decodedFrames.erase(frames16);
            monoSounds.emplace(leftIndex, data);
            return data;
        }
        if (!(bank.has24BitSamples() ? fill(data->samplesFloat) : fill(data->samples16)))
            return nullptr;
        return data;
    }

    // Names of embedded sounds are only labels, but the writer stores each distinct name once,
    // so two different sounds must never share one. The '\' separator is kept out of them.
    std::string uniqueName(std::string name, uint32_t index)
    {
        std::replace(name.begin(), name.end(), '\\', '-');
        std::replace(name.begin(), name.end(), '/', '-');
        if (name.empty())
            name = "Sample " + std::to_string(index);
        std::string candidate = name;
        for (int n = 2; !used.insert(candidate).second; ++n)
            candidate = name + " (" + std::to_string(n) + ")";
        return candidate;
    }

    const Sf2File& bank;
    std::map<std::pair<uint32_t, int64_t>, Entry> table;
    std::map<uint32_t, std::vector<int16_t>> decodedFrames;
    std::map<uint32_t, std::shared_ptr<const QSoundData>> monoSounds;  // that took their decoded frames
    std::set<std::string> used;
};

// The partner of a zone playing one half of a stereo pair: a later zone playing the linked
// sample over the same ranges. Some banks leave the link at 0 (FluidR3's hi-hats): then a later
// zone over the same ranges playing a sample of the other side, as long and at the same rate.
std::optional<size_t> partnerOf(const Sf2File& bank, const std::vector<Sf2File::ResolvedZone>& zones,
                                const std::vector<bool>& taken, size_t index)
{
    const auto& zone = zones[index];
    const Sf2File::Sample& sample = bank.samples()[zone.sample];
    const uint16_t sides = Sf2File::leftSample | Sf2File::rightSample;
    if ((sample.type & sides) == 0)
        return std::nullopt;
    const uint16_t wanted = (sample.type & Sf2File::leftSample) != 0 ? Sf2File::rightSample : Sf2File::leftSample;
    const bool linked = sample.link < bank.samples().size() && sample.link != zone.sample
                        && (bank.samples()[sample.link].type & wanted) != 0;
    const auto fits = [&](const Sf2File::Sample& other)
    {
        if ((other.type & wanted) == 0 || other.inRom() || other.end <= other.start)
            return false;
        return linked
               || (other.end - other.start == sample.end - sample.start && other.sampleRate == sample.sampleRate
                   && other.compressed() == sample.compressed());
    };
    const auto sameRanges = [&](const Sf2File::ResolvedZone& other)
    {
        return other.keyLow == zone.keyLow && other.keyHigh == zone.keyHigh && other.velocityLow == zone.velocityLow
               && other.velocityHigh == zone.velocityHigh;
    };
    for (size_t j = index + 1; j < zones.size(); ++j)
    {
        const bool candidate = linked ? zones[j].sample == sample.link : zones[j].sample != zone.sample;
        if (!taken[j] && candidate && fits(bank.samples()[zones[j].sample]) && sameRanges(zones[j]))
            return j;
    }
    return std::nullopt;
}

// A zone on its way into the group: its record, its sound, and what its level depends on.
struct PlannedZone
{
    QZoneSettings settings;
    SoundTable::Entry* sound = nullptr;
    std::array<double, 128> levelDb{};  // by velocity, pan left out
    std::vector<double> panUnits;       // of the voice or voices it stands for
};

// The zone's level at every velocity it plays (a zone with a fixed velocity plays that one), with
// what the player's filter takes from it, at the middle of its keys. The filter's share is worked
// out for the velocities the zone plays and for full velocity (where its curve is measured from);
// other velocities take that of the nearest one it plays.
std::array<double, 128> levelCurve(const Sf2File::ResolvedZone& zone, const QZoneSettings& settings,
                                   const QSoundData& sound, Sf2Import::Notes& notes)
{
    std::array<double, 128> level{};
    bool exact = true;
    const int32_t fixed = zone.value[Sf2File::velocity];
    const bool fixedVelocity = fixed >= 0 && fixed <= 127;
    const int middleKey = (zone.keyLow + zone.keyHigh) / 2;
    // Whole cents and centibels: most zones start their filter the same way at every velocity.
    std::map<std::array<long, 4>, double> lossByFilter;
    std::map<int, std::vector<double>> playedByKey;  // the sound as played at each key measured
    const auto lossAt = [&](int velocity, int key)
    {
        const Sf2Level::FilterStart filter{
            static_cast<double>(std::lround(Sf2Level::filterCutoffCents(zone, velocity, key, exact))),
            static_cast<double>(std::lround(Sf2Level::filterEnvelopeCents(zone, velocity, key, exact))),
            static_cast<double>(std::lround(Sf2Level::resonanceCentibels(zone, velocity, key, exact)))};
        const std::array<long, 4> index{std::lround(filter.cutoffCents), std::lround(filter.envelopeCents),
                                        std::lround(filter.resonanceCentibels), key};
        auto loss = lossByFilter.find(index);
        if (loss == lossByFilter.end())
        {
            auto played = playedByKey.find(key);
            if (played == playedByKey.end())
                played = playedByKey.emplace(key, Sf2Level::playedAt(sound, settings, key)).first;
            loss = lossByFilter.emplace(index, Sf2Level::filterLossDb(zone, filter, played->second, key)).first;
        }
        return loss->second;
    };
    const int lowest = std::clamp(zone.velocityLow, 1, 127), highest = std::clamp(zone.velocityHigh, lowest, 127);
    // Where velocity moves the filter, its share changes smoothly with it: worked out every
    // lossStep velocities (and at the ends), in between taken on the straight line.
    constexpr int lossStep = 8;
    std::array<double, 128> loss{};
    int previous = lowest;
    for (int v = lowest; v <= highest; ++v)
    {
        if (fixedVelocity)
        {
            loss[static_cast<size_t>(v)] = lossAt(std::max(1, static_cast<int>(fixed)), middleKey);
            continue;
        }
        if (v != highest && v != lowest && (v - lowest) % lossStep != 0)
            continue;
        loss[static_cast<size_t>(v)] = lossAt(v, middleKey);
        for (int between = previous + 1; between < v; ++between)
            loss[static_cast<size_t>(between)] = loss[static_cast<size_t>(previous)]
                                                 + (loss[static_cast<size_t>(v)] - loss[static_cast<size_t>(previous)])
                                                       * (between - previous) / (v - previous);
        previous = v;
    }
    for (int v = 1; v < 128; ++v)
    {
        const int played = fixedVelocity ? fixed : v;
        const double filterShare = v == 127 && !fixedVelocity
                                       ? lossAt(127, middleKey)
                                       : loss[static_cast<size_t>(std::clamp(v, lowest, highest))];
        level[static_cast<size_t>(v)] = Sf2Level::levelDb(zone, played, middleKey, exact) + filterShare;
    }
    level[0] = level[1];
    if (!exact)
        notes.approximate("modulators of the volume or the filter that depend on links or unknown sources (left out)");

    // Modulators that follow the key are taken as at the middle of the zone's keys: said when the
    // zone's ends, at the loudest velocity it plays, sound more than 1 dB away from that.
    const int loudest = fixedVelocity ? std::max(1, static_cast<int>(fixed)) : highest;
    const auto startsAlike = [&](int key)
    {
        bool ignored = true;
        const auto same = [](double a, double b) { return std::abs(a - b) < 0.5; };
        return same(Sf2Level::levelDb(zone, loudest, key, ignored),
                    Sf2Level::levelDb(zone, loudest, middleKey, ignored))
               && same(Sf2Level::filterCutoffCents(zone, loudest, key, ignored),
                       Sf2Level::filterCutoffCents(zone, loudest, middleKey, ignored))
               && same(Sf2Level::filterEnvelopeCents(zone, loudest, key, ignored),
                       Sf2Level::filterEnvelopeCents(zone, loudest, middleKey, ignored))
               && same(Sf2Level::resonanceCentibels(zone, loudest, key, ignored),
                       Sf2Level::resonanceCentibels(zone, loudest, middleKey, ignored));
    };
    for (const int end : {zone.keyLow, zone.keyHigh})
    {
        if (end == middleKey || startsAlike(end))
            continue;
        bool ignored = true;
        const double difference = Sf2Level::levelDb(zone, loudest, end, ignored) + lossAt(loudest, end)
                                  - Sf2Level::levelDb(zone, loudest, middleKey, ignored) - lossAt(loudest, middleKey);
        if (std::abs(difference) > 1.0)
            notes.approximate("modulators of the volume or the filter that follow the key (each zone plays as at "
                              "the middle of its keys, more than 1 dB away at its ends)");
    }
    return level;
}

// How far, in dB, the zone sounds at the ends of its keys from its middle, at the loudest velocity
// it plays: modulators that follow the key move it, and so does the player's filter taking more
// from a sound pitched up (a bright sample an octave up loses its top to the filter's corner
// near the output's highest frequency).
double keySpreadDb(const Sf2File::ResolvedZone& zone, const QZoneSettings& settings, const QSoundData& sound)
{
    // A quarter of the filter's usual window: enough to tell a key whose level moves, at a
    // quarter of the cost (the zones a key then get the whole window).
    constexpr double spreadWindowSeconds = Sf2Level::filterWindowSeconds / 4.0;
    const int32_t fixed = zone.value[Sf2File::velocity];
    const int loudest = fixed >= 1 && fixed <= 127 ? fixed : std::clamp(zone.velocityHigh, 1, 127);
    const auto levelAt = [&](int key)
    {
        bool ignored = true;
        const Sf2Level::FilterStart filter{Sf2Level::filterCutoffCents(zone, loudest, key, ignored),
                                           Sf2Level::filterEnvelopeCents(zone, loudest, key, ignored),
                                           Sf2Level::resonanceCentibels(zone, loudest, key, ignored)};
        return Sf2Level::levelDb(zone, loudest, key, ignored)
               + Sf2Level::filterLossDb(zone, filter, sound, settings, key, spreadWindowSeconds);
    };
    // Keys more than two octaves from the root are left out: a sample played that far from its
    // pitch is seldom meant to be played there, and is the filter's to darken (the keys would
    // split nearly every zone that spans the keyboard).
    int low = zone.keyLow, high = zone.keyHigh;
    if (settings.fixedPitch == 0)
        low = std::max(low, settings.rootKey - 24), high = std::min(high, settings.rootKey + 24);
    if (low >= high)
        return 0.0;
    // Every sixth key and the last, against the middle one.
    const double middle = levelAt((low + high) / 2);
    double spread = 0.0;
    for (int key = low;; key = std::min(key + 6, high))
    {
        spread = std::max(spread, std::abs(levelAt(key) - middle));
        if (key == high)
            break;
    }
    return spread;
}

bool sameLevels(const std::array<double, 128>& a, const std::array<double, 128>& b, double tolerance = 0.001)
{
    for (size_t v = 0; v < a.size(); ++v)
        if (std::abs(a[v] - b[v]) > tolerance)
            return false;
    return true;
}

// The halves of a stereo pair play as one sound when their levels differ by no more than this:
// the bank gives both the same settings, and what their filter takes from each (an estimate from
// each half's own sound) differs a little. Two zones for one note would be worse than that: in
// an exclusive class the second would stop the first.
constexpr double stereoLevelTolerance = 1.0;

// Zones that sound together for some key and velocity and share an exclusive class: starting the
// later one stops the earlier, where the bank plays both.
bool layeredInOneClass(const std::vector<PlannedZone>& planned)
{
    for (size_t a = 0; a < planned.size(); ++a)
        for (size_t b = a + 1; b < planned.size(); ++b)
        {
            const QZoneSettings& x = planned[a].settings;
            const QZoneSettings& y = planned[b].settings;
            if (x.exclusiveGroup != 0 && x.exclusiveGroup == y.exclusiveGroup && x.keyLow <= y.keyHigh
                && y.keyLow <= x.keyHigh && x.velocityLow <= y.velocityHigh && y.velocityLow <= x.velocityHigh)
                return true;
        }
    return false;
}

// A zone is split into velocity layers until what is left of the difference between the bank's
// level and the fitted curve lies within this of each layer's volume, as long as the preset keeps
// to this many zones.
constexpr double velocityLayerToleranceDb = 0.5;
constexpr size_t velocityLayerZoneLimit = 16384;

// Volume, pan and velocity settings for the zones: the instrument's velocity curve is fitted to
// every zone whose level changes with velocity, and each zone's volume takes the rest of its
// level, so that at gain 0 dB it sounds as loud as the player makes it.
void applyLevels(std::vector<PlannedZone>& planned, QInstrumentSettings& settings, Sf2Import::Notes& notes)
{
    // Zones whose level varies share their curve's shape (most have the format's default one):
    // each shape is fitted once, relative to its level at full velocity.
    std::vector<Sf2Level::ZoneCurve> shapes;
    std::vector<int> shapeOf(planned.size(), -1);
    std::vector<double> topOf(planned.size(), 0.0);
    for (size_t z = 0; z < planned.size(); ++z)
    {
        const auto& level = planned[z].levelDb;
        const int low = std::max(1, planned[z].settings.velocityLow), high = planned[z].settings.velocityHigh;
        const auto [quietest, loudest] =
            std::minmax_element(level.begin() + low, level.begin() + std::max(low, high) + 1);
        if (*loudest - *quietest < 0.01)
            continue;  // the same level at every velocity it plays: velocity is ignored
        Sf2Level::ZoneCurve shape{{}, low, high};
        topOf[z] = level[127];
        for (size_t v = 0; v < level.size(); ++v)
            shape.levelDb[v] = level[v] - topOf[z];
        const auto same = std::find_if(shapes.begin(), shapes.end(),
                                       [&](const Sf2Level::ZoneCurve& known) {
                                           return known.velocityLow == low && known.velocityHigh == high
                                                  && sameLevels(known.levelDb, shape.levelDb);
                                       });
        shapeOf[z] = static_cast<int>(same - shapes.begin());
        if (same == shapes.end())
            shapes.push_back(shape);
    }
    const Sf2Level::VelocityFit fit = Sf2Level::fitVelocity(shapes);
    if (!shapes.empty())
    {
        settings.velocityCurve = fit.curve;
        settings.velocityFloor = fit.floor;
        settings.velocitySpanTerm = fit.spanTerm;
    }
    std::vector<PlannedZone> layered;
    double worstLeft = 0.0;
    for (size_t z = 0; z < planned.size(); ++z)
    {
        QZoneSettings& zone = planned[z].settings;
        const Sf2Level::Pan pan = Sf2Level::panOf(planned[z].panUnits);
        double volume = pan.gainDb;
        if (shapeOf[z] < 0)
        {
            zone.ignoreVelocity = 1;
            volume += planned[z].levelDb[static_cast<size_t>(std::max(1, zone.velocityLow))];
        }
        else
        {
            zone.ignoreVelocity = 0;
            volume += topOf[z] + fit.volumeDb[static_cast<size_t>(shapeOf[z])];
        }
        // (0 plus: no volume or pan of -0 in the records.)
        zone.volume = static_cast<float>(0.0 + std::clamp(volume, -96.0, 24.0));
        zone.pan = 0.0f + pan.pan;
        if (shapeOf[z] < 0)
        {
            layered.push_back(std::move(planned[z]));
            continue;
        }
        // Where the bank's level leaves the curve by more than a decibel (velocity acting on its
        // filter bends it), the zone becomes velocity layers of the same sound, each with the volume
        // that centres what is left of the difference over its velocities.
        // Only the velocities the curve was fitted to count: the bottom of the bank's curve, more
        // than Sf2Level::fitRangeDb below full velocity, joins the lowest layer as it is.
        const int bottom = std::max(1, zone.velocityLow), high = std::max(bottom, zone.velocityHigh);
        int low = bottom;
        while (low < high
               && planned[z].levelDb[static_cast<size_t>(low)] < planned[z].levelDb[127] - Sf2Level::fitRangeDb)
            ++low;
        std::array<double, 128> left{};
        for (int v = low; v <= high; ++v)
            left[static_cast<size_t>(v)] = planned[z].levelDb[static_cast<size_t>(v)]
                                           - Sf2Level::velocityGainDb(fit.curve, fit.floor, fit.spanTerm, v)
                                           - (volume - pan.gainDb);
        for (int first = low; first <= high;)
        {
            double lowest = left[static_cast<size_t>(first)], highest = lowest;
            int last = first;
            if (layered.size() + 1 >= velocityLayerZoneLimit)
                last = high;  // no more layers: the rest plays as one
            while (last < high)
            {
                const double next = left[static_cast<size_t>(last + 1)];
                if (std::max(highest, next) - std::min(lowest, next) > 2.0 * velocityLayerToleranceDb)
                    break;
                lowest = std::min(lowest, next), highest = std::max(highest, next);
                ++last;
            }
            if (last == high && first == low)
            {
                layered.push_back(std::move(planned[z]));  // one layer: the zone as it is
                break;
            }
            PlannedZone& layer = layered.emplace_back(planned[z]);
            layer.settings.velocityLow = first == low ? zone.velocityLow : first;
            layer.settings.velocityHigh = last;
            layer.settings.volume =
                static_cast<float>(0.0 + std::clamp(volume + (lowest + highest) / 2.0, -96.0, 24.0));
            worstLeft = std::max(worstLeft, (highest - lowest) / 2.0);
            first = last + 1;
        }
    }
    planned = std::move(layered);
    if (worstLeft > 2.0)
    {
        char worst[32];
        std::snprintf(worst, sizeof worst, "%.1f", worstLeft);
        notes.approximate(std::string("the velocity curve (up to ") + worst + " dB from the bank's)");
    }
}

void addZone(QGroupDescription& group, SoundTable& sounds, SoundTable::Entry& sound, const QZoneSettings& settings)
{
    QZoneDescription& zone = group.zones.emplace_back();
    zone.sampleName = zone.samplePath = sounds.nameOf(sound);
    zone.settings = settings;
    zone.sound = sound.data;
}

// Zones whose keys lie more or less than a semitone apart (sound effects ring a cymbal a quarter
// tone a key) play exactly only on one key here: each becomes a zone a key, as long as the preset
// stays within this many zones; past it they play a semitone a key, as said in the warning.
constexpr size_t keyByKeyZoneLimit = 8192;

// Every zone that `splits` says becomes a zone a key, as long as the preset stays within the
// limit above; otherwise the zones stay as they are.
template <typename Splits>
std::vector<Sf2File::ResolvedZone> oneZoneAKey(std::vector<Sf2File::ResolvedZone> zones, Splits splits)
{
    size_t count = 0;
    for (const auto& zone : zones)
        count += splits(zone) ? static_cast<size_t>(zone.keyHigh - zone.keyLow + 1) : 1;
    if (count == zones.size() || count > keyByKeyZoneLimit)
        return zones;
    std::vector<Sf2File::ResolvedZone> split;
    split.reserve(count);
    for (auto& zone : zones)
    {
        if (!splits(zone))
        {
            split.push_back(std::move(zone));
            continue;
        }
        for (int key = zone.keyLow; key <= zone.keyHigh; ++key)
        {
            auto& one = split.emplace_back(zone);
            one.keyLow = one.keyHigh = key;
        }
    }
    return split;
}

std::vector<Sf2File::ResolvedZone> keyByKey(std::vector<Sf2File::ResolvedZone> zones)
{
    return oneZoneAKey(std::move(zones),
                       [](const Sf2File::ResolvedZone& zone)
                       {
                           const int32_t scale = zone.value[Sf2File::scaleTuning];
                           return scale != 0 && scale != 100 && zone.keyLow < zone.keyHigh;
                       });
}

// Modulators of the volume envelope that velocity drives (banks shorten the attack of a note
// played harder): the format's envelope does not follow velocity, so such a zone becomes
// velocity bands, each with the envelope the bank gives its middle velocity, as long as the
// preset stays within this many zones. A band spans at most 100 timecents (7%) of change in a
// time and 1 dB in the sustain.
constexpr size_t velocityBandZoneLimit = 8192;

std::vector<Sf2File::ResolvedZone> velocityBands(std::vector<Sf2File::ResolvedZone> zones)
{
    constexpr std::array<uint16_t, 6> envelope = {Sf2File::delayVolEnv, Sf2File::attackVolEnv,  Sf2File::holdVolEnv,
                                                  Sf2File::decayVolEnv, Sf2File::sustainVolEnv, Sf2File::releaseVolEnv};
    const auto followsVelocity = [&](const Sf2File::Modulator& m)
    {
        const auto fromVelocity = [](uint16_t source) { return (source & 0xFF) == 2; };
        return m.amount != 0 && std::find(envelope.begin(), envelope.end(), m.destination) != envelope.end()
               && (fromVelocity(m.source) || fromVelocity(m.amountSource));
    };
    std::vector<Sf2File::ResolvedZone> banded;
    for (auto& zone : zones)
    {
        if (std::none_of(zone.modulators.begin(), zone.modulators.end(), followsVelocity)
            || banded.size() + static_cast<size_t>(zone.velocityHigh - zone.velocityLow + 1) > velocityBandZoneLimit)
        {
            banded.push_back(std::move(zone));
            continue;
        }
        // What the modulators add at each velocity, then bands within the steps above.
        const int key = (zone.keyLow + zone.keyHigh) / 2;
        const int low = std::clamp(zone.velocityLow, 0, 127), high = std::clamp(zone.velocityHigh, low, 127);
        std::array<std::array<double, 6>, 128> added{};
        for (int v = low; v <= high; ++v)
            for (size_t d = 0; d < envelope.size(); ++d)
            {
                bool exact = true;
                added[static_cast<size_t>(v)][d] = Sf2Level::modulatedAt(zone, envelope[d], std::max(v, 1), key, exact);
            }
        auto rest = zone.modulators;
        rest.erase(std::remove_if(rest.begin(), rest.end(), followsVelocity), rest.end());
        const auto& defaults = Sf2File::defaultModulatorList();
        const bool extra = std::any_of(rest.begin(), rest.end(),
                                       [&](const Sf2File::Modulator& m)
                                       {
                                           return m.amount != 0 && m.destination != Sf2File::initialAttenuation
                                                  && std::find(defaults.begin(), defaults.end(), m) == defaults.end();
                                       });
        for (int first = low; first <= high;)
        {
            int last = first;
            const auto within = [&](int v)
            {
                for (size_t d = 0; d < envelope.size(); ++d)
                {
                    const double step = envelope[d] == Sf2File::sustainVolEnv ? 10.0 : 100.0;
                    if (std::abs(added[static_cast<size_t>(v)][d] - added[static_cast<size_t>(first)][d]) > step)
                        return false;
                }
                return true;
            };
            while (last < high && within(last + 1))
                ++last;
            auto& band = banded.emplace_back(zone);
            band.velocityLow = first;
            band.velocityHigh = last;
            band.modulators = rest;
            band.extraModulators = extra;
            const size_t middle = static_cast<size_t>((first + last) / 2);
            for (size_t d = 0; d < envelope.size(); ++d)
            {
                auto& value = band.value[envelope[d]];
                value = static_cast<int32_t>(std::clamp(std::lround(value + added[middle][d]), -32768L, 32767L));
            }
            first = last + 1;
        }
    }
    return banded;
}

bool playable(const Sf2File::Sample& sample, Sf2Import::Notes& notes)
{
    if (sample.inRom())
        notes.ignore("ROM samples");
    else if (sample.end <= sample.start)
        notes.ignore("empty samples");
    else
        return true;
    return false;
}

// Zones over a range of keys whose ends sound more than a decibel from their middle become a zone
// a key, each at its own key's level; zones over the same keys and velocities are split alike, so
// that the halves of a stereo pair stay a pair. Within the preset limit of keyByKey.
bool keyByKeyWhereLevelsMove(const Sf2File& bank, SoundTable& sounds, std::vector<Sf2File::ResolvedZone>& zones,
                             std::string& error)
{
    std::set<std::array<int, 4>> moving;
    const auto rangesOf = [](const Sf2File::ResolvedZone& zone) {
        return std::array<int, 4>{zone.keyLow, zone.keyHigh, zone.velocityLow, zone.velocityHigh};
    };
    for (const auto& zone : zones)
    {
        if (zone.keyLow >= zone.keyHigh || moving.count(rangesOf(zone)) != 0)
            continue;
        const Sf2File::Sample& sample = bank.samples()[zone.sample];
        Sf2Import::Notes unheard;
        if (!playable(sample, unheard))
            continue;
        auto* mono = sounds.sound(zone.sample, std::nullopt, error);
        if (mono == nullptr)
            return false;
        if (keySpreadDb(zone, zoneSettings(zone, sample, mono->data, unheard), *mono->data) > 1.0)
            moving.insert(rangesOf(zone));
    }
    if (!moving.empty())
        zones = oneZoneAKey(std::move(zones),
                            [&](const Sf2File::ResolvedZone& zone) { return moving.count(rangesOf(zone)) != 0; });
    return true;
}
}  // namespace

std::string Sf2Import::presetLabel(const Sf2File::Preset& preset)
{
    return "preset '" + preset.name + "' (" + std::to_string(preset.bank) + ":" + std::to_string(preset.program) + ")";
}

void Sf2Import::Notes::ignore(const std::string& item)
{
    if (std::find(ignored.begin(), ignored.end(), item) == ignored.end())
        ignored.push_back(item);
}

void Sf2Import::Notes::approximate(const std::string& item)
{
    if (std::find(approximated.begin(), approximated.end(), item) == approximated.end())
        approximated.push_back(item);
}

float Sf2Import::attackMs(int32_t timecents)
{
    // The bank's attack rises linearly in amplitude over its time T; ours, 1.5873 (1 - e^(-t/a)),
    // rises faster at first and then flattens, reaching full level after about a. With a = T it
    // would start 4 dB louder than the bank (a slow swell heard that much too early); with
    // a = 1.33 T it starts 1.5 dB louder, is 1.5 dB quieter when the bank reaches full level, and
    // is never further than that from the bank. The player never takes less than -12000
    // timecents (1 ms) over it unless the bank asks for none at all (-32768), so that notes do not
    // click in: the shortest attack here is that millisecond too.
    constexpr double stretch = 1.33;
    if (timecents <= -32768)
        return 0.0f;
    return static_cast<float>(stretch * 1000.0 * std::exp2(std::clamp(timecents, -12000, 8000) / 1200.0));
}

float Sf2Import::decayMs(int32_t timecents, float sustainDb, int32_t holdTimecents, double soundSeconds)
{
    // The bank falls from full level at 96 dB per T until it reaches the sustain level s. With
    // a silent sustain our decay, in dB, is the straight line -20 log10(e) t/d, so d = T 20 / (96 ln 10)
    // matches it exactly. Toward a louder sustain ours approaches s gradually while the bank's
    // stops with a corner; d is shortened so that the area between the curve and the sustain level
    // is the same as the bank's: that area is (1 - s) d here and
    // d0 (1 - s) - s t_s = d0 (1 - s - s ln(1/s)) there (d0 = T 20 / (96 ln 10), t_s = d0 ln(1/s)),
    // so d = d0 (1 - s ln(1/s) / (1 - s)), which is d0 for a silent sustain and 0 for a full one.
    // A hold stage keeps the bank at full level for h before the decay, which adds (1 - s) h to its
    // area, and h to d. (At -12000 timecents or less the hold is the player's 1 ms minimum.)
    const double s = sustainGainOf(sustainDb);
    if (s >= 1.0)
        return 0.0f;  // full sustain: the bank has no decay phase
    const double fall = secondsOf(timecents);
    const double d0 = fall * 20.0 / (fallDbPerTime * std::numbers::ln10);
    const double shortening = s > 0.0 ? s * std::log(1.0 / s) / (1.0 - s) : 0.0;
    const double hold = holdTimecents > -12000 ? secondsOf(std::min(holdTimecents, 5000)) : 0.0;
    const double byArea = d0 * (1.0 - shortening) + hold;
    if (!(soundSeconds < 4.0 * byArea) || soundSeconds <= 0.0)
        return static_cast<float>(1000.0 * byArea);

    // A sound that ends while the envelope still matters (a drum hit held at full level for most
    // of its length) is heard only that long: d is then chosen so that ours gives it the same
    // energy as the bank's envelope does over its length. Ours only loses energy as d shrinks, so
    // a bisection over d (on a log scale) finds it.
    constexpr int steps = 400;
    const double dt = soundSeconds / steps;
    const auto bankLevel = [&](double t)
    { return t < hold ? 1.0 : std::max(s, std::pow(10.0, -fallDbPerTime / 20.0 * (t - hold) / fall)); };
    double bankEnergy = 0.0;
    for (int i = 0; i < steps; ++i)
        bankEnergy += std::pow(bankLevel((i + 0.5) * dt), 2.0) * dt;
    const auto ourEnergy = [&](double d)
    {
        double energy = 0.0;
        for (int i = 0; i < steps; ++i)
            energy += std::pow(s + (1.0 - s) * std::exp(-(i + 0.5) * dt / d), 2.0) * dt;
        return energy;
    };
    double shortest = 1.0e-4, longest = 1.0e3;
    for (int i = 0; i < 60; ++i)
    {
        const double middle = std::sqrt(shortest * longest);
        (ourEnergy(middle) < bankEnergy ? shortest : longest) = middle;
    }
    return static_cast<float>(1000.0 * std::sqrt(shortest * longest));
}

float Sf2Import::releaseMs(int32_t timecents, float sustainDb)
{
    // The bank's release falls 96 dB per T from wherever it starts (and, as in FluidSynth, never
    // takes less than -7200 timecents, about 16 ms, against clicks). Ours falls as
    // (L + c) e^(-t/r) - c from the level L it starts at: slowly at first, then faster, to 0. r is
    // chosen so that ours has fallen to a tenth of L (-20 dB) when the bank's has:
    // t20 = T 20 / 96 = r ln((L + c) / (c + 0.1 L)). Ours then stays within 3.5 dB of the bank
    // above -20 dB and falls silent where the bank is at -24 dB. (Matched at -40 dB, ours rang
    // 15 dB louder than the bank halfway, and a pad's tail covered the next note.) L is the
    // sustain level a held note is released from, but never below -6 dB: a sound with a low
    // sustain is mostly released while its decay is still loud, and a longer r would then let it
    // ring on for seconds.
    const double level = std::max(sustainGainOf(sustainDb), 0.5);
    const double t20 = secondsOf(timecents, -7200) * 20.0 / fallDbPerTime;
    return static_cast<float>(1000.0 * t20 / std::log((level + releaseOffset) / (releaseOffset + 0.1 * level)));
}

std::string Sf2Import::safeFileName(const std::string& presetName)
{
    // Characters some file system refuses or gives a meaning: separators, wildcards, quotes,
    // redirections, the drive colon, and control characters.
    std::string name;
    for (const char c : presetName)
    {
        const auto byte = static_cast<unsigned char>(c);
        name += byte < 0x20 || byte == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr ? '_' : c;
    }
    // Leading and trailing spaces and dots are dropped (some systems strip trailing ones).
    const auto first = name.find_first_not_of(" .");
    name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(" .") - first + 1);
    if (name.empty())
        name = "Preset";
    // Device names that one system reserves whatever the extension.
    std::string upper = name.substr(0, name.find('.'));
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    static const std::set<std::string> reserved = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                                   "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                                   "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    if (reserved.count(upper) != 0)
        name = "_" + name;
    return fitText(name, 200);
}

bool Sf2Import::describePreset(const Sf2File& bank, size_t presetIndex, QInstrumentDescription& description,
                               Notes& notes, std::string& error, const std::function<void(double)>& progress)
{
    std::vector<Sf2File::ResolvedZone> zones;
    if (!bank.resolve(presetIndex, zones, error))
        return false;
    zones = velocityBands(keyByKey(std::move(zones)));
    const Sf2File::Preset& preset = bank.presets()[presetIndex];
    const Sf2File::Info& info = bank.info();

    description = {};
    description.name =
        fitText(preset.name.empty() ? "Preset " + std::to_string(preset.bank) + ":" + std::to_string(preset.program)
                                    : preset.name);
    description.company = fitText(!info.engineer.empty()    ? info.engineer
                                  : !info.copyright.empty() ? info.copyright
                                                            : "Imported");
    description.auxText = fitText("Imported from the SoundFont bank "
                                  + (info.name.empty() ? std::string("(unnamed)") : "'" + info.name + "'") + ", preset "
                                  + std::to_string(preset.bank) + ":" + std::to_string(preset.program)
                                  + (info.copyright.empty() ? std::string() : ". " + info.copyright));
    description.layout = defaultLayoutText;
    QInstrumentSettings& settings = description.settings;
    // Bank samples are short: everything stays in memory. FluidSynth plays 256 voices at once.
    settings.diskStreaming = settings.requestedDiskStreaming = 0;
    settings.voiceCount = settings.requestedVoiceCount = 256;
    settings.sixteenBitStorage = settings.requestedSixteenBitStorage = bank.has24BitSamples() ? 0 : 1;
    // FluidSynth reads samples with 4-point cubic interpolation, which Mid is. High assumes sounds
    // recorded at twice the rate they need and dulls those that are not, as bank samples seldom
    // are: a piano sample pitched down plays 0.6 dB quieter and darker with it.
    settings.interpolation = InterpolationQuality::Mid;

    QGroupDescription& group = description.groups.emplace_back();
    group.name = description.name;
    group.settings.active = 1;

    SoundTable sounds(bank);
    if (!keyByKeyWhereLevelsMove(bank, sounds, zones, error))
    {
        description = {};
        return false;
    }
    std::vector<PlannedZone> planned;
    std::vector<bool> taken(zones.size(), false);
    const auto fail = [&](const std::string& message)
    {
        error = message;
        description = {};
        return false;
    };
    for (size_t i = 0; i < zones.size(); ++i)
    {
        if (progress)
            progress(static_cast<double>(i) / static_cast<double>(zones.size()));
        if (taken[i])
            continue;
        taken[i] = true;
        const Sf2File::Sample& sample = bank.samples()[zones[i].sample];
        if (!playable(sample, notes))
            continue;
        const auto partner = partnerOf(bank, zones, taken, i);
        auto* mono = sounds.sound(zones[i].sample, std::nullopt, error);
        if (mono == nullptr)
            return fail(error);
        PlannedZone own{zoneSettings(zones[i], sample, mono->data, notes), mono, {}, {Sf2Level::panUnitsOf(zones[i])}};
        own.levelDb = levelCurve(zones[i], own.settings, *mono->data, notes);
        if (!partner)
        {
            planned.push_back(std::move(own));
            continue;
        }
        taken[*partner] = true;
        const Sf2File::Sample& other = bank.samples()[zones[*partner].sample];
        auto* otherMono = sounds.sound(zones[*partner].sample, std::nullopt, error);
        if (otherMono == nullptr)
            return fail(error);
        PlannedZone theirs{zoneSettings(zones[*partner], other, otherMono->data, notes),
                           otherMono,
                           {},
                           {Sf2Level::panUnitsOf(zones[*partner])}};
        theirs.levelDb = levelCurve(zones[*partner], theirs.settings, *otherMono->data, notes);
        const bool ownIsLeft = (sample.type & Sf2File::leftSample) != 0;
        PlannedZone& left = ownIsLeft ? own : theirs;
        PlannedZone& right = ownIsLeft ? theirs : own;
        const uint32_t leftIndex = zones[ownIsLeft ? i : *partner].sample;
        const uint32_t rightIndex = zones[ownIsLeft ? *partner : i].sample;
        const Sf2File::Sample& leftSample = bank.samples()[leftIndex];
        const Sf2File::Sample& rightSample = bank.samples()[rightIndex];
        const bool sameSound = left.sound->data->frameCount() == right.sound->data->frameCount()
                               && leftSample.sampleRate == rightSample.sampleRate
                               && leftSample.relativeLoopStart() == rightSample.relativeLoopStart()
                               && leftSample.relativeLoopEnd() == rightSample.relativeLoopEnd();
        if (sameSound && sameButPan(left.settings, right.settings)
            && sameLevels(left.levelDb, right.levelDb, stereoLevelTolerance))
        {
            // One stereo sound: each side keeps its own channel, placed where the bank pans the
            // pair, at the level between theirs.
            auto* stereo = sounds.sound(leftIndex, rightIndex, error);
            if (stereo == nullptr)
                return fail(error);
            std::array<double, 128> level{};
            for (size_t v = 0; v < level.size(); ++v)
                level[v] = (left.levelDb[v] + right.levelDb[v]) / 2.0;
            planned.push_back({left.settings, stereo, level, {left.panUnits[0], right.panUnits[0]}});
        }
        else
        {
            left.panUnits = {-500.0};
            right.panUnits = {500.0};
            planned.push_back(std::move(left));
            planned.push_back(std::move(right));
            notes.approximate("stereo pairs whose halves differ (two zones panned hard left and right)");
        }
    }
    if (layeredInOneClass(planned))
        notes.approximate("zones of one exclusiveClass that sound together (each note keeps only the last)");
    applyLevels(planned, settings, notes);
    for (const PlannedZone& zone : planned)
        addZone(group, sounds, *zone.sound, zone.settings);
    return true;
}
