/*
 * Checks the instrument object on its own: starting state, voice pool, group list, settings and
 * event queue. No test adds a zone, so every rendered block is expected to be silent and the
 * interest lies in what happens around it. Tests write settings straight into the record, and
 * these take effect through a later call: update() for gain, pan and LFO, allocateVoices() for the
 * pool. A counting delegate shows which calls notify, and renderPeak shows what reached the output
 * buffers.
 */
#include "TestDelegate.h"
#include "dsp/QTables.h"
#include "format/QDefaultLayout.h"
#include "instrument/QInstrument.h"
#include "platform/QPlatform.h"
#include "voice/QDSVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace
{
// Renders one block into n channels pre-filled with garbage and answers the largest magnitude.
float renderPeak(QInstrument& instrument, int channels, int samples)
{
    // The 0.5 fill exposes channels that were not overwritten: a render that skipped a buffer, or
    // mixed silence into it, would give a peak of 0.5 instead of 0.
    std::vector<std::vector<float>> buffers(static_cast<size_t>(channels),
                                            std::vector<float>(static_cast<size_t>(samples), 0.5f));
    std::vector<float*> pointers;
    for (auto& buffer : buffers)
        pointers.push_back(buffer.data());
    instrument.render(pointers.data(), channels, samples);
    float peak = 0.0f;
    // With zero samples there is nothing to scan and the peak stays 0, so for an empty block only
    // the effect on the queue is informative.
    for (const auto& buffer : buffers)
        for (float sample : buffer)
            peak = std::max(peak, std::abs(sample));
    return peak;
}
}  // namespace

TEST(Instrument, StartsWithOneActiveCurrentDefaultGroup)
{
    QInstrument instrument;
    ASSERT_EQ(instrument.groupCount(), 1);
    QGroup* group = instrument.groupAt(0);
    EXPECT_EQ(group->name, "Default Group");
    EXPECT_EQ(group->zoneCount(), 0);
    EXPECT_EQ(instrument.currentGroup(), group);
    EXPECT_EQ(instrument.currentGroupIndex(), 0);
    // Current and active are separate states: a group can be one without the other. Membership of
    // the active list and the settings.active flag must agree, so both are checked.
    EXPECT_TRUE(instrument.isGroupActive(group));
    EXPECT_EQ(instrument.activeGroupCount(), 1);
    EXPECT_EQ(group->settings.active, 1);
}

TEST(Instrument, StartsWithTheDefaultTextsAndState)
{
    QInstrument instrument;
    EXPECT_EQ(instrument.name(), "Untitled");
    EXPECT_EQ(instrument.company(), "Quorvik");
    EXPECT_TRUE(instrument.backgroundImage().empty());
    EXPECT_TRUE(instrument.auxText().empty());
    EXPECT_EQ(instrument.layout(), defaultLayoutText);
    EXPECT_EQ(instrument.layout().size(), 1036u);
    EXPECT_EQ(instrument.sampleRate(), 44100.0f);
    EXPECT_EQ(instrument.lastNote(), 60);
    EXPECT_EQ(instrument.pitchBendRange(), 2.0f);
    EXPECT_EQ(instrument.targetPitchRatio(), 1.0f);
    EXPECT_EQ(instrument.targetMasterGain(), 1.0f);
    EXPECT_FALSE(instrument.isSuspended());
    EXPECT_EQ(instrument.lfo().sampleRate(), 44100.0f);
    EXPECT_EQ(instrument.lfoModulation(), 0.0f);
}

TEST(Instrument, DefaultLayoutHasThirteenLinesAndNoFinalLineFeed)
{
    const std::string layout = defaultLayoutText;
    EXPECT_EQ(std::count(layout.begin(), layout.end(), '\n'), 12);
    // A backward search that starts at position 0 can match only there, so this is a starts-with
    // test; text that differs gives npos.
    EXPECT_EQ(layout.rfind(
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<player width=\"593\" height=\"242\">\n<images/>\n", 0),
              0u);
    EXPECT_TRUE(layout.ends_with("2=\"2\"/></player>"));
}

TEST(Instrument, FreshPoolIsThirtyTwoIdleStreamingVoices)
{
    QInstrument instrument;
    ASSERT_EQ(instrument.voiceCount(), 32);
    for (int index = 0; index < instrument.voiceCount(); ++index)
    {
        const QVoice* voice = instrument.voiceAt(index);
        // The class check has to stop the test on failure, because the static_cast below relies on
        // it.
        ASSERT_NE(dynamic_cast<const QDSVoice*>(voice), nullptr);
        EXPECT_FALSE(voice->isActive());
        EXPECT_EQ(static_cast<const QDSVoice*>(voice)->bufferFrames(), 44100);
    }
    // Valid indexes run from 0 to 31; the neighbours on both sides give null rather than a voice.
    EXPECT_EQ(instrument.voiceAt(-1), nullptr);
    EXPECT_EQ(instrument.voiceAt(32), nullptr);
}

TEST(Instrument, RequestedVoiceSettingsTakeEffectOnlyAfterApplyAndAllocate)
{
    QInstrument instrument;
    instrument.settings().requestedVoiceCount = 8;
    instrument.settings().requestedDiskStreaming = 0;
    // The requested fields are only a wish: allocating now still builds from the values in effect.
    // Applying copies the wish over but leaves the pool alone, so it takes apply and then allocate
    // to get from 32 voices to 8.
    instrument.allocateVoices();
    EXPECT_EQ(instrument.voiceCount(), 32);

    instrument.applyVoiceSettings();
    EXPECT_EQ(instrument.voiceCount(), 32);
    instrument.allocateVoices();
    // Stopping here on a wrong count matters for the next check: a null voice would also cast to
    // null and pass as a voice that does not stream.
    ASSERT_EQ(instrument.voiceCount(), 8);
    EXPECT_EQ(dynamic_cast<QDSVoice*>(instrument.voiceAt(0)), nullptr);

    // Bypasses applyVoiceSettings by writing the value in effect, so allocateVoices itself has to
    // cope with a negative count; it ends with an empty pool.
    instrument.settings().voiceCount = -5;  // as a damaged file might hold
    instrument.allocateVoices();
    EXPECT_EQ(instrument.voiceCount(), 0);
}

TEST(Instrument, RendersSilenceIntoEveryChannel)
{
    QInstrument instrument;
    for (int channels : {1, 2, 3, 32})
        EXPECT_EQ(renderPeak(instrument, channels, 256), 0.0f) << channels << " channels";
}

TEST(Instrument, SuspendedRenderIsSilentAndKeepsTheQueue)
{
    QInstrument instrument;
    instrument.queueMidi(0x90, 0, 60, 100, 10);
    // This form takes the status as one byte with the channel in its low four bits, where
    // queueMidi takes the channel separately. Both feed the same queue.
    instrument.queueMidiBytes(0x80, 60, 0, 20);
    instrument.setSuspended(true);
    // Suspension still has to overwrite the buffers with zeros; returning early would leave the
    // 0.5 fill in them.
    EXPECT_EQ(renderPeak(instrument, 2, 128), 0.0f);
    EXPECT_EQ(instrument.queuedEventCount(), 2);

    instrument.setSuspended(false);
    EXPECT_EQ(renderPeak(instrument, 2, 0), 0.0f);
    EXPECT_EQ(instrument.queuedEventCount(), 2) << "a block of no samples consumes nothing";
    // Offsets 10 and 20 both lie inside 128 samples, so one block consumes both events.
    renderPeak(instrument, 2, 128);
    EXPECT_EQ(instrument.queuedEventCount(), 0);
}

TEST(Instrument, ControllerResetQueuesOneEventPerResetController)
{
    QInstrument instrument;
    instrument.resetControllers();
    // There are 128 controller numbers and 15 of them are left alone, which leaves 113 events. The
    // reset goes through the queue, so nothing changes until a block is rendered.
    EXPECT_EQ(instrument.queuedEventCount(), 128 - 15);
}

TEST(Instrument, GroupLookupsOutOfRangeGiveNull)
{
    QInstrument instrument;
    EXPECT_EQ(instrument.groupAt(-1), nullptr);
    EXPECT_EQ(instrument.groupAt(instrument.groupCount()), nullptr);
    EXPECT_EQ(instrument.activeGroupAt(1), nullptr);

    // An index out of range does not keep the previous choice: it leaves the instrument with no
    // current group, so callers must expect null afterwards.
    instrument.setCurrentGroup(5);
    EXPECT_EQ(instrument.currentGroup(), nullptr);
    EXPECT_EQ(instrument.currentGroupIndex(), -1);
    instrument.setCurrentGroup(0);
    EXPECT_EQ(instrument.currentGroupIndex(), 0);
}

TEST(Instrument, ActivatingTwiceKeepsOneEntryAndNotifiesOnce)
{
    QInstrument instrument;
    CountingDelegate delegate;
    instrument.setDelegate(&delegate);
    QGroup* second = instrument.addGroup("Second");

    instrument.activateGroup(second);
    instrument.activateGroup(second);
    instrument.activateGroup(nullptr);
    EXPECT_EQ(instrument.activeGroupCount(), 2);
    EXPECT_EQ(instrument.activeGroupAt(1), second);
    EXPECT_EQ(second->settings.active, 1);
    // The delegate was attached before addGroup, so this count also covers the addition, the
    // repeated activation and the null one; together they may add up to one call.
    EXPECT_EQ(delegate.groupsChangedCalls, 1);
}

TEST(Instrument, DeactivationRemovesAndNotifiesOnlyWhenActive)
{
    QInstrument instrument;
    CountingDelegate delegate;
    instrument.setDelegate(&delegate);
    QGroup* first = instrument.groupAt(0);

    instrument.deactivateGroup(first);
    // The group is no longer in the active list, so this call must change nothing and stay quiet,
    // as must the null one after it.
    instrument.deactivateGroup(first);
    instrument.deactivateGroup(nullptr);
    EXPECT_FALSE(instrument.isGroupActive(first));
    EXPECT_EQ(first->settings.active, 0);
    EXPECT_EQ(delegate.groupsChangedCalls, 1);
}

TEST(Instrument, DeactivateAllEmptiesTheListWithoutTellingTheDelegate)
{
    QInstrument instrument;
    CountingDelegate delegate;
    instrument.setDelegate(&delegate);
    QGroup* second = instrument.addGroup("Second");
    instrument.activateGroup(second);
    // Activating the second group has already notified once; clearing the count leaves only what
    // deactivateAllGroups does.
    delegate.groupsChangedCalls = 0;

    instrument.deactivateAllGroups();
    EXPECT_EQ(instrument.activeGroupCount(), 0);
    EXPECT_EQ(instrument.groupAt(0)->settings.active, 0);
    EXPECT_EQ(second->settings.active, 0);
    EXPECT_EQ(delegate.groupsChangedCalls, 0);
}

TEST(Instrument, AddGroupAppendsWithDefaultsAndBecomesCurrent)
{
    QInstrument instrument;
    QGroup* added = instrument.addGroup("Strings");
    EXPECT_EQ(instrument.groupCount(), 2);
    EXPECT_EQ(instrument.groupAt(1), added);
    EXPECT_EQ(added->name, "Strings");
    EXPECT_EQ(instrument.currentGroup(), added);
    EXPECT_EQ(instrument.currentGroupIndex(), 1);
    EXPECT_FALSE(instrument.isGroupActive(added));
    const QGroupSettings defaults;
    // Comparing bytes instead of fields covers settings added to the record later without a change
    // here. It also compares any padding, and tells 0.0 from -0.0.
    EXPECT_EQ(std::memcmp(&added->settings, &defaults, sizeof defaults), 0);
}

TEST(Instrument, ClearGroupsLeavesNothingBehind)
{
    QInstrument instrument;
    instrument.addGroup("Second");
    instrument.clearGroups();
    EXPECT_EQ(instrument.groupCount(), 0);
    EXPECT_EQ(instrument.activeGroupCount(), 0);
    EXPECT_EQ(instrument.currentGroup(), nullptr);
    EXPECT_EQ(instrument.currentGroupIndex(), -1);
    // With no groups left to walk, the render must still write zeros over the 0.5 fill.
    EXPECT_EQ(renderPeak(instrument, 2, 64), 0.0f);
}

TEST(Instrument, SampleRateZeroIsStoredAndTheLfoFallsBack)
{
    QInstrument instrument;
    instrument.setSampleRate(0.0f);
    EXPECT_EQ(instrument.sampleRate(), 0.0f);
    // The instrument keeps the 0 it was given, while the oscillator holds a usable rate of 44100;
    // a later valid rate reaches both.
    EXPECT_EQ(instrument.lfo().sampleRate(), 44100.0f);

    instrument.setSampleRate(48000.0f);
    EXPECT_EQ(instrument.lfo().sampleRate(), 48000.0f);
}

TEST(Instrument, UpdateAppliesGainPanAndLfoThenNotifies)
{
    QInstrument instrument;
    CountingDelegate delegate;
    instrument.setDelegate(&delegate);
    instrument.settings().gain = -6.0f;
    instrument.settings().pan = 0.5f;
    instrument.settings().lfoRate = 6.0f;
    instrument.update();

    EXPECT_EQ(instrument.targetMasterGain(), gainForDb(-6.0f));
    // Panning right by 0.5 lowers the left side to 1 - 0.5 and leaves the right side at full
    // level; it is not boosted above 1.
    EXPECT_FLOAT_EQ(instrument.masterPanLeft(), 0.5f);
    EXPECT_FLOAT_EQ(instrument.masterPanRight(), 1.0f);
    // At 44100 Hz, 6 x 2^32 / 44100 is 584349.29, cut to 584349. For 3 Hz it is 292174.65, cut to
    // 292174, so doubling that falls one short.
    EXPECT_EQ(instrument.lfo().increment(), 2u * 292174u + 1u);  // 6 Hz is just over twice 3 Hz
    EXPECT_EQ(delegate.settingsChangedCalls, 1);

    instrument.settings().gain = -130.0f;  // below -120 dB is silence
    instrument.update();
    EXPECT_EQ(instrument.targetMasterGain(), 0.0f);
}

TEST(Instrument, UpdateMakesSubnormalSettingsZeroOnEveryThread)
{
    // The same bits give the same settings whether or not the thread flushes subnormals.
    const float subnormal = std::bit_cast<float>(0x005F1E0Fu);
    // The same pattern with the sign bit set: the exponent bits are zero and the fraction is not,
    // which is what makes a float subnormal.
    const float negativeSubnormal = std::bit_cast<float>(0x805F1E0Fu);
    for (const bool flushing : {false, true})
    {
        SCOPED_TRACE(flushing ? "thread flushing subnormals" : "thread keeping subnormals");
        // Flushing is a mode of the thread, so each pass runs on a thread of its own and leaves
        // the test runner's mode untouched.
        std::thread worker(
            [&]
            {
                // Declared before the instrument, so the mode covers its construction, the update
                // and its destruction. The optional allows the guard to exist in one pass only.
                std::optional<QPlatform::ScopedDenormalsOff> flush;
                if (flushing)
                    flush.emplace();
                QInstrument instrument;
                QInstrumentSettings& s = instrument.settings();
                s.reverb = subnormal;
                s.lfoDepth = subnormal;
                s.filterCutoff = subnormal;
                s.gain = negativeSubnormal;
                s.pan = negativeSubnormal;
                instrument.update();
                // The bits are compared because a thread that flushes subnormals may treat one as
                // equal to 0 in a float comparison, which would hide a value left unchanged.
                EXPECT_EQ(std::bit_cast<uint32_t>(s.reverb), 0u);
                EXPECT_EQ(std::bit_cast<uint32_t>(s.lfoDepth), 0u);
                EXPECT_EQ(std::bit_cast<uint32_t>(s.filterCutoff), 0u);
                // Masking the sign bit accepts -0.0 as well as 0.0 for the negative inputs.
                EXPECT_EQ(std::bit_cast<uint32_t>(s.gain) & 0x7FFFFFFFu, 0u);
                EXPECT_EQ(std::bit_cast<uint32_t>(s.pan) & 0x7FFFFFFFu, 0u);
            });
        worker.join();
    }
}

TEST(Instrument, SetDefaultsResetsEveryPlayingSetting)
{
    QInstrument instrument;
    QInstrumentSettings& s = instrument.settings();
    // A field that setDefaults skipped shows up only if it was moved off its default first:
    // velocityFloor goes from -48 to 0, for example, and clip from 1 to 0.
    s.interpolation = InterpolationQuality::Low;
    s.velocityCurve = VelocityCurve::Strong;
    s.playMode = PlayMode::Mono;
    s.glideTime = 250.0f;
    s.gain = -12.0f;
    s.pan = 0.5f;
    s.lfoWave = LfoWave::Saw;
    s.lfoTarget = LfoTarget::Pan;
    s.lfoDepthSource = LfoDepthSource::Velocity;
    s.lfoRate = 7.0f;
    s.lfoDepth = 0.5f;
    s.reverb = 0.25f;
    s.velocityFloor = 0;
    s.velocitySpanTerm = 3;
    s.filterType = FilterType::LowPass;
    s.filterCutoff = 0.4f;
    s.clip = 0;
    instrument.setDefaults();

    // Every playing setting is what a fresh record carries.
    const QInstrumentSettings fresh;
    EXPECT_EQ(s.interpolation, fresh.interpolation);
    EXPECT_EQ(s.velocityCurve, fresh.velocityCurve);
    // Play mode, glide time and filter type are held to fixed values, so a changed default in the
    // record would not carry them along unnoticed.
    EXPECT_EQ(s.playMode, PlayMode::Poly);
    EXPECT_EQ(s.glideTime, 0.0f);
    EXPECT_EQ(s.gain, fresh.gain);
    EXPECT_EQ(s.pan, fresh.pan);
    EXPECT_EQ(s.lfoWave, fresh.lfoWave);
    EXPECT_EQ(s.lfoTarget, fresh.lfoTarget);
    EXPECT_EQ(s.lfoDepthSource, fresh.lfoDepthSource);
    EXPECT_EQ(s.lfoRate, fresh.lfoRate);
    EXPECT_EQ(s.lfoDepth, fresh.lfoDepth);
    EXPECT_EQ(s.reverb, fresh.reverb);
    EXPECT_EQ(s.velocityFloor, fresh.velocityFloor);
    EXPECT_EQ(s.velocitySpanTerm, fresh.velocitySpanTerm);
    EXPECT_EQ(s.filterType, FilterType::None);
    EXPECT_EQ(s.filterCutoff, fresh.filterCutoff);
    EXPECT_EQ(s.clip, fresh.clip);
}

TEST(Instrument, SetDefaultsKeepsVoicePoolSettings)
{
    QInstrument instrument;
    QInstrumentSettings& s = instrument.settings();
    // These two describe the voice pool rather than the sound, so restoring the sound must not
    // alter what the next allocateVoices builds.
    s.voiceCount = 7;
    s.diskStreaming = 0;
    s.gain = -12.0f;
    s.lfoTarget = LfoTarget::Pan;
    s.velocityFloor = 0;
    s.clip = 0;
    instrument.setDefaults();
    EXPECT_EQ(s.voiceCount, 7);
    EXPECT_EQ(s.diskStreaming, 0);
    EXPECT_EQ(s.gain, 0.0f);
    EXPECT_EQ(s.lfoTarget, LfoTarget::Pitch);
    EXPECT_EQ(s.velocityFloor, -48);
    EXPECT_EQ(s.clip, 1);
}

TEST(Instrument, PitchBendTargetsTheTableRatio)
{
    QInstrument instrument;
    instrument.setPitchBend(-1.0f);
    // Full bend down covers the whole default range of 2 semitones, hence -2. The comparison can
    // be exact because the expected value comes from the table function itself.
    EXPECT_EQ(instrument.targetPitchRatio(), ratioForSemitones(-2.0f));
    instrument.setPitchBend(0.0f);
    EXPECT_EQ(instrument.targetPitchRatio(), 1.0f);
}

TEST(Instrument, FileOperationsFailWithoutChangingAnything)
{
    QInstrument instrument;
    std::string text = "unchanged";
    EXPECT_FALSE(instrument.loadFile("/nonexistent/file.qse"));
    // A failed read answers 0 and leaves the caller's string as it was, so earlier text survives.
    EXPECT_EQ(instrument.readInstrumentHeader("/nonexistent/file.qse", true, text), 0);
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(instrument.groupCount(), 1);
}
