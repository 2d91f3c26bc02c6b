/*
 * Exercises the plugin's processor object from outside: buses, program list, audio blocks, editor,
 * shared look, settings and the choice of instrument folder. Nearly all tests construct their own
 * CTLN and read its members directly, without a host, a display or instrument files. What they
 * share is process-wide or on disk: the default look, the open-window state in ModuleWindows, the
 * XDG variables, the open-file limit and the settings file. A test that changes the look, the
 * window state, the variables or the settings file therefore undoes it at its end, because later
 * tests start from the plain state.
 */
#include "CTLN.h"
#include "CLookAndFeel.h"
#include "CTLNGUI.h"
#include "InstrumentFolder.h"
#include "ModuleWindows.h"
#include "PluginSettings.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace
{
TEST(CTLNTest, FreshInstanceWithoutInstrumentsIsASilentSixteenOutputInstrument)
{
    CTLN processor;
    EXPECT_EQ(processor.getName(), "Tessaline");
    EXPECT_EQ(processor.getBusCount(true), 0);
    // Stops the test here on a wrong count, since the loop below dereferences getBus for all
    // sixteen indexes.
    ASSERT_EQ(processor.getBusCount(false), 16);
    // Sixteen stereo buses make 16 x 2 = 32 channels, so this also shows that none of them starts
    // disabled.
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 32);
    for (int b = 0; b < 16; ++b)
    {
        EXPECT_EQ(processor.getBus(false, b)->getName(), "Output " + juce::String(b + 1));
        EXPECT_EQ(processor.getBus(false, b)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    }

    EXPECT_EQ(processor.getNumPrograms(), 0);
    // With an empty list the current program still reads as 0, not -1.
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "");
    processor.setCurrentProgram(3);  // outside the list: nothing starts
    EXPECT_FALSE(processor.loadInProgress);
    // An instance that has loaded nothing counts as succeeded, so this flag alone does not tell
    // that an instrument is present.
    EXPECT_TRUE(processor.loadSucceeded);
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
}

TEST(CTLNTest, ChangeProgramNameKeepsTheInstrumentName)
{
    CTLN processor;
    // The list and the name map are filled by hand: the path is the key that joins them, and no
    // such file has to exist.
    processor.instrumentFiles.add("/lib/Piano.qse");
    processor.instrumentNames.set("/lib/Piano.qse", "Grand Piano");
    processor.changeProgramName(0, "Renamed");
    EXPECT_EQ(processor.getProgramName(0), "Grand Piano");
    // One past the end and one before the start both give an empty name, so an index from outside
    // needs no check by the caller.
    EXPECT_EQ(processor.getProgramName(1), "");
    EXPECT_EQ(processor.getProgramName(-1), "");

    processor.currentInstrumentPath = "/lib/Piano.qse";
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    processor.currentInstrumentPath = "/LIB/piano.qse";  // paths compare case-sensitively
    EXPECT_EQ(processor.getCurrentProgram(), 0);
}

TEST(CTLNTest, EachOutputIsStereoOrDisabledAndTheMainOneStereo)
{
    CTLN processor;
    struct Case
    {
        const char* what;
        int bus;
        juce::AudioChannelSet layout;
        bool accepted;
    };
    // Bus 0 must be stereo; buses 1 to 15 may be stereo or disabled, and other widths are refused
    // on both.
    const Case cases[] = {
        {"stereo everywhere", 0, juce::AudioChannelSet::stereo(), true},
        {"mono main", 0, juce::AudioChannelSet::mono(), false},
        {"disabled main", 0, juce::AudioChannelSet::disabled(), false},
        {"surround main", 0, juce::AudioChannelSet::create5point1(), false},
        {"mono second", 1, juce::AudioChannelSet::mono(), false},
        {"disabled second", 1, juce::AudioChannelSet::disabled(), true},
        {"disabled sixteenth", 15, juce::AudioChannelSet::disabled(), true},
        {"quad seventh", 6, juce::AudioChannelSet::quadraphonic(), false},
        {"7.1 sixteenth", 15, juce::AudioChannelSet::create7point1(), false},
    };
    for (const auto& c : cases)
    {
        // Starts from the instance's own all-stereo layout and replaces one bus, so a refusal can
        // only come from that bus.
        auto layout = processor.getBusesLayout();
        layout.getChannelSet(false, c.bus) = c.layout;
        // Only asks about the layout without applying it, so one processor serves all the cases.
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout), c.accepted) << c.what;
    }
}

TEST(CTLNTest, BlockWithNoteButNoInstrumentIsSilentAndLeavesPeaksAtZero)
{
    CTLN processor;
    // Stores rate and block size in the JUCE base class, which prepareToPlay does not do by
    // itself.
    processor.setRateAndBufferSizeDetails(48000.0, 256);
    processor.prepareToPlay(48000.0, 256);
    EXPECT_EQ(processor.engine.sampleRate(), 48000.0f);

    juce::AudioBuffer<float> buffer(32, 256);
    // Filled with a non-zero level first, so that silence afterwards proves the block was
    // overwritten and not merely left alone.
    for (int ch = 0; ch < 32; ++ch)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 0.25f, 256);

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 64, (juce::uint8)90), 5);
    // A complete system exclusive message, F0 to F7, in the same block as the note: it too must be
    // consumed without disturbing the output.
    const juce::uint8 sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    midi.addEvent(sysex, (int)sizeof(sysex), 7);
    processor.processBlock(buffer, midi);

    EXPECT_TRUE(midi.isEmpty()) << "the processor produces no MIDI";
    for (int ch = 0; ch < 32; ++ch)
        EXPECT_EQ(buffer.getMagnitude(ch, 0, 256), 0.0f) << "channel " << ch;
    for (int slot = 0; slot < CTLN::peakSlotCount; ++slot)
        EXPECT_EQ(processor.peakLevel(slot), 0.0f) << "slot " << slot;
}

TEST(CTLNTest, ExtraChannelsBeyondThirtyTwoAreRenderedButNotMetered)
{
    CTLN processor;
    processor.prepareToPlay(44100.0, 64);
    // JUCE leaves the samples of a new buffer uninitialised, so zeros in all 36 channels, the four
    // beyond 32 included, mean that the processor wrote them.
    juce::AudioBuffer<float> buffer(36, 64);  // a host gave a side bus more channels
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    for (int ch = 0; ch < 36; ++ch)
        EXPECT_EQ(buffer.getMagnitude(ch, 0, 64), 0.0f);
    EXPECT_EQ(processor.peakLevel(34), 0.0f);  // out of range reads as 0, never past the array
}

TEST(CTLNTest, EditorIsAFixedLightGreyWindowUntilAnInstrumentIsShown)
{
    CTLN processor;
    // Declared after the processor and so destroyed before it; an editor refers to its processor
    // and must not outlive it.
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    ASSERT_NE(dynamic_cast<CTLNGUI*>(editor.get()), nullptr);
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(editor->getWidth(), 600);
    EXPECT_EQ(editor->getHeight(), 250);
    EXPECT_FALSE(editor->isResizable());

    // Cleared to transparent, so a corner the editor failed to paint would read as 0 and not as
    // opaque grey.
    juce::Image image(juce::Image::ARGB, 600, 250, true);
    juce::Graphics g(image);
    editor->paintEntireComponent(g, false);
    EXPECT_EQ(image.getPixelAt(0, 0).getARGB(), 0xFFD3D3D3u);
    EXPECT_EQ(image.getPixelAt(599, 249).getARGB(), 0xFFD3D3D3u);
}

TEST(CTLNTest, InstanceMadeLastStylesAllWindowsUntilItGoes)
{
    auto first = std::make_unique<CTLN>();
    auto second = std::make_unique<CTLN>();
    // Nothing is in force before a window of the module is on the desktop (which these tests,
    // with no display, stand in for).
    EXPECT_EQ(dynamic_cast<CLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    ModuleWindows::windowOnDesktop();
    // Of the two live instances the younger one supplies the look.
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), second->lookAndFeel.get());
    // While a window is there, an instance made now styles it at once.
    auto third = std::make_unique<CTLN>();
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), third->lookAndFeel.get());
    // Its going leaves the windows in the framework's look, not in a dead one.
    third.reset();
    // The look does not pass back to the second instance, although that one is still alive and a
    // window still counts as open.
    EXPECT_EQ(dynamic_cast<CLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    // Balances windowOnDesktop above; the state outlives this test, and the next one expects no
    // open window.
    ModuleWindows::windowClosed();
    second.reset();
    first.reset();
}

TEST(CTLNTest, TheWindowDrawsInItsProcessorsLookBeforeItIsOnTheDesktop)
{
    CTLN processor;
    const std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    // No window has been announced, so the default look is not the processor's; the editor has to
    // carry the look itself.
    EXPECT_EQ(&editor->getLookAndFeel(), processor.lookAndFeel.get());
    EXPECT_FALSE(ModuleWindows::anyOpen());
}

TEST(CTLNTest, PluginEntryRaisesTheOpenFileLimit)
{
    // Has to be read before createPluginFilter, which is the call that raises the limit.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
    ASSERT_NE(dynamic_cast<CTLN*>(processor.get()), nullptr);

    rlimit after{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    // A process without privileges cannot lift its soft limit above the hard one: a hard limit of
    // 4096 asks for 2048, one of 1024 for only 1024. The check is "at least", since the soft limit
    // may already have been higher.
    const rlim_t wanted = std::min<rlim_t>(2048, before.rlim_max);
    EXPECT_GE(after.rlim_cur, wanted);
}

TEST(CTLNTest, SettingsKeyIsThePluginCodeAsANumber)
{
    // The folder is stored under this exact key, so another plugin code would no longer find a
    // folder saved earlier.
    EXPECT_EQ(PluginSettings::instrumentFolderKey(), "909260368.instruments");
    const auto options = PluginSettings::options();
    EXPECT_EQ(options.applicationName, "pluginsettings");
    EXPECT_EQ(options.filenameSuffix, "dat");
    EXPECT_EQ(options.folderName, "Tessaline");
    EXPECT_TRUE(options.ignoreCaseOfKeyNames);
    EXPECT_EQ(options.storageFormat, juce::PropertiesFile::storeAsBinary);
}

TEST(InstrumentFolderTest, DefaultFolderSitsBesideTheModuleOrItsBundle)
{
    struct Case
    {
        const char* binary;
        const char* folder;
    };
    // For a bundle the folder sits beside the bundle, not beside the binary inside it. Only the
    // last extension is replaced: Tess.v2.so becomes Tess.v2.instruments.
    const Case cases[] = {
        {"/home/u/.vst3/Tessaline.vst3/Contents/x86_64-linux/Tessaline.so", "/home/u/.vst3/Tessaline.instruments"},
        {"/home/u/.lv2/Tessaline.lv2/Tessaline.so", "/home/u/.lv2/Tessaline.instruments"},
        {"/opt/tessaline/Tessaline", "/opt/tessaline/Tessaline.instruments"},
        {"/opt/my.plugins/Tess.v2.so", "/opt/my.plugins/Tess.v2.instruments"},
        // Not a bundle: a "Contents" folder that is not inside a .vst3 bundle.
        {"/x/Contents/arch/Tessaline.so", "/x/Contents/arch/Tessaline.instruments"},
        {"", "/.instruments"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstrumentFolder::defaultFor(InstrumentFolder::moduleFileFor(c.binary)), c.folder) << c.binary;
}

TEST(CTLNTest, StoredFolderReplacesTheDefaultOnlyWhenItExists)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("tessaline-folder-test");
    ASSERT_TRUE(folder.createDirectory());

    {
        // The scope ends the settings object before an instance reads the file, and the explicit
        // save makes a failed write show here.
        juce::PropertiesFile settings(PluginSettings::file(), PluginSettings::options());
        settings.setValue(PluginSettings::instrumentFolderKey(), folder.getFullPathName());
        ASSERT_TRUE(settings.save());
    }
    // A new temporary instance each time, because the folder is picked up during construction.
    EXPECT_EQ(CTLN().instrumentFolder, folder.getFullPathName());

    {
        juce::PropertiesFile settings(PluginSettings::file(), PluginSettings::options());
        // This subfolder is never created, so the stored path is well formed but leads nowhere.
        settings.setValue(PluginSettings::instrumentFolderKey(), folder.getChildFile("gone").getFullPathName());
        ASSERT_TRUE(settings.save());
    }
    EXPECT_EQ(CTLN().instrumentFolder, InstrumentFolder::sharedFolder());

    // A settings file left behind would hand its stored folder to instances made later.
    PluginSettings::file().deleteFile();
    folder.deleteRecursively();
}

// Settings and instruments keep to the XDG base folders: out of the home folder's listing, and
// one instrument folder for every format unless a copy brings its own.
TEST(PluginLocationsTest, SettingsAndSharedInstrumentsFollowTheXdgFolders)
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    struct Case
    {
        const char* configHome;  // nullptr: unset
        const char* dataHome;
        juce::String settings;
        juce::String shared;
    };
    const Case cases[] = {
        {nullptr, nullptr, home.getChildFile(".config/Tessaline/pluginsettings.dat").getFullPathName(),
         home.getChildFile(".local/share/Tessaline/Instruments").getFullPathName()},
        {"/xdg/config", "/xdg/data", "/xdg/config/Tessaline/pluginsettings.dat", "/xdg/data/Tessaline/Instruments"},
        // Relative or empty values are not XDG folders: the defaults hold.
        {"relative/config", "", home.getChildFile(".config/Tessaline/pluginsettings.dat").getFullPathName(),
         home.getChildFile(".local/share/Tessaline/Instruments").getFullPathName()},
    };
    for (const auto& c : cases)
    {
        // A null value has to go through unsetenv, as setenv needs a string; the final 1
        // overwrites what the previous case set.
        const auto set = [](const char* name, const char* value)
        { value == nullptr ? unsetenv(name) : setenv(name, value, 1); };
        set("XDG_CONFIG_HOME", c.configHome);
        set("XDG_DATA_HOME", c.dataHome);
        // Both paths follow the variables at the time of the call, which lets one process run
        // through all the cases.
        EXPECT_EQ(PluginSettings::file().getFullPathName(), c.settings) << (c.configHome ? c.configHome : "unset");
        EXPECT_EQ(InstrumentFolder::sharedFolder(), c.shared) << (c.dataHome ? c.dataHome : "unset");
    }
    // Otherwise the last case's values would stay in force for the rest of the process.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
}

TEST(PluginLocationsTest, AFolderBesideTheBundleWinsThenTheStoredOneThenTheSharedOne)
{
    // Yields an unused name in the temporary folder without creating anything; the loop makes the
    // directory.
    const auto root = juce::File::createTempFile("tessaline-locations");
    const auto beside = root.getChildFile("Tessaline.instruments").getFullPathName();
    const auto stored = root.getChildFile("Chosen").getFullPathName();
    const auto shared = root.getChildFile("Shared").getFullPathName();
    struct Case
    {
        bool besideExists, storedExists;
        juce::String sharedFolder;
        juce::String expected;
    };
    // The shared folder is never created here, yet it is expected as the result: it is the last
    // resort and is returned unchecked. An empty one reverses the first two choices, so with both
    // folders present the stored one wins.
    const Case cases[] = {
        {true, true, shared, beside},
        {false, true, shared, stored},
        {false, false, shared, shared},
        {true, false, shared, beside},
        // Without a shared folder (Windows): the stored folder, else the one beside the module.
        {true, true, {}, stored},
        {false, false, {}, beside},
        {true, false, {}, beside},
    };
    for (const auto& c : cases)
    {
        // Folders made for the previous case would otherwise still exist and win.
        root.deleteRecursively();
        ASSERT_TRUE(root.createDirectory());
        if (c.besideExists)
        {
            ASSERT_TRUE(juce::File(beside).createDirectory());
        }
        if (c.storedExists)
        {
            ASSERT_TRUE(juce::File(stored).createDirectory());
        }
        EXPECT_EQ(InstrumentFolder::choose(beside, stored, c.sharedFolder), c.expected)
            << c.besideExists << c.storedExists << c.sharedFolder;
    }
    // The last case left the folder beside the bundle in place; it must go, or it would win over
    // the shared one below.
    root.deleteRecursively();
    EXPECT_EQ(InstrumentFolder::choose(beside, {}, shared), shared) << "nothing stored";
    root.deleteRecursively();
}
}  // namespace
