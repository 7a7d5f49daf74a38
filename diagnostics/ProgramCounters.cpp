#include "ProgramCounters.h"

static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the counters are plain 64-bit words in memory");

extern "C" {
// Kept even if nothing in the program seemed to use it: only readers outside do.
[[gnu::used]] KelvaraCounters kelvara_counters = {
    {'k', 'e', 'l', 'v', 'a', 'r', 'a', '-', 'c', 'o', 'u', 'n', 't', 'e', 'r', 's'},
    3,
    sizeof(KelvaraCounters),
    {0},
    {0},
    {0},
    {0},
    {0},
    {0},
    {0},
    {},
    {0},
    {0}};
}
