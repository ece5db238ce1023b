#pragma once

#include <cstdint>
#include <functional>

namespace cinlume {

// Per-pixel stages work on ranges of rows. A RowRunner decides how a range is carried out: all
// on the calling thread, or split into bands across threads. Each band has an index below
// MAX_ROW_BANDS so that a job can give every band its own scratch.
inline constexpr unsigned MAX_ROW_BANDS = 2;
using RowJob = std::function<void(std::uint32_t begin, std::uint32_t end, unsigned band)>;
using RowRunner = std::function<void(std::uint32_t begin, std::uint32_t end, const RowJob& job)>;

// The whole range on the calling thread, as band 0.
inline void run_rows_here(std::uint32_t begin, std::uint32_t end, const RowJob& job) {
    job(begin, end, 0);
}

}  // namespace cinlume
