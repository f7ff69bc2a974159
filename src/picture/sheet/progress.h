// How far a long piece of sheet work has come, for a progress line.
#pragma once

#include <cstdint>
#include <functional>

namespace picture {

// Reports how far a long operation has come: `done` of `total` units.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

}  // namespace picture
