// Imports presets of a General MIDI SoundFont and plays the same phrase through FluidSynth (from
// the bank) and through qse-render (from the imported instrument): what the two must agree on is
// each note's onset, its pitch and the shape of its loudness over time, and a drum kit's closed
// hi-hat must cut the open one. Levels are not compared: the two apply velocity and attenuation
// curves of their own.
#include "AudioAnalysis.h"
#include "WavFixture.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <numbers>

namespace
{
const juce::File bank("/usr/share/sounds/sf2/TimGM6mb.sf2");
constexpr double tailSeconds = 2.0;

struct Note
{
    int key;
    double start;   // seconds
    double length;  // seconds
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
    constexpr double ticksPerSecond = 960.0;  // 480 ticks a beat at 120 bpm
    track.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0);
    track.addEvent(juce::MidiMessage::programChange(channel, program), 0);
    double end = 0.0;
    for (const auto& n : notes)
    {
        track.addEvent(juce::MidiMessage::noteOn(channel, n.key, (juce::uint8)100), n.start * ticksPerSecond);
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

class SoundFontComparison : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bank.existsAsFile()) << bank.getFullPathName()
                                         << " missing: scripts/setup.sh installs timgm6mb-soundfont";
        juce::String output;
        ASSERT_EQ(run({"fluidsynth", "--version"}, output), 0) << "fluidsynth missing: scripts/setup.sh installs it";
    }

    void import(const juce::String& preset, const juce::String& name)
    {
        juce::String output;
        ASSERT_EQ(run({QSE_BUILD_PROGRAM, "--from-sf2", bank.getFullPathName(), "--preset", preset, "-o",
                       file(name + ".qse")},
                      output),
                  0)
            << output;
    }

    // The song through both: FluidSynth with reverb and chorus off, qse-render from the
    // instrument imported under `instrument`.
    Renders render(const juce::String& instrument, const juce::String& name, int channel, int program,
                   const std::vector<Note>& notes)
    {
        writeSong(juce::File(file(name + ".mid")), channel, program, notes);
        juce::String output;
        EXPECT_EQ(run({"fluidsynth", "-q", "-n", "-i", "-R", "0", "-C", "0", "-r", "44100", "-T", "wav", "-O", "float",
                       "-F", file(name + "-fluidsynth.wav"), bank.getFullPathName(), file(name + ".mid")},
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

    juce::String file(const juce::String& name) const { return juce::String(folder.file(name.toStdString()).string()); }

    wavfixture::TempFolder folder;
};

// Onsets: FluidSynth starts notes on 64-frame boundaries (1.5 ms) and its attacks rise linearly
// where ours rise along a curve, so the two cross 3 % of the peak up to a few ms apart: 5 ms
// covers both, and is far below what a wrong start offset or a dropped note would show. Against
// the written time the first crest of the waveform counts too: up to a period of the lowest
// note played (7.6 ms at 131 Hz), so 10 ms.
constexpr double onsetTolerance = 0.005;
constexpr double onsetAfterWrittenTime = 0.010;
// Pitch: the autocorrelation peak, refined by a parabola over half a second, is good to well
// under a cent on these sounds; 5 cents is "a few" and catches a wrong root key, tuning or
// pitch correction (the smallest of which moves a note by a whole cent or more).
constexpr double centsTolerance = 5.0;
// Envelopes in dB (floored 60 dB down) over 10 ms windows, from the note's start to 0.6 s after
// its release: shapes that agree correlate above 0.9; a missing loop, decay or release does not.
constexpr double envelopeCorrelation = 0.9;

struct Melodic
{
    const char* preset;
    int program;
    const char* name;
};

class MelodicPreset : public SoundFontComparison, public ::testing::WithParamInterface<Melodic>
{
};

TEST_P(MelodicPreset, NotesAgreeInOnsetPitchAndEnvelope)
{
    const auto& p = GetParam();
    import(p.preset, p.name);
    const std::vector<Note> notes{{48, 0.5, 0.8}, {60, 2.0, 0.8}, {67, 3.5, 0.8}, {76, 5.0, 0.8}};
    const auto r = render(p.name, p.name, 1, p.program, notes);
    ASSERT_GT(r.fluidSynth.seconds(), 6.0);
    ASSERT_GT(r.tessaline.seconds(), 6.0);

    for (const auto& n : notes)
    {
        SCOPED_TRACE(juce::String(p.name) + " key " + juce::String(n.key));
        const auto a = analysis::onset(r.fluidSynth, n.start - 0.02, 0.4);
        const auto b = analysis::onset(r.tessaline, n.start - 0.02, 0.4);
        ASSERT_TRUE(a && b);
        EXPECT_NEAR(*a, n.start + onsetAfterWrittenTime / 2.0, onsetAfterWrittenTime / 2.0);
        EXPECT_NEAR(*b, *a, onsetTolerance);

        const auto fa = analysis::fundamental(r.fluidSynth, n.start + 0.25, n.start + 0.75, noteHz(n.key));
        const auto fb = analysis::fundamental(r.tessaline, n.start + 0.25, n.start + 0.75, noteHz(n.key));
        ASSERT_TRUE(fa && fb);
        EXPECT_NEAR(analysis::cents(*fb, *fa), 0.0, centsTolerance) << *fa << " Hz against " << *fb << " Hz";

        const auto ea =
            analysis::relativeDb(analysis::rmsEnvelope(r.fluidSynth, n.start, n.start + n.length + 0.6, 0.01), -60.0);
        const auto eb =
            analysis::relativeDb(analysis::rmsEnvelope(r.tessaline, n.start, n.start + n.length + 0.6, 0.01), -60.0);
        EXPECT_GT(analysis::correlation(ea, eb), envelopeCorrelation);
    }
}

INSTANTIATE_TEST_SUITE_P(TimGM6mb, MelodicPreset,
                         ::testing::Values(Melodic{"0:0", 0, "Piano"}, Melodic{"0:19", 19, "ChurchOrgan"}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(SoundFontComparison, DrumKitHitsAgreeAndTheClosedHiHatCutsTheOpenOne)
{
    import("128:0", "Standard");
    constexpr int drums = 10;
    const Note kick{36, 0.5, 0.3}, snare{38, 1.0, 0.3}, openHat{46, 1.5, 1.5}, closedHat{42, 2.0, 0.1};
    const auto cut = render("Standard", "cut", drums, 0, {kick, snare, openHat, closedHat});
    const auto ringing = render("Standard", "ringing", drums, 0, {kick, snare, openHat});

    for (const auto& n : {kick, snare, openHat})
    {
        SCOPED_TRACE("key " + juce::String(n.key));
        const auto a = analysis::onset(cut.fluidSynth, n.start - 0.02, 0.2);
        const auto b = analysis::onset(cut.tessaline, n.start - 0.02, 0.2);
        ASSERT_TRUE(a && b);
        EXPECT_NEAR(*a, n.start + onsetAfterWrittenTime / 2.0, onsetAfterWrittenTime / 2.0);
        EXPECT_NEAR(*b, *a, onsetTolerance);
    }
    for (const auto& n : {kick, snare})
    {
        SCOPED_TRACE("key " + juce::String(n.key));
        const auto ea =
            analysis::relativeDb(analysis::rmsEnvelope(cut.fluidSynth, n.start, n.start + 0.45, 0.01), -60.0);
        const auto eb =
            analysis::relativeDb(analysis::rmsEnvelope(cut.tessaline, n.start, n.start + 0.45, 0.01), -60.0);
        EXPECT_GT(analysis::correlation(ea, eb), envelopeCorrelation);
    }

    // After the closed hat's own short sound, the open hat still rings where nothing cut it and
    // is gone (at least 20 dB down) where the closed hat did, in both renders.
    const double from = closedHat.start + 0.2, to = closedHat.start + 0.7;
    ASSERT_GT(analysis::rms(ringing.fluidSynth, from, to), 1.0e-4);
    ASSERT_GT(analysis::rms(ringing.tessaline, from, to), 1.0e-4);
    EXPECT_LT(analysis::rms(cut.fluidSynth, from, to), 0.1 * analysis::rms(ringing.fluidSynth, from, to));
    EXPECT_LT(analysis::rms(cut.tessaline, from, to), 0.1 * analysis::rms(ringing.tessaline, from, to));
}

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
    const auto f = analysis::fundamental(m, 0.55, 0.95, noteHz(60));
    ASSERT_TRUE(f);
    EXPECT_NEAR(analysis::cents(*f, hz), 0.0, 0.5);
    EXPECT_FALSE(analysis::fundamental(m, 0.0, 0.4, noteHz(60)));  // silence repeats nothing

    const auto envelope = analysis::rmsEnvelope(m, 0.5, 1.0, 0.01);
    std::vector<double> reversed(envelope.rbegin(), envelope.rend());
    EXPECT_GT(analysis::correlation(envelope, envelope), 0.999);
    EXPECT_LT(analysis::correlation(envelope, reversed), 0.0);
}
}  // namespace
