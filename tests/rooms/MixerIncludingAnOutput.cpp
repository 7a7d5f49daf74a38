// Must not build with the mix room's include folders: the mixer reaches
// outputs only through core/RenderSource.h.
#include "PulseOutput.h"
