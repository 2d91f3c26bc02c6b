// qse-make-demo: synthesises the demo instrument's sounds, its description for qse-build and a
// short MIDI phrase that plays every part of it. All sounds are made here from sine partials
// and noise; nothing recorded goes into the demo. With --panel, the demo carries its own front
// panel: the layout and pictures of the folder given (the repository's resources/demo, drawn by
// tessaline-draw-pictures).
#include "ToolMain.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>
#include <iostream>

namespace
{
const char* const tool = "qse-make-demo";
constexpr double sampleRate = 44100.0;
constexpr double twoPi = 6.283185307179586;

// Keys of the sampled roots; each zone covers the six keys below and five above its root.
constexpr int roots[] = {36, 48, 60, 72};
constexpr int keyswitchSustain = 24;  // C1
constexpr int keyswitchPluck = 25;    // C#1

double frequencyOf(int key)
{
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

struct Loop
{
    int start = 0;
    int length = 0;
};

// A loop of whole periods: the number of cycles whose length in samples is closest to a whole
// number, so the looped waveform repeats without a seam.
Loop loopFor(double frequency, int start)
{
    int bestCycles = 1;
    double bestError = 1.0;
    const double period = sampleRate / frequency;
    for (int cycles = 20; cycles * period < sampleRate; ++cycles)
    {
        const double length = cycles * period;
        const double error = std::abs(length - std::round(length));
        if (error < bestError)
        {
            bestError = error;
            bestCycles = cycles;
        }
    }
    return {start, static_cast<int>(std::round(bestCycles * period))};
}

// Every sound is stored at the same peak, well below full scale, so that chords and the reverb
// leave headroom; the velocity layers differ in timbre and the mix sets the loudness.
constexpr float storedPeak = 0.3f;

bool writeWav(const juce::File& file, juce::AudioBuffer<float> sound, const juce::StringPairArray& metadata)
{
    if (const float peak = sound.getMagnitude(0, sound.getNumSamples()); peak > 0.0f)
        sound.applyGain(storedPeak / peak);
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, (unsigned int)sound.getNumChannels(), 16, metadata, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer(sound, 0, sound.getNumSamples());
}

// A sustained keyboard tone: partials that settle after a short bright onset, then hold still
// over a loop of whole periods. Loud notes have more and stronger upper partials.
juce::AudioBuffer<float> sustainTone(int key, bool loud, Loop& loop)
{
    const int length = static_cast<int>(sampleRate * 2.5);
    loop = loopFor(frequencyOf(key), static_cast<int>(sampleRate * 0.8));
    // The pitch used is the one that fits the loop exactly (within a fraction of a cent).
    const double cycles = std::round(loop.length * frequencyOf(key) / sampleRate);
    const double f = cycles * sampleRate / loop.length;
    const int partials = loud ? 10 : 5;

    juce::AudioBuffer<float> sound(1, length);
    auto* out = sound.getWritePointer(0);
    for (int n = 0; n < length; ++n)
    {
        const double t = n / sampleRate;
        const double settle = std::min(1.0, t / 0.6);  // onset glow fades into the held tone
        double value = 0.0;
        for (int h = 1; h <= partials; ++h)
        {
            const double held = (loud ? 1.0 / h : 1.0 / (h * h));
            const double onset = held * (1.0 + 1.5 * (1.0 - settle) * (h > 1 ? 1.0 : 0.3));
            if (h * f < sampleRate * 0.45)
                value += onset * std::sin(twoPi * h * f * n / sampleRate);
        }
        const double attack = std::min(1.0, t / 0.004);
        out[n] = static_cast<float>((loud ? 0.32 : 0.22) * attack * value);
    }
    return sound;
}

// A plucked string: partials that die away, higher ones faster.
juce::AudioBuffer<float> pluckTone(int key)
{
    const int length = static_cast<int>(sampleRate * 1.2);
    const double f = frequencyOf(key);
    juce::AudioBuffer<float> sound(1, length);
    auto* out = sound.getWritePointer(0);
    for (int n = 0; n < length; ++n)
    {
        const double t = n / sampleRate;
        double value = 0.0;
        for (int h = 1; h <= 8; ++h)
            if (h * f < sampleRate * 0.45)
                value += std::exp(-t * (3.0 + 2.5 * h)) * std::sin(twoPi * h * f * t) / h;
        out[n] = static_cast<float>(0.35 * std::min(1.0, t / 0.001) * value);
    }
    return sound;
}

// A short wooden knock in stereo: a damped resonance plus a click of noise. Each variant tunes
// the resonance a little differently, which is what round robin is for.
juce::AudioBuffer<float> woodKnock(int variant)
{
    const int length = static_cast<int>(sampleRate * 0.35);
    const double f = 820.0 * (1.0 + 0.045 * variant);
    juce::Random noise(1234 + variant);
    juce::AudioBuffer<float> sound(2, length);
    for (int n = 0; n < length; ++n)
    {
        const double t = n / sampleRate;
        const double body =
            std::exp(-t * 28.0) * std::sin(twoPi * f * t) + 0.4 * std::exp(-t * 40.0) * std::sin(twoPi * 2.7 * f * t);
        const double click = std::exp(-t * 400.0) * (noise.nextDouble() * 2.0 - 1.0);
        const double value = 0.5 * body + 0.3 * click;
        sound.setSample(0, n, static_cast<float>(value * (1.0 - 0.15 * variant)));
        sound.setSample(1, n, static_cast<float>(value * (0.85 + 0.15 * variant)));
    }
    return sound;
}

// The soft thump of a key falling back, played by the release group.
juce::AudioBuffer<float> releaseThump()
{
    const int length = static_cast<int>(sampleRate * 0.25);
    juce::Random noise(99);
    juce::AudioBuffer<float> sound(1, length);
    double lowPassed = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const double t = n / sampleRate;
        lowPassed += 0.05 * ((noise.nextDouble() * 2.0 - 1.0) - lowPassed);
        const double value = std::exp(-t * 30.0) * (0.6 * std::sin(twoPi * 90.0 * t) + 2.0 * lowPassed);
        sound.setSample(0, n, static_cast<float>(0.25 * value));
    }
    return sound;
}

juce::var zoneJson(const juce::String& sample, int root, int keyLow, int keyHigh, int velocityLow, int velocityHigh)
{
    auto* zone = new juce::DynamicObject();
    zone->setProperty("sample", sample);
    zone->setProperty("rootKey", root);
    zone->setProperty("keyLow", keyLow);
    zone->setProperty("keyHigh", keyHigh);
    zone->setProperty("velocityLow", velocityLow);
    zone->setProperty("velocityHigh", velocityHigh);
    return zone;
}

juce::var groupJson(const juce::String& name, const juce::NamedValueSet& settings, const juce::Array<juce::var>& zones)
{
    auto* group = new juce::DynamicObject();
    group->setProperty("name", name);
    for (const auto& setting : settings)
        group->setProperty(setting.name, setting.value);
    group->setProperty("zones", zones);
    return group;
}

bool makeSounds(const juce::File& folder, juce::var& description)
{
    const auto samples = folder.getChildFile("samples");
    if (!samples.createDirectory())
        return false;

    juce::Array<juce::var> sustainZones, pluckZones, woodZones, releaseZones;
    for (int root : roots)
    {
        const int low = root == roots[0] ? 28 : root - 6;
        const int high = root == roots[3] ? 83 : root + 5;
        for (bool loud : {false, true})
        {
            Loop loop;
            const auto sound = sustainTone(root, loud, loop);
            const auto name = "sustain-" + juce::String(root) + (loud ? "-loud" : "-soft") + ".wav";
            // The root key and the loop travel in the WAV's sampler chunk, as recorded samples'
            // often do; the description leaves them to the sound.
            juce::StringPairArray metadata;
            metadata.set("MidiUnityNote", juce::String(root));
            metadata.set("NumSampleLoops", "1");
            metadata.set("Loop0Start", juce::String(loop.start));
            metadata.set("Loop0End", juce::String(loop.start + loop.length));
            if (!writeWav(samples.getChildFile(name), sound, metadata))
                return false;
            auto zone = zoneJson("samples/" + name, root, low, high, loud ? 91 : 0, loud ? 127 : 90);
            if (!loud)
                zone.getDynamicObject()->setProperty("volume", -4.0);
            zone.getDynamicObject()->removeProperty("rootKey");
            zone.getDynamicObject()->setProperty("release", 350.0);
            sustainZones.add(zone);
        }

        const auto pluckName = "pluck-" + juce::String(root) + ".wav";
        if (!writeWav(samples.getChildFile(pluckName), pluckTone(root), {}))
            return false;
        auto pluck = zoneJson("samples/" + pluckName, root, low, high, 0, 127);
        pluck.getDynamicObject()->setProperty("release", 120.0);
        pluckZones.add(pluck);
    }

    for (int variant = 0; variant < 3; ++variant)
    {
        const auto name = "wood-" + juce::String(variant + 1) + ".wav";
        if (!writeWav(samples.getChildFile(name), woodKnock(variant), {}))
            return false;
        auto zone = zoneJson("samples/" + name, 86, 84, 96, 0, 127);
        zone.getDynamicObject()->setProperty("loopMode", "OneShot");
        woodZones.add(zone);
    }

    if (!writeWav(samples.getChildFile("release.wav"), releaseThump(), {}))
        return false;
    auto thump = zoneJson("samples/release.wav", 60, 28, 83, 0, 127);
    thump.getDynamicObject()->setProperty("loopMode", "OneShot");
    thump.getDynamicObject()->setProperty("fixedPitch", 1);
    releaseZones.add(thump);

    juce::NamedValueSet sustain, pluck, wood, release;
    // Keyswitch groups come first: a keyswitch deactivates every group, and the groups that
    // always play must come after it to be switched back on by the same note.
    sustain.set("trigger", "Note");
    sustain.set("triggerNote", keyswitchSustain);
    sustain.set("active", 1);
    pluck.set("trigger", "Note");
    pluck.set("triggerNote", keyswitchPluck);
    wood.set("mode", "RoundRobin");
    wood.set("active", 1);
    release.set("releaseTrigger", 1);
    release.set("releaseDecay", 1500.0);
    release.set("volume", -6.0);
    release.set("active", 1);

    auto* root = new juce::DynamicObject();
    description = juce::var(root);
    root->setProperty("name", "Demo Keys");
    root->setProperty("company", "Quorvik");
    root->setProperty("colour", "#FF2A6F97");
    root->setProperty("auxText", "Synthesised demo instrument: two velocity layers, looped sustain, "
                                 "plucks on a keyswitch, round-robin knocks and release thumps.");
    root->setProperty("gain", -3.0);
    root->setProperty("reverb", 0.15);
    root->setProperty("requestedVoiceCount", 64);
    root->setProperty("voiceCount", 64);
    root->setProperty("groups", juce::Array<juce::var>{
                                    groupJson("Sustain", sustain, sustainZones),
                                    groupJson("Pluck", pluck, pluckZones),
                                    groupJson("Wood", wood, woodZones),
                                    groupJson("Release", release, releaseZones),
                                });
    return true;
}

// The demo panel's files, and the numbers its layout gives the pictures of its store.
constexpr const char* panelLayout = "DemoPanel.xml";
constexpr const char* panelBackground = "DemoBackground.png";
constexpr std::pair<int, const char*> panelPictures[] = {
    {1, "Knob.png"}, {2, "FaderHandle.png"}, {3, "Toggle.png"}, {4, "NotePad.png"}, {5, "Meter.png"},
};

// Copies the panel's files into FOLDER/panel and names them in the description.
bool addPanel(const juce::File& source, const juce::File& folder, juce::var& description)
{
    const auto target = folder.getChildFile("panel");
    if (!target.createDirectory())
        return false;
    const auto copy = [&](const char* name) { return source.getChildFile(name).copyFileTo(target.getChildFile(name)); };

    auto* root = description.getDynamicObject();
    if (!copy(panelLayout) || !copy(panelBackground))
        return false;
    root->setProperty("layout", juce::String("panel/") + panelLayout);
    root->setProperty("background", juce::String("panel/") + panelBackground);
    juce::Array<juce::var> images;
    for (const auto& [number, name] : panelPictures)
    {
        if (!copy(name))
            return false;
        auto* image = new juce::DynamicObject();
        image->setProperty("number", number);
        image->setProperty("file", juce::String("panel/") + name);
        images.add(juce::var(image));
    }
    root->setProperty("images", images);
    return true;
}

// About 14 seconds at 100 beats per minute: soft and loud chords held over their loops,
// round-robin knocks, a plucked line on the keyswitch, and a last held chord.
bool makePhrase(const juce::File& file)
{
    constexpr int ticksPerBeat = 480;
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::tempoMetaEvent(600000), 0);  // 100 bpm

    const auto note = [&track](int key, int velocity, double beat, double beats)
    {
        const double on = beat * ticksPerBeat;
        track.addEvent(juce::MidiMessage::noteOn(1, key, (juce::uint8)velocity), on);
        track.addEvent(juce::MidiMessage::noteOff(1, key), on + beats * ticksPerBeat - 1);
    };

    note(keyswitchSustain, 1, 0.0, 0.25);
    const int chords[][3] = {{48, 52, 55}, {53, 57, 60}, {55, 59, 62}, {48, 55, 64}};
    for (int c = 0; c < 4; ++c)
        for (int key : chords[c])
            note(key, c % 2 == 0 ? 60 : 112, 0.5 + c * 2.0, 1.9);

    for (int hit = 0; hit < 6; ++hit)
        note(86, 90 + (hit % 3) * 10, 8.5 + hit * 0.5, 0.25);

    note(keyswitchPluck, 1, 11.5, 0.25);
    const int line[] = {60, 64, 67, 72, 71, 67, 64, 62};
    for (int i = 0; i < 8; ++i)
        note(line[i], 80 + (i % 2) * 30, 12.0 + i * 0.5, 0.45);

    note(keyswitchSustain, 1, 16.0, 0.25);
    for (int key : {36, 48, 55, 64, 72})
        note(key, 100, 16.5, 4.0);
    track.updateMatchedPairs();

    juce::MidiFile song;
    song.setTicksPerQuarterNote(ticksPerBeat);
    song.addTrack(track);
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && song.writeTo(out, 1);
}
}  // namespace

int main(int argc, char* argv[])
{
    CLI::App app{"Writes the demo's sounds (FOLDER/samples), its description (FOLDER/demo.json) and a MIDI\n"
                 "phrase (FOLDER/demo.mid); with --panel also its front panel (FOLDER/panel). Build the\n"
                 "instrument with: qse-build FOLDER/demo.json -o Demo.qse",
                 tool};
    app.footer(ToolMain::exitCodes("written"));
    std::string folderPath, panelPath;
    app.add_option("FOLDER", folderPath, "the folder to write into (made if missing)")->required();
    app.add_option("--panel", panelPath,
                   "give the demo the front panel in this folder (DemoPanel.xml and its pictures, the "
                   "repository's resources/demo)")
        ->type_name("FOLDER");
    if (const auto stop = ToolMain::parse(app, argc, argv))
        return *stop;

    const auto folder =
        juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(folderPath.c_str()));
    juce::var description;
    if (!folder.createDirectory() || !makeSounds(folder, description))
        return ToolMain::failure(tool, "cannot write the demo sounds into " + folder.getFullPathName().toStdString());
    if (!panelPath.empty())
    {
        const auto panel =
            juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(panelPath.c_str()));
        if (!addPanel(panel, folder, description))
            return ToolMain::failure(tool, "cannot copy the demo panel from " + panel.getFullPathName().toStdString());
    }
    if (!folder.getChildFile("demo.json").replaceWithText(juce::JSON::toString(description)))
        return ToolMain::failure(tool, "cannot write the description");
    if (!makePhrase(folder.getChildFile("demo.mid")))
        return ToolMain::failure(tool, "cannot write the MIDI phrase");
    return ToolMain::ok;
}
