/*
 * Draws bitmaps onto the canvas's target bitmap, either at a clipped position or scaled into a
 * rectangle. When both bitmaps share a layout, pixel values are copied as they are; otherwise
 * ValueConverter maps each source value to the nearest target value. Both paths call pixelsDrawn()
 * on the target after any pixel changes.
 */
#include "canvas.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "pixel_codec.h"

namespace picture {
namespace {

using internal::PixelCodec;
using internal::readValue;
using internal::writeValue;

// Maps pixel values of one format to the nearest values of another. Indexed sources get a
// table of all their values; direct-colour ones are converted pixel by pixel, with a cache for
// indexed targets, whose nearest-colour search is the slow part.
class ValueConverter {
 public:
  ValueConverter(const BitmapFormat& from, const BitmapFormat& to) : from_(from), to_(to) {
    if (from_.indexed()) {
      // For example, a 4-bit source gets a 16-entry table, and each conversion is then a single
      // lookup.
      std::size_t count = std::size_t{1} << from_.bits();
      lookup_.resize(count);
      for (std::size_t i = 0; i < count; ++i) {
        lookup_[i] = to_.encode(from_.decode(static_cast<std::uint32_t>(i)));
      }
    }
  }

  std::uint32_t operator()(std::uint32_t value) {
    if (!lookup_.empty()) return lookup_[value];
    Color color = from_.decode(value);
    if (!to_.indexed()) return to_.encode(color);
    // The cache is keyed by 24-bit RGB, so different source values that decode to the same colour
    // share one nearest-colour search.
    std::uint32_t key =
        (std::uint32_t{color.red} << 16) | (std::uint32_t{color.green} << 8) | color.blue;
    auto [it, inserted] = cache_.try_emplace(key, 0);
    if (inserted) it->second = to_.encode(color);
    return it->second;
  }

 private:
  PixelCodec from_;
  PixelCodec to_;
  std::vector<std::uint32_t> lookup_;
  std::unordered_map<std::uint32_t, std::uint32_t> cache_;
};

// Copies `count` pixels of `bits` each from pixel `fromX` of `source` to pixel `toX` of
// `target`, both rows of the same layout.
void copyPixels(std::uint8_t* target, std::int64_t toX, const std::uint8_t* source,
                std::int64_t fromX, std::int64_t count, int bits) {
  // Whole-byte pixels are moved with a single memcpy.
  if (bits >= 8) {
    std::size_t bytes = static_cast<std::size_t>(bits / 8);
    std::memcpy(target + toX * static_cast<std::int64_t>(bytes),
                source + fromX * static_cast<std::int64_t>(bytes),
                static_cast<std::size_t>(count) * bytes);
    return;
  }
  int perByte = 8 / bits;
  // When both ends sit on byte boundaries, whole bytes are copied and the tail pixel by pixel; for
  // example, 4 bits, count 5, both offsets 0: 2 bytes, then pixel 4 alone.
  if (toX % perByte == 0 && fromX % perByte == 0) {
    std::int64_t whole = count / perByte;
    std::memcpy(target + toX / perByte, source + fromX / perByte, static_cast<std::size_t>(whole));
    for (std::int64_t i = whole * perByte; i < count; ++i) {
      writeValue(target, toX + i, bits, readValue(source, fromX + i, bits));
    }
    return;
  }
  for (std::int64_t i = 0; i < count; ++i) {
    writeValue(target, toX + i, bits, readValue(source, fromX + i, bits));
  }
}

}  // namespace

void TCanvas::draw(int x, int y, const TGraphic& graphic) { graphic.draw(*this, x, y); }

void TCanvas::drawBitmap(int x, int y, const TBitmap& source) {
  if (!source.hasPixels() || !target_.hasPixels()) return;
  // For example, x = -3, source width 10, target width 5: left 0, right 5, count 5, fromX 3.
  std::int64_t left = std::max<std::int64_t>(x, 0);
  std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + source.width(), target_.width());
  std::int64_t top = std::max<std::int64_t>(y, 0);
  std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + source.height(), target_.height());
  if (left >= right || top >= bottom) return;

  std::int64_t count = right - left;
  std::int64_t fromX = left - x;
  int targetBits = target_.bitsPerPixel();
  // targetBits serves both rows, because sameLayout means the two bitmaps share the bit depth.
  if (internal::sameLayout(source.format(), target_.format())) {
    for (std::int64_t row = top; row < bottom; ++row) {
      copyPixels(target_.scanLine(static_cast<int>(row)), left,
                 source.scanLine(static_cast<int>(row - y)), fromX, count, targetBits);
    }
  } else {
    ValueConverter convert(source.format(), target_.format());
    int sourceBits = source.bitsPerPixel();
    for (std::int64_t row = top; row < bottom; ++row) {
      std::uint8_t* out = target_.scanLine(static_cast<int>(row));
      const std::uint8_t* in = source.scanLine(static_cast<int>(row - y));
      for (std::int64_t i = 0; i < count; ++i) {
        writeValue(out, left + i, targetBits, convert(readValue(in, fromX + i, sourceBits)));
      }
    }
  }
  target_.pixelsDrawn();
}

void TCanvas::stretchDraw(const Rect& dest, const TBitmap& source) {
  if (!source.hasPixels() || !target_.hasPixels()) return;
  std::int64_t destWidth = std::int64_t{dest.right} - dest.left;
  std::int64_t destHeight = std::int64_t{dest.bottom} - dest.top;
  if (destWidth <= 0 || destHeight <= 0) return;

  std::int64_t sourceWidth = source.width();
  std::int64_t sourceHeight = source.height();
  // Target column or row d takes source columns or rows [first(d), first(d + 1)), at least one.
  auto first = [](std::int64_t d, std::int64_t sourceSize, std::int64_t destSize) {
    return d * sourceSize / destSize;
  };

  std::int64_t left = std::max<std::int64_t>(dest.left, 0);
  std::int64_t right = std::min<std::int64_t>(dest.right, target_.width());
  std::int64_t top = std::max<std::int64_t>(dest.top, 0);
  std::int64_t bottom = std::min<std::int64_t>(dest.bottom, target_.height());
  if (left >= right || top >= bottom) return;

  // One extra entry for the right edge lets the monochrome path find where the last column's block
  // ends.
  std::vector<std::int64_t> columns(static_cast<std::size_t>(right - left + 1));
  for (std::int64_t x = left; x <= right; ++x) {
    columns[static_cast<std::size_t>(x - left)] = first(x - dest.left, sourceWidth, destWidth);
  }

  int sourceBits = source.bitsPerPixel();
  int targetBits = target_.bitsPerPixel();
  // A 1-bit source is reduced by AND over each block, so any 0 pixel wins; for example, a block of
  // 1 and 0 gives 0, and thin lines survive shrinking.
  bool monochrome = sourceBits == 1;
  bool sameFormat = internal::sameLayout(source.format(), target_.format());
  // The converter is built even when formats match, but it is used only when they differ.
  ValueConverter convert(source.format(), target_.format());

  const std::uint8_t* previousRow = nullptr;
  std::int64_t previousSourceRow = -1;
  for (std::int64_t y = top; y < bottom; ++y) {
    std::int64_t fromRow = first(y - dest.top, sourceHeight, destHeight);
    // Every target row takes at least one source row, even when the picture is enlarged.
    std::int64_t toRow = std::max(first(y - dest.top + 1, sourceHeight, destHeight), fromRow + 1);
    std::uint8_t* out = target_.scanLine(static_cast<int>(y));
    std::size_t usedBytes = static_cast<std::size_t>(((right - left) * targetBits + 7) / 8);
    // Only whole-byte targets copy the previous row, since packed rows with a non-zero left may
    // not start on a byte boundary.
    if (fromRow == previousSourceRow && previousRow && targetBits >= 8 && !monochrome) {
      // An enlarged picture repeats rows: copy the row just made.
      std::memcpy(out + left * (targetBits / 8), previousRow + left * (targetBits / 8), usedBytes);
      continue;
    }
    for (std::int64_t x = left; x < right; ++x) {
      std::int64_t fromColumn = columns[static_cast<std::size_t>(x - left)];
      std::uint32_t value;
      if (monochrome) {
        std::int64_t toColumn =
            std::max(columns[static_cast<std::size_t>(x - left + 1)], fromColumn + 1);
        value = 1;
        for (std::int64_t sy = fromRow; sy < toRow && value; ++sy) {
          const std::uint8_t* in = source.scanLine(static_cast<int>(sy));
          for (std::int64_t sx = fromColumn; sx < toColumn && value; ++sx) {
            value &= readValue(in, sx, 1);
          }
        }
      } else {
        // Other depths use the top-left source pixel of each block.
        value = readValue(source.scanLine(static_cast<int>(fromRow)), fromColumn, sourceBits);
      }
      writeValue(out, x, targetBits, sameFormat ? value : convert(value));
    }
    previousRow = out;
    previousSourceRow = fromRow;
  }
  target_.pixelsDrawn();
}

}  // namespace picture
