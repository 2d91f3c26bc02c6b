#pragma once

// The panel layout an instrument has until a file brings its own: name and group labels, a
// keyboard, six knobs, a panic button and two meters.
extern const char* const defaultLayoutText;
