#include "CPlayerGUI.h"

#include "BuiltInPictures.h"
#include "CKnob.h"
#include "ComboItems.h"
#include "ControlProperties.h"
#include "LayoutReader.h"
#include "PictureDecoder.h"
#include "instrument/QInstrument.h"

#include <set>

namespace
{
constexpr juce::uint32 lightGrey = 0xFFD3D3D3;

// Picture buttons draw their halves as they are: no tint in any state.
const juce::Colour noOverlay{0x00000000};
}  // namespace

CPlayerGUI::CPlayerGUI(QInstrument& engineToShow, const CControlListeners* listeners) : engine(engineToShow)
{
    if (listeners != nullptr)
        wiring = *listeners;
    if (wiring.keyboard != nullptr)
        keyboardState.addListener(wiring.keyboard);
    setColour(juce::Slider::backgroundColourId, juce::Colour(lightGrey));
    // Not opaque: an instrument colour with alpha 0 (the default) lets the window show through
    // wherever no background picture covers the panel.
}

CPlayerGUI::~CPlayerGUI()
{
    removeControls();
    if (wiring.keyboard != nullptr)
        keyboardState.removeListener(wiring.keyboard);
}

void CPlayerGUI::removeControls()
{
    for (int i = getNumChildComponents(); --i >= 0;)
        removeChildComponent(i);
    controls.clear();
    keyboards.clear();
    labels.clear();
    knobs.clear();
    combos.clear();
    buttons.clear();
    faders.clear();
    meters.clear();
    pictures.clear();
}

void CPlayerGUI::loadLayout()
{
    removeControls();
    layoutError.clear();
    colour = juce::Colour(static_cast<juce::uint32>(engine.settings().colour));

    // The background goes through the same bounded decoder as the layout's pictures: it comes
    // from the same stranger's file.
    const auto& background = engine.backgroundImage();
    backgroundImage = background.empty() ? BuiltInPictures::background()
                                         : PictureDecoder().decode(background.data(), background.size());
    repaint();

    auto layout = LayoutReader::read(engine.layout());
    if (layout.hasError())
    {
        layoutError = layout.errorTitle + ": " + layout.errorMessage;
        if (wiring.showLayoutError)
            wiring.showLayoutError(layout.errorTitle, layout.errorMessage);
        return;
    }

    setBounds(getX(), getY(), layout.width, layout.height);
    website = layout.website;
    pictures = std::move(layout.pictures);

    for (const auto& element : layout.controls)
    {
        auto* control = createControl(element);
        if (control == nullptr)
            continue;
        applyAttributes(*control, element);
        addAndMakeVisible(control);
        controls.add(control);
    }

    applyPanelColour();
    dropUnusedPictures();
    repaint();
}

juce::Component* CPlayerGUI::createControl(const LayoutControl& element)
{
    switch (element.kind)
    {
        case LayoutControlKind::label:
        {
            auto* label = labels.add(new juce::Label());
            // The label itself, not its text editor, reports presses and double-clicks.
            if (wiring.labels != nullptr)
                label->addMouseListener(wiring.labels, false);
            return label;
        }
        case LayoutControlKind::keyboard:
            return keyboards.add(new CPlayerKeyboard(keyboardState));
        case LayoutControlKind::knob:
            return createKnob(element);
        case LayoutControlKind::combo:
        {
            auto* box = combos.add(new juce::ComboBox());
            // The items depend on the binding, which the box takes at once.
            if (!element.binding.isVoid())
                box->getProperties().set(ControlProperty::binding, element.binding);
            if (element.groupMask)
                box->getProperties().set(ControlProperty::groupMask, *element.groupMask);
            if (element.binding.isInt())
                ComboItems::fill(*box, static_cast<int>(element.binding));
            if (wiring.combos != nullptr)
                box->addListener(wiring.combos);
            return box;
        }
        case LayoutControlKind::button:
            return createButton(element);
        case LayoutControlKind::fader:
        {
            // The reader leaves out faders without a picture number: a fader is its handle.
            auto* fader = faders.add(new RFader());
            fader->setHandleImage(element.picture);
            fader->setDelegate(wiring.faders);
            fader->getProperties().set(ControlProperty::picture, element.pictureNumber);
            return fader;
        }
        case LayoutControlKind::meter:
        {
            auto* meter =
                meters.add(new RLevelMeter(element.picture.isValid() ? element.picture : BuiltInPictures::meter()));
            meter->getProperties().set(ControlProperty::picture, element.pictureNumber);
            return meter;
        }
    }
    return nullptr;
}

juce::Component* CPlayerGUI::createKnob(const LayoutControl& element)
{
    juce::Slider* knob = nullptr;
    if (element.pictureNumber == -1)
    {
        knob = new juce::Slider();
        CKnob::applyKnobSettings(*knob);
    }
    else
    {
        // A number the store does not hold gives a knob without frames: the grey placeholder.
        auto* pictureKnob = new CKnob();
        pictureKnob->setFilmstrip(element.picture);
        pictureKnob->getProperties().set(ControlProperty::picture, element.pictureNumber);
        knob = pictureKnob;
    }
    knobs.add(knob);
    if (wiring.sliders != nullptr)
        knob->addListener(wiring.sliders);
    return knob;
}

juce::Component* CPlayerGUI::createButton(const LayoutControl& element)
{
    juce::Button* button = nullptr;
    if (element.pictureNumber == -1)
        button = new juce::TextButton();
    else
    {
        // Two states side by side: normal on the left, pressed (or on) on the right. A number
        // the store does not hold gives the built-in red button.
        const auto picture = element.picture.isValid() ? element.picture : BuiltInPictures::button();
        const int half = picture.getWidth() / 2;
        const int height = picture.getHeight();
        auto* imageButton = new juce::ImageButton("button");
        imageButton->setImages(true, false, true, picture.getClippedImage({0, 0, half, height}), 1.0f, noOverlay, {},
                               1.0f, noOverlay, picture.getClippedImage({half, 0, half, height}), 1.0f, noOverlay,
                               0.0f);
        imageButton->getProperties().set(ControlProperty::picture, element.pictureNumber);
        button = imageButton;
    }
    buttons.add(button);
    if (wiring.buttons != nullptr)
        button->addListener(wiring.buttons);
    return button;
}

void CPlayerGUI::applyAttributes(juce::Component& control, const LayoutControl& element)
{
    auto* label = dynamic_cast<juce::Label*>(&control);
    auto* keyboard = dynamic_cast<CPlayerKeyboard*>(&control);
    auto* button = dynamic_cast<juce::Button*>(&control);
    auto* meter = dynamic_cast<RLevelMeter*>(&control);
    auto& kept = control.getProperties();

    // Pictures sized the control when it was made; the element's bounds replace that size.
    control.setBounds(element.bounds);

    if (label != nullptr)
    {
        label->setJustificationType(juce::Justification(element.justification));
        label->setFont(juce::Font(element.fontName, "Regular", static_cast<float>(element.fontHeight)));
    }

    if (keyboard != nullptr && element.keyRange
        && (keyboard->getRangeStart() != element.keyRange->low || keyboard->getRangeEnd() != element.keyRange->high))
        keyboard->setAvailableRange(element.keyRange->low, element.keyRange->high);

    if (button != nullptr && element.noteNumber)
        kept.set(ControlProperty::noteNumber, *element.noteNumber);

    for (const auto& [colourId, value] : element.colours)
        control.setColour(colourId, value);

    if (label != nullptr)
        label->setText(element.text, juce::dontSendNotification);
    if (button != nullptr)
        button->setButtonText(element.text);

    if (button != nullptr)
        button->setClickingTogglesState(element.flag);
    if (keyboard != nullptr)
        keyboard->setShowOctaveLabels(element.flag);
    if (meter != nullptr)
        meter->setFadeMode(element.flag);

    if (!element.binding.isVoid())
        kept.set(ControlProperty::binding, element.binding);
    if (element.groupMask)
        kept.set(ControlProperty::groupMask, *element.groupMask);
    if (keyboard != nullptr)
        if (const auto channel = element.midiChannel())
            keyboard->setMidiChannel(*channel);
}

void CPlayerGUI::applyPanelColour()
{
    setColour(juce::Slider::backgroundColourId, colour);
    // Popup menus of every window of the process highlight in the colour of the instrument last
    // shown; a colour without alpha leaves them as they were. The look is the panel's own (its
    // window's, which is the module's default once that window is on the desktop): asking for
    // the framework's default here would reach the desktop, and the display, before the window
    // does.
    if (colour.getAlpha() != 0)
    {
        auto& look = getLookAndFeel();
        look.setColour(juce::PopupMenu::highlightedBackgroundColourId, colour);
        look.setColour(juce::PopupMenu::highlightedTextColourId, colour.contrasting(1.0f));
    }
}

void CPlayerGUI::dropUnusedPictures()
{
    std::set<int> used;
    const auto collect = [&used](const auto& list)
    {
        for (const auto* control : list)
            if (const auto* number = control->getProperties().getVarPointer(ControlProperty::picture))
                used.insert(static_cast<int>(*number));
    };
    collect(knobs);
    collect(buttons);
    collect(meters);
    collect(faders);
    pictures.removeIf([&used](const juce::Image& picture) { return used.count(PanelLayout::numberOf(picture)) == 0; });
}

juce::Image CPlayerGUI::findPicture(int number) const
{
    return PanelLayout::findPicture(pictures, number);
}

void CPlayerGUI::showOnKeyboards(const juce::MidiMessage& message)
{
    if (wiring.keyboard != nullptr)
        keyboardState.removeListener(wiring.keyboard);
    keyboardState.processNextMidiEvent(message);
    if (wiring.keyboard != nullptr)
        keyboardState.addListener(wiring.keyboard);
}

void CPlayerGUI::paint(juce::Graphics& g)
{
    // The colour exactly as stored: a transparent one lets the window's grey show through.
    g.fillAll(colour);
    if (backgroundImage.isValid())
        g.drawImageWithin(backgroundImage, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::stretchToFit);
}
