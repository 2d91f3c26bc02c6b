// libFuzzer entry: any bytes as an instrument file, read the way an information tool reads one (a
// load to inspect): the head, the settings, groups and zones with their sounds opened, but no
// voice pool and no sample memory, so each input costs what reading it costs. Besides what the
// sanitizers catch, the reader's promises are checked: no voice, no frames held, every zone's
// range inside its sound and in order.

#include "FuzzDelegate.h"
#include "FuzzInputFile.h"
#include "instrument/QInstrument.h"
#include "platform/QSEDelegate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
void check(bool condition)
{
    if (!condition)
        std::abort();
}

using fuzzinput::SilentDelegate;

void checkInspected(const QInstrument& instrument)
{
    check(instrument.voiceCount() == 0);
    for (int g = 0; g < instrument.groupCount(); ++g)
    {
        const QGroup& group = *instrument.groupAt(g);
        for (int z = 0; z < group.zoneCount(); ++z)
        {
            const QZone& zone = *group.zoneAt(z);
            check(zone.loaded && zone.sound != nullptr && zone.framesHeld() == 0);
            const QZoneSettings& s = zone.settings;
            const uint64_t frames = zone.sound->frameCount();
            check(frames >= 1 && s.start < s.end && s.end <= std::max<uint64_t>(frames - 1, 1));
            check(s.loopStart < s.loopEnd && s.loopEnd <= s.end);
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzzinput::write("fuzz-instrument-reader", data, size);
    if (path.empty())
        return 0;

    // One instrument for the whole run, as an information tool could keep one.
    static QInstrument instrument;
    static SilentDelegate delegate;
    instrument.setDelegate(&delegate);

    std::string text;
    instrument.readInstrumentHeader(path, false, text);
    instrument.readInstrumentHeader(path, true, text);

    instrument.setSuspended(true);
    if (instrument.loadFile(path, QInstrument::LoadPurpose::inspect))
        checkInspected(instrument);
    return 0;
}
