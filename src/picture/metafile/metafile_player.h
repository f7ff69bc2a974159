// Plays the records of a Windows or enhanced metafile onto a bitmap: the drawing half of
// TMetafile. The reader (metafile.cpp) has checked the headers and that every record's size
// stays inside the bytes; the player still reads every field through range-checked helpers
// and skips a record whose fields do not fit it.
#pragma once

#include <cstdint>
#include <span>

#include "core/bitmap.h"
#include "core/canvas.h"

namespace picture::internal {

enum class MetafileKind : std::uint8_t { Wmf, Emf };

// What the header says about how the records map onto the picture.
struct MetafileLayout {
  MetafileKind kind = MetafileKind::Wmf;
  // Windows metafiles: where the first record starts, the slots of the object table and the
  // logical window that covers the picture until a record sets another.
  std::size_t firstRecord = 0;
  std::uint32_t objectSlots = 0;
  std::int32_t windowLeft = 0;
  std::int32_t windowTop = 0;
  std::int32_t windowWidth = 1;
  std::int32_t windowHeight = 1;
  // Enhanced metafiles: the picture's rectangle in pixels of the device the file was made
  // for, and that device's pixels per millimetre (for the metric mapping modes).
  double frameLeft = 0;
  double frameTop = 0;
  double frameWidth = 1;
  double frameHeight = 1;
  double pixelsPerMmX = 96 / 25.4;
  double pixelsPerMmY = 96 / 25.4;
};

// Records played per draw, at most, and the units of pixel work a draw may spend: a fixed
// allowance plus a few for each pixel it can reach, so that a large picture can still be
// covered several times over.
inline constexpr std::uint32_t kMaxRecordsPerDraw = 1'000'000;
inline constexpr std::uint64_t kWorkPerDraw = std::uint64_t{1} << 26;
inline constexpr std::uint64_t kWorkPerPixel = 4;

// The work budget of a draw whose visible part holds `pixels` pixels.
inline std::uint64_t workBudget(std::uint64_t pixels) {
  return kWorkPerDraw + kWorkPerPixel * pixels;
}

// Draws the records of `bytes` into `target` with the picture's `width` by `height` rectangle
// at (x, y), cut to that rectangle and to the target's edges, spending at most `budget` units
// of work where one is given (else the work budget of the pixels drawn).
void playMetafile(TBitmap& target, int x, int y, int width, int height,
                  std::span<const std::uint8_t> bytes, const MetafileLayout& layout,
                  std::uint64_t budget = 0);

}  // namespace picture::internal
