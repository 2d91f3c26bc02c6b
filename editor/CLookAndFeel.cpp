#include "CLookAndFeel.h"

CLookAndFeel::CLookAndFeel() = default;
