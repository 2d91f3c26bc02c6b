// qse-info: shows what an instrument file holds.
#include "JsonDescription.h"
#include "LayoutReader.h"
#include "ReportingDelegate.h"
#include "SettingsFields.h"
#include "SourceImport.h"
#include "SourceInstrument.h"
#include "ToolMain.h"
#include "format/QInstrumentWriter.h"
#include "instrument/QInstrument.h"

#include <juce_core/juce_core.h>

#include <iostream>
#include <sstream>

namespace
{
const char* const tool = "qse-info";

// The defaults, version 0 and not embedded, are what remains when the head cannot be read.
struct FileHead
{
    int32_t version = 0;
    bool embedded = false;
};

// The two facts of the head that a loaded instrument no longer tells.
FileHead readHead(const juce::File& file)
{
    FileHead head;
    juce::FileInputStream in(file);
    char magic[4]{};
    // The four magic bytes are read to move past them and are not compared; main asks for the head
    // only after loadFile has accepted the file.
    if (in.openedOk() && in.read(magic, 4) == 4)
    {
        // The reads follow the layout of the file, a little-endian 32-bit version and then one
        // byte for embedding, so their order matters.
        head.version = in.readInt();
        head.embedded = in.readByte() != 0;
    }
    return head;
}

// record is untyped, so it has to point to the same settings struct that the field's table
// describes; a mismatch would not be noticed by the compiler.
std::string fieldText(const SettingsFields::Field& field, const void* record)
{
    const double value = SettingsFields::read(field, record);
    // A value without a name is not an error: it carries on and is printed as its number.
    if (field.kind == SettingsFields::Kind::Enum)
        if (const auto name = SettingsFields::enumName(field, static_cast<int>(value)))
            return *name;
    // The value passes through int32_t because converting a negative double straight to an
    // unsigned type is undefined in C++. So -1 prints as #FFFFFFFF and 255 as #000000FF.
    if (std::string_view(field.name) == "colour")
        return "#"
               + juce::String::toHexString(static_cast<juce::uint32>(static_cast<int32_t>(value)))
                     .paddedLeft('0', 8)
                     .toUpperCase()
                     .toStdString();
    // Default stream formatting drops trailing zeros, so whole numbers held as doubles print
    // without a decimal point: 64.0 becomes 64.
    std::ostringstream text;
    text << value;
    return text.str();
}

void printFields(std::span<const SettingsFields::Field> fields, const void* record, const char* indent)
{
    for (const auto& field : fields)
        std::cout << indent << field.name << " = " << fieldText(field, record) << "\n";
}

// zone and loaded are two views of one zone: the name and settings come from the description, the
// format of the sound from the loaded instrument.
void printZone(const QZoneDescription& zone, const QZone& loaded, bool embedded, int index)
{
    const auto& s = zone.settings;
    std::cout << "      zone " << index << ": " << zone.sampleName << "\n"
              << "        keys " << s.keyLow << "-" << s.keyHigh << ", velocities " << s.velocityLow << "-"
              << s.velocityHigh << ", root " << s.rootKey << ", frames " << s.start << "-" << s.end << ", loop ";
    switch (s.loopMode)
    {
        case LoopMode::Forward:
            std::cout << "forward " << s.loopStart << "-" << s.loopEnd;
            break;
        case LoopMode::OneShot:
            std::cout << "one shot";
            break;
        case LoopMode::None:
            std::cout << "none";
            break;
        // A mode outside the three above is still shown, as its number.
        default:
            std::cout << "mode " << static_cast<int32_t>(s.loopMode);
            break;
    }
    std::cout << "\n";
    // Without a sound the format line is left out and the rest of the zone is still printed.
    if (loaded.sound != nullptr)
    {
        const auto& sound = *loaded.sound;
        // Four bytes per sample are shown as f32 only when the sounds are embedded; for a WAV file
        // the same size reads 32-bit. Two bytes give 16-bit either way.
        std::cout << "        sound: " << (embedded ? "embedded " : "")
                  << (embedded && sound.bytesPerSample() == 4 ? "f32"
                                                              : std::to_string(sound.bytesPerSample() * 8) + "-bit")
                  << ", " << sound.sampleRate() << " Hz, " << sound.channels() << " channel"
                  << (sound.channels() == 1 ? "" : "s") << ", " << sound.frameCount() << " frames\n";
    }
    // The rest of the record on one line: zones are many, and these are mostly at their defaults.
    std::cout << "       ";
    // Each name has to be one that zoneFields lists, because the result of find is used directly.
    // Renaming a zone field there means renaming it here too.
    for (const char* name : {"volume", "pan", "attack", "decay", "sustain", "release", "tune", "fixedPitch",
                             "ignoreVelocity", "exclusiveGroup"})
        std::cout << " " << name << "=" << fieldText(*SettingsFields::find(SettingsFields::zoneFields(), name), &s);
    std::cout << "\n";
}

const char* kindName(LayoutControlKind kind)
{
    switch (kind)
    {
        case LayoutControlKind::label:
            return "label";
        case LayoutControlKind::keyboard:
            return "keyboard";
        case LayoutControlKind::knob:
            return "knob";
        case LayoutControlKind::combo:
            return "combo";
        case LayoutControlKind::button:
            return "button";
        case LayoutControlKind::fader:
            return "fader";
        case LayoutControlKind::meter:
            return "meter";
    }
    // Reached only by a value outside the cases above. Leaving out a default case lets the
    // compiler warn when a new kind has no name here.
    return "control";
}

std::string pictureSize(const juce::Image& picture)
{
    return std::to_string(picture.getWidth()) + " x " + std::to_string(picture.getHeight());
}

// The panel the layout describes, as the plug-in would build it: its size, the pictures of its
// store, every control, or the message the plug-in would show instead.
void printLayout(const std::string& text)
{
    // The same reader result serves the error and the listing. The byte count is printed before
    // the error check, so it appears for a broken layout too.
    const auto layout = LayoutReader::read(text);
    std::cout << "layout: " << text.size() << " bytes\n";
    // With an error there is no panel to list, so only the message is shown. The caller goes on
    // with settings and groups.
    if (layout.hasError())
    {
        std::cout << "  layout error: " << layout.errorTitle << ": " << layout.errorMessage << "\n";
        return;
    }
    std::cout << "  panel: " << layout.width << " x " << layout.height << "\n";
    if (layout.website.isNotEmpty())
        std::cout << "  website: " << layout.website << "\n";
    std::cout << "  pictures: " << layout.pictures.size() << "\n";
    for (const auto& picture : layout.pictures)
        std::cout << "    picture " << PanelLayout::numberOf(picture) << ": " << pictureSize(picture) << "\n";
    // These are not part of the count above, which covers only the pictures that were kept.
    for (const auto& dropped : layout.droppedPictures)
        std::cout << "    picture " << dropped << ": dropped (not a picture the panel can show)\n";
    std::cout << "  controls: " << layout.controls.size() << "\n";
    for (const auto& control : layout.controls)
    {
        const auto& b = control.bounds;
        std::cout << "    " << kindName(control.kind) << " at " << b.getX() << "," << b.getY() << " " << b.getWidth()
                  << " x " << b.getHeight();
        // The binding is a variant that can hold a number or a string. Quotes tell the two apart,
        // so 7 and "7" look different, and a binding of neither type prints nothing.
        if (control.binding.isInt())
            std::cout << ", binding " << static_cast<int>(control.binding);
        else if (control.binding.isString())
            std::cout << ", binding \"" << control.binding.toString() << "\"";
        // -1 means that the control names no picture. With another number the picture itself may
        // still be missing, and the number is then printed with a note to help find the wrong
        // reference.
        if (control.pictureNumber != -1)
            std::cout << ", picture " << control.pictureNumber
                      << (control.picture.isValid() ? " (" + pictureSize(control.picture) + ")"
                                                    : " (not in the store)");
        if (control.text.isNotEmpty())
            std::cout << ", text \"" << control.text << "\"";
        std::cout << "\n";
    }
}

// Brings together three sources: head for what only the file tells, instrument for memory use,
// active groups and sound formats, and description for everything else.
void printText(const juce::File& file, const FileHead& head, const QInstrument& instrument,
               const QInstrumentDescription& description)
{
    std::cout << "file: " << file.getFullPathName() << "\n"
              << "version: " << head.version << (head.embedded ? ", embedded sounds" : ", sounds in WAV files") << "\n"
              << "name: " << description.name << "\n"
              << "company: " << description.company << "\n"
              << "background image: " << description.image.size() << " bytes\n";
    printLayout(description.layout);
    if (!description.auxText.empty())
        std::cout << "aux text: " << description.auxText << "\n";
    std::cout << "settings:\n";
    printFields(SettingsFields::instrumentFields(), &description.settings, "  ");
    // These figures belong to the instrument as main loaded it, which is for inspection.
    const QInstrument::MemoryUse memory = instrument.memoryUse();
    std::cout << "memory when loaded: " << memory.describe() << ", " << memory.sampleBlocks << " sample block"
              << (memory.sampleBlocks == 1 ? "" : "s") << "\n";

    std::cout << "groups: " << description.groups.size() << "\n";
    for (size_t g = 0; g < description.groups.size(); ++g)
    {
        const auto& group = description.groups[g];
        // Groups here and zones below are matched by index alone. This relies on the description
        // having been made from this same instrument, with its groups and zones in the same order.
        const auto* loaded = instrument.groupAt(static_cast<int>(g));
        std::cout << "  group " << g << ": " << group.name << " (" << group.zones.size() << " zones"
                  << (instrument.isGroupActive(loaded) ? ", active" : "") << ")\n"
                  << "    group settings:\n";
        printFields(SettingsFields::groupFields(), &group.settings, "      ");
        for (size_t z = 0; z < group.zones.size(); ++z)
            printZone(group.zones[z], *loaded->zoneAt(static_cast<int>(z)), head.embedded, static_cast<int>(z));
    }
}
}  // namespace

// Resolves the path to an instrument file, loads it for inspection, and prints it as text or JSON.
// Import warnings go to standard error, which keeps them out of JSON sent to a file or another
// program.
int main(int argc, char* argv[])
{
    CLI::App app{"Prints an instrument's header, its panel layout (size, pictures, controls or the layout's error),\n"
                 "settings, groups and zones, and the format of embedded sounds.\n"
                 "Settings are shown as a load puts them in force. Zones whose samples cannot be found are\n"
                 "left out, with a warning. A file that ends early shows what was read, with a warning saying\n"
                 "where it ends.",
                 tool};
    app.footer(ToolMain::exitCodes("shown"));
    std::string path;
    bool json = false;
    app.add_option("FILE", path, "the instrument: a .qse file, an .sfz file or a .sf2/.sf3 bank")->required();
    std::string preset;
    app.add_option("--preset", preset, "the preset of a SoundFont bank to show (default: its first)")
        ->type_name("BANK:PROGRAM");
    app.add_flag("--json", json, "print the instrument as a JSON description that qse-build accepts back");
    if (const auto stop = ToolMain::parse(app, argc, argv))
        return *stop;

    std::optional<std::pair<int, int>> chosen;
    // The assignment inside the condition is intended: chosen is filled when --preset parses, and
    // stays empty when the option was not given, which leaves the choice of preset to resolve.
    if (!preset.empty() && !(chosen = SourceImport::parsePreset(preset)))
        return ToolMain::usage(tool, "--preset takes BANK:PROGRAM, two numbers (for example 0:0)");
    // The path is decoded as UTF-8 so that names with other than ASCII characters are found. A
    // relative path starts from the current directory.
    const auto given = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
    // An SFZ file or a SoundFont preset is shown as the plug-in plays it: imported (or taken from
    // the cache of imports).
    SourceInstrument::Resolved source;
    std::string error;
    if (!SourceInstrument::resolve(given, chosen, source, error))
        return ToolMain::failure(tool, error);
    for (const auto& warning : source.warnings)
        std::cerr << tool << ": warning: " << warning << "\n";
    const auto file = source.instrument;
    // Removes a temporary import on every way out from here, the failed load included. Because it
    // is declared before instrument, it is destroyed after it, so the file is deleted only once
    // the instrument is gone.
    const struct Cleanup
    {
        // A reference is enough, as source is declared earlier and so outlives this object.
        const SourceInstrument::Resolved& source;
        ~Cleanup()
        {
            if (source.temporary)
                source.instrument.deleteFile();
        }
    } cleanup{source};

    QInstrument instrument;
    ReportingDelegate delegate{tool};
    instrument.setDelegate(&delegate);
    // Set before the load and never lifted, since nothing is rendered here.
    instrument.setSuspended(true);
    // Read to inspect: the sounds are opened for their format, no sample data or voice is loaded.
    if (!instrument.loadFile(file.getFullPathName().toStdString(), QInstrument::LoadPurpose::inspect))
        return ToolMain::failure(tool, "not a readable instrument file: " + file.getFullPathName().toStdString());

    // Both forms of output start from this one description, so the text and the JSON show the same
    // loaded settings.
    const auto description = describe(instrument);
    if (json)
        std::cout << juce::JSON::toString(JsonDescription::toJson(description)) << "\n";
    else
        printText(file, readHead(file), instrument, description);
    return ToolMain::ok;
}
