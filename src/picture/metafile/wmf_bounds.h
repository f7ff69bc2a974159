// The bounds of what a Windows metafile draws, for a file that says nothing of its size (no
// placeable header and no window extent): the picture is then that box, one logical unit a
// pixel, as other readers take it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/canvas.h"

namespace picture::internal {

// The box in logical units (right and bottom past the last unit) of every point, rectangle and
// bitmap destination the records from `at` name, or nothing when they draw nothing. The records'
// sizes must already be known to fit `bytes`.
std::optional<Rect> wmfDrawingBounds(std::span<const std::uint8_t> bytes, std::size_t at);

}  // namespace picture::internal
