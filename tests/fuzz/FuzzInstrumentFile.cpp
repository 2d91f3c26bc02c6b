// libFuzzer entry: any bytes as an instrument file. The head reader and a whole load run on
// them; whatever loads then plays a few notes. The sanitizers report the rest (the output's
// values are not checked: the settings record may ask for any gain, and clipping may be off).

#include "FuzzDelegate.h"
#include "FuzzInputFile.h"
#include "instrument/QInstrument.h"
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
using fuzzinput::SilentDelegate;

// The streaming voice pool a settings record may ask for is bounded by QInstrument's limits, not
// by the file: at the largest it is half a gigabyte, by design. Inputs keep their pool below a budget so
// the run explores the reader instead of stopping at that known size.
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
    if (settings.requestedDiskStreaming == 0)
        return bytes;
    constexpr uint64_t budget = uint64_t{8} << 20;
    const uint64_t frames = std::clamp(settings.requestedStreamBufferFrames, QInstrument::minStreamBufferFrames,
                                       QInstrument::maxStreamBufferFrames);
    const uint64_t bytesPerVoice = 2 * frames * 2 * (settings.requestedSixteenBitStorage != 0 ? 2 : 4);
    const auto voices = static_cast<uint64_t>(std::clamp(settings.requestedVoiceCount, 1, QInstrument::maxVoiceCount));
    if (voices * bytesPerVoice > budget)
        settings.requestedVoiceCount = static_cast<int32_t>(std::max<uint64_t>(budget / bytesPerVoice, 1));
    std::memcpy(bytes.data() + settingsAt, &settings, sizeof settings);
    return bytes;
}

void playSomeNotes(QInstrument& instrument)
{
    static float left[256];
    static float right[256];
    float* outputs[] = {left, right};
    for (int key : {0, 36, 60, 61, 127})
        instrument.queueMidi(0x90, 0, key, 100, 0);
    instrument.render(outputs, 2, 256);
    instrument.queueMidi(0x80, 0, 60, 0, 10);
    instrument.render(outputs, 2, 256);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes = withBoundedVoicePool(data, size);
    const std::string& path = fuzzinput::write("fuzz-instrument", bytes.data(), bytes.size());
    if (path.empty())
        return 0;

    // One instrument for the whole run, as a plug-in keeps one across loads. Before each input it
    // gets a small pool that does not stream: what a file leaves unread keeps these values, and
    // anything larger comes from the file itself.
    static QInstrument instrument;
    static SilentDelegate delegate;
    instrument.setDelegate(&delegate);
    QInstrumentSettings& settings = instrument.settings();
    settings.requestedVoiceCount = 4;
    settings.requestedDiskStreaming = 0;
    settings.requestedStreamBufferFrames = 1024;

    std::string text;
    instrument.readInstrumentHeader(path, false, text);
    instrument.readInstrumentHeader(path, true, text);

    instrument.setSuspended(true);
    const bool loaded = instrument.loadFile(path);
    instrument.setSuspended(false);
    if (loaded)
        playSomeNotes(instrument);
    return 0;
}
