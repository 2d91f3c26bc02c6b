#pragma once

#include <cstddef>
#include <string>

// The engine's callbacks into its host (the processor). The slot order is part of the contract:
// keep the declarations in this order. The engine never owns its delegate.
class QSEDelegate
{
public:
    // Size of the buffer locateSample writes its answer into.
    static constexpr std::size_t answerSize = 512;

    virtual ~QSEDelegate() = default;

    // Loader thread, before each zone of a load; returning false cancels the load.
    virtual bool loadProgress(float fraction, const std::string& groupName, const std::string& sampleName) = 0;

    // Never called by the engine; kept so the slots line up.
    virtual bool unusedQuery() = 0;

    // Any thread that changes the active-group list (message, audio during the trigger pass).
    virtual void groupsChanged() = 0;

    // Loader thread, when a zone's sound cannot be opened: write a zero-terminated UTF-8
    // replacement path into answer (answerSize bytes) or leave it empty.
    virtual void locateSample(const std::string& path, char* answer) = 0;

    // Whichever thread called QInstrument::update (message, audio for MIDI controllers, loader).
    virtual void settingsChanged() = 0;

    // Never called by the engine; kept so the slots line up.
    virtual void unusedNotice() = 0;

    // Loader thread, at the end of a load that succeeds although the file ends early (cut off,
    // or a length running past its end): one sentence for the user saying at which byte and in
    // which part of the file. The instrument holds what was read before it.
    virtual void loadWarning(const std::string& text) = 0;
};
