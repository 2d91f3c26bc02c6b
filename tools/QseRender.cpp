// qse-render: plays a Standard MIDI File through an instrument offline and writes a WAV file.
#include "OfflineRender.h"
#include "SourceImport.h"
#include "ToolMain.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{
const char* const tool = "qse-render";

// A bar on stderr, redrawn in place, only when a person is watching.
class ProgressBar
{
public:
    // The terminal test is made once, here. When stderr goes to a file or a pipe, show and the
    // destructor both do nothing, so no carriage returns end up in a log.
    ProgressBar() : enabled(isatty(STDERR_FILENO) != 0) {}

    void show(double fraction)
    {
        if (!enabled)
            return;
        // Truncated to whole cells: 0.52 * 40 gives 20 marks and 20 blanks. The fraction has to
        // stay within 0 to 1, because both counts are cast to size_t as string lengths.
        const int filled = static_cast<int>(fraction * width);
        // The renderer may report far more often than the bar can change, so a redraw waits for
        // the next cell. The percentage moves with it: drawn at 0.50, it stays at 50% until the
        // fraction reaches 0.525.
        if (filled == lastFilled)
            return;
        lastFilled = filled;
        std::cerr << "\r[" << std::string((size_t)filled, '#') << std::string((size_t)(width - filled), ' ') << "] "
                  << static_cast<int>(fraction * 100.0) << "%" << std::flush;
    }

    ~ProgressBar()
    {
        // A bar that was never drawn leaves lastFilled at -1 and needs no wiping. The longest line
        // is 47 characters (two brackets, 40 cells, a space and "100%"), which width + 8 blanks
        // cover.
        if (enabled && lastFilled >= 0)
            std::cerr << "\r" << std::string(width + 8, ' ') << "\r" << std::flush;
    }

private:
    static constexpr int width = 40;
    bool enabled;
    // No cell count equals -1, so the first call draws even at fraction 0.
    int lastFilled = -1;
};
}  // namespace

int main(int argc, char* argv[])
{
    CLI::App app{"Plays a Standard MIDI File (type 0 or 1) through the instrument and writes a WAV file.\n"
                 "Prints the realtime factor and the peak number of sounding voices.",
                 tool};
    app.footer(ToolMain::exitCodes("rendered"));

    OfflineRender::Options options;
    std::vector<std::string> files;
    std::string outputs = "main", format = "24", quality;
    // Zero lies outside the range --voices accepts, so after parsing it still means that the
    // option was not given. An empty quality plays the same part for --quality.
    int voices = 0;
    // Exactly three positionals are enforced here, which is what lets files[0] to files[2] be read
    // below without a size check.
    app.add_option("files", files, "INSTRUMENT SONG.mid OUT.wav (an instrument: .qse, .sfz, or a .sf2/.sf3 bank)")
        ->expected(3)
        ->required();
    std::string preset;
    app.add_option("--preset", preset, "the preset of a SoundFont bank to play (default: its first)")
        ->type_name("BANK:PROGRAM");
    app.add_option("--rate", options.sampleRate, "sample rate in Hz (default 44100)")
        ->check(CLI::Range(8000.0, 384000.0));
    app.add_option("--block", options.blockSize, "block size in samples (default 512)")->check(CLI::Range(1, 65536));
    app.add_option("--tail", options.tailSeconds, "seconds rendered after the last MIDI event (default 2)")
        ->check(CLI::Range(0.0, 3600.0));
    // A callback rather than a bound variable: options.seed is touched only when the option
    // appears, so every number stays usable as a seed.
    app.add_option_function<uint64_t>(
        "--seed", [&](const uint64_t& seed) { options.seed = seed; },
        "fixes the random generator, so random round robin repeats");
    app.add_option("--outputs", outputs, "main: the first output pair as stereo (default); all: all 32 channels")
        ->check(CLI::IsMember({"main", "all"}));
    app.add_option("--format", format, "sample format of the WAV file: 16, 24 (default) or 32f")
        ->check(CLI::IsMember({"16", "24", "32f"}));
    auto* plugin = app.add_flag("--plugin", options.throughPlugin,
                                "play through the plug-in's processor, as a host bouncing offline does");
    app.add_option("--voices", voices, "voice count instead of the instrument's own (1 to 1024)")
        ->check(CLI::Range(1, 1024))
        ->excludes(plugin);
    app.add_option("--quality", quality, "interpolation low, mid or high instead of the instrument's")
        ->check(CLI::IsMember({"low", "mid", "high"}))
        ->excludes(plugin);

    // The bound variables hold only their defaults until this call, so everything derived from
    // them has to come after it.
    if (const auto stop = ToolMain::parse(app, argc, argv))
        return *stop;

    options.allOutputs = outputs == "all";
    // The IsMember check has already limited format to three spellings, so std::stoi sees only
    // "16" or "24" and cannot throw.
    options.bitsPerSample = format == "32f" ? 32 : std::stoi(format);
    if (voices > 0)
        options.voices = voices;
    if (!quality.empty())
        options.quality = quality == "low"   ? InterpolationQuality::Low
                          : quality == "mid" ? InterpolationQuality::Mid
                                             : InterpolationQuality::High;

    // CLI11 takes the preset as plain text, so its form is checked here and a malformed one still
    // ends with the usage exit code.
    if (!preset.empty())
    {
        options.preset = SourceImport::parsePreset(preset);
        if (!options.preset)
            return ToolMain::usage(tool, "--preset takes BANK:PROGRAM, two numbers (for example 0:0)");
    }

    // Relative names are resolved against the working directory, while getChildFile takes an
    // absolute path as it is.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    options.instrument = cwd.getChildFile(juce::String::fromUTF8(files[0].c_str()));
    options.midi = cwd.getChildFile(juce::String::fromUTF8(files[1].c_str()));
    options.output = cwd.getChildFile(juce::String::fromUTF8(files[2].c_str()));

    ProgressBar bar;
    OfflineRender::Result result;
    std::string error;
    if (!OfflineRender::render(options, result, error, [&bar](double fraction) { bar.show(fraction); }))
        return ToolMain::failure(tool, error);

    for (const auto& warning : result.importWarnings)
        std::cerr << tool << ": warning: " << warning << "\n";
    std::printf("rendered %.2f s of audio to %s\n", result.audioSeconds, options.output.getFullPathName().toRawUTF8());
    std::printf("realtime factor %.1f, peak voices %d\n", result.realtimeFactor, result.peakVoices);
    return ToolMain::ok;
}
