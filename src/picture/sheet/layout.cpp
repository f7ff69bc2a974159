#include "sheet/layout.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <map>
#include <numeric>
#include <utility>

#include "io/byte_source.h"
#include "core/canvas.h"
#include "core/errors.h"
#include "core/pixel_codec.h"
#include "sheet/copy_rows.h"
#include "sheet/grid_rows.h"
#include "sheet/row_batch.h"

namespace picture {
namespace {

using internal::readValue;
using internal::writeValue;

using Span = RowSpan;

// shiftPixels for a decimal too long for 64 bits: frac(k * 0.digits) * pitch, rounded down,
// worked out digit by digit, so every decimal given counts.
std::int64_t longShiftPixels(std::int64_t k, const std::string& digits, std::int64_t pitch) {
  std::vector<std::uint8_t> rest(digits.size());  // frac(|k| * F), one decimal a digit
  const unsigned __int128 steps = k < 0 ? -static_cast<__int128>(k) : k;
  unsigned __int128 carry = 0;
  for (std::size_t i = digits.size(); i-- > 0;) {
    const unsigned __int128 value = steps * static_cast<unsigned>(digits[i] - '0') + carry;
    rest[i] = static_cast<std::uint8_t>(value % 10);
    carry = value / 10;  // what passes the point is the whole part, dropped
  }
  const bool nonZero = std::any_of(rest.begin(), rest.end(), [](std::uint8_t d) { return d != 0; });
  if (k < 0 && nonZero) {
    // frac(-x) = 1 - frac(x): the nines' complement, plus one in the last place.
    int borrow = 1;
    for (std::size_t i = rest.size(); i-- > 0;) {
      int value = 9 - rest[i] + borrow;
      borrow = value / 10;
      rest[i] = static_cast<std::uint8_t>(value % 10);
    }
  }
  std::uint64_t whole = 0;  // floor(0.rest * pitch): what the product carries past the point
  for (std::size_t i = rest.size(); i-- > 0;) {
    whole = (static_cast<std::uint64_t>(rest[i]) * static_cast<std::uint64_t>(pitch) + whole) / 10;
  }
  return static_cast<std::int64_t>(whole);
}

// How far (in pixels) step `k` of a shift moves: frac(k * shift) of `pitch`, rounded down and
// computed exactly. A negative step (the piece before the first copy) moves as the step a whole
// period later does.
std::int64_t shiftPixels(std::int64_t k, const Fraction& shift, std::int64_t pitch) {
  if (shift.zero()) return 0;
  if (!shift.longDecimals.empty()) return longShiftPixels(k, shift.longDecimals, pitch);
  const auto d = static_cast<__int128>(shift.denominator);
  const __int128 step = (k % d + d) % d;
  const __int128 part = step * shift.numerator % d;
  return static_cast<std::int64_t>(part * pitch / d);
}

// Division and remainder rounded towards minus infinity, for positions left of the sheet.
std::int64_t floorDiv(std::int64_t value, std::int64_t size) {
  return value / size - (value % size < 0 ? 1 : 0);
}
std::int64_t floorMod(std::int64_t value, std::int64_t size) {
  const std::int64_t rest = value % size;
  return rest < 0 ? rest + size : rest;
}

bool tableHas(const std::vector<RgbQuad>& table, Color color) {
  return std::any_of(table.begin(), table.end(), [&](const RgbQuad& q) {
    return q.red == color.red && q.green == color.green && q.blue == color.blue;
  });
}

}  // namespace

// The rows of one sheet, each as spans of the copy's rows, of its mirror image and of a row
// of background colour. Row 0 is the top row.
class SheetRows {
 public:
  SheetRows(CopyRows& copies, const SheetLayout& layout, Size sheet)
      : tile_(copies), layout_(layout), sheet_(sheet), bits_(copies.bits()) {
    // Gaps and gap rows show the background; no piece of one is wider than a copy and its gap.
    const std::int64_t longest = std::min<std::int64_t>(pitchWidth(), sheet.width);
    if (layout.gap > 0) {
      background_.assign(rowStride(static_cast<std::uint64_t>(longest), bits_), 0);
      const BitmapFormat& format = copies.format();
      std::uint32_t value = internal::PixelCodec(format).encode(layout.background);
      // A 32-bit picture may carry alpha in its fourth bytes: the gaps are opaque, or have the
      // background's alpha.
      if (format.pixelFormat == PixelFormat::Bits32 && !format.bitFields) {
        const std::uint32_t alpha = layout.transparent ? layout.backgroundAlpha : 0xFFu;
        value = (value & 0x00FFFFFFu) | alpha << 24;
      }
      for (std::int64_t x = 0; x < longest; ++x) writeValue(background_.data(), x, bits_, value);
    }
  }

  int bits() const { return bits_; }

  // Rows that show the same copy row (or gap) with the same shift are alike. That holds for
  // every row unless columns are shifted; then there is no key.
  std::optional<std::pair<std::int64_t, std::int64_t>> repeatKey(std::int64_t y) const {
    if (!layout_.shiftColumns.zero()) return std::nullopt;
    const std::int64_t copyRow = y / pitchHeight();
    const std::int64_t r = y % pitchHeight();
    std::int64_t tileRow = -1;  // a gap row
    if (r < tile_.height())
      tileRow = layout_.mirrorY && copyRow % 2 == 1 ? tile_.height() - 1 - r : r;
    return std::pair{tileRow, shiftPixels(copyRow, layout_.shiftRows, pitchWidth())};
  }

  // Rows this far apart are alike (0: no such period): a copy and its gap, twice over when
  // every second copy is mirrored, times the copy rows after which the row shifts come round
  // again. Columns that are shifted, or row shifts that take long to come round, give none.
  std::int64_t period() const {
    constexpr std::uint64_t kMostCopyRows = 1024;
    if (!layout_.shiftColumns.zero()) return 0;
    std::uint64_t copyRows = layout_.mirrorY ? 2 : 1;
    const Fraction& shift = layout_.shiftRows;
    if (!shift.zero()) {
      if (!shift.longDecimals.empty()) return 0;
      const std::uint64_t comesRound = shift.denominator / std::gcd(shift.numerator, shift.denominator);
      if (comesRound > kMostCopyRows) return 0;
      copyRows = std::lcm(copyRows, comesRound);
    }
    if (copyRows > kMostCopyRows) return 0;
    return static_cast<std::int64_t>(copyRows) * pitchHeight();
  }

  // The spans of row `y`, left to right; together they are the sheet's width. A row is a strip
  // of copies and gaps without end, moved right by its shift and cut to the sheet: a shifted
  // row starts with the end of the copy (or gap) before column 0. Each column is such a strip
  // downwards, moved down by its own shift.
  void spans(std::int64_t y, std::vector<Span>& out) {
    out.clear();
    const std::int64_t pitchW = pitchWidth();
    const std::int64_t pitchH = pitchHeight();
    const std::int64_t width = sheet_.width;
    const std::int64_t tileWidth = tile_.width();
    const std::int64_t shift = shiftPixels(y / pitchH, layout_.shiftRows, pitchW);
    std::int64_t column = shift == 0 ? 0 : -1;
    for (std::int64_t start = shift + column * pitchW; start < width; start += pitchW, ++column) {
      // Column `column` covers [start, start + pitchW) of the row: its copy, then its gap.
      const std::int64_t inColumn = y - shiftPixels(column, layout_.shiftColumns, pitchH);
      const std::int64_t copyRow = floorDiv(inColumn, pitchH);
      const std::int64_t r = floorMod(inColumn, pitchH);
      const std::int64_t from = std::max<std::int64_t>(start, 0);
      const std::int64_t copyEnd = std::min(start + tileWidth, width);
      if (from < copyEnd && r < tile_.height()) {
        const bool flipY = layout_.mirrorY && (copyRow & 1) != 0;
        const bool flipX = layout_.mirrorX && (column & 1) != 0;
        const int tileRow = flipY ? tile_.height() - 1 - static_cast<int>(r) : static_cast<int>(r);
        out.push_back({tile_.row(tileRow, flipX), from - start, copyEnd - from});
      } else if (from < copyEnd) {
        out.push_back({background_.data(), 0, copyEnd - from});
      }
      const std::int64_t gapFrom = std::max(start + tileWidth, from);
      const std::int64_t gapEnd = std::min(start + pitchW, width);
      if (gapFrom < gapEnd) out.push_back({background_.data(), 0, gapEnd - gapFrom});
    }
  }

 private:
  std::int64_t pitchWidth() const { return static_cast<std::int64_t>(tile_.width()) + layout_.gap; }
  std::int64_t pitchHeight() const {
    return static_cast<std::int64_t>(tile_.height()) + layout_.gap;
  }

  CopyRows& tile_;
  const SheetLayout& layout_;
  Size sheet_;
  int bits_;
  std::vector<std::uint8_t> background_;
};

namespace {

// Writes the spans into `row`, one after the other from pixel 0.
void drawSpans(const std::vector<Span>& spans, int bits, std::uint8_t* row) {
  std::int64_t x = 0;
  if (bits % 8 == 0) {
    const int bytes = bits / 8;
    for (const Span& span : spans) {
      std::memcpy(row + x * bytes, span.row + span.first * bytes,
                  static_cast<std::size_t>(span.count * bytes));
      x += span.count;
    }
    return;
  }
  for (const Span& span : spans) {
    internal::copyBits(row, static_cast<std::uint64_t>(x) * bits, span.row,
                       static_cast<std::uint64_t>(span.first) * bits,
                       static_cast<std::uint64_t>(span.count) * bits);
    x += span.count;
  }
}

// Copies without alpha of their own are opaque beside transparent gaps.
bool opaqueCopies(const SheetLayout& layout) {
  return layout.transparent && !layout.copiesHaveAlpha;
}

std::int64_t sheetSide(int tile, int count, int gap) {
  return static_cast<std::int64_t>(tile) * count + static_cast<std::int64_t>(gap) * (count - 1);
}

}  // namespace

std::optional<Fraction> parseFraction(const std::string& text) {
  auto number = [](std::string_view digits, std::uint64_t& value) {
    if (digits.empty()) return false;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size();
  };
  std::string_view view = text;
  if (view.empty() || view.find_first_not_of("0123456789./") != std::string_view::npos) {
    return std::nullopt;
  }
  if (std::size_t slash = view.find('/'); slash != std::string_view::npos) {
    std::uint64_t p = 0;
    std::uint64_t q = 0;
    if (!number(view.substr(0, slash), p) || !number(view.substr(slash + 1), q) || q == 0 ||
        p >= q || q > UINT32_MAX) {
      return std::nullopt;
    }
    return Fraction{p, q, {}};
  }
  const std::size_t point = view.find('.');
  std::string_view whole = view.substr(0, point);
  std::string_view decimals = point == std::string_view::npos ? "" : view.substr(point + 1);
  if (decimals.find('.') != std::string_view::npos || (whole.empty() && decimals.empty())) {
    return std::nullopt;
  }
  std::uint64_t w = 0;
  if (!whole.empty() && (!number(whole, w) || w != 0)) return std::nullopt;
  // Zeros at the end change nothing; up to 19 digits fit in 64 bits.
  decimals = decimals.substr(0, decimals.find_last_not_of('0') + 1);
  constexpr std::size_t kDigitsIn64Bits = 19;
  if (decimals.size() > kDigitsIn64Bits) return Fraction{0, 1, std::string(decimals)};
  std::uint64_t d = 0;
  if (!decimals.empty() && !number(decimals, d)) return std::nullopt;
  std::uint64_t denominator = 1;
  for (std::size_t i = 0; i < decimals.size(); ++i) denominator *= 10;
  return Fraction{d, denominator, {}};
}

BitmapFormat sheetFormat(const BitmapFormat& format, const SheetLayout& layout) {
  if (layout.transparent && layout.gap > 0) {
    BitmapFormat withAlpha;
    withAlpha.pixelFormat = PixelFormat::Bits32;
    return withAlpha;
  }
  const bool indexed = bitsPerPixel(format.pixelFormat) <= 8;
  if (layout.gap == 0 || !indexed || tableHas(format.colorTable, layout.background)) return format;
  BitmapFormat wide;
  wide.pixelFormat = PixelFormat::Bits24;
  return wide;
}

Size sheetSize(int tileWidth, int tileHeight, const SheetLayout& layout) {
  if (layout.fill) return *layout.fill;
  const std::int64_t width = sheetSide(tileWidth, layout.across, layout.gap);
  const std::int64_t height = sheetSide(tileHeight, layout.down, layout.gap);
  if (width > INT_MAX || height > INT_MAX) {
    throw EOutOfResources(notEnoughMemoryMessage(width, height));
  }
  return Size{static_cast<int>(width), static_cast<int>(height)};
}

TBitmap buildLayoutSheet(const TBitmap& source, const BitmapFormat& format, bool topDown,
                         const SheetLayout& layout) {
  const Size size = sheetSize(source.width(), source.height(), layout);
  const BitmapFormat shown = sheetFormat(format, layout);
  TBitmap sheet = TBitmap::create(size.width, size.height, topDown, shown);
  CopyRows copies(source, shown, opaqueCopies(layout), layout.mirrorX);
  SheetRows rows(copies, layout, size);
  std::vector<Span> spans;
  for (int y = 0; y < size.height; ++y) {
    rows.spans(y, spans);
    drawSpans(spans, rows.bits(), sheet.scanLine(y));
    if (copies.full()) copies.release();
  }
  return sheet;
}

bool layoutImage(const std::string& fileName, TPicture& picture, const SheetLayout& layout,
                 Size* sourceSize) {
  if (!fileExists(fileName)) return false;
  TBitmap source;
  readTileSource(fileName, source);
  if (sourceSize) *sourceSize = Size{source.width(), source.height()};
  TBitmap& present = picture.bitmap();
  if (!source.hasPixels()) {
    present.setWidth(0);
    return true;
  }
  TBitmap sheet = buildLayoutSheet(source, present.format(), present.topDown(), layout);
  const bool sameFormat = sheet.pixelFormat() == present.pixelFormat();
  sheet.setHeaderValues(present.xPelsPerMeter(), present.yPelsPerMeter(), 0, 0);
  sheet.setCoreHeader(present.coreHeader());
  if (sameFormat) sheet.setPalette(present.palette());
  present.assign(std::move(sheet));
  present.pixelsDrawn();
  return true;
}

LayoutRows::LayoutRows(const TBitmap& source, const BitmapFormat& format,
                       const SheetLayout& layout, Size sheet)
    : copies_(std::make_unique<CopyRows>(source, format, opaqueCopies(layout), layout.mirrorX)),
      rows_(std::make_unique<SheetRows>(*copies_, layout, sheet)) {}

LayoutRows::~LayoutRows() = default;

const BitmapFormat& LayoutRows::format() const { return copies_->format(); }

void LayoutRows::spans(std::int64_t y, std::vector<RowSpan>& out) {
  // The spans of the row before are no longer needed.
  if (copies_->full()) copies_->release();
  rows_->spans(y, out);
}

void writeLayoutRows(const TBitmap& source, const BitmapFormat& format, const SheetLayout& layout,
                     Size size, RowSink& sink, const Progress& progress) {
  CopyRows copies(source, format, opaqueCopies(layout), layout.mirrorX);
  SheetRows rows(copies, layout, size);
  const int bits = rows.bits();
  const auto stride =
      static_cast<std::size_t>(rowStride(static_cast<std::uint64_t>(size.width), bits));
  const std::size_t padding =
      stride - static_cast<std::size_t>((static_cast<std::uint64_t>(size.width) * bits + 7) / 8);
  const bool topFirst = sink.topRowFirst();
  const auto height = static_cast<std::int64_t>(size.height);
  auto rowAt = [&](std::int64_t i) { return topFirst ? i : height - 1 - i; };

  std::vector<Span> spans;
  // A row that repeats is built once and kept (up to kKeptBytes), so it goes out as one piece;
  // other rows go out as their spans (whole bytes) or are built in a scratch band (1 and 4
  // bits per pixel, whose copies share bytes).
  constexpr std::size_t kKeptBytes = std::size_t{8} << 20;
  constexpr std::size_t kScratchBytes = std::size_t{4} << 20;
  constexpr std::size_t kMostBandPieces = std::size_t{1} << 20;
  static constexpr std::uint8_t kZeros[4] = {};
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::uint8_t>> kept;
  std::size_t keptBytes = 0;
  const std::size_t scratchRows = std::max<std::size_t>(1, kScratchBytes / stride);
  std::vector<std::uint8_t> scratch;
  std::size_t scratchUsed = 0;
  RowBatch batch(sink, static_cast<std::uint64_t>(height), progress);
  auto flush = [&](std::int64_t done) {
    batch.handOver(static_cast<std::uint64_t>(done));
    scratchUsed = 0;
  };
  auto build = [&](std::int64_t y, std::uint8_t* row) {
    std::memset(row, 0, stride);
    rows.spans(y, spans);
    drawSpans(spans, bits, row);
  };

  // A sheet whose rows come round again is one band repeated, then the start of the band once
  // more (the sheet may end inside a period). Bottom row first, the band starts where the
  // sheet's bottom row falls in the period, and it repeats just the same.
  std::int64_t first = 0;
  const std::int64_t period = rows.period();
  if (period > 0 && period <= height) {
    std::vector<BytePiece> band;
    std::vector<std::uint8_t> built;  // rows of 1 and 4 bits, whose copies share bytes
    bool fits = true;
    if (bits % 8 != 0) {
      fits = static_cast<std::uint64_t>(period) * stride <= kScratchBytes;
      if (fits) built.resize(static_cast<std::size_t>(period) * stride);
    }
    for (std::int64_t i = 0; fits && i < period; ++i) {
      const std::int64_t y = rowAt(i);
      if (bits % 8 != 0) {
        std::uint8_t* row = built.data() + static_cast<std::size_t>(i) * stride;
        build(y, row);
        band.push_back({row, stride});
        if (copies.full()) copies.release();  // the band holds rows of its own
        continue;
      }
      rows.spans(y, spans);
      const auto bytes = static_cast<std::int64_t>(bits / 8);
      for (const Span& span : spans) {
        band.push_back({span.row + span.first * bytes, static_cast<std::size_t>(span.count * bytes)});
      }
      if (padding > 0) band.push_back({kZeros, padding});
      // A band of the rows of a copy too large to hold whole would hold it after all: such a
      // sheet goes out row by row.
      fits = band.size() <= kMostBandPieces && !copies.full();
    }
    if (fits) {
      const auto times = static_cast<std::uint64_t>(height / period);
      writeBands(band, static_cast<std::uint64_t>(period), times, stride, sink,
                 static_cast<std::uint64_t>(height), progress);
      first = static_cast<std::int64_t>(times) * period;
    }
    copies.release();  // handed on, or given up
  }

  for (std::int64_t i = first; i < height; ++i) {
    const std::int64_t y = rowAt(i);
    const std::uint8_t* whole = nullptr;
    if (auto key = rows.repeatKey(y)) {
      auto found = kept.find(*key);
      if (found != kept.end()) {
        whole = found->second.data();
      } else if (keptBytes + stride <= kKeptBytes) {
        std::vector<std::uint8_t> row(stride);
        build(y, row.data());
        keptBytes += stride;
        whole = kept.emplace(*key, std::move(row)).first->second.data();
      }
    }
    if (whole) {
      batch.add({whole, stride});
    } else if (bits % 8 == 0) {
      rows.spans(y, spans);
      const auto bytes = static_cast<std::int64_t>(bits / 8);
      for (const Span& span : spans) {
        batch.add({span.row + span.first * bytes, static_cast<std::size_t>(span.count * bytes)});
      }
      if (padding > 0) batch.add({kZeros, padding});
    } else {
      if (scratch.empty()) scratch.resize(scratchRows * stride);
      if (scratchUsed == scratchRows) flush(i);
      std::uint8_t* row = scratch.data() + scratchUsed++ * stride;
      build(y, row);
      batch.add({row, stride});
    }
    if (batch.full() || i + 1 == height || copies.full()) {
      flush(i + 1);
      copies.release();  // nothing points into the rows made for this batch any more
    }
  }
}

}  // namespace picture
