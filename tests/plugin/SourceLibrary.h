#pragma once

// A library of every kind the instrument list holds, for the processor's and the window's tests:
// an instrument of our own (A.qse, "Keys"), a SoundFont bank of three presets (Bank.sf2: "Grand
// Piano" 0:0, "Organ" 0:16, "Kit" 128:0) and an SFZ file whose one region plays a WAV of a
// subfolder (Strings.sfz).
#include "InstrumentSource.h"
#include "PluginTestSupport.h"
#include "Sf2Fixture.h"

namespace plugintest
{
// Three presets on one looped sine: two of bank 0 and a drum kit (bank 128), written out of order.
inline sf2fixture::Bank threePresetBank()
{
    using namespace sf2fixture;
    auto bank = oneSineBank();
    bank.presets[0].name = "Grand Piano";
    bank.presets.push_back({"Kit", 0, 128, {{{gen(instrument, 0)}, {}}}});
    bank.presets.push_back({"Organ", 16, 0, {{{gen(instrument, 0)}, {}}}});
    return bank;
}

// The library every case starts from: an instrument of our own, a bank and an SFZ file whose one
// region plays a WAV of a subfolder.
struct Library
{
    Library()
    {
        InstrumentRecipe keys;
        keys.name = "Keys";
        own = writeTestInstrument(folder.file(), "A.qse", keys);
        bank = (folder / "Bank.sf2").getFullPathName();
        wavfixture::writeFile(bank.toStdString(), sf2fixture::write(threePresetBank()));
        (folder / "strings").createDirectory();
        wavfixture::writeFile((folder / "strings/sine.wav").getFullPathName().toStdString(),
                              wavfixture::buildWav(sineWav()));
        sfz = (folder / "Strings.sfz").getFullPathName();
        (folder / "Strings.sfz")
            .replaceWithText("<region> sample=strings/sine.wav lokey=0 hikey=127 pitch_keycenter=69"
                             " loop_mode=loop_continuous\n");
    }

    juce::String preset(int bankNumber, int program) const
    {
        return InstrumentSource::keyOf(bank, bankNumber, program);
    }

    TempFolder folder;
    juce::String own, bank, sfz;
};

}  // namespace plugintest
