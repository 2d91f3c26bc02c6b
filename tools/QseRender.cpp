// qse-render: plays a Standard MIDI File through an instrument offline and writes a WAV file.
#include "OfflineRender.h"
#include "ToolMain.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{
const char* const tool = "qse-render";

const char* const usageText =
    "usage: qse-render INSTRUMENT.qse SONG.mid OUT.wav [options]\n"
    "\n"
    "Plays a Standard MIDI File (type 0 or 1) through the instrument and writes a WAV file.\n"
    "  --rate HZ          sample rate (default 44100)\n"
    "  --block N          block size in samples (default 512)\n"
    "  --tail SECONDS     time rendered after the last MIDI event (default 2)\n"
    "  --seed N           fixes the random generator, so random round robin repeats\n"
    "  --outputs main|all main: the first output pair as stereo (default); all: all 32 channels\n"
    "  --format 16|24|32f sample format of the WAV file (default 24)\n"
    "  --plugin           play through the plug-in's processor, as a host bouncing offline does\n"
    "  --voices N         voice count instead of the instrument's own (1 to 1024; not with --plugin)\n"
    "  --quality Q        interpolation low, mid or high instead of the instrument's (not with --plugin)\n"
    "  --help             show this text\n"
    "Prints the realtime factor and the peak number of sounding voices.\n"
    "Exit codes: 0 rendered, 1 bad input, 2 usage error.\n";

bool parseNumber (const juce::String& text, double minimum, double maximum, double& value)
{
    if (text.isEmpty() || ! text.containsOnly ("0123456789.-+eE"))
        return false;
    value = text.getDoubleValue();
    return value >= minimum && value <= maximum;
}

// A bar on stderr, redrawn in place, only when a person is watching.
class ProgressBar
{
public:
    ProgressBar() : enabled (isatty (STDERR_FILENO) != 0) {}

    void show (double fraction)
    {
        if (! enabled)
            return;
        const int filled = static_cast<int> (fraction * width);
        if (filled == lastFilled)
            return;
        lastFilled = filled;
        std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), ' ') << "] "
                  << static_cast<int> (fraction * 100.0) << "%" << std::flush;
    }

    ~ProgressBar()
    {
        if (enabled && lastFilled >= 0)
            std::cerr << "\r" << std::string (width + 8, ' ') << "\r" << std::flush;
    }

private:
    static constexpr int width = 40;
    bool enabled;
    int lastFilled = -1;
};
}

int main (int argc, char* argv[])
{
    OfflineRender::Options options;
    juce::StringArray files;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto next = [&] (juce::String& value) {
            if (i + 1 >= argc)
                return false;
            value = argv[++i];
            return true;
        };
        juce::String value;
        double number = 0;

        if (arg == "--help" || arg == "-h")
        {
            std::cout << usageText;
            return ToolMain::ok;
        }
        if (arg == "--rate")
        {
            if (! next (value) || ! parseNumber (value, 8000, 384000, number))
                return ToolMain::usage (tool, "--rate takes a sample rate from 8000 to 384000", usageText);
            options.sampleRate = number;
        }
        else if (arg == "--block")
        {
            if (! next (value) || ! parseNumber (value, 1, 65536, number) || number != std::floor (number))
                return ToolMain::usage (tool, "--block takes a whole number from 1 to 65536", usageText);
            options.blockSize = static_cast<int> (number);
        }
        else if (arg == "--tail")
        {
            if (! next (value) || ! parseNumber (value, 0, 3600, number))
                return ToolMain::usage (tool, "--tail takes seconds from 0 to 3600", usageText);
            options.tailSeconds = number;
        }
        else if (arg == "--seed")
        {
            if (! next (value) || value.isEmpty() || ! value.containsOnly ("0123456789"))
                return ToolMain::usage (tool, "--seed takes a whole number", usageText);
            options.seed = static_cast<uint64_t> (value.getLargeIntValue());
        }
        else if (arg == "--outputs")
        {
            if (! next (value) || (value != "main" && value != "all"))
                return ToolMain::usage (tool, "--outputs takes main or all", usageText);
            options.allOutputs = value == "all";
        }
        else if (arg == "--format")
        {
            if (! next (value) || (value != "16" && value != "24" && value != "32f"))
                return ToolMain::usage (tool, "--format takes 16, 24 or 32f", usageText);
            options.bitsPerSample = value == "32f" ? 32 : value.getIntValue();
        }
        else if (arg == "--voices")
        {
            if (! next (value) || ! parseNumber (value, 1, 1024, number) || number != std::floor (number))
                return ToolMain::usage (tool, "--voices takes a whole number from 1 to 1024", usageText);
            options.voices = static_cast<int> (number);
        }
        else if (arg == "--quality")
        {
            if (! next (value) || (value != "low" && value != "mid" && value != "high"))
                return ToolMain::usage (tool, "--quality takes low, mid or high", usageText);
            options.quality = value == "low" ? InterpolationQuality::Low
                            : value == "mid" ? InterpolationQuality::Mid
                                             : InterpolationQuality::High;
        }
        else if (arg == "--plugin")
        {
            options.throughPlugin = true;
        }
        else if (arg.startsWith ("-"))
            return ToolMain::usage (tool, "unknown option " + arg.toStdString(), usageText);
        else
            files.add (arg);
    }
    if (options.throughPlugin && (options.voices || options.quality))
        return ToolMain::usage (tool, "--voices and --quality cannot be combined with --plugin", usageText);
    if (files.size() != 3)
        return ToolMain::usage (tool, "an instrument, a MIDI file and an output file are required", usageText);

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    options.instrument = cwd.getChildFile (files[0]);
    options.midi = cwd.getChildFile (files[1]);
    options.output = cwd.getChildFile (files[2]);

    ProgressBar bar;
    OfflineRender::Result result;
    std::string error;
    if (! OfflineRender::render (options, result, error, [&bar] (double fraction) { bar.show (fraction); }))
        return ToolMain::failure (tool, error);

    std::printf ("rendered %.2f s of audio to %s\n", result.audioSeconds, options.output.getFullPathName().toRawUTF8());
    std::printf ("realtime factor %.1f, peak voices %d\n", result.realtimeFactor, result.peakVoices);
    return ToolMain::ok;
}
