// Whole panels as pictures, drawn headless in the plug-in's look and compared with reviewed
// references: the default panel with an instrument loaded, the demo instrument's panel at rest
// and played (knobs turned, a fader moved, toggles on, keys held, meters lit), and an instrument
// whose layout cannot be read.

#include "CLookAndFeel.h"
#include "PanelFixture.h"
#include "PictureCheck.h"
#include "PictureFixture.h"

namespace
{
using namespace panelfixture;

// The plug-in's look, with text in DejaVu Sans whatever the machine's default font is.
class PanelPictures : public testing::Test
{
protected:
    void SetUp() override
    {
        look.setDefaultSansSerifTypefaceName("DejaVu Sans");
        juce::LookAndFeel::setDefaultLookAndFeel(&look);
    }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }

    CLookAndFeel look;
};

// The demo instrument the build makes, loaded, with its panel and binding, refreshed as the
// window refreshes it after a load.
struct DemoPanel
{
    DemoPanel()
    {
        engine.setSuspended(true);
        EXPECT_TRUE(engine.loadFile(juce::File(TESSALINE_DEMO_INSTRUMENT).getFullPathName().toStdString()));
        engine.setSuspended(false);
        panel.loadLayout();
        binding.refreshControls();
    }

    juce::Component* control(int index) const { return panel.getControls()[index]; }

    QInstrument engine;
    CPlayerGUI panel{engine, nullptr};
    CControlBinding binding{engine, panel};
};
}  // namespace

TEST_F(PanelPictures, TheDefaultPanelWithAnInstrumentLoaded)
{
    auto description = instrument(defaultLayoutText, {"Keys", "Knock"});
    description.name = "Little Keys";
    description.settings.colour = static_cast<int32_t>(0xFF2A6F97);
    description.groups[0].settings.attackScale = 0.5f;
    description.groups[0].settings.releaseScale = 1.6f;
    LoadedPanel loaded(description);
    CControlBinding binding(loaded.engine, *loaded.panel);
    binding.refreshControls();

    EXPECT_EQ(loaded.panel->getBounds(), juce::Rectangle<int>(0, 0, 593, 242));
    EXPECT_TRUE(pictures::matchesReference(pictures::render(*loaded.panel), "panel-default"));
}

TEST_F(PanelPictures, TheDemoPanel)
{
    DemoPanel demo;
    EXPECT_EQ(demo.panel.getBounds(), juce::Rectangle<int>(0, 0, 760, 420));
    EXPECT_TRUE(demo.panel.getLayoutError().isEmpty());
    EXPECT_TRUE(pictures::matchesReference(pictures::render(demo.panel), "panel-demo"));
}

TEST_F(PanelPictures, TheDemoPanelPlayed)
{
    DemoPanel demo;
    auto& panel = demo.panel;

    // Gain down, cutoff up, the group volume fader low: each through the binding, then shown
    // by a refresh as the window would.
    const auto turn = [&](juce::Slider* knob, double value)
    {
        knob->setValue(value, juce::dontSendNotification);
        demo.binding.applyKnob(*knob);
    };
    turn(panel.getKnobs()[0], 0.3);
    turn(panel.getKnobs()[3], 0.8);
    panel.getFaders()[0]->setValue(0.35f, true, false);
    demo.binding.applyFader(*panel.getFaders()[0]);
    demo.binding.refreshControls();
    // The mod wheel knob follows the wheel that arrives.
    demo.binding.reflectMidi(juce::MidiMessage::controllerEvent(1, 1, 110));

    // The mute toggle on, a note button held by an incoming note, a chord held on the keyboard.
    for (auto* button : panel.getButtons())
        if (button->getProperties()["2"] == juce::var(101) && button->getClickingTogglesState())
            button->setToggleState(true, juce::dontSendNotification);
    demo.binding.reflectMidi(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100));
    for (const int note : {48, 55, 60, 64, 67})
        panel.keyboardState.noteOn(1, note, 0.8f);

    // Meters lit: the left output loud, the right softer, having fallen for half a second.
    for (auto* meter : panel.getMeters())
        for (int tick = 0; tick < 31; ++tick)
            meter->decayStep();
    std::array<std::atomic<float>, CControlBinding::peakSlotCount> peaks{};
    peaks[0] = 0.9f;
    peaks[1] = 0.2f;
    peaks[32] = 0.9f;
    peaks[33] = 0.2f;
    demo.binding.feedMeters(peaks);

    EXPECT_TRUE(pictures::matchesReference(pictures::render(panel), "panel-demo-played"));
}

TEST_F(PanelPictures, ALayoutWithAnErrorLeavesThePanelEmptyInItsColourAndBackground)
{
    LoadedPanel loaded(defaultLayoutText);
    auto broken = instrument("<player width=\"300\"><knob></player>");
    broken.settings.colour = static_cast<int32_t>(0xFF3A5A40);
    // A background much smaller than the panel, stretched over all of it.
    const auto background = picturefixture::png(picturefixture::drawing(juce::Image::ARGB, 120, 60));
    broken.image.assign(static_cast<const uint8_t*>(background.getData()),
                        static_cast<const uint8_t*>(background.getData()) + background.getSize());
    ASSERT_TRUE(load(loaded.engine, broken));
    loaded.panel->loadLayout();

    ASSERT_EQ(loaded.listeners.layoutErrors.size(), 1);
    EXPECT_TRUE(loaded.listeners.layoutErrors[0].startsWith("Layout XML Format Error: "));
    EXPECT_EQ(loaded.panel->getBounds(), juce::Rectangle<int>(0, 0, 593, 242));
    EXPECT_TRUE(pictures::matchesReference(pictures::render(*loaded.panel), "panel-layout-error"));
}
