// libFuzzer entry: any bytes as an instrument file. The head reader and a whole load run on
// them; then a few notes play, whether the load succeeded or not (a failed load leaves what it
// read, and a plug-in plays on). The sanitizers report the rest (the output's values are not
// checked: the settings record may ask for any gain, and clipping may be off).

#include "FuzzDelegate.h"
#include "FuzzInputFile.h"
#include "instrument/QInstrument.h"
#include "platform/QEngineGlobals.h"
#include "platform/QSEDelegate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The voice pool a settings record may ask for is bounded by QInstrument's limits, not by the
// file: at the largest it is a thousand voices, or half a gigabyte of stream buffers, by design.
// Sixteen voices hold the five notes of a few zones each (a larger pool only steals less), and
// building and rendering a large pool costs most of an input, so inputs keep their pool small
// and their stream buffers below a budget: the run explores the reader instead of that size.
constexpr int32_t maxVoicesPerInput = 16;
constexpr uint64_t streamBufferBudget = uint64_t{2} << 20;

std::vector<uint8_t> withBoundedVoicePool(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    constexpr size_t head = 9;  // magic, version, embedded byte
    size_t settingsAt = head;
    for (int text = 0; text < 2 && settingsAt < bytes.size(); ++text)
    {
        // Name and company; bounded by their limit as the reader does.
        size_t taken = 0;
        while (settingsAt < bytes.size() && bytes[settingsAt] != 0 && taken < 1024)
            ++settingsAt, ++taken;
        ++settingsAt;
    }
    if (settingsAt + sizeof(QInstrumentSettings) > bytes.size())
        return bytes;
    QInstrumentSettings settings;
    std::memcpy(&settings, bytes.data() + settingsAt, sizeof settings);
    settings.requestedVoiceCount = std::min(settings.requestedVoiceCount, maxVoicesPerInput);
    if (settings.requestedDiskStreaming != 0)
    {
        const uint64_t frames = std::clamp(settings.requestedStreamBufferFrames, QInstrument::minStreamBufferFrames,
                                           QInstrument::maxStreamBufferFrames);
        const uint64_t bytesPerVoice = 2 * frames * 2 * (settings.requestedSixteenBitStorage != 0 ? 2 : 4);
        const auto voices = static_cast<uint64_t>(std::clamp(settings.requestedVoiceCount, 1, maxVoicesPerInput));
        if (voices * bytesPerVoice > streamBufferBudget)
            settings.requestedVoiceCount =
                static_cast<int32_t>(std::max<uint64_t>(streamBufferBudget / bytesPerVoice, 1));
    }
    std::memcpy(bytes.data() + settingsAt, &settings, sizeof settings);
    return bytes;
}

// One instrument for the whole run, as a plug-in keeps one across loads: building one costs more
// than most inputs (its default pool streams). Between inputs it is brought back to the same
// state: no groups (so no sample memory and no open file), the baseline settings record (what a
// file leaves unread keeps these values, whatever the previous input read) and a small pool
// that does not stream. Each input then frees what it allocated, so libFuzzer has no reason to
// run it again looking for a leak (a tenth of the former target's time, while one input's
// groups stayed until the next). What no call resets (the reverb's tail, the LFO's phase, the
// music's clock) carries over, but the output is not checked and every voice has stopped.
//
// It is not served by the process's streaming thread: its fills are run here, between blocks,
// so that they land at the same point of every run of an input, whatever the machine's load.
class FuzzedInstrument
{
public:
    FuzzedInstrument()
    {
        QEngineGlobals::instance().detach(&instrument);  // the only one: the thread stops
        instrument.setDelegate(&delegate);
        baseline = instrument.settings();
        baseline.requestedVoiceCount = 4;
        baseline.requestedDiskStreaming = 0;
        baseline.requestedStreamBufferFrames = 1024;
        reset();
    }

    void reset()
    {
        instrument.setSuspended(true);
        instrument.clearGroups();
        instrument.setDefaults();
        instrument.settings() = baseline;
        instrument.applyVoiceSettings();
        instrument.allocateVoices();
        instrument.setSuspended(false);
    }

    void run(const std::string& path)
    {
        std::string text;
        instrument.readInstrumentHeader(path, false, text);
        instrument.readInstrumentHeader(path, true, text);

        instrument.setSuspended(true);
        instrument.loadFile(path);
        instrument.setSuspended(false);
        playSomeNotes();
        reset();
    }

private:
    void playSomeNotes()
    {
        static float left[256];
        static float right[256];
        float* outputs[] = {left, right};
        for (int key : {0, 36, 60, 61, 127})
            instrument.queueMidi(0x90, 0, key, 100, 0);
        instrument.render(outputs, 2, 256);
        instrument.run();  // the fills the first block asked for
        instrument.queueMidi(0x80, 0, 60, 0, 10);
        instrument.render(outputs, 2, 256);
    }

    QInstrument instrument;
    fuzzinput::SilentDelegate delegate;
    QInstrumentSettings baseline;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes = withBoundedVoicePool(data, size);
    const std::string& path = fuzzinput::write("fuzz-instrument", bytes.data(), bytes.size());
    if (path.empty())
        return 0;
    static FuzzedInstrument* const instrument = new FuzzedInstrument;  // reachable to the end: not a leak
    instrument->run(path);
    return 0;
}
