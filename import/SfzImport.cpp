/*
 * Builds an instrument description from the regions of an SFZ file. build() has the text read,
 * then an Importer turns each region into planned zones: a zone record, filled from the sample's
 * own defaults and then the region's opcodes, with a GroupKey for how its group must play.
 * Exclusive groups are joined and zones gathered into groups only after all regions are planned,
 * since both steps compare zones across the whole file. A region that cannot play here is skipped
 * with a warning given once per reason, whereas a malformed value throws Invalid, which build()
 * turns into false and an error text.
 */
#include "SfzImport.h"

#include "FileText.h"

#include "SampleName.h"
#include "SfzFile.h"
#include "format/QDefaultLayout.h"
#include "instrument/QZone.h"
#include "sound/QWaveFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>

namespace SfzImport
{
namespace
{
namespace fs = std::filesystem;
using SfzFile::Location;
using SfzFile::Region;
using SfzFile::Value;

// Thrown inside this file only, to unwind to build() with "file:line: message".
struct Invalid
{
    std::string message;
};

[[noreturn]] void fail(const Location& where, const std::string& what)
{
    throw Invalid{where.text() + ": " + what};
}

// The opcodes mapped below; every other opcode the file uses is warned about once.
const std::set<std::string, std::less<>> mappedOpcodes{
    "sample",         "default_path", "key",         "lokey",
    "hikey",          "lovel",        "hivel",       "pitch_keycenter",
    "tune",           "transpose",    "volume",      "pan",
    "offset",         "end",          "loop_mode",   "loop_start",
    "loop_end",       "ampeg_attack", "ampeg_decay", "ampeg_sustain",
    "ampeg_release",  "trigger",      "rt_decay",    "seq_length",
    "seq_position",   "lorand",       "hirand",      "sw_last",
    "sw_lokey",       "sw_hikey",     "sw_default",  "sw_label",
    "group",          "off_by",       "lochan",      "hichan",
    "pitch_keytrack", "amp_veltrack", "group_label", "master_label",
    "global_label",   "region_label"};

// The controller number of "locc64" (prefix "locc"), or none.
std::optional<int> controllerOf(std::string_view name, std::string_view prefix)
{
    // The prefix alone is no controller: at least one digit must follow.
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    int controller = -1;
    const auto digits = name.substr(prefix.size());
    const auto [stop, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), controller);
    // The number must fill the rest of the name. "locc64x" and "locc200" answer none, so
    // isMapped() is false for them and they are reported as unsupported.
    if (problem != std::errc() || stop != digits.data() + digits.size() || controller < 0 || controller > 127)
        return std::nullopt;
    return controller;
}

bool isMapped(std::string_view name)
{
    return mappedOpcodes.count(name) != 0 || controllerOf(name, "locc") || controllerOf(name, "hicc");
}

// A stream writes 127 as "127", where std::to_string would give "127.000000".
std::string numberText(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// Null when no header level sets the opcode. The pointer leads into the region's own map, so it
// lasts as long as the document.
const Value* find(const Region& region, std::string_view name)
{
    const auto found = region.opcodes.find(name);
    return found == region.opcodes.end() ? nullptr : &found->second;
}

// The fallback is returned as it is, without the range check; a value that is written must lie
// within low to high, both included.
double real(const Region& region, std::string_view name, double fallback, double low, double high)
{
    const auto* value = find(region, name);
    if (value == nullptr)
        return fallback;
    const auto& text = value->text;
    // std::from_chars takes a leading '-' but not a '+', so a '+' is stepped over.
    const char* begin = text.data() + (text.starts_with('+') ? 1 : 0);
    double number = 0;
    const auto [stop, problem] = std::from_chars(begin, text.data() + text.size(), number);
    // Comparing `stop` with the end rejects trailing text such as "3dB". The isfinite test is
    // needed because from_chars also reads "inf" and "nan".
    if (problem != std::errc() || stop != text.data() + text.size() || !std::isfinite(number))
        fail(value->where, std::string(name) + " '" + text + "' is not a number");
    if (number < low || number > high)
        fail(value->where,
             std::string(name) + " " + text + " is outside " + numberText(low) + " to " + numberText(high));
    return number;
}

// Goes through real(), so "60.0" is accepted as 60. A double holds every whole number in the
// ranges asked for here exactly.
int64_t whole(const Region& region, std::string_view name, int64_t fallback, double low, double high)
{
    const double number = real(region, name, static_cast<double>(fallback), low, high);
    // find() cannot be null in here: the fallback is whole, so a fraction must have come from a
    // written value.
    if (number != std::floor(number))
        fail(find(region, name)->where,
             std::string(name) + " '" + find(region, name)->text + "' is not a whole number");
    return static_cast<int64_t>(number);
}

// parseKey() lets -1 through; it is refused here unless the caller has a meaning for it, as
// zoneFor() has for lokey and hikey.
int key(const Region& region, std::string_view name, int fallback, bool noKeyAllowed = false)
{
    const auto* value = find(region, name);
    int parsed = fallback;
    if (value != nullptr && (!SfzFile::parseKey(value->text, parsed) || (parsed < 0 && !noKeyAllowed)))
        fail(value->where, std::string(name) + " '" + value->text + "' is not a note");
    return parsed;
}

std::string text(const Region& region, std::string_view name, const std::string& fallback = {})
{
    const auto* value = find(region, name);
    return value != nullptr ? value->text : fallback;
}

// Regions that share all of this share a group.
struct GroupKey
{
    // Fields that the chosen trigger or mode does not use must keep their defaults, or zones that
    // play alike would end up in different groups.
    GroupTrigger trigger = GroupTrigger::Always;
    int channel = 0;
    int note = 0;
    int controller = 1;
    int controllerLow = 0;
    int controllerHigh = 0;
    int releaseTrigger = 0;
    float releaseDecay = 0.0f;
    GroupMode mode = GroupMode::Stack;
    // Not passed on to the group. It only keeps round robins of different lengths from being mixed
    // in one group.
    int64_t sequenceLength = 1;

    // Compares field by field, which makes the key usable in makeGroups()'s map. A field added
    // above takes part in the grouping by itself.
    auto operator<=>(const GroupKey&) const = default;
};

// A zone with what the steps after planning need to know about its region.
struct PlannedZone
{
    QZoneDescription zone;
    GroupKey group;
    std::string groupName;
    // The place in the round robin's zone order, see playbackOrder(). 0 goes first.
    int64_t roundRobinRank = 0;
    // The width of the lorand to hirand range; makeGroups() uses it only to warn about uneven
    // chances.
    double randomWidth = 1.0;
    int64_t sfzGroup = 0;
    // 0 means that the region has no off_by.
    int64_t offBy = 0;
    // Empty when sw_default is not given, which a plain 0 could not be told from, as 0 is a key.
    std::optional<int> defaultSwitch;
    Location where;
};

// What is needed from a WAV file, kept so that a sample used by many regions is opened once.
struct SoundFacts
{
    QZoneSettings defaults;
    uint64_t frames = 0;
    bool hasRootKey = false;
};

// Meant for one run(). It keeps references to the document and the warnings, so both must outlive
// it.
class Importer
{
public:
    Importer(const SfzFile::Document& d, fs::path folder, std::vector<std::string>& w)
        : document(d), instrumentFolder(std::move(folder)), warnings(w)
    {
    }

    void run(QInstrumentDescription& description)
    {
        for (const auto& warning : document.warnings)
            warnings.push_back(warning);
        // firstUses lists each name once, at its first use, so no warnOnce() is needed.
        for (const auto& [name, where] : document.firstUses)
            if (!isMapped(name))
                warnings.push_back(where.text() + ": unsupported opcode '" + name + "'");

        // The release-trigger fall is measured against the span of the velocity curve.
        velocitySpanDb = std::abs(description.settings.velocitySpanTerm + description.settings.velocityFloor);
        for (size_t i = 0; i < document.regions.size(); ++i)
        {
            plan(document.regions[i]);
            // Called for skipped regions too, so the fraction reaches 1 with the last region.
            if (progress)
                progress(static_cast<double>(i + 1) / static_cast<double>(document.regions.size()));
        }
        // Reached when each region was skipped with a warning, or when the file has no regions at
        // all.
        if (planned.empty())
            fail(rootLocation(), "no region with a WAV sample to import");
        // Has to run before makeGroups(), which copies the zones with their exclusive group
        // numbers into the description.
        assignExclusiveGroups();
        makeGroups(description);
    }

private:
    Location rootLocation() const
    {
        return {document.regions.empty() ? std::string("the SFZ file") : document.regions.front().where.file, 0};
    }

    // `reason` decides what counts as the same warning, not the text: "format .ogg" and "format
    // .flac" are each reported once.
    void warnOnce(const std::string& reason, const Location& where, const std::string& message)
    {
        if (warned.insert(reason).second)
            warnings.push_back(where.text() + ": " + message);
    }

    // Turns one region into one planned zone, or into one copy per channel when its group is
    // triggered by a channel range.
    void plan(const Region& region)
    {
        QZoneDescription zone;
        // The warning has been given already; the region is left out without failing the import.
        if (!zoneFor(region, zone))
            return;

        PlannedZone made;
        made.where = region.where;
        made.zone = std::move(zone);
        // The limits are those of a 32-bit signed integer.
        made.sfzGroup = whole(region, "group", 0, -2147483648.0, 2147483647.0);
        made.offBy = whole(region, "off_by", 0, -2147483648.0, 2147483647.0);
        if (find(region, "sw_default") != nullptr)
            made.defaultSwitch = key(region, "sw_default", 0);
        made.groupName = text(region, "group_label");
        // Without a label the name is "Group 2" for regions under the second <group> header, or
        // the stem of the first region's file for regions under none.
        if (made.groupName.empty())
            made.groupName = region.groupHeader > 0 ? "Group " + std::to_string(region.groupHeader)
                                                    : fs::path(document.regions.front().where.file).stem().string();

        if (!playbackOrder(region, made))
            return;
        releaseTrigger(region, made.group);

        // Channels count from 0 here: lochan=3 hichan=5 gives 2 to 4, and so three copies. For the
        // other triggers the range is 0 to 0, and the loop runs once.
        const auto channels = triggers(region, made.group);
        for (int channel = channels.first; channel <= channels.second; ++channel)
        {
            // Set on `made` itself just before it is copied. The channel is part of the GroupKey,
            // so each copy lands in a group of its own.
            if (made.group.trigger == GroupTrigger::Channel)
                made.group.channel = channel;
            planned.push_back(made);
        }
    }

    // The zone's record, from the sound's own defaults. False (with a warning) for a region that
    // cannot play here.
    bool zoneFor(const Region& region, QZoneDescription& zone)
    {
        const auto* sample = find(region, "sample");
        // A missing sample is a mistake in the file and ends the import, unlike the cases below,
        // which only skip the region.
        if (sample == nullptr)
            fail(region.where, "region has no sample");
        if (sample->text.starts_with('*'))
        {
            warnOnce("generator", sample->where,
                     "generated sounds ('" + sample->text + "') are not imported; their regions are skipped");
            return false;
        }
        // default_path is put in front of the sample name as text, with a slash added where it has
        // none: "Samples" and "Kick.wav" give "Samples/Kick.wav".
        auto name = text(region, "default_path");
        if (!name.empty() && name.back() != '/' && name.back() != '\\')
            name += '/';
        name += sample->text;
        std::replace(name.begin(), name.end(), '\\', '/');
        // Starts from the first file's folder even when the region stands in an included file,
        // unlike #include paths, which start from the including file.
        const auto path = (document.folder / fs::path(name)).lexically_normal();

        // Lower case is for the comparison only, so ".WAV" passes; the path keeps its spelling.
        auto extension = path.extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (extension != ".wav")
        {
            warnOnce("format " + extension, sample->where,
                     "sample '" + sample->text + "' is not a WAV file; regions with " + extension
                         + " samples are skipped");
            return false;
        }
        // Comes before the key checks, so a missing or unreadable WAV file fails the import even
        // if the region would be skipped for its keys.
        const auto& sound = soundAt(path, *sample);

        const int lowKey = key(region, "lokey", 0, true), highKey = key(region, "hikey", 127, true);
        if (lowKey < 0 || highKey < 0)
        {
            warnOnce("no key", region.where, "regions with key -1 never play from a key; they are skipped");
            return false;
        }
        // lokey must have been written to get here, so find() is not null: its default 0 is never
        // above a hikey of 0 or more. The same holds for lovel below.
        if (lowKey > highKey)
            fail(find(region, "lokey")->where,
                 "lokey " + std::to_string(lowKey) + " is above hikey " + std::to_string(highKey));
        const int64_t lowVelocity = whole(region, "lovel", 0, 0, 127),
                      highVelocity = whole(region, "hivel", 127, 0, 127);
        if (lowVelocity > highVelocity)
            fail(find(region, "lovel")->where,
                 "lovel " + std::to_string(lowVelocity) + " is above hivel " + std::to_string(highVelocity));

        zone.samplePath = path.string();
        // The SFZ file's bytes name the sample: JUCE takes them only in UTF-8's shortest form.
        zone.sampleName = sampleNameFor(juce::File(FileText::toString(path.string())),
                                        juce::File(FileText::toString(instrumentFolder.string())));
        auto& s = zone.settings;
        // Must come before the other settings: it brings the sound's own end, loop points and loop
        // mode, which stay wherever the region says nothing about them.
        s = sound.defaults;
        s.keyLow = lowKey;
        s.keyHigh = highKey;
        s.velocityLow = static_cast<int32_t>(lowVelocity);
        s.velocityHigh = static_cast<int32_t>(highVelocity);
        // The word "sample" is tested first, since key() would refuse it as a note. It takes the
        // root key stored in the WAV file, or 60 when there is none; without the opcode the root
        // is 60 whatever the file says.
        s.rootKey = text(region, "pitch_keycenter") == "sample" ? (sound.hasRootKey ? sound.defaults.rootKey : 60)
                                                                : key(region, "pitch_keycenter", 60);
        // transpose is in semitones and tune in cents: transpose=-1 with tune=20 gives -80.
        s.tune =
            static_cast<float>(real(region, "tune", 0, -9600, 9600) + 100.0 * whole(region, "transpose", 0, -127, 127));
        s.volume = static_cast<float>(real(region, "volume", 0, -144, 24));
        // From SFZ's percent, -100 to 100, to -1 to 1.
        s.pan = static_cast<float>(real(region, "pan", 0, -100, 100) / 100.0);

        // Only 0 and 100 can be kept here. Anything else, negative values included, is treated as
        // 100 with a warning.
        const double keytrack = real(region, "pitch_keytrack", 100, -1200, 1200);
        s.fixedPitch = keytrack == 0 ? 1 : 0;
        if (keytrack != 0 && keytrack != 100)
            warnOnce("keytrack", find(region, "pitch_keytrack")->where,
                     "pitch_keytrack other than 0 or 100 plays as 100 (a semitone a key)");
        // Handled like pitch_keytrack: 0 switches velocity off, any other value leaves the
        // instrument's curve in force.
        const double veltrack = real(region, "amp_veltrack", 100, -100, 100);
        s.ignoreVelocity = veltrack == 0 ? 1 : 0;
        if (veltrack != 0 && veltrack != 100)
            warnOnce("veltrack", find(region, "amp_veltrack")->where,
                     "amp_veltrack other than 0 or 100 plays as 100 (the instrument's velocity curve)");

        if (!framesAndLoop(region, sound, s))
            return false;
        envelope(region, s);
        return true;
    }

    // The reference stays valid while more sounds are added, because std::map does not move its
    // elements.
    const SoundFacts& soundAt(const fs::path& path, const Value& sample)
    {
        if (const auto known = sounds.find(path); known != sounds.end())
            return known->second;
        std::error_code problem;
        if (!fs::is_regular_file(path, problem))
            fail(sample.where, "sample '" + sample.text + "' not found: " + path.string());
        QWaveFile wave;
        if (!wave.open(path.string(), nullptr, 0))
            fail(sample.where,
                 "sample '" + sample.text + "' is not a readable WAV file (integer PCM, one or two channels)");
        // Everything needed is taken before the file is closed.
        SoundFacts facts{QZone::soundDefaults(wave), wave.frameCount(), wave.hasRootKey()};
        wave.close();
        return sounds.emplace(path, facts).first->second;
    }

    // SFZ's end and loop_end name the last frame played; ours are where playback stops and where
    // the loop jumps back, one frame later.
    bool framesAndLoop(const Region& region, const SoundFacts& sound, QZoneSettings& s)
    {
        // The highest frame index, and so the upper limit for offset, loop_start and loop_end.
        const double last = static_cast<double>(sound.frames - 1);
        if (find(region, "end") != nullptr)
        {
            const auto end = whole(region, "end", 0, -1, 4294967295.0);
            if (end < 0)
            {
                warnOnce("end -1", find(region, "end")->where, "regions with end=-1 are silent; they are skipped");
                return false;
            }
            // With 1000 frames, end=499 gives 500. end=999 would give 1000 and is held at 999, as
            // is any end beyond the sound.
            s.end = std::min(static_cast<uint64_t>(end) + 1, sound.frames - 1);
        }
        // An offset past the last frame is an error and is not clamped, unlike an `end` that lies
        // too far out.
        s.start = static_cast<uint64_t>(whole(region, "offset", 0, 0, last));
        if (s.start >= s.end)
        {
            // Blames the offset when there is one, else the end, else the region header, as
            // neither opcode has to be there.
            const auto* culprit = find(region, "offset") != nullptr ? find(region, "offset") : find(region, "end");
            fail(culprit != nullptr ? culprit->where : region.where, "the region plays no frames (offset "
                                                                         + std::to_string(s.start) + ", end "
                                                                         + std::to_string(s.end) + ")");
        }

        // Empty when the opcode is not given; no branch is taken then, and the loop mode from the
        // sound's defaults stays.
        const auto mode = text(region, "loop_mode");
        if (mode == "no_loop")
            s.loopMode = LoopMode::None;
        else if (mode == "one_shot")
            s.loopMode = LoopMode::OneShot;
        else if (mode == "loop_continuous" || mode == "loop_sustain")
            s.loopMode = LoopMode::Forward;
        else if (!mode.empty())
            fail(find(region, "loop_mode")->where,
                 "loop_mode '" + mode + "' is not one of no_loop, one_shot, loop_continuous, loop_sustain");
        if (mode == "loop_sustain")
            warnOnce("loop_sustain", find(region, "loop_mode")->where,
                     "loop_sustain plays as loop_continuous: the loop goes on through the release");

        if (find(region, "loop_start") != nullptr)
            s.loopStart = static_cast<uint64_t>(whole(region, "loop_start", 0, 0, last));
        // loop_end=999 becomes 1000, the frame after the last one played.
        if (find(region, "loop_end") != nullptr)
            s.loopEnd = static_cast<uint64_t>(whole(region, "loop_end", 0, 0, last)) + 1;
        // Checked only when the region sets a loop point, as a loop that comes from the WAV file
        // alone is no mistake in the SFZ text. The message takes the 1 off again to show the
        // number as SFZ counts it.
        if ((find(region, "loop_start") != nullptr || find(region, "loop_end") != nullptr) && s.loopStart >= s.loopEnd)
            fail(find(region, find(region, "loop_end") != nullptr ? "loop_end" : "loop_start")->where,
                 "loop_start " + std::to_string(s.loopStart) + " is not before loop_end "
                     + std::to_string(s.loopEnd - 1));
        // A loop reaching past an earlier end is cut there, as the instrument loader would.
        s.loopEnd = std::max<uint64_t>(std::min(s.loopEnd, s.end), 1);
        // Keeps at least one frame in the loop. With end 500 and a loop from 600 to 900, the loop
        // end becomes 500 and the start 499. The lower limit of 1 above keeps this subtraction
        // from wrapping below 0.
        s.loopStart = std::min(s.loopStart, s.loopEnd - 1);
        return true;
    }

    // Sets all four values, written or not, so nothing of the sound's default envelope remains.
    // Times go from seconds to milliseconds.
    static void envelope(const Region& region, QZoneSettings& s)
    {
        s.attack = static_cast<float>(1000.0 * real(region, "ampeg_attack", 0, 0, 100));
        s.decay = static_cast<float>(1000.0 * real(region, "ampeg_decay", 0, 0, 100));
        // SFZ's release is 1 ms unless given, not the 100 ms a bare sound gets.
        s.release = static_cast<float>(1000.0 * real(region, "ampeg_release", 0.001, 0, 100));
        const double percent = real(region, "ampeg_sustain", 100, 0, 100);
        // From percent to dB: 50 gives about -6, 100 gives 0. Zero has no logarithm and becomes
        // -144 dB.
        s.sustain = percent <= 0 ? -144.0f : static_cast<float>(20.0 * std::log10(percent / 100.0));
    }

    // Round robin, random choice or all layers. False (with a warning) for a region that never
    // plays.
    bool playbackOrder(const Region& region, PlannedZone& made)
    {
        const auto length = whole(region, "seq_length", 1, 1, 100);
        const auto position = whole(region, "seq_position", 1, 1, 100);
        // seq_position must have been written to get here, as its default 1 is never above a
        // length. find() is therefore not null.
        if (position > length)
        {
            warnOnce("seq_position", find(region, "seq_position")->where,
                     "regions with seq_position beyond seq_length never play; they are skipped");
            return false;
        }
        const double lowRandom = real(region, "lorand", 0, 0, 1), highRandom = real(region, "hirand", 1, 0, 1);
        // Equal bounds leave an empty range too. lorand=1 or hirand=0 alone is enough for that, so
        // the warning looks for whichever opcode is there.
        if (lowRandom >= highRandom)
        {
            warnOnce("empty random", find(region, find(region, "lorand") ? "lorand" : "hirand")->where,
                     "regions with lorand not below hirand never play; they are skipped");
            return false;
        }
        const bool random = lowRandom > 0 || highRandom < 1;
        if (length > 1)
        {
            // The group's round robin plays the second zone of a cell first and goes on in zone
            // order, so the zone of the last step goes first and step 1 plays first.
            made.group.mode = GroupMode::RoundRobin;
            made.group.sequenceLength = length;
            // With a length of 4, positions 1, 2, 3, 4 get ranks 1, 2, 3, 0, so the zones are
            // ordered 4, 1, 2, 3.
            made.roundRobinRank = position % length;
            if (random)
                warnOnce("seq and rand", region.where,
                         "regions with both seq_length and lorand/hirand play in round robin");
        }
        else if (random)
        {
            // Each SFZ note draws afresh and may repeat the last sample; random robin would never
            // repeat, and would silence a cell holding one sample.
            made.group.mode = GroupMode::TotalRandom;
            made.randomWidth = highRandom - lowRandom;
        }
        return true;
    }

    void releaseTrigger(const Region& region, GroupKey& group)
    {
        // An absent trigger counts as "attack". Each branch that calls find() has seen some other
        // word, so the opcode exists there.
        const auto trigger = text(region, "trigger", "attack");
        if (trigger == "first" || trigger == "legato")
            warnOnce("trigger " + trigger, find(region, "trigger")->where,
                     "trigger=" + trigger + " plays on every note");
        else if (trigger == "release_key")
            warnOnce("release_key", find(region, "trigger")->where,
                     "trigger=release_key plays as trigger=release (the sustain pedal holds it)");
        else if (trigger != "attack" && trigger != "release")
            fail(find(region, "trigger")->where,
                 "trigger '" + trigger + "' is not one of attack, release, first, legato, release_key");
        // "first" and "legato" leave here like "attack": their group has no release trigger, and
        // rt_decay is not looked at.
        if (trigger != "release" && trigger != "release_key")
            return;
        group.releaseTrigger = 1;
        // rt_decay attenuates the release sound by so many dB for each second the key was held;
        // our release velocity falls linearly to 0 over the release decay, and velocity 0 sits at
        // the bottom of the velocity curve, velocitySpanDb below the top. Both reach that depth
        // after the same time: span ÷ rt_decay seconds.
        const double decibelsPerSecond = real(region, "rt_decay", 0, 0, 200);
        // With no rt_decay the release decay stays 0 and nothing is divided by zero. With a span
        // of 48 dB, rt_decay=6 gives 8000 ms.
        if (decibelsPerSecond > 0)
            group.releaseDecay = static_cast<float>(1000.0 * velocitySpanDb / decibelsPerSecond);
    }

    // Sets the group trigger; answers the range of MIDI channels (0 to 15) to make a copy of the
    // zone for, one group each, when the trigger is a channel.
    std::pair<int, int> triggers(const Region& region, GroupKey& group)
    {
        const auto lowChannel = whole(region, "lochan", 1, 1, 16), highChannel = whole(region, "hichan", 16, 1, 16);
        if (lowChannel > highChannel)
            fail(find(region, "lochan")->where,
                 "lochan " + std::to_string(lowChannel) + " is above hichan " + std::to_string(highChannel));
        // 1 to 16 is every channel and thus no condition.
        const bool channelRange = lowChannel > 1 || highChannel < 16;

        struct Condition
        {
            int controller, low, high;
        };
        std::vector<Condition> conditions;
        // A set, so that a controller with both locc and hicc is looked at once. It is sorted, so
        // the conditions come in ascending controller order.
        std::set<int> controllers;
        for (const auto& [name, value] : region.opcodes)
            if (auto c = controllerOf(name, "locc") ? controllerOf(name, "locc") : controllerOf(name, "hicc"))
                controllers.insert(*c);
        for (int c : controllers)
        {
            const auto n = std::to_string(c);
            // The half that is not written takes its end of the range: locc64=64 alone means 64 to
            // 127.
            const auto low = whole(region, "locc" + n, 0, 0, 127), high = whole(region, "hicc" + n, 127, 0, 127);
            if (low > high)
                fail(find(region, "locc" + n)->where,
                     "locc" + n + " " + std::to_string(low) + " is above hicc" + n + " " + std::to_string(high));
            // The full range 0 to 127 always holds, so it is not a condition and does not use up
            // the group's one trigger.
            if (low > 0 || high < 127)
                conditions.push_back({c, static_cast<int>(low), static_cast<int>(high)});
        }

        // A group has room for one trigger, chosen in this order: key switch, channel range,
        // controller range. What loses out is reported, not kept.
        if (find(region, "sw_last") != nullptr)
        {
            group.trigger = GroupTrigger::Note;
            group.note = key(region, "sw_last", 0);
            key(region, "sw_lokey", 0);  // the switch range only keeps those keys silent: checked, not needed
            key(region, "sw_hikey", 127);
            if (channelRange || !conditions.empty())
                warnOnce("one trigger", region.where,
                         "a group answers one trigger: the key switch is kept, the channel or controller range is not");
            return {0, 0};
        }
        if (channelRange)
        {
            group.trigger = GroupTrigger::Channel;
            if (!conditions.empty())
                warnOnce("one trigger", region.where,
                         "a group answers one trigger: the channel range is kept, the controller range is not");
            // From SFZ's channels 1 to 16 to 0 to 15.
            return {static_cast<int>(lowChannel) - 1, static_cast<int>(highChannel) - 1};
        }
        if (!conditions.empty())
        {
            group.trigger = GroupTrigger::Controller;
            // The lowest controller number wins, whatever the order in the file.
            group.controller = conditions.front().controller;
            group.controllerLow = conditions.front().low;
            group.controllerHigh = conditions.front().high;
            if (conditions.size() > 1)
                warnOnce("one controller", region.where,
                         "a group follows one controller: only locc/hicc" + std::to_string(group.controller)
                             + " is kept");
        }
        // With no condition at all the trigger keeps its default, GroupTrigger::Always.
        return {0, 0};
    }

    // Our exclusive group is symmetric: a zone starting stops every voice of its number. SFZ's
    // off_by is one-way (regions of group A stop when one of group B starts), so every off_by
    // joins the two groups under one number. "group=N off_by=N", a group that stops itself, is
    // kept exactly; other pairings gain the reverse direction and self-stopping, said once each.
    void assignExclusiveGroups()
    {
        // Nodes: an SFZ group number, or, for regions of the default group 0 with an off_by, a
        // node of their own per off_by (all of group 0 must not stop together).
        std::map<std::pair<int64_t, int64_t>, size_t> nodes;
        // A union-find forest: parent[n] is a node in the same set, and a node that is its own
        // parent stands for the set.
        std::vector<size_t> parent;
        const auto node = [&](int64_t group, int64_t offBy)
        {
            // emplace() leaves a known node alone. A new one gets the next free index, which the
            // push_back below makes its own parent.
            const auto [where, added] = nodes.emplace(std::make_pair(group, group != 0 ? 0 : offBy), parent.size());
            if (added)
                parent.push_back(parent.size());
            return where->second;
        };
        const auto root = [&](size_t n)
        {
            // Each step also links n to its grandparent, which shortens the path for later
            // searches.
            while (parent[n] != n)
                n = parent[n] = parent[parent[n]];
            return n;
        };
        // Regions with group=1 off_by=2 and group=2 off_by=3 put 1, 2 and 3 into one set. The
        // right side is evaluated before the left, so parent has its new nodes before a reference
        // into it is taken.
        for (const auto& p : planned)
            if (p.offBy != 0)
                parent[root(node(p.sfzGroup, p.offBy))] = root(node(p.offBy, 0));

        // Every node exists because of an off_by, so every component holds one.
        const auto componentOf = [&](const PlannedZone& p) -> std::optional<size_t>
        {
            // Looks up without adding. A zone that has no off_by and whose group no off_by names
            // has no node, answers none and gets no exclusive number.
            const auto found = nodes.find({p.sfzGroup, p.sfzGroup != 0 ? 0 : p.offBy});
            return found == nodes.end() ? std::nullopt : std::optional<size_t>(root(found->second));
        };
        // The SFZ group numbers in each set, for the warning. 0 is left out, as it stands for no
        // group.
        std::map<size_t, std::set<int64_t>> groupsIn;
        std::map<size_t, bool> exact;
        for (const auto& p : planned)
            if (const auto r = componentOf(p))
            {
                for (const auto g : {p.sfzGroup, p.offBy})
                    if (g != 0)
                        groupsIn[*r].insert(g);
                // Stays true only while every zone of the set has the same number for group and
                // off_by. One zone of that group without an off_by is enough to clear it.
                exact.try_emplace(*r, true).first->second &= p.sfzGroup == p.offBy;
            }

        std::map<size_t, int32_t> numbers;
        for (auto& p : planned)
        {
            const auto r = componentOf(p);
            if (!r)
                continue;
            // Numbers start at 1 and follow the first zone of each set in file order. `added` is
            // true for that zone only, which gives one warning per set.
            const auto [number, added] = numbers.emplace(*r, static_cast<int32_t>(numbers.size() + 1));
            p.zone.settings.exclusiveGroup = number->second;
            if (added && !(exact[*r] && groupsIn[*r].size() == 1))
            {
                std::string names;
                for (const auto g : groupsIn[*r])
                    names += (names.empty() ? "" : ", ") + std::to_string(g);
                warnings.push_back(p.where.text() + ": group/off_by among SFZ groups " + names
                                   + " becomes exclusive group " + std::to_string(number->second)
                                   + ": each of its zones stops all of them, both ways");
            }
        }
    }

    // Tells apart groups made from one SFZ group: a channel copy, a release group.
    static std::string describe(const GroupKey& key)
    {
        std::string what;
        // Back to SFZ's count of channels from 1.
        if (key.trigger == GroupTrigger::Channel)
            what = "channel " + std::to_string(key.channel + 1);
        else if (key.trigger == GroupTrigger::Note)
            what = "key switch " + std::to_string(key.note);
        else if (key.trigger == GroupTrigger::Controller)
            what = "cc" + std::to_string(key.controller) + " " + std::to_string(key.controllerLow) + "-"
                   + std::to_string(key.controllerHigh);
        if (key.releaseTrigger != 0)
            what += what.empty() ? "release" : ", release";
        // "part" is for groups that differ in something not named here, such as the mode or the
        // sequence length.
        return what.empty() ? std::string("part") : what;
    }

    void makeGroups(QInstrumentDescription& description)
    {
        // The map only finds the index for a key. The groups themselves stand in `members` in the
        // order their first zone was planned, so they follow the file and not the order of the
        // keys.
        std::map<GroupKey, size_t> groupIndex;
        std::vector<std::vector<const PlannedZone*>> members;
        for (const auto& p : planned)
        {
            const auto [found, added] = groupIndex.emplace(p.group, members.size());
            if (added)
                members.emplace_back();
            // Points into `planned`, which must not grow from here on.
            members[found->second].push_back(&p);
        }

        std::set<std::string> namesUsed;
        for (auto& zones : members)
        {
            // The first zone in file order. It stays so after the sort below, which moves the
            // pointers and not the zones.
            const auto& first = *zones.front();
            const auto& settings = first.group;
            QGroupDescription group;
            group.name = first.groupName;
            // A name already used gets the trigger added, then a number if that is not enough:
            // "Group 1", "Group 1 (release)", "Group 1 (release) 2".
            if (namesUsed.count(group.name) != 0)
                group.name += " (" + describe(settings) + ")";
            const auto named = group.name;
            for (int n = 2; namesUsed.count(group.name) != 0; ++n)
                group.name = named + " " + std::to_string(n);
            namesUsed.insert(group.name);
            group.settings.trigger = settings.trigger;
            group.settings.triggerChannel = settings.channel;
            group.settings.triggerNote = settings.note;
            group.settings.triggerController = settings.controller;
            group.settings.controllerLow = settings.controllerLow;
            group.settings.controllerHigh = settings.controllerHigh;
            group.settings.releaseTrigger = settings.releaseTrigger;
            group.settings.releaseDecay = settings.releaseDecay;
            group.settings.mode = settings.mode;

            // Stable, so that zones with the same step, such as those for different keys, keep the
            // order of the file.
            if (settings.mode == GroupMode::RoundRobin)
                std::stable_sort(zones.begin(), zones.end(),
                                 [](const PlannedZone* a, const PlannedZone* b)
                                 { return a->roundRobinRank < b->roundRobinRank; });
            if (settings.mode == GroupMode::TotalRandom)
            {
                const auto [narrowest, widest] = std::minmax_element(
                    zones.begin(), zones.end(), [](auto* a, auto* b) { return a->randomWidth < b->randomWidth; });
                // The tolerance lets rounded ranges pass, such as thirds written as 0.333 and
                // 0.334.
                if ((*widest)->randomWidth - (*narrowest)->randomWidth > 0.01)
                    warnOnce("uneven random", first.where,
                             "lorand/hirand ranges of unequal width play as equally likely (total random)");
            }
            for (const auto* zone : zones)
            {
                group.zones.push_back(zone->zone);
                // An empty defaultSwitch equals no note. One zone whose sw_default is the group's
                // own sw_last is enough to make the group active.
                if (settings.trigger == GroupTrigger::Note && zone->defaultSwitch == settings.note)
                    group.settings.active = 1;  // sw_default: this switch is on before any key switch is played
            }
            description.groups.push_back(std::move(group));
        }
    }

public:
    // Optional; to be set before run().
    std::function<void(double)> progress;  // the fraction of the regions planned

private:
    const SfzFile::Document& document;
    fs::path instrumentFolder;
    // The caller's list, added to as the import goes, so warnings given before a failure are kept.
    std::vector<std::string>& warnings;
    std::set<std::string> warned;
    // By normalised path, so samples written as "a/../b.wav" and "b.wav" share one entry.
    std::map<fs::path, SoundFacts> sounds;
    std::vector<PlannedZone> planned;
    // Replaced in run() by the value from the description's settings, before any region is
    // planned.
    double velocitySpanDb = 48.0;
};
}  // namespace

// On failure `error` holds the message and the description has no groups, though its name and
// layout remain set. `warnings` is added to and not cleared.
bool build(const std::filesystem::path& sfzFile, const std::filesystem::path& instrumentFolder,
           QInstrumentDescription& description, std::vector<std::string>& warnings, std::string& error,
           const std::function<void(double)>& progress)
{
    // Starts from default settings, whose velocity curve run() reads to work out the release
    // decay.
    description = {};
    description.name = sfzFile.stem().string();
    description.layout = defaultLayoutText;

    SfzFile::Document document;
    // A mistake in the text itself is passed on in the words of SfzFile::read().
    if (!SfzFile::read(sfzFile, document, error))
        return false;
    try
    {
        // The folder is made absolute and normalised like the sample paths it is used with in
        // naming the samples.
        Importer importer(document, std::filesystem::absolute(instrumentFolder).lexically_normal(), warnings);
        importer.progress = progress;
        importer.run(description);
    }
    catch (const Invalid& invalid)
    {
        error = invalid.message;
        description.groups.clear();
        return false;
    }
    return true;
}
}  // namespace SfzImport
