/*
 * Draws one bitmap onto the canvas's target bitmap, either unscaled at a position or stretched to
 * a rectangle by sampling source rows and columns. Both paths clip to the target in 64-bit
 * arithmetic, then work row by row through scanLine. Rows of the same layout are copied or
 * gathered as bytes; other layouts go through one RowConverter made for the whole clipped area.
 * Sub-byte targets, and stretches that combine source pixels, are handled one pixel value at a
 * time. Each draw that touches pixels ends with pixelsDrawn on the target.
 */
#include "core/canvas.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/nearest.h"
#include "core/pixel_codec.h"
#include "core/row_converter.h"

namespace picture {
namespace {

using internal::combinedIndex;
using internal::combinesPixels;
using internal::NearestAxis;
using internal::readValue;
using internal::RowConverter;
using internal::writeValue;

// Copies `count` pixels of `bits` each from pixel `fromX` of `source` to pixel `toX` of
// `target`, both rows of the same layout.
void copyPixels(std::uint8_t* target, std::int64_t toX, const std::uint8_t* source,
                std::int64_t fromX, std::int64_t count, int bits) {
  // Whole-byte pixels copy as bytes; smaller ones copy as a run of bits, so 4-bit pixels at toX 3
  // start at bit 12.
  if (bits >= 8) {
    std::size_t bytes = static_cast<std::size_t>(bits / 8);
    std::memcpy(target + toX * static_cast<std::int64_t>(bytes),
                source + fromX * static_cast<std::int64_t>(bytes),
                static_cast<std::size_t>(count) * bytes);
    return;
  }
  internal::copyBits(target, static_cast<std::uint64_t>(toX) * bits, source,
                     static_cast<std::uint64_t>(fromX) * bits,
                     static_cast<std::uint64_t>(count) * bits);
}

// out[i] = in[columns[i] - base] for pixels of `Bytes` bytes.
template <int Bytes>
void gather(const std::uint8_t* in, const std::int64_t* columns, std::int64_t base,
            std::uint8_t* out, std::int64_t count) {
  // base is the source column held at in[0]. It is 0 when `in` is a full row, and the first picked
  // column when `in` holds only a converted span.
  for (std::int64_t i = 0; i < count; ++i) {
    std::memcpy(out + i * Bytes, in + (columns[i] - base) * Bytes, Bytes);
  }
}

void gatherPixels(int bytes, const std::uint8_t* in, const std::int64_t* columns, std::int64_t base,
                  std::uint8_t* out, std::int64_t count) {
  switch (bytes) {
    case 1:
      return gather<1>(in, columns, base, out, count);
    case 2:
      return gather<2>(in, columns, base, out, count);
    case 3:
      return gather<3>(in, columns, base, out, count);
    // Any size other than 1, 2 or 3 bytes copies 4, the widest pixel.
    default:
      return gather<4>(in, columns, base, out, count);
  }
}

}  // namespace

// Dispatches to the graphic; for a TBitmap that calls drawBitmap back.
void TCanvas::draw(int x, int y, const TGraphic& graphic) { graphic.draw(*this, x, y); }

void TCanvas::drawBitmap(int x, int y, const TBitmap& source) {
  if (!source.hasPixels() || !target_.hasPixels()) return;
  // Clipping in 64 bits keeps x + width from overflowing. For example, x = -5 with width 20 on a
  // 10-wide target gives left 0, right 10, fromX 5 and count 10.
  std::int64_t left = std::max<std::int64_t>(x, 0);
  std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + source.width(), target_.width());
  std::int64_t top = std::max<std::int64_t>(y, 0);
  std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + source.height(), target_.height());
  if (left >= right || top >= bottom) return;

  std::int64_t count = right - left;
  std::int64_t fromX = left - x;
  int targetBits = target_.bitsPerPixel();
  // A matching layout copies raw bits. Otherwise one converter, given the clipped pixel count,
  // serves every row.
  if (internal::sameLayout(source.format(), target_.format())) {
    for (std::int64_t row = top; row < bottom; ++row) {
      copyPixels(target_.scanLine(static_cast<int>(row)), left,
                 source.scanLine(static_cast<int>(row - y)), fromX, count, targetBits);
    }
  } else {
    RowConverter convert(source.format(), target_.format(),
                         static_cast<std::uint64_t>(count * (bottom - top)));
    for (std::int64_t row = top; row < bottom; ++row) {
      convert.run(source.scanLine(static_cast<int>(row - y)), fromX,
                  target_.scanLine(static_cast<int>(row)), left, count);
    }
  }
  target_.pixelsDrawn();
}

void TCanvas::stretchDraw(const Rect& dest, const TBitmap& source) {
  if (!source.hasPixels() || !target_.hasPixels()) return;
  // Sizes are taken in 64 bits, and an empty or inverted rectangle draws nothing.
  std::int64_t destWidth = std::int64_t{dest.right} - dest.left;
  std::int64_t destHeight = std::int64_t{dest.bottom} - dest.top;
  if (destWidth <= 0 || destHeight <= 0) return;

  std::int64_t sourceWidth = source.width();
  std::int64_t sourceHeight = source.height();
  // The axes scale over the whole rectangle before clipping, so a clipped draw picks the same
  // source pixels as the visible part of an unclipped one.
  const NearestAxis columnAxis(sourceWidth, destWidth);
  const NearestAxis rowAxis(sourceHeight, destHeight);

  std::int64_t left = std::max<std::int64_t>(dest.left, 0);
  std::int64_t right = std::min<std::int64_t>(dest.right, target_.width());
  std::int64_t top = std::max<std::int64_t>(dest.top, 0);
  std::int64_t bottom = std::min<std::int64_t>(dest.bottom, target_.height());
  if (left >= right || top >= bottom) return;

  const std::int64_t count = right - left;
  // Columns are asked for by position within the rectangle, so dest.left -10 clipped to left 0
  // starts at position 10.
  const std::vector<std::int64_t> columns =
      columnAxis.firsts(left - dest.left, right - dest.left);

  const int sourceBits = source.bitsPerPixel();
  const int targetBits = target_.bitsPerPixel();
  const bool combine =
      combinesPixels(sourceBits, sourceWidth, sourceHeight, destWidth, destHeight);
  const bool sameFormat = internal::sameLayout(source.format(), target_.format());
  RowConverter convert(source.format(), target_.format(),
                       static_cast<std::uint64_t>(count * (bottom - top)));

  // The target's pixels as one value each, for the cases that share bytes between pixels.
  auto pixelByPixel = [&](std::uint8_t* out, std::int64_t fromRow, std::int64_t toRow) {
    for (std::int64_t x = left; x < right; ++x) {
      std::int64_t fromColumn = columns[static_cast<std::size_t>(x - left)];
      std::uint32_t value;
      if (combine) {
        // The combined path reads the entry after each pixel's own as the end of its source span,
        // which reaches index count for the last pixel. An empty span is widened to one column.
        std::int64_t toColumn =
            std::max(columns[static_cast<std::size_t>(x - left + 1)], fromColumn + 1);
        value = combinedIndex(
            [&](std::int64_t sy) { return source.scanLine(static_cast<int>(sy)); }, fromRow,
            toRow, fromColumn, toColumn, [](std::int64_t sx) { return sx; });
      } else {
        value = readValue(source.scanLine(static_cast<int>(fromRow)), fromColumn, sourceBits);
      }
      writeValue(out, x, targetBits, sameFormat ? value : convert.value(value));
    }
  };

  // Whole rows: the sampled source pixels go through one conversion per row. An enlarged row
  // converts its source pixels first and repeats converted ones; any other row picks its
  // source pixels first and converts only those.
  const int sourceBytes = sourceBits / 8;
  // targetBytes is 0 for sub-byte targets, but wholeRow runs only when the target holds whole
  // bytes.
  const int targetBytes = targetBits / 8;
  const std::int64_t firstColumn = columns.front();
  const std::int64_t span = columns[static_cast<std::size_t>(count - 1)] - firstColumn + 1;
  // Fewer distinct source columns than output pixels means enlarging: 10 source columns over 40
  // pixels give span 10, which is below 40.
  const bool enlarged = span < count;
  // Room for the picked pixels of a row, or the converted span of an enlarged one (shorter):
  // what the output costs, never a buffer per source column.
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(count) * 4);
  auto wholeRow = [&](std::uint8_t* out, const std::uint8_t* in) {
    std::uint8_t* at = out + left * targetBytes;
    // Sub-byte source pixels are read as one index byte each and converted together; scratch's
    // count * 4 bytes hold them.
    if (sourceBits < 8) {
      for (std::int64_t i = 0; i < count; ++i) {
        scratch[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(
            readValue(in, columns[static_cast<std::size_t>(i)], sourceBits));
      }
      convert.runIndexes(scratch.data(), out, left, count);
    } else if (sameFormat) {
      gatherPixels(targetBytes, in, columns.data(), 0, at, count);
    } else if (enlarged) {
      // The converted span starts at scratch[0], so the gather subtracts firstColumn from each
      // column.
      convert.run(in, firstColumn, scratch.data(), 0, span);
      gatherPixels(targetBytes, scratch.data(), columns.data(), firstColumn, at, count);
    } else {
      gatherPixels(sourceBytes, in, columns.data(), 0, scratch.data(), count);
      convert.run(scratch.data(), 0, out, left, count);
    }
  };

  const std::size_t usedBytes = static_cast<std::size_t>(count * targetBytes);
  const std::uint8_t* previousRow = nullptr;
  std::int64_t previousSourceRow = -1;
  for (std::int64_t y = top; y < bottom; ++y) {
    const std::int64_t fromRow = rowAxis.first(y - dest.top);
    const std::int64_t toRow = rowAxis.end(y - dest.top);
    std::uint8_t* out = target_.scanLine(static_cast<int>(y));
    // The copy is limited to whole-byte targets, where usedBytes covers the clipped pixels
    // exactly. previousRow points into the target, which is not resized while drawing.
    if (fromRow == previousSourceRow && previousRow && targetBits >= 8) {
      // An enlarged picture repeats rows: copy the row just made.
      std::memcpy(out + left * targetBytes, previousRow + left * targetBytes, usedBytes);
      continue;
    }
    // Sub-byte targets and combined pixels take the per-pixel path.
    if (targetBits < 8 || combine) {
      pixelByPixel(out, fromRow, toRow);
    } else {
      wholeRow(out, source.scanLine(static_cast<int>(fromRow)));
    }
    previousRow = out;
    previousSourceRow = fromRow;
  }
  target_.pixelsDrawn();
}

}  // namespace picture
