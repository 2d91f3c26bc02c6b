// Imports presets of General MIDI SoundFont banks (Debian's TimGM6mb and the SoundFont 3 bank
// FluidR3Mono) and plays the same phrase through FluidSynth (from the bank, with its default
// settings) and through qse-render (from the imported instrument): each note must start when
// FluidSynth's does, at its pitch, as loud at every velocity, with the same loudness over time,
// and a drum kit's closed hi-hat must cut the open one.
#include "AudioAnalysis.h"
#include "WavFixture.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdio>
#include <numbers>

namespace
{
constexpr double tailSeconds = 2.0;
constexpr double ticksPerSecond = 960.0;  // 480 ticks a beat at 120 bpm
constexpr double rate = 44100.0;

struct Bank
{
    const char* name;
    const char* path;
    const char* package;  // the Debian package scripts/setup.sh installs it with
};
const Bank timGM6mb{"TimGM6mb", "/usr/share/sounds/sf2/TimGM6mb.sf2", "timgm6mb-soundfont"};
const Bank fluidR3Mono{"FluidR3Mono", "/usr/share/sounds/sf3/FluidR3Mono_GM.sf3", "fluidr3mono-gm-soundfont"};

struct Note
{
    int key;
    double start;   // seconds
    double length;  // seconds
    int velocity = 100;
};

double noteHz(int key)
{
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

// A type 1 file at 120 bpm on one channel (1-based) after a program change. A harmless
// controller closes the song `tailSeconds` after the last note-off, because FluidSynth's file
// renderer stops at the song's last event and would cut the release tails short.
juce::File writeSong(const juce::File& file, int channel, int program, const std::vector<Note>& notes)
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0);
    track.addEvent(juce::MidiMessage::programChange(channel, program), 0);
    double end = 0.0;
    for (const auto& n : notes)
    {
        track.addEvent(juce::MidiMessage::noteOn(channel, n.key, static_cast<juce::uint8>(n.velocity)),
                       n.start * ticksPerSecond);
        track.addEvent(juce::MidiMessage::noteOff(channel, n.key), (n.start + n.length) * ticksPerSecond);
        end = std::max(end, n.start + n.length);
    }
    track.addEvent(juce::MidiMessage::controllerEvent(channel, 16, 0), (end + tailSeconds) * ticksPerSecond);
    track.updateMatchedPairs();
    juce::MidiFile song;
    song.setTicksPerQuarterNote(480);
    song.addTrack(track);
    file.deleteFile();
    juce::FileOutputStream out(file);
    song.writeTo(out, 1);
    return file;
}

// When FluidSynth's note starts: its MIDI file player hands an event on at the start of one of
// its 64-frame blocks, once its clock (whole milliseconds at the block's start) has reached the
// event's tick (rounded to the nearest), and the note sounds from the next block on: 1.5 to 2.9 ms
// after the written time at 44.1 kHz. Ours starts at the written time.
double fluidSynthStart(double seconds)
{
    const double tick = std::round(seconds * ticksPerSecond);
    for (int64_t block = 0;; ++block)
    {
        const int64_t milliseconds = block * 64 * 1000 / static_cast<int64_t>(rate);
        if (std::floor(static_cast<double>(milliseconds) * ticksPerSecond / 1000.0 + 0.5) >= tick)
            return static_cast<double>((block + 1) * 64) / rate;
    }
}

// Runs a program to its end; the exit code, or -1 when it could not start or took too long.
int run(const juce::StringArray& command, juce::String& output)
{
    juce::ChildProcess process;
    if (!process.start(command))
        return -1;
    output = process.readAllProcessOutput();
    return process.waitForProcessToFinish(120000) ? static_cast<int>(process.getExitCode()) : -1;
}

struct Renders
{
    analysis::Mono fluidSynth;
    analysis::Mono tessaline;
};

// Onsets: with FluidSynth's block grid taken out, the notes start within 1 ms of each other. A
// note starts where it first exceeds 1 % of its loudest sample (and three times what sounded
// before): early enough that a slow attack's shape does not move it by a crest of the waveform.
constexpr double onsetTolerance = 0.001;
constexpr float onsetFraction = 0.01f;
// FluidSynth's onset against where its grid starts the note: up to a period of the lowest note
// played before the first crest (7.6 ms at 131 Hz), or a sample's quiet first milliseconds: 10 ms.
constexpr double onsetAfterStart = 0.010;
// Level: the RMS of each note's first 200 ms, within 1.5 dB.
constexpr double levelSeconds = 0.2;
constexpr double levelTolerance = 1.5;
// Pitch: the autocorrelation peak, refined by a parabola over most of a note, is good to well
// under a cent on a harmonic sound: the organs agree within 0.05 cents, and 0.5 catches a wrong
// tuning or pitch correction (the smallest of which moves a note by a whole cent). A piano's
// partials lie sharp of the harmonics, and FluidSynth's low-pass filter (which an imported
// instrument does without) changes their balance and with it where the autocorrelation peaks:
// the same note measures up to 2.3 cents apart on TimGM6mb's piano, so pianos are held to 3 cents,
// which still catches a wrong root key or coarse tuning.
constexpr double harmonicCents = 0.5;
constexpr double pianoCents = 3.0;
// Envelopes in dB (floored 60 dB down) over 10 ms windows, from the note's start to 0.6 s after
// its release (see Melodic): shapes that agree correlate above 0.9; a missing loop, decay or
// release does not.
constexpr double envelopeCorrelation = 0.9;
// Every note at these velocities, loudest first, far enough apart that one note's release has
// died away before the next (the quieter) starts.
constexpr int velocities[] = {127, 100, 64, 30};
constexpr double noteSpacing = 2.5;

class SoundFontComparison : public ::testing::Test
{
protected:
    void checkTools(const Bank& bank)
    {
        ASSERT_TRUE(juce::File(bank.path).existsAsFile())
            << bank.path << " missing: scripts/setup.sh installs " << bank.package;
        juce::String output;
        ASSERT_EQ(run({"fluidsynth", "--version"}, output), 0) << "fluidsynth missing: scripts/setup.sh installs it";
    }

    void import(const Bank& bank, const juce::String& preset, const juce::String& name)
    {
        juce::String output;
        ASSERT_EQ(
            run({QSE_BUILD_PROGRAM, "--from-sf2", bank.path, "--preset", preset, "-o", file(name + ".qse")}, output), 0)
            << output;
    }

    // The song through both: FluidSynth with reverb and chorus off and its settings otherwise
    // as they come, qse-render from the instrument imported under `instrument`.
    Renders render(const Bank& bank, const juce::String& instrument, const juce::String& name, int channel, int program,
                   const std::vector<Note>& notes)
    {
        writeSong(juce::File(file(name + ".mid")), channel, program, notes);
        juce::String output;
        EXPECT_EQ(run({"fluidsynth", "-q", "-n", "-i", "-R", "0", "-C", "0", "-r", "44100", "-T", "wav", "-O", "float",
                       "-F", file(name + "-fluidsynth.wav"), bank.path, file(name + ".mid")},
                      output),
                  0)
            << output;
        EXPECT_EQ(run({QSE_RENDER_PROGRAM, file(instrument + ".qse"), file(name + ".mid"),
                       file(name + "-tessaline.wav"), "--tail", juce::String(tailSeconds), "--format", "32f"},
                      output),
                  0)
            << output;
        return {analysis::readMono(juce::File(file(name + "-fluidsynth.wav"))),
                analysis::readMono(juce::File(file(name + "-tessaline.wav")))};
    }

    // Where the note starts in each render (nullopt when it cannot be found), its start checked
    // against FluidSynth's grid, and its level. Each note's figures are printed, so that a run
    // shows how close they are, not only whether they are close enough.
    struct Start
    {
        double fluidSynth = 0.0, tessaline = 0.0;
    };
    std::optional<Start> checkStartAndLevel(const juce::String& label, const Renders& r, const Note& n, double span)
    {
        const auto a = analysis::onset(r.fluidSynth, n.start - 0.02, span, onsetFraction);
        const auto b = analysis::onset(r.tessaline, n.start - 0.02, span, onsetFraction);
        EXPECT_TRUE(a && b);
        if (!a || !b)
            return std::nullopt;
        EXPECT_NEAR(*a, fluidSynthStart(n.start) + onsetAfterStart / 2.0, onsetAfterStart / 2.0);
        EXPECT_NEAR(*b - n.start, *a - fluidSynthStart(n.start), onsetTolerance)
            << "FluidSynth starts " << (*a - n.start) * 1000.0 << " ms after the written time, "
            << (fluidSynthStart(n.start) - n.start) * 1000.0 << " of them its grid's; here " << (*b - n.start) * 1000.0
            << " ms";
        const double levelA = analysis::decibels(analysis::rms(r.fluidSynth, *a, *a + levelSeconds));
        const double levelB = analysis::decibels(analysis::rms(r.tessaline, *b, *b + levelSeconds));
        EXPECT_NEAR(levelB, levelA, levelTolerance) << "FluidSynth " << levelA << " dB, here " << levelB << " dB";
        std::printf("%s key %d velocity %d: level %.2f dB, FluidSynth's %.2f dB (%+.2f); onset %+.2f ms from "
                    "FluidSynth's\n",
                    label.toRawUTF8(), n.key, n.velocity, levelB, levelA, levelB - levelA,
                    ((*b - n.start) - (*a - fluidSynthStart(n.start))) * 1000.0);
        return Start{*a, *b};
    }

    juce::String file(const juce::String& name) const { return juce::String(folder.file(name.toStdString()).string()); }

    wavfixture::TempFolder folder;
};

// Each key at every velocity, loudest first.
std::vector<Note> everyVelocity(std::initializer_list<int> keys, double length)
{
    std::vector<Note> notes;
    double start = 0.5;
    for (const int key : keys)
        for (const int velocity : velocities)
        {
            notes.push_back({key, start, length, velocity});
            start += noteSpacing;
        }
    return notes;
}

struct Melodic
{
    const Bank* bank;
    const char* preset;
    int program;
    const char* name;
    // How much of the release the envelopes compare. A release here falls along a curve that
    // reaches the bank's -20 dB point at the same time as the bank's straight line in dB, but lies
    // up to 3.5 dB above it before then and falls silent soon after. On a held organ note, whose level is otherwise flat, the
    // release is all a correlation sees: over 0.6 s of FluidR3's organ releases (1 to 2.9 s for
    // 96 dB) it would compare those two curves and nothing else, so there it takes 0.1 s.
    double releaseSeconds = 0.6;
    double centsTolerance = harmonicCents;
};

class MelodicPreset : public SoundFontComparison, public ::testing::WithParamInterface<Melodic>
{
};

TEST_P(MelodicPreset, NotesAgreeInOnsetLevelPitchAndEnvelope)
{
    const auto& p = GetParam();
    checkTools(*p.bank);
    import(*p.bank, p.preset, p.name);
    const auto notes = everyVelocity({48, 60, 67, 76}, 0.6);
    const auto r = render(*p.bank, p.name, p.name, 1, p.program, notes);
    ASSERT_GT(r.fluidSynth.seconds(), notes.back().start + 1.0);
    ASSERT_GT(r.tessaline.seconds(), notes.back().start + 1.0);

    for (const auto& n : notes)
    {
        SCOPED_TRACE(juce::String(p.name) + " key " + juce::String(n.key) + " velocity " + juce::String(n.velocity));
        const auto start = checkStartAndLevel(p.name, r, n, 0.4);
        if (!start)
            continue;

        const auto fa =
            analysis::fundamental(r.fluidSynth, start->fluidSynth + 0.1, start->fluidSynth + 0.55, noteHz(n.key));
        const auto fb =
            analysis::fundamental(r.tessaline, start->tessaline + 0.1, start->tessaline + 0.55, noteHz(n.key));
        ASSERT_TRUE(fa && fb);
        EXPECT_NEAR(analysis::cents(*fb, *fa), 0.0, p.centsTolerance) << *fa << " Hz against " << *fb << " Hz";

        const auto ea =
            analysis::relativeDb(analysis::rmsEnvelope(r.fluidSynth, start->fluidSynth,
                                                       start->fluidSynth + n.length + p.releaseSeconds, 0.01),
                                 -60.0);
        const auto eb = analysis::relativeDb(
            analysis::rmsEnvelope(r.tessaline, start->tessaline, start->tessaline + n.length + p.releaseSeconds, 0.01),
            -60.0);
        EXPECT_GT(analysis::correlation(ea, eb), envelopeCorrelation);
    }
}

INSTANTIATE_TEST_SUITE_P(GeneralMidiBanks, MelodicPreset,
                         ::testing::Values(Melodic{&timGM6mb, "0:0", 0, "TimGM6mbPiano", 0.6, pianoCents},
                                           Melodic{&timGM6mb, "0:19", 19, "TimGM6mbChurchOrgan"},
                                           Melodic{&fluidR3Mono, "0:0", 0, "FluidR3MonoPiano", 0.6, pianoCents},
                                           Melodic{&fluidR3Mono, "0:19", 19, "FluidR3MonoChurchOrgan", 0.1}),
                         [](const auto& instance) { return std::string(instance.param.name); });

class DrumKit : public SoundFontComparison, public ::testing::WithParamInterface<const Bank*>
{
};

TEST_P(DrumKit, HitsAgreeInOnsetLevelAndEnvelopeAndTheClosedHiHatCutsTheOpenOne)
{
    const Bank& bank = *GetParam();
    checkTools(bank);
    import(bank, "128:0", "Standard");
    constexpr int drums = 10;
    constexpr int kick = 36, snare = 38, openHat = 46, closedHat = 42;

    const auto hits = everyVelocity({kick, snare, openHat, closedHat}, 0.3);
    const auto r = render(bank, "Standard", "hits", drums, 0, hits);
    for (const auto& n : hits)
    {
        SCOPED_TRACE("key " + juce::String(n.key) + " velocity " + juce::String(n.velocity));
        const auto start = checkStartAndLevel(juce::String(bank.name) + "Standard", r, n, 0.2);
        if (!start || (n.key != kick && n.key != snare))
            continue;
        const auto ea = analysis::relativeDb(
            analysis::rmsEnvelope(r.fluidSynth, start->fluidSynth, start->fluidSynth + 0.45, 0.01), -60.0);
        const auto eb = analysis::relativeDb(
            analysis::rmsEnvelope(r.tessaline, start->tessaline, start->tessaline + 0.45, 0.01), -60.0);
        EXPECT_GT(analysis::correlation(ea, eb), envelopeCorrelation);
    }

    // After the closed hat's own short sound, the open hat still rings where nothing cut it and
    // is gone (at least 20 dB down) where the closed hat did, in both renders.
    const Note open{openHat, 0.5, 1.5}, closed{closedHat, 1.0, 0.1};
    const auto cut = render(bank, "Standard", "cut", drums, 0, {open, closed});
    const auto ringing = render(bank, "Standard", "ringing", drums, 0, {open});
    const double from = closed.start + 0.2, to = closed.start + 0.7;
    ASSERT_GT(analysis::rms(ringing.fluidSynth, from, to), 1.0e-4);
    ASSERT_GT(analysis::rms(ringing.tessaline, from, to), 1.0e-4);
    EXPECT_LT(analysis::rms(cut.fluidSynth, from, to), 0.1 * analysis::rms(ringing.fluidSynth, from, to));
    EXPECT_LT(analysis::rms(cut.tessaline, from, to), 0.1 * analysis::rms(ringing.tessaline, from, to));
}

INSTANTIATE_TEST_SUITE_P(GeneralMidiBanks, DrumKit, ::testing::Values(&timGM6mb, &fluidR3Mono),
                         [](const auto& instance) { return std::string(instance.param->name); });

// The measurements themselves, on sounds whose answers are known.
TEST(AudioAnalysis, FindsOnsetPitchAndShapeOfAKnownTone)
{
    analysis::Mono m;
    m.samples.assign(44100, 0.0f);
    const double hz = 261.0;  // not a whole number of frames a period
    for (size_t i = 22050; i < m.samples.size(); ++i)
        m.samples[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 44100.0)
                                          * std::exp(-static_cast<double>(i - 22050) / 8000.0));

    const auto start = analysis::onset(m, 0.4, 0.3);
    ASSERT_TRUE(start);
    EXPECT_NEAR(*start, 0.5, 0.002);
    const auto early = analysis::onset(m, 0.4, 0.3, onsetFraction);
    ASSERT_TRUE(early);
    EXPECT_NEAR(*early, 0.5, 0.0002);
    const auto f = analysis::fundamental(m, 0.55, 0.95, noteHz(60));
    ASSERT_TRUE(f);
    EXPECT_NEAR(analysis::cents(*f, hz), 0.0, 0.5);
    EXPECT_FALSE(analysis::fundamental(m, 0.0, 0.4, noteHz(60)));  // silence repeats nothing

    const auto envelope = analysis::rmsEnvelope(m, 0.5, 1.0, 0.01);
    std::vector<double> reversed(envelope.rbegin(), envelope.rend());
    EXPECT_GT(analysis::correlation(envelope, envelope), 0.999);
    EXPECT_LT(analysis::correlation(envelope, reversed), 0.0);
    // A steady sine of amplitude 0.5: an RMS of 0.5 / sqrt 2, 9 dB below full scale.
    analysis::Mono steady;
    for (int i = 0; i < 4410; ++i)
        steady.samples.push_back(static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * i / 100.0)));
    EXPECT_NEAR(analysis::decibels(analysis::rms(steady, 0.0, 0.1)), 20.0 * std::log10(0.5 / std::sqrt(2.0)), 0.01);
}

// FluidSynth's grid, as its renders show it: a note written at 0.5 s (frame 22050, in the block
// starting at 22016) is handed on in the next block and sounds from the one after, frame 22144; one
// written at tick 781 (0.8135 s, frame 35877.2) sounds from frame 35968.
TEST(AudioAnalysis, FluidSynthStartsNotesOnItsBlockGrid)
{
    EXPECT_DOUBLE_EQ(fluidSynthStart(0.5), 22144.0 / rate);
    EXPECT_DOUBLE_EQ(fluidSynthStart(781.0 / ticksPerSecond), 35968.0 / rate);
}
}  // namespace
