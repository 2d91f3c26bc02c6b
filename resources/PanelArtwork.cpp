/*
 * Paints PNG pictures entirely in code: the built-in panel's background, button and meter, a demo
 * panel with its controls, and a program icon. allPictures pairs each output path with a drawing
 * function, and the drawing program runs those functions one by one and writes what they return.
 * The two backgrounds read a layout first and place wells, slots and captions from its control
 * bounds, so they have to be drawn again when that layout changes. The other pictures use fixed
 * coordinates and hold several states or frames in one image, side by side or stacked. The drawing
 * functions share constant colours and small helpers but no changing state, so their order doesn't
 * matter.
 */
#include "PanelArtwork.h"

#include "LayoutReader.h"
#include "format/QDefaultLayout.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace PanelArtwork
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

juce::Font textFont(float height, bool bold = false)
{
    // The typeface is looked up by name on the machine that draws, so the lettering in the
    // finished PNGs depends on the fonts installed there. "Book" is the name DejaVu Sans gives its
    // regular weight.
    return juce::Font("DejaVu Sans", bold ? "Bold" : "Book", height);
}

// Repeatable noise from 0 to 1 for a pixel, so every run draws the same picture.
float noise(int x, int y, juce::uint32 seed)
{
    // The arithmetic is unsigned so that overflow wraps in a defined way. The seed separates
    // layers: the built-in background uses 1 and 2, the demo background 3 and 4, so their streaks
    // don't coincide.
    auto h = static_cast<juce::uint32>(x) * 374761393u + static_cast<juce::uint32>(y) * 668265263u + seed * 2246822519u;
    // Multiplication carries bits only upwards, so the high bits are folded back down by the
    // shifts before the low 16 are used.
    h = (h ^ (h >> 13)) * 1274126177u;
    // Dividing by 65535, not 65536, lets the largest value, 0xffff, give exactly 1.
    return static_cast<float>((h ^ (h >> 16)) & 0xffffu) / 65535.0f;
}

juce::Colour mix(juce::Colour a, juce::Colour b, float amount)
{
    // The limit keeps a sum that rounds slightly past 0 or 1 within the two colours.
    return a.interpolatedWith(b, juce::jlimit(0.0f, 1.0f, amount));
}

// Leaves its colour and font set on the graphics context, so the caller must set its own again
// before drawing anything else. Text too long for the area isn't shortened with dots.
void drawCaption(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
                 juce::Justification justification = juce::Justification::centred, float height = 10.5f)
{
    g.setColour(colour);
    g.setFont(textFont(height));
    g.drawText(text, area, justification, false);
}

// A shallow round hollow the knob sits in.
void drawKnobWell(juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour shadow, juce::Colour rim)
{
    // The shadow lies one pixel lower than the rim and is drawn first, so the rim stays whole on
    // top and the hollow seems lit from above.
    g.setColour(shadow);
    g.fillEllipse(juce::Rectangle<float>(radius * 2.0f, radius * 2.0f).withCentre(centre.translated(0.0f, 1.0f)));
    g.setColour(rim);
    g.drawEllipse(juce::Rectangle<float>(radius * 2.0f, radius * 2.0f).withCentre(centre), 1.0f);
}

std::vector<LayoutControl> controlsOf(const juce::String& layoutText)
{
    // The list is returned by value, so it doesn't depend on the layout object it was taken from.
    return LayoutReader::read(layoutText).controls;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Built-in pictures

juce::Image builtInBackground()
{
    // The fixed coordinates below belong to this size. The keyboard recess, for example, starts at
    // x 5 and is 583 wide, which leaves 5 pixels at the right, and 178 + 64 ends exactly at the
    // bottom, 242.
    constexpr int width = 593, height = 242;
    // The image isn't cleared on creation, which is fine only as long as the grain loop writes
    // every pixel.
    juce::Image image(juce::Image::RGB, width, height, false);

    // Red wood grain: rings bent by slow waves, with fine streaks along the grain.
    {
        // The enclosing block ends this direct pixel access before a Graphics is opened on the
        // same image.
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        const juce::Colour dark(0xff5e110d), light(0xffa8291e);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const float fx = static_cast<float>(x), fy = static_cast<float>(y);
                // The bend moves the rings up or down by at most 9.5 pixels. The inner sine shifts
                // the long wave from row to row, so neighbouring rings don't run parallel.
                const float bend = 7.0f * std::sin(fx * 0.011f + 0.8f * std::sin(fy * 0.045f))
                                   + 2.5f * std::sin(fx * 0.037f + fy * 0.01f);
                // One ring takes 2 pi / 0.42, about 15 rows.
                const float ring = 0.5f + 0.5f * std::sin((fy + bend) * 0.42f);
                // The integer division gives nine neighbouring pixels the same noise value, which
                // draws the streak along the grain. The second term adds single-pixel roughness.
                const float streak = noise(x / 9, y, 1) * 0.6f + noise(x, y, 2) * 0.4f;
                // Cubing narrows the light bands: a ring value of 0.5 counts as 0.125 only. The
                // weights add up to 1, so the amount runs from 0.25 to 1 and the darkest colour is
                // never reached undiluted.
                const float amount = 0.25f + 0.5f * ring * ring * ring + 0.25f * streak;
                pixels.setPixelColour(x, y, mix(dark, light, amount));
            }
    }

    juce::Graphics g(image);
    // The dark title strip.
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0xff2b2523), 0.0f, 0.0f, juce::Colour(0xff141110), 0.0f, 30.0f, false));
    g.fillRect(0, 0, width, 30);
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    // A dark row followed by a faint light one makes the strip's lower edge look like a step.
    g.fillRect(0, 30, width, 1);
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    g.fillRect(0, 31, width, 1);
    g.setColour(juce::Colour(0xffcdbfb6));
    g.setFont(textFont(13.0f, true));
    g.drawText("TESSALINE", 14, 0, 200, 30, juce::Justification::centredLeft, false);

    // The display box behind the instrument and group names, with their captions at its left.
    const juce::Rectangle<float> box(93.0f, 58.0f, 403.0f, 49.0f);
    g.setColour(juce::Colours::black.withAlpha(0.35f));
    // The shadow must come before the box, which covers most of it. It reaches from y 59 to 110
    // while the box ends at 107, so three rows remain visible below.
    g.fillRoundedRectangle(box.translated(0.0f, 2.0f).expanded(1.0f), 8.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff1d1b1b), 0.0f, box.getY(), juce::Colour(0xff0c0b0b), 0.0f,
                                           box.getBottom(), false));
    g.fillRoundedRectangle(box, 7.0f);
    g.setColour(juce::Colour(0xff050404));
    g.drawRoundedRectangle(box, 7.0f, 1.5f);
    g.setColour(juce::Colours::white.withAlpha(0.06f));
    // Row 83 is where the "Instrument" caption's area ends (62 + 21), so the line divides the two
    // rows of the box.
    g.drawHorizontalLine(83, box.getX() + 6.0f, box.getRight() - 6.0f);
    drawCaption(g, "Instrument", {101, 62, 70, 21}, juce::Colour(0xff9a8e87), juce::Justification::centredLeft, 10.0f);
    drawCaption(g, "Groups", {101, 82, 46, 23}, juce::Colour(0xff9a8e87), juce::Justification::centredLeft, 10.0f);

    // Hollows for the six knobs of the default layout and their captions underneath.
    const std::pair<int, const char*> captions[] = {{101, "attack"},  {102, "decay"}, {103, "sustain"},
                                                    {104, "release"}, {2, "volume"},  {3, "pan"}};
    // Positions come from the default layout, while the texts are found by binding. A knob whose
    // binding isn't in the table still gets its hollow, but no caption.
    for (const auto& control : controlsOf(defaultLayoutText))
    {
        if (control.kind != LayoutControlKind::knob)
            continue;
        const auto bounds = control.bounds.toFloat();
        // The radius is taken from the width alone, so the hollow fits a square control; it shows
        // two pixels beyond the knob's edge.
        drawKnobWell(g, bounds.getCentre(), bounds.getWidth() * 0.5f + 2.0f, juce::Colours::black.withAlpha(0.35f),
                     juce::Colours::white.withAlpha(0.12f));
        for (const auto& [id, text] : captions)
            if (control.binding == juce::var(id))
                drawCaption(
                    g, text,
                    {control.bounds.getX() - 16, control.bounds.getBottom() + 2, control.bounds.getWidth() + 32, 12},
                    juce::Colour(0xfff2ddd0), juce::Justification::centredTop, 10.5f);
    }

    // A dark recess for the keyboard along the bottom.
    g.setColour(juce::Colour(0xff150c0b));
    g.fillRect(5, 178, 583, 64);
    // The shade fades out over the recess's first seven rows, as if the panel's edge cast a shadow
    // on the keys. The fill that follows covers just those rows.
    g.setGradientFill(juce::ColourGradient(juce::Colours::black.withAlpha(0.7f), 0.0f, 178.0f,
                                           juce::Colours::transparentBlack, 0.0f, 185.0f, false));
    g.fillRect(5, 178, 583, 7);
    return image;
}

// Two states of 17 by 17 pixels side by side: x 0 to 16 is normal, 17 to 33 is pressed or on. Each
// shape on the right is its left counterpart moved by 17 (2 becomes 19, 8 becomes 25), so a change
// to one half needs the same change in the other.
juce::Image builtInButton()
{
    juce::Image image(juce::Image::ARGB, 34, 17, true);
    juce::Graphics g(image);
    const juce::Colour red(0xffff2f2f);
    const juce::Colour mark(0xff2a0404);

    // Normal: the square at about 30 % opacity.
    g.setColour(red.withAlpha(0.3f));
    g.fillRect(2, 2, 13, 13);
    g.setColour(mark);
    // Together the two bars form an exclamation mark in column 8, the middle of the square's
    // columns 2 to 14.
    g.fillRect(8, 4, 1, 6);
    g.fillRect(8, 11, 1, 2);

    // Pressed or on: a soft dark-red glow, then the square fully opaque.
    for (int spread = 2; spread >= 1; --spread)
    {
        // The wide, faint layer goes down first and the narrow, stronger one over it, so the glow
        // thickens towards the square. At spread 2 the 13-pixel square grows to 17 and exactly
        // fills its half; a larger spread would run into the normal state.
        g.setColour(juce::Colour(0xff6e0000).withAlpha(spread == 2 ? 0.25f : 0.5f));
        g.fillRoundedRectangle(juce::Rectangle<float>(19.0f, 2.0f, 13.0f, 13.0f).expanded(static_cast<float>(spread)),
                               static_cast<float>(spread) + 1.0f);
    }
    g.setColour(red);
    g.fillRect(19, 2, 13, 13);
    g.setColour(mark);
    g.fillRect(25, 4, 1, 6);
    g.fillRect(25, 11, 1, 2);
    return image;
}

juce::Image builtInMeter()
{
    // Five light grey segments of two rows, apart by rows of faint white.
    juce::Image image(juce::Image::ARGB, 2, 14, true);
    // Every third row (2, 5, 8 and 11) is a gap, so 14 rows hold five segments of two rows with
    // four gaps, and the picture begins and ends with a segment.
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 2; ++x)
            image.setPixelAt(x, y, y % 3 == 2 ? juce::Colours::white.withAlpha(0.12f) : juce::Colour(0xffe1e1e1));
    return image;
}

// ---------------------------------------------------------------------------------------------
// The demo panel

namespace
{
// Shared by the knob strip, the pressed pad and the program icon, so their highlights match.
const juce::Colour demoAccent(0xff5cc8ff);
const juce::Colour demoCaption(0xff9fb3c2);

// Serves knobs and faders alike. The numbers have meaning only together with the kind of control:
// 1 is "Glide" here but "Quality" in comboCaption.
juce::String knobCaption(int id)
{
    switch (id)
    {
        case 1:
            return "Glide";
        case 2:
            return "Gain";
        case 3:
            return "Pan";
        case 4:
            return "LFO Rate";
        case 5:
            return "LFO Depth";
        case 6:
            return "Reverb";
        case 7:
            return "Vel Floor";
        case 8:
            return "Vel Span";
        case 9:
            return "Bend";
        case 10:
            return "Cutoff";
        case 100:
            return "Volume";
        case 101:
            return "Attack";
        case 102:
            return "Decay";
        case 103:
            return "Sustain";
        case 104:
            return "Release";
        case 105:
            return "Rel Decay";
        case 106:
            return "Pan";
        case 107:
            return "Transpose";
        case 201:
            return "Mod Wheel";
        default:
            // From 200 up the rest is a controller number, so 207 reads "CC 7"; 201 has its own
            // name above. Other unknown ids, among them the 0 that stands for a binding that isn't
            // an integer, give an empty caption.
            return id >= 200 ? "CC " + juce::String(id - 200) : juce::String();
    }
}

juce::String comboCaption(int id)
{
    switch (id)
    {
        case 1:
            return "Quality";
        case 2:
            return "Velocity";
        case 3:
            return "Play Mode";
        case 4:
            return "LFO Wave";
        case 5:
            return "LFO Target";
        case 6:
            return "LFO Source";
        case 7:
            return "Filter";
        case 100:
            return "Trigger";
        case 101:
            return "Group Mode";
        case 102:
            return "Output";
        default:
            return {};
    }
}

// Odd slots are left channels, even ones right; 33 and 34 are the loudest left and right.
juce::String meterCaption(int id)
{
    return id % 2 == 1 ? "L" : "R";
}

juce::String buttonCaption(const LayoutControl& button)
{
    const int id = button.binding.isInt() ? static_cast<int>(button.binding) : 0;
    // The note number is tested before it is read, and without one the button falls through to an
    // empty caption. With middle C counted as octave 3, note 60 reads "C3", or "Hold C3" when the
    // flag is set.
    if (id == 10 && button.noteNumber)
        return (button.flag ? "Hold " : "") + juce::MidiMessage::getMidiNoteName(*button.noteNumber, true, true, 3);
    if (id == 100)
        return "Rel Trig";
    if (id == 101)
        return "Mute";
    if (id == 102)
        return "Active";
    return {};
}
}  // namespace

juce::Image demoBackground(const juce::File& demoLayout)
{
    const auto layout = LayoutReader::read(demoLayout.loadFileAsString());
    // The picture takes the layout's own size, so control bounds can be used as pixel positions
    // without scaling.
    const int width = layout.width, height = layout.height;
    juce::Image image(juce::Image::RGB, width, height, false);

    // Brushed dark slate: a vertical shade with streaks along the rows.
    {
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        const juce::Colour top(0xff27333c), bottom(0xff141b20);
        for (int y = 0; y < height; ++y)
        {
            const auto row = mix(top, bottom, static_cast<float>(y) / static_cast<float>(height));
            for (int x = 0; x < width; ++x)
            {
                // The noise is centred on zero, so the streaks lighten as much as they darken: at
                // most 0.025 from the runs of 23 pixels and 0.015 from single pixels, 0.04 in all.
                const float streak = (noise(x / 23, y, 3) - 0.5f) * 0.05f + (noise(x, y, 4) - 0.5f) * 0.03f;
                // The sign chooses the direction and is then removed, because brighter and darker
                // both expect an amount that isn't negative.
                pixels.setPixelColour(x, y, streak > 0 ? row.brighter(streak * 2.0f) : row.darker(-streak * 2.0f));
            }
        }
    }

    juce::Graphics g(image);
    g.setColour(juce::Colour(0xff0e1316));
    g.fillRect(0, 0, width, 36);
    g.setColour(juce::Colour(0xff2a6f97));
    g.fillRect(0, 36, width, 2);
    g.setColour(juce::Colours::white.withAlpha(0.05f));
    g.fillRect(0, 38, width, 1);

    // Paints the fixed surroundings of each control, such as wells, slots, frames and captions,
    // not the control itself.
    for (const auto& control : layout.controls)
    {
        const auto bounds = control.bounds;
        const int id = control.binding.isInt() ? static_cast<int>(control.binding) : 0;
        // The caption area is 18 pixels wider than the control on either side, so a text longer
        // than a narrow control stays centred under it.
        const juce::Rectangle<int> below(bounds.getX() - 18, bounds.getBottom() + 2, bounds.getWidth() + 36, 13);
        switch (control.kind)
        {
            case LayoutControlKind::label:
                // Only these two labels get a caption, in an area that ends six pixels left of the
                // label (-52 + 46). The others leave the background bare.
                if (id == 2 || id == 3)
                    drawCaption(g, id == 2 ? "Group" : "Active",
                                {bounds.getX() - 52, bounds.getY(), 46, bounds.getHeight()}, demoCaption,
                                juce::Justification::centredRight);
                break;
            case LayoutControlKind::knob:
                drawKnobWell(g, bounds.toFloat().getCentre(), static_cast<float>(bounds.getWidth()) * 0.5f + 3.0f,
                             juce::Colours::black.withAlpha(0.4f), juce::Colours::white.withAlpha(0.07f));
                drawCaption(g, knobCaption(id), below, demoCaption);
                break;
            case LayoutControlKind::fader:
            {
                // The slot the handle slides in, from the handle's centre at the top to its centre at
                // the bottom, with marks beside it.
                const float centreX = bounds.toFloat().getCentreX();
                // The handle's centre can't reach the ends of the control. With bounds 200 high
                // and a handle of 14, it travels from 7 below the top to 7 above the bottom, 186
                // pixels.
                const float handle = static_cast<float>(control.picture.getHeight());
                const float topY = static_cast<float>(bounds.getY()) + handle * 0.5f;
                const float bottomY = static_cast<float>(bounds.getBottom()) - handle * 0.5f;
                g.setColour(juce::Colours::black.withAlpha(0.7f));
                // The slot goes on three pixels past both end positions, the same as its corner
                // radius, so the rounded ends lie outside the travel.
                g.fillRoundedRectangle(centreX - 3.0f, topY - 3.0f, 6.0f, bottomY - topY + 6.0f, 3.0f);
                g.setColour(juce::Colours::white.withAlpha(0.08f));
                g.drawRoundedRectangle(centreX - 3.0f, topY - 3.0f, 6.0f, bottomY - topY + 6.0f, 3.0f, 1.0f);
                g.setColour(demoCaption.withAlpha(0.5f));
                // Nine marks divide the travel into eight equal steps; marks 0, 4 and 8, the ends
                // and the middle, are the long ones. They grow leftwards from a common edge six
                // pixels beside the slot.
                for (int mark = 0; mark <= 8; ++mark)
                {
                    const float y = topY + (bottomY - topY) * static_cast<float>(mark) / 8.0f;
                    const float length = mark % 4 == 0 ? 6.0f : 3.0f;
                    g.drawLine(centreX - 9.0f - length, y, centreX - 9.0f, y, 1.0f);
                }
                drawCaption(g, knobCaption(id), below, demoCaption);
                break;
            }
            case LayoutControlKind::meter:
                g.setColour(juce::Colours::black.withAlpha(0.75f));
                g.fillRect(bounds.expanded(2));
                drawCaption(g, meterCaption(id), {bounds.getCentreX() - 8, bounds.getBottom() + 3, 16, 12}, demoCaption,
                            juce::Justification::centred, 9.0f);
                // Written once for the pair, from the left meter. The area reaches 24 pixels past
                // that meter's right edge so that the word can spread over its neighbour.
                if (id == 33 && control.flag)
                    drawCaption(g, "PEAK", {bounds.getX() - 10, bounds.getY() - 15, bounds.getWidth() + 34, 12},
                                demoCaption, juce::Justification::centred, 9.0f);
                break;
            case LayoutControlKind::combo:
                // The area starts 15 pixels above the box and is 13 high, which leaves two pixels
                // between text and box.
                drawCaption(g, comboCaption(id).toUpperCase(), bounds.withY(bounds.getY() - 15).withHeight(13),
                            demoCaption, juce::Justification::bottomLeft, 9.5f);
                break;
            case LayoutControlKind::button:
                // A button with picture number -1 is left without a caption, whatever its binding.
                if (control.pictureNumber != -1)
                    drawCaption(g, buttonCaption(control), below, demoCaption);
                break;
            case LayoutControlKind::keyboard:
                g.setColour(juce::Colours::black.withAlpha(0.8f));
                g.fillRoundedRectangle(bounds.toFloat().expanded(6.0f, 5.0f), 4.0f);
                g.setColour(juce::Colour(0xff2a6f97).withAlpha(0.6f));
                g.drawRoundedRectangle(bounds.toFloat().expanded(6.0f, 5.0f), 4.0f, 1.0f);
                break;
        }
    }

    g.setColour(juce::Colours::white.withAlpha(0.25f));
    g.setFont(textFont(10.0f, true));
    // Placed from the right and bottom edges, so it keeps its margins of 10 and 2 pixels whatever
    // size the layout has.
    g.drawText("TESSALINE DEMO", width - 140, height - 14, 130, 12, juce::Justification::centredRight, false);
    return image;
}

// Sixty-four frames of 48 by 48 stacked downwards, from the lowest to the highest position. Each
// frame must stay inside its own square, or it would show in the next one.
juce::Image demoKnobStrip()
{
    constexpr int size = 48, frames = 64;
    juce::Image image(juce::Image::ARGB, size, size * frames, true);
    juce::Graphics g(image);
    const auto centreOf = [](int frame) { return juce::Point<float>(24.0f, 24.0f + static_cast<float>(frame * size)); };
    // Angles are in radians, clockwise from the top, so the travel is 270 degrees, from lower left
    // to lower right.
    constexpr float start = -0.75f * pi, end = 0.75f * pi;

    for (int frame = 0; frame < frames; ++frame)
    {
        const auto centre = centreOf(frame);
        // Dividing by frames - 1 makes frame 63 land exactly on the end angle; one frame turns the
        // knob by about 4.3 degrees.
        const float angle = start + (end - start) * static_cast<float>(frame) / static_cast<float>(frames - 1);

        juce::Path track;
        // Radius 20.5 plus half the stroke of 3 reaches 22 pixels from the centre, inside the 24
        // the frame has.
        track.addCentredArc(centre.x, centre.y, 20.5f, 20.5f, 0.0f, start, end, true);
        g.setColour(juce::Colour(0xff2b3a44));
        g.strokePath(track, juce::PathStrokeType(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        // At frame 0 the lit arc would have no length, so the dark track is left by itself.
        if (frame > 0)
        {
            juce::Path lit;
            lit.addCentredArc(centre.x, centre.y, 20.5f, 20.5f, 0.0f, start, angle, true);
            g.setColour(demoAccent);
            g.strokePath(lit, juce::PathStrokeType(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        const auto body = juce::Rectangle<float>(33.0f, 33.0f).withCentre(centre);
        g.setColour(juce::Colours::black.withAlpha(0.45f));
        g.fillEllipse(body.translated(0.0f, 1.5f).expanded(1.0f));
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff67727a), 0.0f, body.getY(), juce::Colour(0xff1f262b),
                                               0.0f, body.getBottom(), false));
        g.fillEllipse(body);
        const auto cap = body.reduced(4.5f);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff353f46), 0.0f, cap.getY(), juce::Colour(0xff2a3238),
                                               0.0f, cap.getBottom(), false));
        g.fillEllipse(cap);
        g.setColour(juce::Colour(0xff0b0f12));
        g.drawEllipse(body, 1.0f);

        // The pointer uses the same angle as the end of the lit arc, so the two agree in every
        // frame. It stops 12 pixels out, at the edge of the cap (16.5 - 4.5).
        const juce::Point<float> inner = centre.getPointOnCircumference(4.0f, angle);
        const juce::Point<float> outer = centre.getPointOnCircumference(12.0f, angle);
        g.setColour(juce::Colours::white);
        g.drawLine({inner, outer}, 2.5f);
    }
    return image;
}

// demoBackground takes the handle's height from the layout's control, not from this picture, so
// the two must agree for the slot's ends to fit the travel.
juce::Image demoFaderHandle()
{
    juce::Image image(juce::Image::ARGB, 30, 14, true);
    juce::Graphics g(image);
    const juce::Rectangle<float> cap(1.0f, 1.0f, 28.0f, 12.0f);
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    // Moved down by one, the shadow ends at row 14, the picture's last edge; a larger offset would
    // be cut off.
    g.fillRoundedRectangle(cap.translated(0.0f, 1.0f), 3.0f);
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0xffdfe4e8), 0.0f, 1.0f, juce::Colour(0xff838d94), 0.0f, 13.0f, false));
    g.fillRoundedRectangle(cap, 3.0f);
    g.setColour(juce::Colour(0xff1c2226));
    g.fillRect(4, 6, 22, 2);
    g.setColour(juce::Colours::white.withAlpha(0.6f));
    g.drawHorizontalLine(2, 4.0f, 26.0f);
    return image;
}

juce::Image demoToggle()
{
    // Off on the left, on on the right: a small switch with a lamp.
    juce::Image image(juce::Image::ARGB, 80, 20, true);
    juce::Graphics g(image);
    for (const bool on : {false, true})
    {
        // Each state has a cell of 40 pixels, so the right body starts at 1 + 40.
        const juce::Rectangle<float> body(on ? 41.0f : 1.0f, 1.0f, 38.0f, 18.0f);
        g.setGradientFill(
            juce::ColourGradient(juce::Colour(0xff39444c), 0.0f, 1.0f, juce::Colour(0xff20272c), 0.0f, 19.0f, false));
        g.fillRoundedRectangle(body, 4.0f);
        g.setColour(juce::Colour(0xff0b0f12));
        g.drawRoundedRectangle(body, 4.0f, 1.0f);
        const auto lamp = juce::Rectangle<float>(8.0f, 8.0f).withCentre({body.getX() + 10.0f, body.getCentreY()});
        if (on)
        {
            // The halo is drawn before the lamp so that it shows only around it. Its radius of 7
            // keeps it within the 18-pixel body.
            g.setColour(juce::Colour(0xffffb347).withAlpha(0.35f));
            g.fillEllipse(lamp.expanded(3.0f));
        }
        g.setColour(on ? juce::Colour(0xffffb347) : juce::Colour(0xff4a565e));
        g.fillEllipse(lamp);
        g.setColour(on ? juce::Colour(0xffffe2b8) : juce::Colour(0xff6a767e));
        g.fillRect(body.getX() + 20.0f, body.getCentreY() - 1.0f, 12.0f, 2.0f);
    }
    return image;
}

juce::Image demoNoteButton()
{
    // A pad: resting on the left, pressed on the right.
    juce::Image image(juce::Image::ARGB, 88, 30, true);
    juce::Graphics g(image);
    for (const bool pressed : {false, true})
    {
        // The cells are 44 pixels wide, so the pressed pad starts at 1 + 44 and both have a
        // one-pixel margin for the outline and shadow.
        const juce::Rectangle<float> pad(pressed ? 45.0f : 1.0f, 1.0f, 42.0f, 28.0f);
        g.setColour(juce::Colours::black.withAlpha(0.5f));
        g.fillRoundedRectangle(pad.translated(0.0f, 1.0f), 5.0f);
        if (pressed)
            g.setGradientFill(
                juce::ColourGradient(demoAccent, 0.0f, 1.0f, juce::Colour(0xff2a6f97), 0.0f, 29.0f, false));
        else
            g.setGradientFill(juce::ColourGradient(juce::Colour(0xff46525a), 0.0f, 1.0f, juce::Colour(0xff262e34), 0.0f,
                                                   29.0f, false));
        g.fillRoundedRectangle(pad, 5.0f);
        g.setColour(pressed ? juce::Colours::white.withAlpha(0.7f) : juce::Colours::white.withAlpha(0.12f));
        g.drawRoundedRectangle(pad.reduced(1.5f), 4.0f, 1.0f);
        g.setColour(juce::Colour(0xff0b0f12));
        g.drawRoundedRectangle(pad, 5.0f, 1.0f);
    }
    return image;
}

juce::Image demoMeter()
{
    // Twelve lamps of four rows with a row between: green, then yellow, then red at the top.
    juce::Image image(juce::Image::ARGB, 8, 60, true);
    juce::Graphics g(image);
    for (int lamp = 0; lamp < 12; ++lamp)
    {
        // Lamps count from the bottom: 0 to 7 are green, 8 and 9 yellow, 10 and 11 red.
        const juce::Colour colour = lamp >= 10  ? juce::Colour(0xffff4d4d)
                                    : lamp >= 8 ? juce::Colour(0xfff2d24b)
                                                : juce::Colour(0xff3fd46a);
        // Each lamp takes five rows, the first of them blank. Lamp 0 fills rows 56 to 59 and lamp
        // 11 rows 1 to 4, so row 0 stays transparent.
        const int y = 60 - (lamp + 1) * 5 + 1;
        g.setColour(colour);
        g.fillRect(0, y, 8, 4);
        g.setColour(juce::Colours::white.withAlpha(0.35f));
        g.fillRect(1, y, 6, 1);
    }
    return image;
}

juce::Image programIcon()
{
    // A tile in the demo panel's dark blue, a knob's arc in its accent over three keys of a
    // keyboard: readable from 16 to 256 pixels.
    constexpr int size = 256;
    juce::Image image(juce::Image::ARGB, size, size, true);
    juce::Graphics g(image);
    const juce::Rectangle<float> tile(8.0f, 8.0f, 240.0f, 240.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff2b3a44), 0.0f, tile.getY(), juce::Colour(0xff0e1316), 0.0f,
                                           tile.getBottom(), false));
    g.fillRoundedRectangle(tile, 44.0f);
    g.setColour(juce::Colour(0xff0b0f12));
    g.drawRoundedRectangle(tile.reduced(1.5f), 43.0f, 3.0f);

    // Three white keys with two black keys between them.
    const juce::Rectangle<float> keys(46.0f, 132.0f, 164.0f, 88.0f);
    // A third of 164 is about 54.7 pixels; taking 3 off both sides of each key leaves gaps of 6.
    const float whiteWidth = keys.getWidth() / 3.0f;
    for (int key = 0; key < 3; ++key)
    {
        const auto white = juce::Rectangle<float>(keys.getX() + whiteWidth * static_cast<float>(key), keys.getY(),
                                                  whiteWidth, keys.getHeight())
                               .reduced(3.0f, 0.0f);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xfff4f6f8), 0.0f, white.getY(), juce::Colour(0xffc9d0d6),
                                               0.0f, white.getBottom(), false));
        g.fillRoundedRectangle(white, 7.0f);
    }
    // Starts at 1 because black keys sit on the boundaries between white ones, at about x 100.7
    // and 155.3. They come after the white keys in order to lie over them.
    for (int key = 1; key < 3; ++key)
    {
        const float centre = keys.getX() + whiteWidth * static_cast<float>(key);
        g.setColour(juce::Colour(0xff0b0f12));
        g.fillRoundedRectangle({centre - 15.0f, keys.getY() - 2.0f, 30.0f, 54.0f}, 5.0f);
    }

    // The arc of a knob turned two thirds of its travel, and its pointer.
    const juce::Point<float> centre(128.0f, 96.0f);
    constexpr float radius = 52.0f, start = -0.75f * pi, end = 0.75f * pi;
    // 0.66 of 270 degrees is about 178, so the pointer stands some 43 degrees to the right of
    // upright.
    const float turned = start + (end - start) * 0.66f;
    juce::Path track, value;
    track.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, start, end, true);
    value.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, start, turned, true);
    g.setColour(juce::Colour(0xff46525a));
    g.strokePath(track, juce::PathStrokeType(12.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(demoAccent);
    g.strokePath(value, juce::PathStrokeType(12.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    const auto tip = centre.getPointOnCircumference(radius - 22.0f, turned);
    g.drawLine({centre, tip}, 9.0f);
    // The disc is twice as wide as the pointer's line and hides its square start at the centre.
    g.fillEllipse(juce::Rectangle<float>(18.0f, 18.0f).withCentre(centre));
    return image;
}

// The paths are relative to the resources folder; the drawing program joins them to it and creates
// folders as needed. It stops at the first picture it can't write, so later entries are then not
// drawn.
std::vector<Picture> allPictures(const juce::File& resources)
{
    // The lambda below keeps its own copy of this file, since it is called after this function has
    // returned. The layout is therefore read when the demo background is drawn, not when the list
    // is made.
    const auto demoLayout = resources.getChildFile("demo/DemoPanel.xml");
    return {
        {"pictures/Background.png", builtInBackground},
        {"pictures/Button.png", builtInButton},
        {"pictures/Meter.png", builtInMeter},
        {"demo/DemoBackground.png", [demoLayout] { return demoBackground(demoLayout); }},
        {"demo/Knob.png", demoKnobStrip},
        {"demo/FaderHandle.png", demoFaderHandle},
        {"demo/Toggle.png", demoToggle},
        {"demo/NotePad.png", demoNoteButton},
        {"demo/Meter.png", demoMeter},
        {"icons/Tessaline.png", programIcon},
    };
}
}  // namespace PanelArtwork
