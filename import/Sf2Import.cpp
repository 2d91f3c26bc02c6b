// qse-build --from-sf2: one embedded instrument per SoundFont 2 preset.
#include "Sf2Import.h"

#include "Sf2File.h"
#include "format/QDefaultLayout.h"
#include "format/QInstrumentFormat.h"
#include "instrument/QZone.h"
#include "sound/QMemorySoundFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <set>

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
                                      Sf2File::holdVolEnv,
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
    const int32_t velocity = zone.value[Sf2File::velocity];
    if (velocity >= 0 && velocity != 127)
        notes.ignore("velocity");
    if ((zone.value[Sf2File::sampleModes] & 3) == 3)
        notes.approximate("sampleModes 3 (the loop goes on through the release)");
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
    const auto inside = [&](int64_t absolute, int64_t lowest, int64_t highest)
    { return static_cast<uint64_t>(std::clamp<int64_t>(absolute - sample.start, lowest, highest)); };
    const auto last = static_cast<int64_t>(frames) - 1;
    Points points;
    // The format's end is the first point after the sound; a zone's end is the last frame played.
    const uint64_t endExclusive =
        inside(sample.end + offset(Sf2File::endAddrsOffset, Sf2File::endAddrsCoarseOffset), 1, last + 1);
    points.end = endExclusive - 1;
    points.start =
        std::min(inside(sample.start + offset(Sf2File::startAddrsOffset, Sf2File::startAddrsCoarseOffset), 0, last),
                 points.end > 0 ? points.end - 1 : 0);
    points.loopStart =
        inside(sample.loopStart + offset(Sf2File::startloopAddrsOffset, Sf2File::startloopAddrsCoarseOffset), 0, last);
    // Both here and in the format the loop end is the first frame after the loop.
    points.loopEnd =
        inside(sample.loopEnd + offset(Sf2File::endloopAddrsOffset, Sf2File::endloopAddrsCoarseOffset), 0, last);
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
    settings.decay = Sf2Import::decayMs(v[Sf2File::decayVolEnv], sustainDb);
    settings.sustain = sustainDb;
    settings.release = Sf2Import::releaseMs(v[Sf2File::releaseVolEnv], sustainDb);

    // FluidSynth (since 2.0) scales every initialAttenuation value by 0.4 when it loads a bank, as
    // the hardware the format was made for did, and keeps the total within 0 to 144 dB; levels here
    // follow it so that imported instruments sound as loud as the bank does there.
    const double attenuationCb = std::clamp(0.4 * v[Sf2File::initialAttenuation], 0.0, 1440.0);
    settings.volume = static_cast<float>(0.0 - attenuationCb / 10.0);
    settings.pan = static_cast<float>(std::clamp(v[Sf2File::pan], -500, 500)) / 500.0f;
    settings.exclusiveGroup = std::clamp(v[Sf2File::exclusiveClass], 0, 65535);
    settings.ignoreVelocity = v[Sf2File::velocity] == 127 ? 1 : 0;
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

    // A mono sound of one sample, or a stereo one of a left and a right sample of the same length.
    Entry& sound(uint32_t left, std::optional<uint32_t> right = std::nullopt)
    {
        const auto key = std::make_pair(left, right ? static_cast<int64_t>(*right) : int64_t{-1});
        auto found = table.find(key);
        if (found != table.end())
            return found->second;
        return table.emplace(key, Entry{left, {}, make(left, right)}).first->second;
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
    std::shared_ptr<const QSoundData> make(uint32_t leftIndex, std::optional<uint32_t> rightIndex) const
    {
        const Sf2File::Sample& left = bank.samples()[leftIndex];
        const uint32_t frames = left.end - left.start;
        auto data = std::make_shared<QSoundData>();
        data->sampleRate = static_cast<int32_t>(std::min<uint32_t>(left.sampleRate, 1000000));
        data->channels = rightIndex ? 2 : 1;
        data->hasRootKey = true;
        data->rootKey = left.originalPitch <= 127 ? left.originalPitch : 60;
        if (left.loopStart >= left.start && left.loopEnd > left.loopStart && left.loopEnd <= left.end)
        {
            data->hasLoop = true;
            data->loopStart = left.loopStart - left.start;
            data->loopEnd = left.loopEnd - left.start;
        }
        const auto fill = [&](auto& samples)
        {
            using Sample = typename std::decay_t<decltype(samples)>::value_type;
            samples.resize(static_cast<size_t>(frames) * static_cast<size_t>(data->channels));
            if (!rightIndex)
            {
                bank.readPoints(left.start, frames, samples.data());
                return;
            }
            std::vector<Sample> channel(frames);
            for (int side = 0; side < 2; ++side)
            {
                const Sf2File::Sample& source = bank.samples()[side == 0 ? leftIndex : *rightIndex];
                bank.readPoints(source.start, frames, channel.data());
                for (size_t f = 0; f < frames; ++f)
                    samples[f * 2 + static_cast<size_t>(side)] = channel[f];
            }
        };
        if (bank.has24BitSamples())
            fill(data->samplesFloat);
        else
            fill(data->samples16);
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
    std::set<std::string> used;
};

// The partner of a zone playing one half of a stereo pair: a later zone playing the linked
// sample over the same ranges.
std::optional<size_t> partnerOf(const Sf2File& bank, const std::vector<Sf2File::ResolvedZone>& zones,
                                const std::vector<bool>& taken, size_t index)
{
    const auto& zone = zones[index];
    const Sf2File::Sample& sample = bank.samples()[zone.sample];
    const uint16_t sides = Sf2File::leftSample | Sf2File::rightSample;
    if ((sample.type & sides) == 0 || sample.link >= bank.samples().size() || sample.link == zone.sample)
        return std::nullopt;
    const Sf2File::Sample& other = bank.samples()[sample.link];
    const uint16_t wanted = (sample.type & Sf2File::leftSample) != 0 ? Sf2File::rightSample : Sf2File::leftSample;
    if ((other.type & wanted) == 0 || other.inRom() || other.end <= other.start)
        return std::nullopt;
    for (size_t j = index + 1; j < zones.size(); ++j)
        if (!taken[j] && zones[j].sample == sample.link && zones[j].keyLow == zone.keyLow
            && zones[j].keyHigh == zone.keyHigh && zones[j].velocityLow == zone.velocityLow
            && zones[j].velocityHigh == zone.velocityHigh)
            return j;
    return std::nullopt;
}

void addZone(QGroupDescription& group, SoundTable& sounds, SoundTable::Entry& sound, const QZoneSettings& settings)
{
    QZoneDescription& zone = group.zones.emplace_back();
    zone.sampleName = zone.samplePath = sounds.nameOf(sound);
    zone.settings = settings;
    zone.sound = sound.data;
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
    // The bank's attack rises linearly in amplitude over its time; ours reaches full level after
    // about the same time, rising faster at first.
    return static_cast<float>(1000.0 * secondsOf(timecents));
}

float Sf2Import::decayMs(int32_t timecents, float sustainDb)
{
    // The bank falls from full level at 96 dB per T until it reaches the sustain level s. With
    // a silent sustain our decay, in dB, is the straight line -20 log10(e) t/d, so d = T 20 / (96 ln 10)
    // matches it exactly. Toward a louder sustain ours approaches s gradually while the bank's
    // stops with a corner; d is shortened so that the area between the curve and the sustain level
    // is the same as the bank's: that area is (1 - s) d here and
    // d0 (1 - s) - s t_s = d0 (1 - s - s ln(1/s)) there (d0 = T 20 / (96 ln 10), t_s = d0 ln(1/s)),
    // so d = d0 (1 - s ln(1/s) / (1 - s)), which is d0 for a silent sustain and 0 for a full one.
    const double s = sustainGainOf(sustainDb);
    if (s >= 1.0)
        return 0.0f;  // full sustain: the bank has no decay phase
    const double d0 = secondsOf(timecents) * 20.0 / (fallDbPerTime * std::numbers::ln10);
    const double shortening = s > 0.0 ? s * std::log(1.0 / s) / (1.0 - s) : 0.0;
    return static_cast<float>(1000.0 * d0 * (1.0 - shortening));
}

float Sf2Import::releaseMs(int32_t timecents, float sustainDb)
{
    // The bank's release falls 96 dB per T from wherever it starts (and, as in FluidSynth, never
    // takes less than -7200 timecents, about 16 ms, against clicks). Ours falls as
    // (L + c) e^(-t/r) - c from the level L it starts at. r is chosen so that ours has fallen to
    // 1% of L (-40 dB) when the bank's has: t40 = T 40 / 96 = r ln((L + c) / (c + 0.01 L)). L is the
    // sustain level a held note is released from, but never below -6 dB: a sound with a low
    // sustain is mostly released while its decay is still loud, and a longer r would then let it
    // ring on for seconds.
    const double level = std::max(sustainGainOf(sustainDb), 0.5);
    const double t40 = secondsOf(timecents, -7200) * 40.0 / fallDbPerTime;
    return static_cast<float>(1000.0 * t40 / std::log((level + releaseOffset) / (releaseOffset + 0.01 * level)));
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
                               Notes& notes, std::string& error)
{
    std::vector<Sf2File::ResolvedZone> zones;
    if (!bank.resolve(presetIndex, zones, error))
        return false;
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
    // The velocity curve stays Normal with its -48 dB floor: it follows the format's default
    // velocity-to-attenuation curve, 40 log10(v / 127) dB, within 1 dB from velocity 50 up.

    QGroupDescription& group = description.groups.emplace_back();
    group.name = description.name;
    group.settings.active = 1;

    SoundTable sounds(bank);
    std::vector<bool> taken(zones.size(), false);
    for (size_t i = 0; i < zones.size(); ++i)
    {
        if (taken[i])
            continue;
        taken[i] = true;
        const Sf2File::Sample& sample = bank.samples()[zones[i].sample];
        if (!playable(sample, notes))
            continue;
        const auto partner = partnerOf(bank, zones, taken, i);
        auto& mono = sounds.sound(zones[i].sample);
        QZoneSettings own = zoneSettings(zones[i], sample, mono.data, notes);
        if (!partner)
        {
            addZone(group, sounds, mono, own);
            continue;
        }
        taken[*partner] = true;
        const Sf2File::Sample& other = bank.samples()[zones[*partner].sample];
        QZoneSettings theirs = zoneSettings(zones[*partner], other, sounds.sound(zones[*partner].sample).data, notes);
        const bool ownIsLeft = (sample.type & Sf2File::leftSample) != 0;
        const size_t leftZone = ownIsLeft ? i : *partner;
        const size_t rightZone = ownIsLeft ? *partner : i;
        QZoneSettings& left = ownIsLeft ? own : theirs;
        QZoneSettings& right = ownIsLeft ? theirs : own;
        const Sf2File::Sample& leftSample = bank.samples()[zones[leftZone].sample];
        const Sf2File::Sample& rightSample = bank.samples()[zones[rightZone].sample];
        const bool sameSound = leftSample.end - leftSample.start == rightSample.end - rightSample.start
                               && leftSample.sampleRate == rightSample.sampleRate
                               && leftSample.loopStart - leftSample.start == rightSample.loopStart - rightSample.start
                               && leftSample.loopEnd - leftSample.start == rightSample.loopEnd - rightSample.start;
        if (sameSound && sameButPan(left, right))
        {
            // One stereo sound: each side keeps its own channel, placed where the bank pans the pair.
            QZoneSettings stereo = left;
            stereo.pan = (left.pan + right.pan) / 2.0f;
            addZone(group, sounds, sounds.sound(zones[leftZone].sample, zones[rightZone].sample), stereo);
        }
        else
        {
            left.pan = -1.0f;
            right.pan = 1.0f;
            addZone(group, sounds, sounds.sound(zones[leftZone].sample), left);
            addZone(group, sounds, sounds.sound(zones[rightZone].sample), right);
            notes.approximate("stereo pairs whose halves differ (two zones panned hard left and right)");
        }
    }
    return true;
}
