// Must not build with the decode room's include folders: a decoder that
// reaches for an output.
#include "PulseOutput.h"
