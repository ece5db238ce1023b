#pragma once

#include <string_view>

namespace cinlume {

// The grading look. `None` switches grading off.
enum class LutPreset { TealAndOrange, WarmStudio, CleanMinimal, FilmPunch, None };

// The look's displayed name, exactly its own name ("TealAndOrange", ...).
constexpr std::string_view preset_name(LutPreset preset) {
    switch (preset) {
        case LutPreset::TealAndOrange:
            return "TealAndOrange";
        case LutPreset::WarmStudio:
            return "WarmStudio";
        case LutPreset::CleanMinimal:
            return "CleanMinimal";
        case LutPreset::FilmPunch:
            return "FilmPunch";
        case LutPreset::None:
            return "None";
    }
    return "None";
}

// The words the looks are chosen by, each look's own word first ("teal" is a short form);
// every other word is None.
struct LutPresetWord {
    std::string_view text;
    LutPreset preset;
};
inline constexpr LutPresetWord LUT_PRESET_WORDS[] = {
    {"teal-orange", LutPreset::TealAndOrange},
    {"teal", LutPreset::TealAndOrange},
    {"warm", LutPreset::WarmStudio},
    {"minimal", LutPreset::CleanMinimal},
    {"film", LutPreset::FilmPunch},
};
inline constexpr std::string_view NO_LUT_PRESET_WORD = "none";

}  // namespace cinlume
