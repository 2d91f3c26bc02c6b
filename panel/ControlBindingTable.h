#pragma once

#include "format/QSettings.h"

#include <optional>

class QInstrument;

// The binding's tables as data: for each binding id of a knob, fader or combo box, the setting
// it writes, how a value becomes the setting and back, and what the engine is told afterwards.
// Group rows act on settings of groups, instrument rows on the instrument.

// Knobs and faders: a value v from 0 to 1.
struct KnobBinding
{
    enum class Then
    {
        nothing,
        update,      // the instrument recomputes its mix, LFO and filter
        updateGroup  // each group written recomputes its zones
    };

    int id = 0;
    void (*writeInstrument)(QInstrument&, double v) = nullptr;
    double (*readInstrument)(const QInstrument&) = nullptr;
    void (*writeGroup)(QGroupSettings&, double v) = nullptr;
    double (*readGroup)(const QGroupSettings&) = nullptr;
    Then then = Then::nothing;
    // Where a double-click (or Alt-click) returns the knob; none for no return.
    std::optional<double> doubleClickValue;

    bool isGroupSetting() const { return writeGroup != nullptr; }

    // The row of the id; null for ids without one (the MIDI controller ids are not rows).
    static const KnobBinding* find(int id);
};

// Combo boxes: the index i of the item picked, which is the value of an engine enumeration (or
// the output number).
struct ComboBinding
{
    int id = 0;
    void (*writeInstrument)(QInstrument&, int i) = nullptr;
    int (*readInstrument)(const QInstrument&) = nullptr;
    void (*writeGroup)(QGroupSettings&, int i) = nullptr;
    int (*readGroup)(const QGroupSettings&) = nullptr;
    bool thenUpdate = false;

    bool isGroupSetting() const { return writeGroup != nullptr; }

    static const ComboBinding* find(int id);
};
