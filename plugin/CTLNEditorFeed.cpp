#include "CTLNEditorFeed.h"

juce::MidiMessage CTLNEditorFeed::MidiBytes::toMessage() const
{
    // Three bytes or fewer live inside the message itself: nothing is allocated here either.
    return juce::MidiMessage(bytes.data(), size);
}

bool CTLNEditorFeed::pushMidi(const juce::uint8* bytes, int size) noexcept
{
    if (size < 1 || size > 3)
        return false;
    // When the window falls behind, what it has not seen yet is kept and the newest goes: the
    // panel then shows a stretch of the past exactly rather than a gap in the middle of it.
    if (ring.getFreeSpace() < 1)
    {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const auto scope = ring.write(1);
    auto& slot = slots[(size_t)scope.startIndex1];
    std::copy(bytes, bytes + size, slot.bytes.begin());
    slot.size = (juce::uint8)size;
    return true;
}

void CTLNEditorFeed::discardMidi()
{
    const auto scope = ring.read(ring.getNumReady());
    juce::ignoreUnused(scope);
}
