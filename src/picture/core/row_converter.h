// Converting runs of pixels from one bitmap format to another, a row at a time. The canvas
// uses it for drawing with conversion and for stretching; not part of the engine's public
// surface.
//
//   RowConverter convert(source.format(), target.format(), pixelCount);
//   convert.run(sourceRow, 0, targetRow, x, width);   // width pixels, converted
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/bitmap.h"
#include "core/pixel_codec.h"

namespace picture::internal {

class RowConverter {
 public:
  // `pixels` is how many pixels the converter is expected to convert in all; a large count
  // makes it worth building a table of every value of a 16-bit source first.
  RowConverter(const BitmapFormat& from, const BitmapFormat& to, std::uint64_t pixels = 0);

  // The target value nearest to the colour of source value `value`.
  std::uint32_t value(std::uint32_t value);

  // Converts `count` pixels starting at pixel `fromX` of `in` into `out` from pixel `toX` on.
  void run(const std::uint8_t* in, std::int64_t fromX, std::uint8_t* out, std::int64_t toX,
           std::int64_t count);

  // For an indexed source: converts `count` colour-table indexes, one byte each.
  void runIndexes(const std::uint8_t* indexes, std::uint8_t* out, std::int64_t toX,
                  std::int64_t count);

 private:
  // Nearest table entries for direct colours already met: a small direct-mapped cache in front
  // of the search through the target's table.
  class NearestCache {
   public:
    std::uint32_t find(Color color, const PixelCodec& codec);

   private:
    static constexpr std::size_t kSlots = 4096;
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // no 24-bit colour has this key
    std::vector<std::uint32_t> keys_;
    std::vector<std::uint8_t> values_;
  };

  PixelCodec from_;
  PixelCodec to_;
  // The 8-8-8 layout at 24 or 32 bits, where conversion is moving bytes.
  bool fromBytes_ = false;
  bool toBytes_ = false;
  // Indexed (or 16-bit) sources: the target value of every source value.
  std::vector<std::uint32_t> lookup_;
  NearestCache nearest_;
};

}  // namespace picture::internal
