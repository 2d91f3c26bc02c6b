// The seven host parameters and how their values reach the engine.
#include "CTLNParameter.h"
#include "PluginTestSupport.h"

#include <random>
#include <thread>

namespace
{
using namespace plugintest;

// Scans the processor's parameters and skips those that are not CTLNParameter, since the cast
// yields null for them. An unknown identifier throws, which fails the running test instead of
// handing back a null to dereference. The reference points into the processor and must not outlive
// it.
CTLNParameter& parameter(CTLN& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ours = dynamic_cast<CTLNParameter*>(p); ours != nullptr && ours->getParameterID() == id)
            return *ours;
    throw std::runtime_error("no parameter " + id.toStdString());
}

TEST(ParameterTest, SevenParametersInOneGroupInHostOrder)
{
    CTLN processor;
    struct Expected
    {
        const char* id;
        const char* name;
        const char* label;
        float minimum, maximum, defaultValue, skew;
    };
    // Rows stand in the order the host sees, which is not the numeric order of the identifiers:
    // "2" comes first and "1" fourth.
    const Expected expected[] = {
        {"2", "Gain", "dB", -60.0f, 6.0f, 0.0f, 1.0f},
        {"3", "Pan", "", -1.0f, 1.0f, 0.0f, 1.0f},
        {"6", "Reverb", "", 0.0f, 1.0f, 0.0f, 1.0f},
        {"1", "Glide Time", "s", 0.0f, 1.0f, 0.0f, 0.2f},
        {"10", "Filter Cutoff Frequency", "", 0.0f, 1.0f, 1.0f, 0.2f},
        {"4", "LFO Rate", "hz", 0.001f, 20.0f, 1.0f, 1.0f},
        {"5", "LFO Depth", "", 0.0f, 1.0f, 1.0f, 1.0f},
    };

    const auto& parameters = processor.getParameters();
    // An assertion, not an expectation: the loop below indexes seven entries and must not run on a
    // shorter list.
    ASSERT_EQ(parameters.size(), 7);
    const auto& tree = processor.getParameterTree();
    ASSERT_EQ(tree.getSubgroups(false).size(), 1);
    const auto* group = tree.getSubgroups(false)[0];
    EXPECT_EQ(group->getID(), "instrument");
    EXPECT_EQ(group->getName(), "Instrument Parameters");
    EXPECT_EQ(group->getSeparator(), "-");

    for (int i = 0; i < 7; ++i)
    {
        const auto& e = expected[i];
        auto* p = dynamic_cast<CTLNParameter*>(parameters[i]);
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(tree.getGroupsForParameter(p).getLast(), group) << e.id;
        EXPECT_EQ(p->getParameterID(), e.id);
        EXPECT_EQ(p->getName(100), e.name) << e.id;
        EXPECT_EQ(p->getLabel(), e.label) << e.id;
        EXPECT_EQ(p->range.start, e.minimum) << e.id;
        EXPECT_EQ(p->range.end, e.maximum) << e.id;
        // An interval of zero means the range is continuous, with no snapping to steps.
        EXPECT_EQ(p->range.interval, 0.0f) << e.id;
        EXPECT_EQ(p->range.skew, e.skew) << e.id;
        EXPECT_FALSE(p->range.symmetricSkew) << e.id;
        EXPECT_EQ(p->get(), e.defaultValue) << e.id;
        EXPECT_TRUE(p->isAutomatable()) << e.id;
        EXPECT_EQ(p->getCategory(), juce::AudioProcessorParameter::genericParameter) << e.id;
    }

    // The defaults are the host's; the engine keeps its own until the host sets a value.
    EXPECT_EQ(processor.engine.settings().lfoRate, 3.0f);
    // The cutoff parameter defaults to 1 and the LFO rate to 1, yet the engine reads 0 and 3, so
    // constructing the processor pushed no parameter value into it.
    EXPECT_EQ(processor.engine.settings().filterCutoff, 0.0f);
}

// LV2 writes each identifier into the plug-in's Turtle description as a name, which cannot begin
// with a digit: there the identifiers are words, one per parameter, in the same order.
TEST(ParameterTest, AnLv2InstanceNamesItsParametersWithWords)
{
    // The AudioProcessor constructor picks this type up, so it has to be set before the processor
    // is made. It is put back right after, or processors made by later tests would count as LV2
    // too.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_LV2);
    CTLN processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);

    const char* const words[] = {"gain", "pan", "reverb", "glideTime", "filterCutoff", "lfoRate", "lfoDepth"};
    const char* const names[] = {"Gain",     "Pan",      "Reverb", "Glide Time", "Filter Cutoff Frequency",
                                 "LFO Rate", "LFO Depth"};
    const auto& parameters = processor.getParameters();
    ASSERT_EQ(parameters.size(), 7);
    for (int i = 0; i < 7; ++i)
    {
        auto* p = dynamic_cast<CTLNParameter*>(parameters[i]);
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(p->getParameterID(), words[i]);
        EXPECT_EQ(p->getName(100), names[i]) << words[i];
    }

    // The words reach the same settings as the numbers do.
    parameter(processor, "gain").setValueNotifyingHost(1.0f);
    EXPECT_EQ(processor.engine.settings().gain, 6.0f);
}

TEST(ParameterTest, ValuesSetByTheHostReachTheEngineSettings)
{
    CTLN processor;
    const auto& s = processor.engine.settings();
    struct Case
    {
        const char* id;
        float normalised;
        const float* setting;
        float expected;
    };
    // Each normalised value maps to start + (end - start) * value^(1/skew). Pan at 0.25 gives -1 +
    // 2 * 0.25 = -0.5; a skew of 0.2 raises to the fifth power. The pointers refer to the live
    // settings, so each row reads what the call just before it stored.
    const Case cases[] = {
        {"2", 0.0f, &s.gain, -60.0f},
        {"2", 1.0f, &s.gain, 6.0f},
        {"3", 0.25f, &s.pan, -0.5f},
        {"6", 0.75f, &s.reverb, 0.75f},
        {"1", 0.5f, &s.glideTime, 31.25f},        // 0.5^5 s in milliseconds
        {"10", 0.5f, &s.filterCutoff, 0.03125f},  // 0.5^5
        {"4", 1.0f, &s.lfoRate, 20.0f},
        {"5", 0.5f, &s.lfoDepth, 0.5f},
    };
    for (const auto& c : cases)
    {
        // The tolerance below is relative, about 0.00003 for 31.25, so a row expecting exactly 0
        // would allow no deviation.
        parameter(processor, c.id).setValueNotifyingHost(c.normalised);
        // Skewed values come through a power function: a few ulps apart at most.
        EXPECT_NEAR(*c.setting, c.expected, std::abs(c.expected) * 1e-6f) << c.id << " at " << c.normalised;
    }

    // -60 dB is quiet, not silent: the engine's linear gain follows at once.
    parameter(processor, "2").setValueNotifyingHost(0.0f);
    // Linear gain is 10^(dB / 20), and 10^(-60 / 20) = 0.001. No block is rendered in between.
    EXPECT_NEAR(processor.engine.targetMasterGain(), 0.001f, 1e-6f);
}

TEST(ParameterTest, ALoadDoesNotMoveTheHostValues)
{
    TempFolder folder;
    writeTestInstrument(folder.file(), "A.qse", {});
    LoadedProcessor processor(folder.path());
    // Halfway through the range is -60 + 66 * 0.5 = -27 dB, well apart from the 0 dB expected of
    // the loaded file, so the two checks below cannot be confused.
    parameter(*processor, "2").setValueNotifyingHost(0.5f);
    const float hostValue = parameter(*processor, "2").get();
    // B.qse is written while the arguments are evaluated, after the first scan has finished, so
    // only this call can bring it in.
    processor->loadInstrument(-1, writeTestInstrument(folder.file(), "B.qse", {}), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(parameter(*processor, "2").get(), hostValue);
    EXPECT_EQ(processor->engine.settings().gain, 0.0f);  // the file's
}

TEST(ParameterTest, AValueSetWhileALoadHoldsTheEngineIsInForceAfterIt)
{
    TempFolder folder;
    InstrumentRecipe recipe;
    recipe.missingSample = "absent.wav";
    writeTestInstrument(folder.file(), "A.qse", recipe);

    // LoadedProcessor would not do here: its constructor waits for the loader, and with the dialog
    // held that wait would last until the time limit.
    auto processor = std::make_unique<CTLN>();
    auto dialogs = scriptDialogs(*processor, DialogLog::Policy::hold);
    processor->scanInstrumentFolder(folder.path());
    // The load now waits for the folder chooser with processing suspended.
    ASSERT_TRUE(pumpUntil([&] { return dialogs->held.size() == 1; }));
    parameter(*processor, "3").setValueNotifyingHost(1.0f);
    // Answers as cancelled, which lets the waiting load run on to its end.
    dialogs->answerHeld(false);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(processor->engine.settings().pan, 1.0f);
}

TEST(ParameterTest, ValuesFromAnyThreadAtAnyTimeKeepTheOutputClean)
{
    TempFolder folder;
    writeTestInstrument(folder.file(), "A.qse", {});
    LoadedProcessor processor(folder.path());

    std::atomic<bool> rendering{true};
    std::atomic<bool> clean{true};
    std::thread audio(
        [&]
        {
            for (int block = 0; rendering; ++block)
            {
                Block b(256);
                // A note starts every eighth block and is released four blocks later with the same
                // key: block 8 starts 60 + 8 = 68, and block 12 releases 60 + (12 - 4) = 68.
                if (block % 8 == 0)
                    b.note(60 + block % 24, 100);
                if (block % 8 == 4)
                    b.noteOff(60 + (block - 4) % 24);
                b.render(*processor);
                if (!isClean(b.audio))
                    clean = false;
            }
        });

    auto setter = [&](unsigned seed)
    {
        // Each thread owns its generator, so nothing is shared between them, and the fixed seed
        // repeats the same values on every run; only the interleaving differs.
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> anywhere(-2.0f, 3.0f);  // out of range too
        const auto& parameters = processor->getParameters();
        for (int i = 0; i < 4000; ++i)
        {
            auto* p = parameters[(int)(random() % (unsigned)parameters.size())];
            // One draw in sixteen is NaN and one is infinity, roughly 250 of each per thread.
            const int kind = (int)(random() % 16);
            const float value = kind == 0   ? std::numeric_limits<float>::quiet_NaN()
                                : kind == 1 ? std::numeric_limits<float>::infinity()
                                            : anywhere(random);
            p->setValue(value);
        }
    };
    std::thread first(setter, 1u), second(setter, 2u);
    // The setters finish first so that rendering overlaps all their writes. Only then is the flag
    // dropped and the audio thread joined, which leaves the results below free of concurrent
    // access. A fatal assertion between starting and joining would destroy a running thread and
    // end the program.
    first.join();
    second.join();
    rendering = false;
    audio.join();

    EXPECT_TRUE(clean);
    const auto& s = processor->engine.settings();
    // Clean output alone could hide a bad value in a setting that the sounding notes do not use,
    // so the stored settings are checked as well.
    for (const float value : {s.gain, s.pan, s.reverb, s.glideTime, s.filterCutoff, s.lfoRate, s.lfoDepth})
        EXPECT_TRUE(std::isfinite(value));
    EXPECT_GE(s.gain, -60.0f);
    EXPECT_LE(s.gain, 6.0f);
}
}  // namespace
