// Must not build with the output room's include folders.
#include "SourceRouter.h"
