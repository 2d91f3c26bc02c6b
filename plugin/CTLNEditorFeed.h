#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

// What other threads leave for the open window without allocating, locking or posting: the host's
// MIDI messages that the panel mirrors (written by the audio thread into a fixed ring) and a
// request to refresh the controls from the engine (a flag any thread may raise). The window takes
// both on the message thread, on its own timer; several refresh requests before it looks make one
// refresh, and the MIDI comes out in the order it went in.
class CTLNEditorFeed
{
public:
    // Messages the ring holds: far more note, controller and bend messages than a host sends
    // between two looks of the window.
    static constexpr int capacity = 1024;

    struct MidiBytes
    {
        std::array<juce::uint8, 3> bytes{};
        juce::uint8 size = 0;

        juce::MidiMessage toMessage() const;
    };

    // Audio thread (one block at a time). Appends a message of one to three bytes; when the ring
    // is full the message is dropped and counted. False when dropped.
    bool pushMidi(const juce::uint8* bytes, int size) noexcept;

    // Message thread. Hands every waiting message to the receiver, oldest first; the number taken.
    template <typename Receiver>
    int takeMidi(Receiver&& receiver)
    {
        const auto scope = ring.read(ring.getNumReady());
        scope.forEach([&](int index) { receiver(slots[(size_t)index].toMessage()); });
        return scope.blockSize1 + scope.blockSize2;
    }

    // Message thread. Forgets what an earlier window left unread.
    void discardMidi();

    // Any thread.
    void requestRefresh() noexcept { refreshRequested.store(true, std::memory_order_release); }
    // Message thread: whether a refresh was requested since the last call.
    bool takeRefreshRequest() noexcept { return refreshRequested.exchange(false, std::memory_order_acq_rel); }

    // Message thread: whether a window is showing and wants the host's MIDI. Any thread reads it.
    void setMirroring(bool shouldMirror) noexcept { mirroring.store(shouldMirror, std::memory_order_release); }
    bool isMirroring() const noexcept { return mirroring.load(std::memory_order_acquire); }

    // Any thread: messages dropped because the ring was full.
    uint64_t droppedMidiCount() const noexcept { return dropped.load(std::memory_order_relaxed); }

private:
    // The framework's ring keeps one slot free to tell full from empty.
    juce::AbstractFifo ring{capacity + 1};
    std::array<MidiBytes, capacity + 1> slots{};
    std::atomic<bool> refreshRequested{false};
    std::atomic<bool> mirroring{false};
    std::atomic<uint64_t> dropped{0};
};
