// SFZ import: the reader's text rules, each opcode family's mapping, the mistakes it refuses, and
// an imported instrument played through qse-render.
#include "SfzImport.h"
#include "SfzFile.h"
#include "ToolTestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <sys/wait.h>

namespace
{
namespace fs = std::filesystem;

// A mono sound of 1000 frames holding one constant value, so a rendered note's level tells
// which sound played.
wavfixture::WavSpec levelWav(int64_t level, int unityNote = -1, std::vector<wavfixture::Loop> loops = {})
{
    wavfixture::WavSpec wavFormat;
    wavFormat.channels = 1;
    wavFormat.frames = 1000;
    wavFormat.unityNote = unityNote;
    wavFormat.loops = std::move(loops);
    // Ignores the frame and channel it is asked for, so resampling or a shifted start cannot
    // change the level, as long as playback stays inside the sound.
    wavFormat.sample = [level](uint64_t, int) { return level; };
    return wavFormat;
}

// The folder every case starts from: a.wav, b.wav, c.wav, a looped one with a root key, one in
// a subfolder and one with spaces in its name.
void writeSounds(const wavfixture::TempFolder& folder)
{
    folder.write("a.wav", levelWav(1000));
    folder.write("b.wav", levelWav(2000));
    folder.write("c.wav", levelWav(3000));
    // The root key 64 differs from SFZ's default of 60, so a test can tell which of the two an
    // import took.
    folder.write("looped.wav", levelWav(1000, 64, {{100, 900}}));
    folder.write("My Piano C4.wav", levelWav(1000));
    fs::create_directories(folder.file("sub"));
    folder.write("sub/d.wav", levelWav(4000));
    // Exists but is no WAV, which separates the "not a readable WAV file" error from "not found".
    folder.write("text.wav", wavfixture::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'});
}

// Makes the parent folders first, so a case can list a file such as inc/more/last.sfz without any
// set-up of its own.
void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    wavfixture::writeFile(path, wavfixture::Bytes(text.begin(), text.end()));
}

// What one in-process import gave back. A failed import leaves ok false and the reason in error,
// which the tables print.
struct Imported
{
    bool ok = false;
    std::string error;
    std::vector<std::string> warnings;
    QInstrumentDescription description;

    const QZoneSettings& zone(size_t group, size_t index) const
    {
        // at() throws on a missing group or zone, so an import with too few of them fails the test
        // instead of reading past the end.
        return description.groups.at(group).zones.at(index).settings;
    }
};

// piano.sfz holds the text; extra files are (relative path, text).
Imported import(const std::string& text, std::vector<std::pair<std::string, std::string>> extraFiles = {})
{
    // Calls the importer directly and not through qse-build, so the checks can look at single
    // settings and at the warnings as a list.
    wavfixture::TempFolder folder;
    writeSounds(folder);
    writeText(folder.file("piano.sfz"), text);
    for (const auto& [name, body] : extraFiles)
        writeText(folder.file(name), body);
    Imported imported;
    imported.ok = SfzImport::build(folder.file("piano.sfz"), folder.path(), imported.description, imported.warnings,
                                   imported.error);
    return imported;
}

// Each row is an SFZ text, the files it includes and a check on the resulting description. Several
// rows also pin how regions are sorted into groups: by settings that belong to a group, such as
// trigger, channel or controller range, and not by <group> headers.
TEST(SfzImport, MapsEachOpcodeFamily)
{
    struct Case
    {
        const char* name;
        std::string sfz;
        std::vector<std::pair<std::string, std::string>> files;
        std::function<void(const Imported&)> check;
    };
    const Case cases[] = {
        {"region over group over master over global",
         R"(
<global> volume=-3 pan=10 tune=7
<master> volume=-6
<group> tune=5
<region> sample=a.wav volume=-1
<region> sample=a.wav
<group>
<region> sample=a.wav)",
         {},
         [](const Imported& i)
         {
             // The nearest level that sets an opcode wins: the first region's own -1, then the
             // master's -6 over the global -3 for the second. The pan of 10 comes from the global
             // level, scaled from SFZ's -100 to 100 to -1 to 1. Both <group> headers end up in
             // group 0 because nothing about how they are triggered differs.
             EXPECT_FLOAT_EQ(i.zone(0, 0).volume, -1.0f);
             EXPECT_FLOAT_EQ(i.zone(0, 0).pan, 0.1f);
             EXPECT_FLOAT_EQ(i.zone(0, 0).tune, 5.0f);
             EXPECT_FLOAT_EQ(i.zone(0, 1).volume, -6.0f);
             EXPECT_FLOAT_EQ(i.zone(0, 2).tune, 7.0f);  // a new <group> drops the old group's tune
         }},
        {"a new master drops the group level",
         "<master> <group> volume=-2 <master> <region> sample=a.wav",
         {},
         [](const Imported& i) { EXPECT_FLOAT_EQ(i.zone(0, 0).volume, 0.0f); }},
        {"#define and $NAME",
         "#define $KEY 62\n#define $KEYSET 40\n<region> sample=a.wav key=$KEY",
         {},
         [](const Imported& i)
         {
             // The name $KEY is also the start of $KEYSET, so the second #define must keep its own
             // name and not have 62 put into it. A single key opcode then sets the low key, the
             // high key and the root together.
             EXPECT_EQ(i.zone(0, 0).keyLow, 62);
             EXPECT_EQ(i.zone(0, 0).keyHigh, 62);
             EXPECT_EQ(i.zone(0, 0).rootKey, 62);
         }},
        {"#include relative to the including file; samples relative to the first file",
         "<group> volume=-4\n#include \"inc/part.sfz\"",
         {{"inc/part.sfz", "#include \"more/last.sfz\""},
          {"inc/more/last.sfz", "<region> sample=a.wav lokey=c4 hikey=C#4"}},
         [](const Imported& i)
         {
             // more/last.sfz is found beside inc/part.sfz, yet its a.wav is looked up from
             // piano.sfz's folder. Note names ignore case, as c4 and C#4 show.
             EXPECT_EQ(i.zone(0, 0).keyLow, 60);
             EXPECT_EQ(i.zone(0, 0).keyHigh, 61);
             EXPECT_FLOAT_EQ(i.zone(0, 0).volume, -4.0f);  // included text continues the including file's <group>
         }},
        {"default_path with either separator",
         "<control> default_path=sub\\ <region> sample=d.wav",
         {},
         [](const Imported& i) { EXPECT_EQ(i.description.groups[0].zones[0].sampleName, "sub\\d.wav"); }},
        {"comments",
         "// lokey=99\n<region> /* lokey=98\n hikey=10 */ sample=a.wav // hikey=5",
         {},
         [](const Imported& i)
         {
             // The limits 98, 10, 99 and 5 all stand in comments, one of which runs over a line
             // end, so the zone keeps the full range 0 to 127.
             EXPECT_EQ(i.zone(0, 0).keyLow, 0);
             EXPECT_EQ(i.zone(0, 0).keyHigh, 127);
         }},
        {"sample names with spaces end at the next opcode",
         "<region> sample=My Piano C4.wav lokey=60 hikey=72",
         {},
         [](const Imported& i)
         {
             // A space does not end the name; the next word that is an opcode with its "=" does,
             // so the name stops before lokey.
             EXPECT_EQ(i.description.groups[0].zones[0].sampleName, "My Piano C4.wav");
             EXPECT_EQ(i.zone(0, 0).keyLow, 60);
         }},
        {"note names",
         "<region> sample=a.wav lokey=c-1 hikey=g9 pitch_keycenter=Eb3",
         {},
         [](const Imported& i)
         {
             // A note is 12 * (octave + 1) plus its semitone, so c-1 is 0, g9 is 127 and Eb3 is 12
             // * 4 + 3 = 51.
             EXPECT_EQ(i.zone(0, 0).keyLow, 0);
             EXPECT_EQ(i.zone(0, 0).keyHigh, 127);
             EXPECT_EQ(i.zone(0, 0).rootKey, 51);
         }},
        {"velocity, pitch and level",
         "<region> sample=a.wav lovel=20 hivel=90 tune=-20 transpose=2 volume=-4.5 pan=-100 pitch_keytrack=0 "
         "amp_veltrack=0",
         {},
         [](const Imported& i)
         {
             // Tune and transpose share one field in cents: 2 semitones are 200, less 20, gives
             // 180. Tracking of 0 for pitch or velocity becomes a flag on the zone.
             const auto& z = i.zone(0, 0);
             EXPECT_EQ(z.velocityLow, 20);
             EXPECT_EQ(z.velocityHigh, 90);
             EXPECT_FLOAT_EQ(z.tune, 180.0f);
             EXPECT_FLOAT_EQ(z.volume, -4.5f);
             EXPECT_FLOAT_EQ(z.pan, -1.0f);
             EXPECT_EQ(z.fixedPitch, 1);
             EXPECT_EQ(z.ignoreVelocity, 1);
             EXPECT_EQ(z.rootKey, 60);  // SFZ's own default, not the sound's
         }},
        {"envelope in seconds and percent",
         "<region> sample=a.wav ampeg_attack=0.5 ampeg_decay=0.25 ampeg_sustain=50 ampeg_release=2\n<region> "
         "sample=a.wav ampeg_sustain=0",
         {},
         [](const Imported& i)
         {
             // Times turn from seconds into milliseconds and sustain from percent into dB: 20
             // log10(0.5) is -6.0206. A sustain of 0 has no logarithm, so it takes the floor of
             // -144 dB.
             EXPECT_FLOAT_EQ(i.zone(0, 0).attack, 500.0f);
             EXPECT_FLOAT_EQ(i.zone(0, 0).decay, 250.0f);
             EXPECT_NEAR(i.zone(0, 0).sustain, -6.0206f, 1e-4f);
             EXPECT_FLOAT_EQ(i.zone(0, 0).release, 2000.0f);
             EXPECT_FLOAT_EQ(i.zone(0, 1).sustain, -144.0f);
             EXPECT_FLOAT_EQ(i.zone(0, 1).release, 1.0f);  // SFZ's default release
         }},
        {"offset, end and an inclusive loop end",
         "<region> sample=a.wav offset=10 end=899 loop_mode=loop_continuous loop_start=100 loopend=199",
         {},
         [](const Imported& i)
         {
             // SFZ's end and loop end name the last frame played, while a zone's name the one
             // after it: 899 becomes 900 and 199 becomes 200. The loop is thus the 100 frames from
             // 100 to 199. loopend is accepted as another spelling of loop_end.
             const auto& z = i.zone(0, 0);
             EXPECT_EQ(z.start, 10u);
             EXPECT_EQ(z.end, 900u);
             EXPECT_EQ(z.loopMode, LoopMode::Forward);
             EXPECT_EQ(z.loopStart, 100u);
             EXPECT_EQ(z.loopEnd, 200u);
         }},
        {"the sound's own loop and root key",
         "<region> sample=looped.wav\n<region> sample=looped.wav pitch_keycenter=sample loop_mode=no_loop\n<region> "
         "sample=a.wav loop_mode=one_shot",
         {},
         [](const Imported& i)
         {
             // With no loop opcodes the region takes the loop stored in the WAV; no_loop overrides
             // that loop. The WAV's root key is used when pitch_keycenter=sample asks for it.
             EXPECT_EQ(i.zone(0, 0).loopMode, LoopMode::Forward);
             EXPECT_EQ(i.zone(0, 0).loopStart, 100u);
             EXPECT_EQ(i.zone(0, 0).loopEnd, 900u);
             EXPECT_EQ(i.zone(0, 1).loopMode, LoopMode::None);
             EXPECT_EQ(i.zone(0, 1).rootKey, 64);
             EXPECT_EQ(i.zone(0, 2).loopMode, LoopMode::OneShot);
         }},
        {"round robin plays seq_position 1 first",
         "<group> seq_length=3 <region> sample=b.wav seq_position=2 <region> sample=c.wav seq_position=3 <region> "
         "sample=a.wav seq_position=1",
         {},
         [](const Imported& i)
         {
             // The last position moves to the front: positions 1, 2, 3 are stored as 3, 1, 2.
             // Playing from the second zone on and wrapping round then gives a, b, c.
             ASSERT_EQ(i.description.groups.size(), 1u);
             const auto& g = i.description.groups[0];
             EXPECT_EQ(g.settings.mode, GroupMode::RoundRobin);
             // The group's first note plays its second zone.
             EXPECT_EQ(g.zones[0].sampleName, "c.wav");
             EXPECT_EQ(g.zones[1].sampleName, "a.wav");
             EXPECT_EQ(g.zones[2].sampleName, "b.wav");
         }},
        {"random ranges",
         "<region> sample=a.wav hirand=0.5 <region> sample=b.wav lorand=0.5",
         {},
         [](const Imported& i) { EXPECT_EQ(i.description.groups.at(0).settings.mode, GroupMode::TotalRandom); }},
        {"key switches",
         "<group> sw_lokey=c1 sw_hikey=d1 sw_last=c1 sw_default=c1 group_label=Legato <region> sample=a.wav <group> "
         "sw_last=d1 <region> sample=b.wav",
         {},
         [](const Imported& i)
         {
             // c1 is 24 and d1 is 26. The group whose switch is also sw_default starts active and
             // the other one silent until its key is played. A group without a label is named by
             // its place in the list.
             ASSERT_EQ(i.description.groups.size(), 2u);
             const auto& first = i.description.groups[0];
             EXPECT_EQ(first.name, "Legato");
             EXPECT_EQ(first.settings.trigger, GroupTrigger::Note);
             EXPECT_EQ(first.settings.triggerNote, 24);
             EXPECT_EQ(first.settings.active, 1);
             EXPECT_EQ(i.description.groups[1].name, "Group 2");
             EXPECT_EQ(i.description.groups[1].settings.triggerNote, 26);
             EXPECT_EQ(i.description.groups[1].settings.active, 0);
         }},
        {"release trigger and rt_decay",
         "<region> sample=a.wav <region> sample=b.wav trigger=release rt_decay=6",
         {},
         [](const Imported& i)
         {
             // Release triggering is a setting of the whole group, so the two regions cannot share
             // one although they stand under the same headers.
             ASSERT_EQ(i.description.groups.size(), 2u);
             EXPECT_EQ(i.description.groups[0].settings.releaseTrigger, 0);
             EXPECT_EQ(i.description.groups[1].settings.releaseTrigger, 1);
             // 6 dB a second reaches the curve's 48 dB floor after 8 s.
             EXPECT_FLOAT_EQ(i.description.groups[1].settings.releaseDecay, 8000.0f);
         }},
        {"exclusive groups",
         "<region> sample=a.wav group=1 off_by=1 <region> sample=b.wav group=1 off_by=1 <region> sample=c.wav group=2 "
         "off_by=3 <region> sample=a.wav group=3 <region> sample=b.wav group=5",
         {},
         [](const Imported& i)
         {
             // Group 1 is cut by itself and keeps a number of its own. Groups 2 and 3 are joined
             // because 2 is cut by 3; a shared number has no direction, so the pair draws a
             // warning that lists both.
             const auto& g = i.description.groups.at(0);
             EXPECT_EQ(g.zones[0].settings.exclusiveGroup, 1);
             EXPECT_EQ(g.zones[1].settings.exclusiveGroup, 1);
             EXPECT_EQ(g.zones[2].settings.exclusiveGroup, 2);  // the choke pair shares a number
             EXPECT_EQ(g.zones[3].settings.exclusiveGroup, 2);
             EXPECT_EQ(g.zones[4].settings.exclusiveGroup, 0);  // no off_by names group 5
             ASSERT_EQ(i.warnings.size(), 1u);
             EXPECT_NE(i.warnings[0].find("piano.sfz:1: group/off_by among SFZ groups 2, 3"), std::string::npos)
                 << i.warnings[0];
         }},
        {"MIDI channels: one, or a copy per channel",
         "<region> sample=a.wav lochan=2 hichan=2 <region> sample=b.wav lochan=3 hichan=4",
         {},
         [](const Imported& i)
         {
             // A group listens to one channel, so the region for channels 3 to 4 becomes two
             // groups with a copy of b.wav in each. The stored channel counts from 0, so SFZ's
             // channels 2, 3 and 4 become 1, 2 and 3, while the group's name keeps SFZ's number.
             ASSERT_EQ(i.description.groups.size(), 3u);
             EXPECT_EQ(i.description.groups[1].name, "piano (channel 3)");
             for (size_t g = 0; g < 3; ++g)
             {
                 EXPECT_EQ(i.description.groups[g].settings.trigger, GroupTrigger::Channel);
                 EXPECT_EQ(i.description.groups[g].settings.triggerChannel, static_cast<int>(g) + 1);
             }
             EXPECT_EQ(i.description.groups[2].zones[0].sampleName, "b.wav");
         }},
        {"controller ranges",
         "<region> sample=a.wav locc64=64 <region> sample=b.wav locc64=64 hicc64=127 <region> sample=c.wav",
         {},
         [](const Imported& i)
         {
             // A missing hicc64 means 127, so the first two regions have equal ranges and share a
             // group. The region without a condition must not be tied to the pedal and gets a
             // group that always plays.
             ASSERT_EQ(i.description.groups.size(), 2u);
             const auto& pedal = i.description.groups[0].settings;
             EXPECT_EQ(pedal.trigger, GroupTrigger::Controller);
             EXPECT_EQ(pedal.triggerController, 64);
             EXPECT_EQ(pedal.controllerLow, 64);
             EXPECT_EQ(pedal.controllerHigh, 127);
             EXPECT_EQ(i.description.groups[0].zones.size(), 2u);
             EXPECT_EQ(i.description.groups[1].settings.trigger, GroupTrigger::Always);
         }},
        {"unsupported opcodes warned once each with their first line",
         "<region> sample=a.wav fil_type=lpf_2p\n<region> sample=a.wav fil_type=hpf_2p cutoff=500\n<effect> bus=fx1",
         {},
         [](const Imported& i)
         {
             const std::vector<std::string> expected{
                 "piano.sfz:3: unsupported header '<effect>', its opcodes are ignored",
                 "piano.sfz:1: unsupported opcode 'fil_type'", "piano.sfz:2: unsupported opcode 'cutoff'"};
             EXPECT_EQ(i.warnings, expected);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto imported = import(c.sfz, c.files);
        // Ends the whole table when an import fails, since the checks index into the description.
        // An ASSERT inside a check leaves just that check, and the loop goes on to the next row.
        ASSERT_TRUE(imported.ok) << imported.error;
        c.check(imported);
    }
}

struct Run
{
    // Stays -1 unless the program ends with an exit code, so a run that never got that far cannot
    // match an expected 1 or 2.
    int exitCode = -1;
    std::string errors;
};

// Runs qse-build through the shell with its standard output dropped and its error output sent to a
// file in the folder. The arguments reach the shell as they are, so callers must quote paths,
// which may contain spaces.
Run runBuild(const juce::String& arguments, const wavfixture::TempFolder& folder)
{
    const auto errors = folder.file("stderr.txt");
    const auto command =
        juce::String(QSE_BUILD_PROGRAM) + " " + arguments + " > /dev/null 2> " + juce::String(errors.string()).quoted();
    const int status = std::system(command.toRawUTF8());
    Run run;
    // std::system returns a wait status, not an exit code; the code has to be taken out of it, and
    // that is valid only after a normal exit.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = juce::File(juce::String(errors.string())).loadFileAsString().toStdString();
    return run;
}

// Runs the real program on each broken text and checks three things together: exit code 1, a
// message that begins with the file and line of the mistake, and no instrument left behind.
TEST(SfzImport, MistakesFailWithTheirLineAndLeaveNoFile)
{
    struct Case
    {
        std::string sfz;
        const char* message;
        // The default lets most rows leave the included files out.
        std::vector<std::pair<std::string, std::string>> files = {};
    };
    // The line is the one the opcode stands on, not its header's. Numbers in the messages follow
    // from the frame rules: end=99 includes frame 99, so the empty region is reported with end
    // 100, and a sound of 1000 frames allows loop ends up to 999. The include loop is reported
    // where it closes, in loop/b.sfz. The last row has no line, because the fault is that no
    // region at all was left to import.
    const Case cases[] = {
        {"<region> sample=a.wav\n<region> sample=a.wav lokey=x9", "piano.sfz:2: lokey 'x9' is not a note"},
        {"<region>\n  sample=missing.wav", "piano.sfz:2: sample 'missing.wav' not found"},
        {"<region> sample=text.wav", "piano.sfz:1: sample 'text.wav' is not a readable WAV file"},
        {"<control> default_path=elsewhere/\n<region> sample=a.wav", "piano.sfz:2: sample 'a.wav' not found"},
        {"<region sample=a.wav", "piano.sfz:1: header '<region sample=a.wav' is not closed"},
        {"<region> lokey 60", "piano.sfz:1: expected opcode=value at 'lokey 60'"},
        {"<region> sample=a.wav pan=200", "piano.sfz:1: pan 200 is outside -100 to 100"},
        {"<region> sample=a.wav volume=loud", "piano.sfz:1: volume 'loud' is not a number"},
        {"<region> sample=a.wav lovel=100 hivel=10", "piano.sfz:1: lovel 100 is above hivel 10"},
        {"<region> sample=a.wav loop_start=500 loop_end=100", "piano.sfz:1: loop_start 500 is not before loop_end 100"},
        {"<region> sample=a.wav offset=500 end=99", "piano.sfz:1: the region plays no frames (offset 500, end 100)"},
        {"<region> sample=a.wav loop_end=1000", "piano.sfz:1: loop_end 1000 is outside 0 to 999"},
        {"<region> sample=a.wav loop_mode=backward", "piano.sfz:1: loop_mode 'backward' is not one of"},
        {"<region> sample=a.wav trigger=sometimes", "piano.sfz:1: trigger 'sometimes' is not one of"},
        {"<region> sample=a.wav sw_last=h2", "piano.sfz:1: sw_last 'h2' is not a note"},
        {"<region> sample=a.wav seq_length=2.5", "piano.sfz:1: seq_length '2.5' is not a whole number"},
        {"\n<region> lokey=60", "piano.sfz:2: region has no sample"},
        {"<region> sample=a.wav key=$NOTE", "piano.sfz:1: '$NOTE' is not defined"},
        {"#define NOTE 60", "piano.sfz:1: #define needs '$NAME value'"},
        {"#pragma once", "piano.sfz:1: unknown directive '#pragma'"},
        {"<region> sample=a.wav /* forever", "piano.sfz:1: comment '/*' is never closed"},
        {"<region> sample=a.wav pan=", "piano.sfz:1: opcode 'pan' has no value"},
        {"#include \"none.sfz\"", "piano.sfz:1: cannot read 'none.sfz'"},
        {"#include none.sfz", "piano.sfz:1: #include needs a quoted file name"},
        {"\n#include \"loop/a.sfz\"",
         "loop/b.sfz:1: 'loop/a.sfz' includes itself",
         {{"loop/a.sfz", "#include \"b.sfz\""}, {"loop/b.sfz", "#include \"a.sfz\""}}},
        {"<region> sample=piano.flac", "piano.sfz: no region with a WAV sample to import"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sfz);
        wavfixture::TempFolder folder;
        // A fresh folder with the full set of sounds for each row, so no earlier row's output can
        // hide or fake a leftover out.qse.
        writeSounds(folder);
        writeText(folder.file("piano.sfz"), c.sfz);
        for (const auto& [name, body] : c.files)
            writeText(folder.file(name), body);
        const auto out = folder.file("out.qse");
        const auto run = runBuild("--from-sfz " + juce::String(folder.file("piano.sfz").string()).quoted() + " -o "
                                      + juce::String(out.string()).quoted(),
                                  folder);
        EXPECT_EQ(run.exitCode, 1);
        // A search and not an equality, since rows such as "is not one of" give just the start of
        // the message and warnings may stand beside it.
        EXPECT_NE(run.errors.find("qse-build: " + std::string(c.message)), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(out));
    }
}

// Small inputs that would grow huge if followed to the end. The importer has to stop at its own
// limits, with an error, before the work or the memory gets large.
TEST(SfzImport, HostileNestingAndSizesEndWithAnError)
{
    wavfixture::TempFolder folder;
    writeSounds(folder);
    // Each file includes the next one twice, twenty deep: a tree of a million includes.
    for (int level = 0; level < 20; ++level)
    {
        // The last file names n20.sfz, which is never written; the depth limit of 16 must be met
        // before the reader gets there, or the error would be about a file it cannot read.
        const auto next = "n" + std::to_string(level + 1) + ".sfz";
        writeText(folder.file("n" + std::to_string(level) + ".sfz"),
                  "#include \"" + next + "\"\n#include \"" + next + "\"\n");
    }
    // A definition that doubles each line it is used on.
    std::string doubling = "#define $A " + std::string(1000, 'x') + "\n<region> sample=a.wav region_label=";
    // 2000 uses of a 1000-character value make a line of 2,000,000 characters out of a file of
    // about 5 KB, well over the 1 MB limit.
    for (int i = 0; i < 2000; ++i)
        doubling += "$A";
    writeText(folder.file("wide.sfz"), doubling);

    for (const auto& [file, message] :
         {std::pair{"n0.sfz", "includes nest deeper than 16 files"},
          std::pair{"wide.sfz", "wide.sfz:2: line is longer than 1 MB after substitution"}})
    {
        QInstrumentDescription description;
        std::vector<std::string> warnings;
        std::string error;
        EXPECT_FALSE(SfzImport::build(folder.file(file), folder.path(), description, warnings, error));
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}

// Decides by where an include really leads, after ".." and links are followed, and not by how its
// path is spelled. Reading alone is tested, through SfzFile::read, so the named samples need not
// exist.
TEST(SfzImport, IncludesStayInsideTheInstrumentsFolder)
{
    // lib/outside.sfz beside the instrument's folder lib/piano/, and a link inside it to lib/.
    wavfixture::TempFolder lib;
    // Its sample name differs from that of inner.sfz, so the region read tells which of the two
    // files was reached.
    writeText(lib.file("outside.sfz"), "<region> sample=outside.wav");
    writeText(lib.file("piano/inner.sfz"), "<region> sample=inner.wav");
    writeText(lib.file("piano/sub/deeper.sfz"), "#include \"../inner.sfz\"");
    fs::create_directory_symlink(lib.path(), lib.file("piano/link"));
    // An absolute path, for the row that tries to name the outside file directly.
    const auto outside = lib.file("outside.sfz").generic_string();

    struct Case
    {
        std::string include;
        const char* readSample;  // the one region's sample when the include is read, else null
    };
    // Paths that pass through ".." or the link are accepted when they end inside lib/piano/ and
    // refused when they end outside it. The backslash row makes sure the other separator is no way
    // round the rule.
    const Case cases[] = {
        {"inner.sfz", "inner.wav"},         {"sub/../inner.sfz", "inner.wav"},
        {"sub/deeper.sfz", "inner.wav"},  // ".." from a subfolder back into the folder
        {"../outside.sfz", nullptr},        {"..\\outside.sfz", nullptr},
        {"sub/../../outside.sfz", nullptr}, {outside, nullptr},
        {"link/outside.sfz", nullptr},      {"link/piano/inner.sfz", "inner.wav"},  // the link leads back inside
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.include);
        writeText(lib.file("piano/piano.sfz"), "#include \"" + c.include + "\"");
        // New for each row, so regions and first uses from an earlier read cannot carry over.
        SfzFile::Document document;
        std::string error;
        const bool read = SfzFile::read(lib.file("piano/piano.sfz"), document, error);
        // Checks both directions at once: a permitted include that fails and a refused one that is
        // read both end the test here, before the document is looked at.
        ASSERT_EQ(read, c.readSample != nullptr) << error;
        if (read)
        {
            ASSERT_EQ(document.regions.size(), 1u);
            EXPECT_EQ(document.regions[0].opcodes.at("sample").text, c.readSample);
        }
        else
        {
            // The message quotes the include as written, backslashes and all, not the path it was
            // resolved to.
            EXPECT_EQ(error, "piano.sfz:1: #include \"" + c.include + "\" leads outside the instrument's folder");
            // A refused file must not have been parsed before it was refused: had it been, the
            // opcodes of outside.sfz would be recorded here with that file's name.
            for (const auto& [name, where] : document.firstUses)
                EXPECT_EQ(where.file, "piano.sfz") << name;
        }
    }
}

// Exit code 2 is for a wrong command line, apart from the 1 that a faulty SFZ file gives. The SFZ
// here is valid, so the arguments alone are at fault.
TEST(SfzImport, UsageMistakesExitWithTwo)
{
    wavfixture::TempFolder folder;
    writeSounds(folder);
    writeText(folder.file("piano.sfz"), "<region> sample=a.wav");
    const auto sfz = juce::String(folder.file("piano.sfz").string()).quoted();
    // In turn: no output file, an unknown option, a second input file and an option without its
    // value. The last entry is spelled as a juce::String so that the list has a single element
    // type.
    for (const auto& arguments : {"--from-sfz " + sfz, "--from-sfz " + sfz + " -o x.qse --frobnicate",
                                  "--from-sfz " + sfz + " extra.sfz -o x.qse", juce::String("--from-sfz")})
        EXPECT_EQ(runBuild(arguments, folder).exitCode, 2) << arguments;
}

// Round robin and key switches, played: three sounds of levels 1, 2 and 3 in a round robin under
// the default key switch, a fourth of level 4 under another switch.
TEST(SfzImport, ImportedRoundRobinAndKeySwitchesPlay)
{
    wavfixture::TempFolder folder;
    for (int level = 1; level <= 4; ++level)
        folder.write("l" + std::to_string(level) + ".wav", levelWav(3000 * level));
    // The regions are listed as 3, 1, 2, so playing them in file order would fail. The key range
    // starts at 48, which keeps the switch keys c1 (24) and d1 (26) from sounding a note. Key 60
    // is also the root, so the sounds play at their own pitch, and one_shot lets each run its full
    // 1000 frames after the short notes end.
    writeText(folder.file("kit.sfz"), R"(
<control> default_path=./
<global> lokey=48 hikey=72 pitch_keycenter=60 loop_mode=one_shot
<group> sw_last=c1 sw_default=c1 seq_length=3
<region> sample=l3.wav seq_position=3
<region> sample=l1.wav seq_position=1
<region> sample=l2.wav seq_position=2
<group> sw_last=d1
<region> sample=l4.wav
)");
    const auto instrument = folder.file("kit.qse");
    ASSERT_EQ(runBuild("--from-sfz " + juce::String(folder.file("kit.sfz").string()).quoted() + " -o "
                           + juce::String(instrument.string()).quoted() + " --embed",
                       folder)
                  .exitCode,
              0);

    // Notes of 0.2 s every 0.1 s: four round-robin notes, the switch to d1, then one more note.
    const std::vector<double> noteStarts{0.0, 0.1, 0.2, 0.3, 0.5};
    // Key 26 at 0.4 s is d1, the second group's switch. It makes no sound, which is why 0.4 is
    // missing from noteStarts.
    tooltest::writeSong(
        folder, {{60, 0.0, 0.02}, {60, 0.1, 0.02}, {60, 0.2, 0.02}, {60, 0.3, 0.02}, {26, 0.4, 0.02}, {60, 0.5, 0.02}});
    const auto rendered = folder.file("out.wav");
    const auto command = juce::String(QSE_RENDER_PROGRAM) + " " + juce::String(instrument.string()).quoted() + " "
                         + juce::String(folder.file("song.mid").string()).quoted() + " "
                         + juce::String(rendered.string()).quoted() + " --tail 0.1 --format 32f > /dev/null";
    // Float output keeps the levels free of 16-bit rounding, which the tight tolerance on the
    // ratios below relies on.
    ASSERT_EQ(std::system(command.toRawUTF8()), 0);

    juce::WavAudioFormat wav;
    // The stream is released to createReaderFor, and the final true makes that call delete it if
    // no reader can be made. With a reader, the reader owns it.
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(juce::File(juce::String(rendered.string())).createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    juce::AudioBuffer<float> audio(2, static_cast<int>(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);

    // The sounds are constant, so 5 ms into each note (past the 0.01-a-sample gain smoothing) the
    // output is the sound's level times one velocity gain; the levels compare as exact ratios up
    // to float rounding.
    std::vector<float> levels;
    // 5 ms is 220 frames at 44100 Hz: beyond the 100 or so the smoothing takes, and well before
    // the 1000-frame sound ends at about 23 ms, so notes 0.1 s apart do not overlap.
    for (double start : noteStarts)
        levels.push_back(audio.getSample(0, static_cast<int>((start + 0.005) * 44100.0)));
    // The first note is the divisor for the rest, so a silent render has to fail here.
    ASSERT_GT(levels[0], 0.0f);
    // The fourth note wraps round to the first sound, and the fifth comes after the switch to d1.
    // Dividing by the first level cancels the velocity gain, leaving the plain ratios of the
    // sounds' levels.
    const std::vector<float> expected{1, 2, 3, 1, 4};
    for (size_t n = 0; n < levels.size(); ++n)
        EXPECT_NEAR(levels[n] / levels[0], expected[n], 1e-4) << "note " << n;
}
}  // namespace
