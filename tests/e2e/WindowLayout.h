#pragma once
// Where the program's main window has its controls and views, in its client
// area, as its layout places them: the one table the end-to-end tests, the
// desktop driver (kelvara_drive) and the benchmarks' window probe use.
#include <string_view>

namespace windowlayout {

// A point inside a control, where a click lands.
struct Spot {
    std::string_view name;  // as kelvara_drive knows it
    int x, y;
};
inline constexpr Spot kOpen{"open", 44, 20}, kPlay{"play", 125, 20}, kStop{"stop", 205, 20},
    kPause{"pause", 285, 20}, kToggle{"toggle", 372, 20};
inline constexpr Spot kSpectrumRadio{"spectrum", 432, 16}, kOtherRadio{"other", 560, 16},
    kBothRadio{"both", 688, 16}, kScaleBox{"scale", 22, 48};
inline constexpr Spot kSpots[] = {kOpen,          kPlay,       kStop,      kPause,   kToggle,
                                  kSpectrumRadio, kOtherRadio, kBothRadio, kScaleBox};

// The two views, inside their panels' bevels.
struct Area {
    int x, y, width, height;
};
inline constexpr Area kSpectrum{9, 65, 510, 511};
inline constexpr Area kTimeGraph{529, 65, 263, 512};

// The spot of this name, or nullptr.
inline const Spot* FindSpot(std::string_view name) {
    for (const Spot& s : kSpots)
        if (s.name == name) return &s;
    return nullptr;
}

}  // namespace windowlayout
