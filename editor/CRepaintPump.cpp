#include "CRepaintPump.h"

namespace
{
// A display shows a frame every 7 to 40 ms; a window whose blanks have stopped for ten of the
// slowest frames has none coming.
constexpr juce::uint32 blanksMissingAfterMs = 400;
constexpr int pumpPeriodMs = 16;
}  // namespace

CRepaintPump::CRepaintPump([[maybe_unused]] juce::Component& watched) : lastBlankMs(juce::Time::getMillisecondCounter())
{
#if JUCE_WINDOWS
    blanks.emplace(&watched, [this] { lastBlankMs = juce::Time::getMillisecondCounter(); });
    startTimer(pumpPeriodMs);
#endif
}

CRepaintPump::~CRepaintPump()
{
    stopTimer();
}

bool CRepaintPump::isStandingIn() const
{
    return blanks.has_value() && juce::Time::getMillisecondCounter() - lastBlankMs > blanksMissingAfterMs;
}

void CRepaintPump::timerCallback()
{
    if (!isStandingIn())
        return;
    // Painting can deliver messages that close a window, so every peer is looked up again
    // before it paints.
    juce::Array<juce::ComponentPeer*> peers;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        peers.add(juce::ComponentPeer::getPeer(i));
    for (auto* peer : peers)
        if (juce::ComponentPeer::isValidPeer(peer))
            peer->performAnyPendingRepaintsNow();
}
