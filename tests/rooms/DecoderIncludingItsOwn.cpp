// Builds with the decode room's include folders: what a decoder may use.
#include "BlockRing.h"
#include "MixFormat.h"
#include "SourceRouter.h"
