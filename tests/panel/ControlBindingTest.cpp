// The control binding: knobs, faders and combo boxes write their settings and come back to the
// same place on a refresh; group masks reach exactly the groups they select; buttons, note
// buttons, the reflection of incoming MIDI, labels, the meter feed and web addresses.

#include "ControlProperties.h"
#include "PanelFixture.h"
#include "WebAddress.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <set>

namespace
{
using namespace panelfixture;

// A panel over an instrument, with its binding, which the recording listeners hand button state
// changes to (as the editor does).
struct BoundPanel : LoadedPanel
{
    // The base comes first, so the engine and the panel exist when the binding is built on them.
    // The callback writes to posted, which is declared after binding, so it must not run before
    // the constructor's body.
    explicit BoundPanel(const QInstrumentDescription& description)
        : LoadedPanel(description), binding(engine, *panel, [this](const juce::MidiMessage& m) { posted.push_back(m); })
    {
        // The listeners keep a pointer into this object and the callbacks capture this, so a
        // BoundPanel has to stay where it was built.
        listeners.binding = &binding;
        binding.openAddress = [this](const juce::String& address) { opened.add(address); };
        binding.refreshControls();
        // A load queues a reset of the controllers: a short block plays it, so the queue holds
        // only what the controls send.
        std::array<float, 16> left{}, right{};
        float* outputs[] = {left.data(), right.data()};
        engine.render(outputs, 2, 16);
    }
    // One group unless the test says otherwise, so group(0) exists by default; an empty list gives
    // an instrument without groups.
    explicit BoundPanel(const std::string& layoutText, std::vector<std::string> groupNames = {"Group 1"})
        : BoundPanel(instrument(layoutText, std::move(groupNames)))
    {
    }

    juce::Slider& knob(int index = 0) { return *panel->getKnobs()[index]; }
    juce::Button& button(int index = 0) { return *panel->getButtons()[index]; }
    juce::ComboBox& combo(int index = 0) { return *panel->getCombos()[index]; }
    // Dereferences the group without a check: the index must name a group the panel was built
    // with.
    QGroupSettings& group(int index) { return engine.groupAt(index)->settings; }

    CControlBinding binding;
    std::vector<juce::MidiMessage> posted;
    juce::StringArray opened;
};

std::string element(const std::string& name, const std::string& attributes)
{
    return "<" + name + " " + attributes + "/>";
}

// A control's binding id is the attribute named "2": bindingTo(101) gives 2="101".
std::string bindingTo(int id)
{
    return "2=\"" + std::to_string(id) + "\"";
}

// The engine's queue, as (status, data1, data2) triples.
std::vector<std::array<int, 3>> queued(const QInstrument& engine)
{
    // Reading leaves the events where they are, so a later call returns the earlier ones again
    // with the new ones behind them.
    std::vector<std::array<int, 3>> events;
    for (const auto& event : engine.queuedEvents())
        events.push_back({event.status, event.data1, event.data2});
    return events;
}

using Triples = std::vector<std::array<int, 3>>;

// One row of the knob and fader table: the position applied, the setting it wrote, where a
// refresh puts the control back, and the double-click position (none: no return).
struct KnobCase
{
    int id;
    double position;
    std::function<double(BoundPanel&)> setting;
    double written;
    double refreshed;
    std::optional<double> doubleClick;
    // What the queue must hold after the control is applied, nothing more; empty for the rows that
    // write a setting.
    Triples queuedMidi;
};

// The position of 0 dB on a gain or volume control, 0.8333. The rows below fit 36 * position - 30
// dB: 0.8333 gives 0 and 0.5 gives -12.
constexpr double zeroDecibels = 1.0 - 6.0 / 36.0;

std::vector<KnobCase> knobCases()
{
    // Turns a field reader into a function of the panel, so a row reads its setting only after the
    // control has been applied.
    const auto instrument = [](auto field) { return [field](BoundPanel& p) { return field(p.engine.settings()); }; };
    // Reads group 0, the only group of the panels these rows are tried on.
    const auto group = [](auto field) { return [field](BoundPanel& p) { return field(p.group(0)); }; };
    // For ids that write no setting: the check of the written value passes with 0, and the queue
    // is what tells these rows apart.
    const auto nothing = [](BoundPanel&) { return 0.0; };
    // Each row follows its id's scale. Pan at 0.25 is 2 * 0.25 - 1 = -0.5, transpose at 0.75 is 24
    // * 0.75 - 12 = 6, and the LFO rate at 0.5 is 20 * 0.501 = 10.02. From 200 up the id less 200
    // is the controller number, so 201 at 0.5 sends controller 1 with 63.5 rounded up to 64.
    return {
        {1, 0.5, instrument([](auto& s) { return s.glideTime; }), 500.0, 0.5, 0.5, {}},
        {2, zeroDecibels, instrument([](auto& s) { return s.gain; }), 0.0, zeroDecibels, zeroDecibels, {}},
        {2, 0.5, instrument([](auto& s) { return s.gain; }), -12.0, 0.5, zeroDecibels, {}},
        {3, 0.25, instrument([](auto& s) { return s.pan; }), -0.5, 0.25, 0.5, {}},
        // The rate is never 0: the position comes back a thousandth higher.
        {4, 0.5, instrument([](auto& s) { return s.lfoRate; }), 10.02, 0.501, 0.0, {}},
        {5, 0.3, instrument([](auto& s) { return s.lfoDepth; }), 0.3, 0.3, 0.0, {}},
        {6, 0.7, instrument([](auto& s) { return s.reverb; }), 0.7, 0.7, 0.0, {}},
        {7, 0.5, instrument([](auto& s) { return s.velocityFloor; }), -30.0, 0.5, 0.0, {}},
        // Whole dB: 0.81 writes -11 (toward zero) and comes back at 0.8167.
        {7, 0.81, instrument([](auto& s) { return s.velocityFloor; }), -11.0, 1.0 - 11.0 / 60.0, 0.0, {}},
        {8, 0.5, instrument([](auto& s) { return s.velocitySpanTerm; }), -15.0, 0.5, 1.0, {}},
        {9, 0.75, [](BoundPanel& p) { return (double)p.engine.pitchBendAmount(); }, 0.5, 0.75, 0.5, {}},
        {10, 0.1, instrument([](auto& s) { return s.filterCutoff; }), 0.1, 0.1, 1.0, {}},
        {100, 0.5, group([](auto& g) { return g.volume; }), -12.0, 0.5, zeroDecibels, {}},
        {101, 0.6, group([](auto& g) { return g.attackScale; }), 1.2, 0.6, 0.5, {}},
        {102, 0.6, group([](auto& g) { return g.decayScale; }), 1.2, 0.6, 0.5, {}},
        {103, 0.6, group([](auto& g) { return g.sustainScale; }), 1.2, 0.6, 0.5, {}},
        {104, 0.6, group([](auto& g) { return g.releaseScale; }), 1.2, 0.6, 0.5, {}},
        {105, 0.25, group([](auto& g) { return g.releaseDecay; }), 250.0, 0.25, 0.0, {}},
        {106, 0.75, group([](auto& g) { return g.pan; }), 0.5, 0.75, 0.5, {}},
        {107, 0.75, group([](auto& g) { return g.transpose; }), 6.0, 0.75, 0.5, {}},
        // MIDI controllers: queued on the first channel, nothing to come back to.
        {200, 1.0, nothing, 0.0, 0.0, {}, {{0xB0, 0, 127}}},
        {201, 0.5, nothing, 0.0, 0.0, {}, {{0xB0, 1, 64}}},
        {327, 0.0, nothing, 0.0, 0.0, {}, {{0xB0, 127, 0}}},
        // No controller above 127, nothing between the rows.
        {328, 0.5, nothing, 0.0, 0.0, {}, {}},
        {11, 0.5, nothing, 0.0, 0.0, {}, {}},
        {99, 0.5, nothing, 0.0, 0.0, {}, {}},
        {108, 0.5, nothing, 0.0, 0.0, {}, {}},
        {199, 0.5, nothing, 0.0, 0.0, {}, {}},
    };
}
}  // namespace

TEST(ControlBinding, EveryKnobIdRoundTrips)
{
    for (const auto& c : knobCases())
    {
        SCOPED_TRACE("id " + std::to_string(c.id) + " at " + std::to_string(c.position));
        // A new panel for each row, so neither settings nor queued events carry over from the row
        // before.
        BoundPanel p(layout(element("knob", bindingTo(c.id))));
        auto& knob = p.knob();

        // Moved without a notification: the write under test is then the one made by the explicit
        // applyKnob call.
        knob.setValue(c.position, juce::dontSendNotification);
        p.binding.applyKnob(knob);
        EXPECT_NEAR(c.setting(p), c.written, 1e-4);
        EXPECT_EQ(queued(p.engine), c.queuedMidi);

        // A position no row expects back, so the refresh has to move the knob. Knobs with nothing
        // to come back to must go to 0, not stay at 0.123.
        knob.setValue(0.123, juce::dontSendNotification);
        p.binding.refreshControls();
        EXPECT_NEAR(knob.getValue(), c.refreshed, 1e-6);
        // Rows without a double-click position must leave the return switched off, not merely set
        // to some default.
        EXPECT_EQ(knob.isDoubleClickReturnEnabled(), c.doubleClick.has_value());
        if (c.doubleClick)
        {
            EXPECT_NEAR(knob.getDoubleClickReturnValue(), *c.doubleClick, 1e-9);
        }
        // Glide and cutoff give small values most of the travel.
        EXPECT_DOUBLE_EQ(knob.getSkewFactor(), c.id == 1 || c.id == 10 ? 0.2 : 1.0);
    }
}

TEST(ControlBinding, EveryFaderIdRoundTrips)
{
    // The same table as for the knobs, as both kinds of control share ids and scales; the
    // double-click position and the skew are checked on knobs alone.
    for (const auto& c : knobCases())
    {
        SCOPED_TRACE("id " + std::to_string(c.id) + " at " + std::to_string(c.position));
        BoundPanel p(layout(element("fader", "1=\"3\" height=\"100\" " + bindingTo(c.id))));
        auto& fader = *p.panel->getFaders()[0];

        fader.setValue(static_cast<float>(c.position), true, false);
        p.binding.applyFader(fader);
        // The fader's value is a float: its positions are a few parts in ten million off.
        EXPECT_NEAR(c.setting(p), c.written, 1e-4);
        EXPECT_EQ(queued(p.engine), c.queuedMidi);

        // Moved off its place again, so that only the refresh can bring back the expected
        // position.
        fader.setValue(0.123f, true, false);
        p.binding.refreshControls();
        EXPECT_NEAR(fader.getValue(), c.refreshed, 1e-6);
    }
}

TEST(ControlBinding, AKnobTurnedHearsTheEngineUpdate)
{
    BoundPanel p(layout(element("knob", bindingTo(2))));
    // Taken before the turn because the check is a ratio: 10^(-12/20) = 0.2512. It counts on the
    // panel starting at 0 dB. Writing the setting alone would not pass, as the target gain has to
    // follow within applyKnob.
    const float before = p.engine.targetMasterGain();
    p.knob().setValue(0.5, juce::dontSendNotification);
    p.binding.applyKnob(p.knob());
    // -12 dB is a quarter of the level.
    EXPECT_NEAR(p.engine.targetMasterGain(), before * 0.2512f, 1e-3f);
}

TEST(ControlBinding, EveryComboIdRoundTrips)
{
    struct Case
    {
        int id;
        // Reads the setting as an int, so that enum fields and plain numbers can both be compared
        // with an item index.
        std::function<int(BoundPanel&)> setting;
    };
    const auto instrument = [](auto field)
    { return [field](BoundPanel& p) { return (int)field(p.engine.settings()); }; };
    const auto group = [](auto field) { return [field](BoundPanel& p) { return (int)field(p.group(0)); }; };
    // For each of these ids the item's index is the value stored, so the order of a list's items
    // must match the values of its setting.
    const Case cases[] = {
        {1, instrument([](auto& s) { return s.interpolation; })},
        {2, instrument([](auto& s) { return s.velocityCurve; })},
        {3, instrument([](auto& s) { return s.playMode; })},
        {4, instrument([](auto& s) { return s.lfoWave; })},
        {5, instrument([](auto& s) { return s.lfoTarget; })},
        {6, instrument([](auto& s) { return s.lfoDepthSource; })},
        {7, instrument([](auto& s) { return s.filterType; })},
        {100, group([](auto& g) { return g.trigger; })},
        {101, group([](auto& g) { return g.mode; })},
        {102, group([](auto& g) { return g.output; })},
    };
    for (const auto& c : cases)
    {
        BoundPanel p(layout(element("combo", bindingTo(c.id))));
        auto& box = p.combo();
        // The loop below needs a second item to move the box to, and an empty list would pass
        // without checking anything.
        ASSERT_GT(box.getNumItems(), 1) << c.id;
        for (int index = 0; index < box.getNumItems(); ++index)
        {
            SCOPED_TRACE("id " + std::to_string(c.id) + ", item " + std::to_string(index));
            box.setSelectedItemIndex(index, juce::dontSendNotification);
            p.binding.applyComboChoice(box);
            EXPECT_EQ(c.setting(p), index);

            // Selects some other item, the second when the first is under test and otherwise the
            // first, so the refresh has to restore the choice from the setting.
            box.setSelectedItemIndex(index == 0 ? 1 : 0, juce::dontSendNotification);
            p.binding.refreshControls();
            EXPECT_EQ(box.getSelectedItemIndex(), index);
        }
    }
}

TEST(ControlBinding, AnOutputBeyondTheListShowsNothingAndTheLastItemWritesFifteen)
{
    BoundPanel p(layout(element("combo", bindingTo(102))));
    // Written straight into the settings, since the list has no item for 20. The refresh must
    // clear the box, for which JUCE reports id 0 and an empty text, and not keep the old choice.
    p.group(0).output = 20;
    p.binding.refreshControls();
    EXPECT_EQ(p.combo().getSelectedId(), 0);
    EXPECT_EQ(p.combo().getText(), "");

    // Items count from 0, so index 15 is the sixteenth and last output.
    p.combo().setSelectedItemIndex(15, juce::dontSendNotification);
    p.binding.applyComboChoice(p.combo());
    EXPECT_EQ(p.group(0).output, 15);
}

TEST(ControlBinding, GroupMasksReachExactlyTheSelectedGroups)
{
    struct Case
    {
        const char* what;
        std::string mask;  // the attribute "9", or empty for none
        int groups;
        int current;
        // Indexes of the groups that must be reached, and no others.
        std::set<int> expected;
    };
    // Bit n of the mask selects group n: 5 is binary 101, groups 0 and 2, and 11 is 1011, groups
    // 0, 1 and 3. Bits beyond the last group are dropped; if none is left, the current group is
    // taken. In the first row the current group is 3, outside the mask, which shows that a mask
    // that selects something wins over it.
    const Case cases[] = {
        {"5 selects groups 0 and 2", "9=\"5\"", 4, 3, {0, 2}},
        {"with one group, 5 is group 0", "9=\"5\"", 1, 0, {0}},
        {"4 with one group falls back to the current group", "9=\"4\"", 1, 0, {0}},
        {"no mask: the current group", "", 3, 1, {1}},
        {"an empty mask: the current group", "9=\"\"", 3, 2, {2}},
        // 2^70 + 2: beyond 64 bits, only bit 1 among the first three.
        {"a number of any size", "9=\"1180591620717411303426\"", 3, 0, {1}},
        {"digits between other characters count", "9=\"1x1\"", 4, 0, {0, 1, 3}},  // 11
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        for (int g = 0; g < c.groups; ++g)
            names.push_back(("G" + juce::String(g)).toStdString());
        // A knob, a combo box and a button carry the same mask, so the three ways of writing to a
        // group are held to one choice of groups.
        BoundPanel p(layout(element("knob", bindingTo(101) + " " + c.mask)
                            + element("combo", bindingTo(100) + " " + c.mask)
                            + element("button", bindingTo(101) + " 3=\"1\" " + c.mask)),
                     names);
        // Set after the panel is built, because the refresh in its constructor may already have
        // made the first group current.
        p.engine.setCurrentGroup(c.current);

        // Turns the returned group pointers back into indexes to compare them with the expected
        // set; order and repeats play no part.
        std::set<int> targets;
        for (auto* group : p.binding.targetGroups(p.knob()))
            for (int g = 0; g < c.groups; ++g)
                if (p.engine.groupAt(g) == group)
                    targets.insert(g);
        EXPECT_EQ(targets, c.expected);

        // Attack scale, trigger and mute each reach exactly those groups.
        p.knob().setValue(0.75, juce::dontSendNotification);
        p.binding.applyKnob(p.knob());
        // Item 3 is the trigger GroupTrigger::Controller, which differs from the Always that the
        // groups start with.
        p.combo().setSelectedItemIndex(3, juce::dontSendNotification);
        p.binding.applyComboChoice(p.combo());
        // The toggle state has to be set first: applyButtonClick writes what the button shows at
        // that moment, here muted.
        p.button().setToggleState(true, juce::dontSendNotification);
        p.binding.applyButtonClick(p.button());
        // Groups outside the mask are checked too: they must keep a scale of 1, the Always trigger
        // and no mute. The knob at 0.75 writes 2 * 0.75 = 1.5.
        for (int g = 0; g < c.groups; ++g)
        {
            const bool selected = c.expected.count(g) != 0;
            EXPECT_FLOAT_EQ(p.group(g).attackScale, selected ? 1.5f : 1.0f) << "group " << g;
            EXPECT_EQ(p.group(g).trigger, selected ? GroupTrigger::Controller : GroupTrigger::Always) << "group " << g;
            EXPECT_EQ(p.group(g).muted, selected ? 1 : 0) << "group " << g;
        }
    }
}

TEST(ControlBinding, AHugeMaskIsReadInLinearTime)
{
    // 10^200000 is a multiple of 8: no bit of three groups, so the current group. Read digit by
    // digit into a number of any size this would take minutes.
    const std::string digits = "1" + std::string(200000, '0');
    BoundPanel p(layout(element("knob", bindingTo(101) + " 9=\"" + digits + "\"")), {"A", "B", "C"});
    // The last group, not the first, so falling back to the current group can't be mistaken for a
    // default of group 0.
    p.engine.setCurrentGroup(2);
    const auto targets = p.binding.targetGroups(p.knob());
    // Stops here if the count is wrong, as the next line reads the first entry.
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0], p.engine.groupAt(2));
}

TEST(ControlBinding, GroupControlsWithoutAGroupChangeNothing)
{
    BoundPanel p(layout(element("knob", bindingTo(101)) + element("combo", bindingTo(101))), {});
    // With no groups there is nothing to make current; the assertion after it makes sure that the
    // rest really runs on a null group.
    p.engine.setCurrentGroup(-1);
    ASSERT_EQ(p.engine.currentGroup(), nullptr);
    p.knob().setValue(0.9, juce::dontSendNotification);
    p.binding.applyKnob(p.knob());  // nothing to write to
    p.combo().setSelectedItemIndex(2, juce::dontSendNotification);
    // The refresh treats the two kinds differently when there is no group: the knob falls back to
    // 0 while the combo box keeps its selection.
    p.binding.refreshControls();
    EXPECT_EQ(p.knob().getValue(), 0.0);
    EXPECT_EQ(p.combo().getSelectedItemIndex(), 2);  // left alone
}

TEST(ControlBinding, GroupButtonsSwitchAndShowTheirGroup)
{
    // The first two buttons have no mask and reach the current group, group 0. The third has mask
    // 2, binary 10, and so switches group 1.
    BoundPanel p(layout(element("button", bindingTo(100) + " 3=\"1\"") + element("button", bindingTo(101) + " 3=\"1\"")
                        + element("button", bindingTo(102) + " 3=\"1\" 9=\"2\"")),
                 {"A", "B"});
    // triggerClick only posts a message, so the buttons toggle when the messages are delivered
    // below; asking for their state before that would show them still off.
    for (int i = 0; i < 3; ++i)
        p.button(i).triggerClick();
    deliverPostedMessages();
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(p.button(i).getToggleState());
        // The toggle alone doesn't write to the engine here; this call carries the new state over.
        p.binding.applyButtonClick(p.button(i));
    }
    EXPECT_EQ(p.group(0).releaseTrigger, 1);
    EXPECT_EQ(p.group(0).muted, 1);
    EXPECT_TRUE(p.engine.isGroupActive(p.engine.groupAt(1)));

    // The engine changes; a refresh shows it.
    p.group(0).releaseTrigger = 0;
    // No block may be rendered between this and the refresh: its trigger pass would make a group
    // with the Always trigger active again.
    p.engine.deactivateGroup(p.engine.groupAt(1));
    p.binding.refreshControls();
    EXPECT_FALSE(p.button(0).getToggleState());
    // The mute was not changed in the engine, so this button has to stay on while its neighbours
    // go off.
    EXPECT_TRUE(p.button(1).getToggleState());
    EXPECT_FALSE(p.button(2).getToggleState());
}

TEST(ControlBinding, ThePanicButtonSilencesEveryVoiceAtOnce)
{
    auto description = instrument(layout(element("button", bindingTo(9))));
    // Added to the description before the panel is built from it, so that the engine loads the
    // zone and the note has something to play.
    addSoundingZone(description);
    BoundPanel p(description);
    std::vector<float> left(512), right(512);
    float* outputs[] = {left.data(), right.data()};
    // Renders the next 512 samples and returns their largest absolute value on the left channel.
    // Each call moves the engine on, so calls made for their effect alone let time pass.
    const auto peak = [&]
    {
        p.engine.render(outputs, 2, 512);
        return std::max(*std::max_element(left.begin(), left.end()), -*std::min_element(left.begin(), left.end()));
    };

    p.engine.queueMidi(0x90, 0, 69, 100, 0);
    // The first block only lets the note start; its level isn't looked at.
    peak();
    // The note must be heard before the button is pressed, or the silence at the end would prove
    // nothing.
    ASSERT_GT(peak(), 0.1f);
    p.binding.applyButtonClick(p.button());
    // The notes' own release takes two seconds; the fast release is over within a few blocks.
    for (int block = 0; block < 8; ++block)
        peak();
    // Exactly zero, not just quiet: after eight blocks, 4096 samples, no voice may add anything to
    // the ninth.
    EXPECT_EQ(peak(), 0.0f);
}

TEST(ControlBinding, ANoteButtonThatTogglesHoldsItsNote)
{
    // Attribute 3="1" makes the button toggle and attribute 10 names its note, here 48.
    BoundPanel p(layout(element("button", bindingTo(10) + " 3=\"1\" 10=\"48\"")));
    p.button().triggerClick();
    deliverPostedMessages();
    p.binding.applyButtonClick(p.button());
    p.button().triggerClick();
    deliverPostedMessages();
    p.binding.applyButtonClick(p.button());
    // The first click starts the note and the second ends it, with one event each. The state
    // changes that go with a click must not queue events of their own, or the list would be
    // longer.
    EXPECT_EQ(queued(p.engine), (Triples{{0x90, 48, 100}, {0x80, 48, 0}}));
}

TEST(ControlBinding, AMomentaryNoteButtonPlaysWhileHeldAndShowsOnTheKeyboards)
{
    BoundPanel p(layout(element("button", bindingTo(10) + " 10=\"61\"") + element("keyboard", "")));
    auto& button = p.button();

    // The mouse passing over sends nothing.
    button.setState(juce::Button::buttonOver);
    button.setState(juce::Button::buttonNormal);
    EXPECT_TRUE(queued(p.engine).empty());

    button.setState(juce::Button::buttonDown);
    EXPECT_EQ(queued(p.engine), (Triples{{0x90, 61, 100}}));
    // Channel 1 in the keyboard state is the first channel, which the status byte 0x90 counts as
    // 0.
    EXPECT_TRUE(p.panel->keyboardState.isNoteOn(1, 61));
    // Leaving the pressed state ends the note, even though the mouse is still over the button.
    button.setState(juce::Button::buttonOver);
    EXPECT_EQ(queued(p.engine), (Triples{{0x90, 61, 100}, {0x80, 61, 0}}));
    EXPECT_FALSE(p.panel->keyboardState.isNoteOn(1, 61));
    // The keyboards' listener did not send the note a second time.
    EXPECT_EQ(p.listeners.notesOn, 0);

    // Both notes went back to the editor to be reflected.
    ASSERT_EQ(p.posted.size(), 2u);
    EXPECT_TRUE(p.posted[0].isNoteOn());
    EXPECT_EQ(p.posted[0].getNoteNumber(), 61);
    EXPECT_TRUE(p.posted[1].isNoteOff());
}

TEST(ControlBinding, IncomingNotesLightNoteButtonsAndQueueNothing)
{
    BoundPanel p(layout(element("button", bindingTo(10) + " 10=\"61\"")
                        + element("button", bindingTo(10) + " 10=\"61\"")
                        + element("button", bindingTo(10) + " 10=\"62\"")));
    // Sent on channel 3: the channel is not compared, only the note. Both buttons for 61 light up
    // and the one for 62 does not.
    p.binding.reflectMidi(juce::MidiMessage::noteOn(3, 61, (juce::uint8)90));
    EXPECT_EQ(p.button(0).getState(), juce::Button::buttonDown);
    EXPECT_EQ(p.button(1).getState(), juce::Button::buttonDown);
    EXPECT_EQ(p.button(2).getState(), juce::Button::buttonNormal);
    EXPECT_EQ(p.button(0).getName(), "");

    p.binding.reflectMidi(juce::MidiMessage::noteOn(1, 61, (juce::uint8)0));  // a note-on at 0 ends it
    EXPECT_EQ(p.button(0).getState(), juce::Button::buttonNormal);
    // Lighting a button changes its state just as a press does. The binding has to tell the two
    // apart, or an incoming note would be queued again and posted back to the editor.
    EXPECT_TRUE(queued(p.engine).empty());
    EXPECT_TRUE(p.posted.empty());
}

TEST(ControlBinding, IncomingControllersAndBendTurnTheirKnobs)
{
    // Id 201 is controller 1, 9 is the pitch bend and 2 the gain.
    BoundPanel p(
        layout(element("knob", bindingTo(201)) + element("knob", bindingTo(9)) + element("knob", bindingTo(2))));
    // Channel 7 turns the knob as well, and the full value 127 puts it at 1.
    p.binding.reflectMidi(juce::MidiMessage::controllerEvent(7, 1, 127));
    EXPECT_DOUBLE_EQ(p.knob(0).getValue(), 1.0);
    p.binding.reflectMidi(juce::MidiMessage::pitchWheel(1, 16383));
    EXPECT_DOUBLE_EQ(p.knob(1).getValue(), 1.0);
    // The bend has 14 bits, so the position is the value over 16383: 4096 gives 0.25002, not
    // exactly a quarter.
    p.binding.reflectMidi(juce::MidiMessage::pitchWheel(1, 4096));
    EXPECT_NEAR(p.knob(1).getValue(), 4096.0 / 16383.0, 1e-12);
    // A gain knob is no controller knob.
    const double gain = p.knob(2).getValue();
    // Controller 2 carries the same number as the gain knob's id, but only a knob with id 202
    // would belong to it.
    p.binding.reflectMidi(juce::MidiMessage::controllerEvent(1, 2, 0));
    EXPECT_EQ(p.knob(2).getValue(), gain);
    EXPECT_TRUE(queued(p.engine).empty());

    // The engine keeps no controller position for the knob to come back to.
    p.binding.refreshControls();
    EXPECT_EQ(p.knob(0).getValue(), 0.0);
}

TEST(ControlBinding, LabelsShowTheInstrumentTheGroupAndTheActiveGroups)
{
    BoundPanel p(
        layout(element("label", bindingTo(1)) + element("label", bindingTo(2)) + element("label", bindingTo(3))),
        {"Bass", "Keys", "Pad"});
    // Bass was active first (the file says so), then Pad; the trigger pass of the block the
    // fixture played made every group active, as their trigger is Always.
    p.engine.deactivateAllGroups();
    // Pad is activated before Bass, yet the label is expected to name Bass first. As no block is
    // rendered from here on, only these two groups stay active.
    p.engine.activateGroup(p.engine.groupAt(2));
    p.engine.activateGroup(p.engine.groupAt(0));
    // Leaves no current group, so that the refresh has to choose one.
    p.engine.setCurrentGroup(-1);
    p.binding.refreshControls();
    const auto& labels = p.panel->getLabels();
    EXPECT_EQ(labels[0]->getText(), "Panel Test");
    // Without a current group the first becomes current.
    EXPECT_EQ(labels[1]->getText(), "Bass");
    // The refresh changes the engine as well as the label: the group shown is now current for the
    // controls without a mask.
    EXPECT_EQ(p.engine.currentGroupIndex(), 0);
    // Each name is followed by a space, the last one included.
    EXPECT_EQ(labels[2]->getText(), "Bass Pad ");

    p.engine.deactivateGroup(p.engine.groupAt(0));
    p.engine.deactivateGroup(p.engine.groupAt(2));
    // With no active group the label must be emptied, not left with its previous text.
    p.binding.refreshControls();
    EXPECT_EQ(labels[2]->getText(), "");
}

// Names come from strangers' files: UTF-8 shows as itself only in its shortest form, anything
// else one character a byte, and either way the label holds text JUCE can copy (an overlong
// character kept as given would overflow the next copy of the label's text).
TEST(ControlBinding, LabelsShowNamesThatAreNotUtf8InItsShortestFormByteByByte)
{
    const auto byteByByte = [](const std::string& bytes)
    {
        juce::String text;
        for (const char c : bytes)
            text += juce::String::charToString((juce::juce_wchar) static_cast<unsigned char>(c));
        return text;
    };
    struct Case
    {
        const char* what;
        std::string name;
        juce::String shown;
    };
    const Case cases[] = {
        {"UTF-8", "Caf\xc3\xa9 \xe2\x82\xac", juce::String::fromUTF8("Caf\xc3\xa9 \xe2\x82\xac")},
        {"Latin-1", "Caf\xe9", byteByByte("Caf\xe9")},
        {"three-byte characters in four bytes", "\xf0\x8a\x9a\x9a\xf0\x8a\x9a\x9a\xf0\x8a\x9a\x9a\xf0\x8a\x9a\x9a",
         byteByByte("\xf0\x8a\x9a\x9a\xf0\x8a\x9a\x9a\xf0\x8a\x9a\x9a\xf0\x8a\x9a\x9a")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        BoundPanel p(layout(element("label", bindingTo(2))), {c.name});
        const auto text = p.panel->getLabels()[0]->getText();
        EXPECT_EQ(text, c.shown);
        EXPECT_EQ(text.getNumBytesAsUTF8(), std::strlen(text.toRawUTF8()));
    }
}

TEST(ControlBinding, MetersTakeTheirPeakSlotsInDecibelsAndTheSlotsEmpty)
{
    // Ids count from 1 and slots from 0: id 1 reads slot 0 and id 34 reads slot 33. The last two
    // meters, with id 35 and with none, have no slot.
    BoundPanel p(layout(element("meter", bindingTo(1)) + element("meter", bindingTo(34))
                        + element("meter", bindingTo(35)) + element("meter", "")));
    const auto& meters = p.panel->getMeters();
    // Each step lowers a meter by 1 dB. Left at 0 dB, the meters could not show a peak below that,
    // as a lower peak doesn't move them.
    for (auto* meter : meters)
        for (int tick = 0; tick < 20; ++tick)
            meter->decayStep();  // from 0 dB down to -20 dB

    // The slots start at full level, so a meter that read a wrong one would jump to 0 dB, and a
    // slot left unemptied would still hold 1.
    std::array<std::atomic<float>, CControlBinding::peakSlotCount> slots{};
    for (auto& slot : slots)
        slot = 1.0f;
    slots[0] = 0.5f;
    slots[33] = 0.0f;
    p.binding.feedMeters(slots);
    // 20 * log10(0.5) = -6.0206 dB, above the -20 dB the meter had fallen to, so it rises.
    EXPECT_NEAR(meters[0]->getLevel(), -6.0206f, 1e-3f);
    EXPECT_FLOAT_EQ(meters[1]->getLevel(), -20.0f);  // a silent slot leaves the meter falling
    EXPECT_FLOAT_EQ(meters[2]->getLevel(), -20.0f);  // 35 names no slot
    EXPECT_FLOAT_EQ(meters[3]->getLevel(), -20.0f);
    // Slots that no meter reads, such as 1 to 32 here, are emptied too, so old peaks don't pile up
    // in them.
    for (const auto& slot : slots)
        EXPECT_EQ(slot.load(), 0.0f);

    // A lower peak next leaves the meter where it is.
    slots[0] = 0.1f;
    p.binding.feedMeters(slots);
    EXPECT_NEAR(meters[0]->getLevel(), -6.0206f, 1e-3f);
}

TEST(ControlBinding, OnlyWebAddressesAreOpened)
{
    BoundPanel p(layout(element("button", bindingTo(11)) + element("button", "2=\"-3https://example.org\"")) + "");
    // Makes sure the layout kept the attribute as text; had it become a number, the click below
    // would not try the case it is meant for.
    ASSERT_TRUE(p.button(1).getProperties()[ControlProperty::binding].isString());
    p.binding.applyButtonClick(p.button(0));  // no website
    p.binding.applyButtonClick(p.button(1));  // text that is no address
    EXPECT_TRUE(p.opened.isEmpty());

    // Written out in full because the address is an attribute of the player element itself. The
    // leading space is trimmed and the inner one becomes %20.
    BoundPanel withSite("<player website=\" https://www.quorvik.example/a b\"><button " + bindingTo(11)
                        + "/></player>");
    withSite.binding.applyButtonClick(withSite.button());
    EXPECT_EQ(withSite.opened, juce::StringArray{"https://www.quorvik.example/a%20b"});
}

TEST(WebAddress, OnlyHttpAndHttpsWithNothingAShellReads)
{
    struct Case
    {
        const char* text;
        // No value means that the text is refused and nothing is opened.
        std::optional<juce::String> expected;
    };
    // The scheme is matched in either case and kept as written. Characters such as & and # stay,
    // while quotes, $, backquotes, backslashes, spaces and line breaks are escaped. Other
    // characters are escaped by their UTF-8 bytes, so é becomes %C3%A9. A scheme with nothing
    // after it is refused.
    const Case cases[] = {
        {"https://www.quorvik.example/", "https://www.quorvik.example/"},
        {"HTTP://Example.org/a?b=c&d=e#f", "HTTP://Example.org/a?b=c&d=e#f"},
        {"  https://example.org/x  ", "https://example.org/x"},
        {"https://example.org/\"$(touch x)`y`\\", "https://example.org/%22%24(touch%20x)%60y%60%5C"},
        {"https://example.org/'a'!", "https://example.org/%27a%27%21"},
        {"https://example.org/\xc3\xa9\nx", "https://example.org/%C3%A9%0Ax"},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"ftp://example.org", std::nullopt},
        {"x-handler://run", std::nullopt},
        {"/bin/sh", std::nullopt},
        {"https://", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebAddress::forBrowser(juce::String::fromUTF8(c.text)), c.expected) << c.text;
}
