#pragma once

// qse-build --from-sf2 run as a person would, for the SoundFont import tests: banks written by the
// fixture, instruments read back by loading them, warnings and errors read from stderr.
#include "Sf2Fixture.h"
#include "WavFixture.h"
#include "format/QInstrumentWriter.h"
#include "instrument/QInstrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace sf2importtest
{
namespace fs = std::filesystem;
using sf2fixture::Bytes;

struct BuildRun
{
    int exitCode = -1;
    std::string errors;  // what it wrote on stderr
};

inline std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

inline BuildRun build(const std::string& arguments, const wavfixture::TempFolder& folder)
{
    const fs::path errors = folder.file("stderr.txt");
    const std::string command =
        std::string("'") + QSE_BUILD_PROGRAM + "' " + arguments + " > /dev/null 2> " + quoted(errors);
    const int status = std::system(command.c_str());
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

inline fs::path writeBank(const wavfixture::TempFolder& folder, const Bytes& bytes,
                          const std::string& name = "bank.sf2")
{
    const fs::path path = folder.file(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Imports one preset and loads the instrument it became.
struct Imported
{
    BuildRun run;
    std::unique_ptr<QInstrument> instrument = std::make_unique<QInstrument>();
    QInstrumentDescription description;
    int channelsOf(int zone) const { return instrument->groupAt(0)->zoneAt(zone)->sound->channels(); }
};

inline Imported importPreset(const wavfixture::TempFolder& folder, const fs::path& bank, const std::string& preset)
{
    Imported imported;
    const fs::path output = folder.file("preset.qse");
    fs::remove(output);
    imported.run = build("--from-sf2 " + quoted(bank) + " --preset " + preset + " -o " + quoted(output), folder);
    if (imported.run.exitCode == 0 && imported.instrument->loadFile(output.string()))
        imported.description = describe(*imported.instrument);
    return imported;
}
}  // namespace sf2importtest

namespace sf2importtest
{
// A damaged bank, imported one preset and all of them: both fail (exit 1), the first with a
// message that holds `message` after "qse-build: NAME: ", and neither leaves anything behind.
inline void expectImportFailsLeavingNothing(const wavfixture::TempFolder& folder, const fs::path& bank,
                                            const std::string& message, const std::string& label)
{
    const fs::path one = folder.file("one.qse"), all = folder.file("all");
    const BuildRun single = build("--from-sf2 " + quoted(bank) + " --preset 0:0 -o " + quoted(one), folder);
    EXPECT_EQ(single.exitCode, 1) << label;
    EXPECT_NE(single.errors.find("qse-build: " + bank.filename().string() + ": " + message), std::string::npos)
        << label << ": " << single.errors;
    EXPECT_FALSE(fs::exists(one)) << label;
    EXPECT_EQ(build("--from-sf2 " + quoted(bank) + " --all -o " + quoted(all), folder).exitCode, 1) << label;
    EXPECT_FALSE(fs::exists(all)) << label;
}

// The level in dB (RMS, left and right) of a note played at full scale from its start for
// `seconds`, measured from `from` on: a steady stretch of a looped sound.
struct SideLevels
{
    double left = 0.0, right = 0.0;
};
inline SideLevels noteLevels(QInstrument& instrument, int key, int velocity, double from = 0.1, double seconds = 0.3)
{
    constexpr int rate = 44100;
    instrument.setSampleRate(rate);
    instrument.releaseVoices(false, true);
    std::vector<float> left(static_cast<size_t>(seconds * rate)), right(left.size()), quiet(4096), quietRight(4096);
    float* flush[] = {quiet.data(), quietRight.data()};
    instrument.render(flush, 2, static_cast<int>(quiet.size()));  // any earlier note fades out
    instrument.queueMidi(0x90, 0, key, velocity, 0);
    float* outputs[] = {left.data(), right.data()};
    instrument.render(outputs, 2, static_cast<int>(left.size()));
    instrument.queueMidi(0x80, 0, key, 0, 0);
    const auto db = [&](const std::vector<float>& channel)
    {
        double sum = 0.0;
        const auto first = static_cast<size_t>(from * rate);
        for (size_t i = first; i < channel.size(); ++i)
            sum += static_cast<double>(channel[i]) * channel[i];
        return 10.0 * std::log10(std::max(sum / static_cast<double>(channel.size() - first), 1e-30));
    };
    return {db(left), db(right)};
}
}  // namespace sf2importtest
