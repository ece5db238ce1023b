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

}  // namespace cinlume
