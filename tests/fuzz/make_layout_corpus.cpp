// Writes the seed corpus for fuzz_layout (and fuzz_layout_parser) into the folder given: the
// default layout, a layout with every kind of control and a picture store holding PNG, JPEG and
// GIF pictures, one with every piece of XML the layout reader reads, layouts at the edges the
// reader knows about, and single picture files (a zero byte, then the file).

#include "PictureFixture.h"
#include "PictureText.h"
#include "format/QDefaultLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdio>

namespace
{
// Builds a handful of small pictures in memory, then writes them out in two ways: as encoded text
// inside layout XML, and as raw files behind a leading zero byte. The folder variable is shared
// state that main sets before the first save, since both save overloads resolve names against it.
// The text overload passes its bytes to the binary one, so one place does the writing and prints
// the path. File names are fixed, so a second run replaces the earlier seeds.
juce::File folder;

void save(const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto file = folder.getChildFile(name);
    file.replaceWithData(bytes.getData(), bytes.getSize());
    std::printf("%s\n", file.getFullPathName().toRawUTF8());
}

// Writes the UTF-8 bytes without the string's terminating zero, and leaves line endings as given,
// so the "\r\n" in xml-features.xml reaches the disk unchanged.
void save(const juce::String& name, const juce::String& text)
{
    save(name, juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

// The number itself is the tag: number 5 gives <5>...</5>. Standard XML does not allow a name to
// start with a digit, so a strict XML parser would refuse these layouts.
juce::String pictureElement(int number, const juce::MemoryBlock& bytes)
{
    return "<" + juce::String(number) + ">" + PictureText::encode(bytes.getData(), bytes.getSize()) + "</"
           + juce::String(number) + ">";
}

juce::MemoryBlock withZero(const juce::MemoryBlock& bytes)
{
    // The length is passed explicitly because the byte is a zero, which would otherwise read as
    // the end of an empty string.
    juce::MemoryBlock result("\0", 1);
    result.append(bytes.getData(), bytes.getSize());
    return result;
}
}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make_layout_corpus FOLDER\n");
        return 2;
    }
    // A relative argument is resolved against the working directory; an absolute one is taken as
    // it is.
    folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    folder.createDirectory();

    using picturefixture::drawing;
    juce::JPEGImageFormat jpeg;
    const auto strip = picturefixture::png(drawing(juce::Image::ARGB, 16, 64));
    const auto handle = picturefixture::png(drawing(juce::Image::ARGB, 20, 12));
    const auto photo = picturefixture::encode(jpeg, drawing(juce::Image::RGB, 24, 16));
    // Yields the values 0 to 3, so four colours are enough: 4 x 3 bytes make the 12-byte colour
    // table that the patch offsets below count on.
    const auto pattern = [](int x, int y) { return (x + y) % 4; };
    const auto small = picturefixture::gif(7, 5, pattern, false, 3);
    // Eleven rows put something in each of GIF's four interlace passes: rows 0 and 8, then 4, then
    // 2, 6 and 10, then the odd ones.
    const auto interlaced = picturefixture::gif(9, 11, pattern, true);
    // An image placed inside a larger logical screen (offsets 3, 2 in a 16 x 12 screen).
    auto placed = picturefixture::gif(9, 7, pattern);
    // Each entry is an offset and a 16-bit value, low byte first. The header and screen descriptor
    // take 13 bytes and the colour table 12, so the image descriptor starts at 25, with its left
    // edge at 26 and top at 28. The 9 x 7 image then ends at column 12 and row 9, inside the
    // screen.
    const juce::uint8 screenAndPlace[][3] = {{6, 16, 0}, {8, 12, 0}, {13 + 12 + 1, 3, 0}, {13 + 12 + 3, 2, 0}};
    for (const auto& [at, low, high] : screenAndPlace)
    {
        placed[at] = static_cast<char>(low);
        placed[at + 1] = static_cast<char>(high);
    }

    save("default.xml", juce::String(defaultLayoutText));
    // Attribute 1 of the controls runs through all five stored pictures, while one knob and one
    // button go without it.
    save("every-control.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?>)"
         "\n<player width=\"640\" height=\"300\" website=\"https://example.com\">\n<images>"
             + pictureElement(1, strip) + pictureElement(2, handle) + pictureElement(3, photo)
             + pictureElement(4, small) + pictureElement(5, interlaced)
             + "</images>\n"
               "<label x=\"10\" y=\"10\" width=\"200\" height=\"20\" 2=\"1\" 5=\"36\" 6=\"DejaVu Sans\" 7=\"14.5\" "
               "8=\"Name\" 16777957=\"ffffffff\"/>\n"
               "<keyboard x=\"0\" y=\"240\" width=\"640\" height=\"60\" 2=\"3\" 3=\"yes\" 4=\"36,96\" "
               "16797796=\"fff0f0f0\" 16797800=\"80ff0000\"/>\n"
               "<knob x=\"20\" y=\"40\" 1=\"1\" 2=\"101\" 9=\"5\"/>\n"
               "<knob x=\"80\" y=\"40\" 2=\"2\" 16782198=\"66dfc4c4\" 16782197=\"7fdadadc\"/>\n"
               "<combo x=\"140\" y=\"40\" width=\"90\" height=\"22\" 2=\"4\" 16779876=\"ff000000\"/>\n"
               "<button x=\"240\" y=\"40\" 1=\"3\" 2=\"10\" 3=\"1\" 10=\"61\"/>\n"
               "<button x=\"300\" y=\"40\" width=\"60\" height=\"22\" 2=\"-7\" 8=\"Panic\" 16777572=\"ff404040\"/>\n"
               "<fader x=\"380\" y=\"40\" width=\"20\" height=\"120\" 1=\"2\" 2=\"100\"/>\n"
               "<meter x=\"420\" y=\"40\" width=\"2\" height=\"14\" 1=\"4\" 2=\"33\" 3=\"true\"/>\n"
               "<meter x=\"430\" y=\"40\" 1=\"5\" 2=\"34\"/>\n"
               "</player>");
    // The same knob stands before and after the store, so its picture number is met once before
    // the picture is defined.
    save("knob-before-images.xml",
         "<player><knob 1=\"5\"/><images>" + pictureElement(5, strip) + "</images><knob 1=\"5\"/></player>");
    save("capitals.xml", "<PLAYER WIDTH=\"100\"><LABEL 8=\"x\"/></PLAYER>");
    save("panel.xml", "<panel/>");
    save("not-xml.xml", "<player><label></player>");
    save("entities.xml", "<!DOCTYPE player [<!ENTITY a \"&lt;label/&gt;\">]><player>&a;&lt;&#60;&amp;</player>");
    save("xml-features.xml",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE player>\n<!-- c --><player width='300'><images><7>"
         "iVBOR</7></images><label <!-- x --> 8=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x263A;&unknown;\" "
         "6='say \"hi\"'/>te<!-- y -->xt<![CDATA[<a> &amp;]]><?pi?>\r\n<knob 1=\"7\"></KNOB></player>");
    // Opens 70 elements and closes none of them before the player's end tag.
    save("nested.xml", "<player>" + juce::String::repeatedString("<a>", 70) + "</player>");
    // The width does not fit in 32 bits, and the keyboard's attribute 4 has one number where
    // every-control.xml gives a pair.
    save("odd-values.xml", "<player width=\"99999999999\" height=\"-5\"><button 10=\"\" 2=\"abc\" 3=\"on\"/>"
                           "<keyboard 4=\"48\" 2=\"40\"/><label 7=\"nan\" 5=\"-1\"/><fader 2=\"1\"/></player>");

    save("picture.png", withZero(strip));
    save("picture.jpg", withZero(photo));
    save("picture.gif", withZero(small));
    save("interlaced.gif", withZero(interlaced));
    save("placed.gif", withZero(placed));
    return 0;
}
