#pragma once

#include <span>
#include <string_view>

namespace cinlume {

// A file of the control page, built into the program from control/page/ (see CMakeLists.txt).
struct PageFile {
    std::string_view name;  // the file's name, as requested: "/app.js"
    std::string_view type;  // its Content-Type
    std::string_view body;
};

std::span<const PageFile> page_files();

}  // namespace cinlume
