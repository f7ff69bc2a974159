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
  const SheetSides sides =
      sheetSides(tileWidth, tileHeight, layout.across, layout.down, layout.gap);
  if (!sides.fit()) throw EOutOfResources(notEnoughMemoryMessage(sides.width, sides.height));
  return Size{static_cast<int>(sides.width), static_cast<int>(sides.height)};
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

namespace {

// The rows of a laid-out sheet for a sink, without the sheet being built. A sheet whose rows
// come round again is one band repeated, then the start of the band once more (the sheet may
// end inside a period): those last rows are the band's first rows again. Bottom row first, the
// band starts where the sheet's bottom row falls in the period, and it repeats just the same.
// Other rows go out as their spans (whole bytes), as a row built once and kept where rows
// repeat, or built in a scratch band (1 and 4 bits per pixel, whose copies share bytes).
class LaidOutRows : public RowSource {
 public:
  LaidOutRows(const TBitmap& source, const BitmapFormat& format, const SheetLayout& layout,
              Size size, bool topFirst)
      : copies_(source, format, opaqueCopies(layout), layout.mirrorX),
        rows_(copies_, layout, size), bits_(rows_.bits()), topFirst_(topFirst),
        height_(size.height),
        stride_(static_cast<std::size_t>(rowStride(static_cast<std::uint64_t>(size.width), bits_))),
        padding_(stride_ - static_cast<std::size_t>(
                               (static_cast<std::uint64_t>(size.width) * bits_ + 7) / 8)),
        scratchRows_(std::max<std::size_t>(1, kScratchBytes / stride_)) {}

  std::uint64_t rows() const override { return static_cast<std::uint64_t>(height_); }
  RepeatedBand repeatedBand(std::uint64_t next) override;
  void addRow(std::uint64_t i, RowPieces& out) override;
  bool full() const override { return copies_.full() || scratchUsed_ == scratchRows_; }
  void handedOver() override {
    scratchUsed_ = 0;
    // Nothing points into the rows made for the batch any more, unless the band's pieces
    // serve again.
    if (tailFrom_ == 0) copies_.release();
  }

 private:
  static constexpr std::size_t kKeptBytes = std::size_t{8} << 20;
  static constexpr std::size_t kScratchBytes = std::size_t{4} << 20;
  static constexpr std::size_t kMostBandPieces = std::size_t{1} << 20;

  std::int64_t rowAt(std::uint64_t i) const {
    const auto at = static_cast<std::int64_t>(i);
    return topFirst_ ? at : height_ - 1 - at;
  }
  void build(std::int64_t y, std::uint8_t* row) {
    std::memset(row, 0, stride_);
    rows_.spans(y, spans_);
    drawSpans(spans_, bits_, row);
  }
  // Adds the spans of row `y` (whole bytes) and its padding.
  template <class Add>
  void addSpans(std::int64_t y, const Add& add) {
    static constexpr std::uint8_t kZeros[4] = {};
    rows_.spans(y, spans_);
    const auto bytes = static_cast<std::int64_t>(bits_ / 8);
    for (const Span& span : spans_) {
      add(BytePiece{span.row + span.first * bytes, static_cast<std::size_t>(span.count * bytes)});
    }
    if (padding_ > 0) add(BytePiece{kZeros, padding_});
  }
  bool buildBand(std::int64_t period);
  const std::uint8_t* keptRow(std::int64_t y);

  CopyRows copies_;
  SheetRows rows_;
  const int bits_;
  const bool topFirst_;
  const std::int64_t height_;
  const std::size_t stride_;
  const std::size_t padding_;
  const std::size_t scratchRows_;
  std::vector<Span> spans_;
  std::vector<BytePiece> band_;
  std::vector<std::size_t> bandRowStarts_;  // the first piece of each of the band's rows
  std::vector<std::uint8_t> built_;          // the band's rows, of 1 and 4 bits
  std::uint64_t tailFrom_ = 0;               // rows from here on are the band's again
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::uint8_t>> kept_;
  std::size_t keptBytes_ = 0;
  std::vector<std::uint8_t> scratch_;
  std::size_t scratchUsed_ = 0;
};

// The pieces of the first `period` rows, or false where they would hold too much.
bool LaidOutRows::buildBand(std::int64_t period) {
  if (bits_ % 8 != 0) {
    if (static_cast<std::uint64_t>(period) * stride_ > kScratchBytes) return false;
    built_.resize(static_cast<std::size_t>(period) * stride_);
  }
  for (std::int64_t i = 0; i < period; ++i) {
    bandRowStarts_.push_back(band_.size());
    const std::int64_t y = rowAt(static_cast<std::uint64_t>(i));
    if (bits_ % 8 != 0) {
      std::uint8_t* row = built_.data() + static_cast<std::size_t>(i) * stride_;
      build(y, row);
      band_.push_back({row, stride_});
      if (copies_.full()) copies_.release();  // the band holds rows of its own
      continue;
    }
    addSpans(y, [this](const BytePiece& piece) { band_.push_back(piece); });
    // A band of the rows of a copy too large to hold whole would hold it after all: such a
    // sheet goes out row by row.
    if (band_.size() > kMostBandPieces || copies_.full()) return false;
  }
  bandRowStarts_.push_back(band_.size());
  return true;
}

RepeatedBand LaidOutRows::repeatedBand(std::uint64_t next) {
  const std::int64_t period = rows_.period();
  if (next != 0 || period <= 0 || period > height_) return {};
  if (!buildBand(period)) {
    band_.clear();
    bandRowStarts_.clear();
    built_.clear();
    copies_.release();  // given up
    return {};
  }
  const auto times = static_cast<std::uint64_t>(height_ / period);
  tailFrom_ = times * static_cast<std::uint64_t>(period);
  if (tailFrom_ == static_cast<std::uint64_t>(height_)) tailFrom_ = 0;
  return {band_, static_cast<std::uint64_t>(period), times};
}

// Row `y` built once and kept, where rows like it repeat and there is room; else null.
const std::uint8_t* LaidOutRows::keptRow(std::int64_t y) {
  const auto key = rows_.repeatKey(y);
  if (!key) return nullptr;
  if (auto found = kept_.find(*key); found != kept_.end()) return found->second.data();
  if (keptBytes_ + stride_ > kKeptBytes) return nullptr;
  std::vector<std::uint8_t> row(stride_);
  build(y, row.data());
  keptBytes_ += stride_;
  return kept_.emplace(*key, std::move(row)).first->second.data();
}

void LaidOutRows::addRow(std::uint64_t i, RowPieces& out) {
  if (tailFrom_ > 0 && i >= tailFrom_) {
    const auto r = static_cast<std::size_t>(i - tailFrom_);
    for (std::size_t p = bandRowStarts_[r]; p < bandRowStarts_[r + 1]; ++p) out.add(band_[p]);
    return;
  }
  const std::int64_t y = rowAt(i);
  if (const std::uint8_t* whole = keptRow(y)) {
    out.add({whole, stride_});
  } else if (bits_ % 8 == 0) {
    addSpans(y, [&out](const BytePiece& piece) { out.add(piece); });
  } else {
    if (scratch_.empty()) scratch_.resize(scratchRows_ * stride_);
    std::uint8_t* row = scratch_.data() + scratchUsed_++ * stride_;
    build(y, row);
    out.add({row, stride_});
  }
}

}  // namespace

std::unique_ptr<RowSource> layoutRows(const TBitmap& source, const BitmapFormat& format,
                                      const SheetLayout& layout, Size size, bool topRowFirst) {
  return std::make_unique<LaidOutRows>(source, format, layout, size, topRowFirst);
}

void writeLayoutRows(const TBitmap& source, const BitmapFormat& format, const SheetLayout& layout,
                     Size size, RowSink& sink, const Progress& progress) {
  LaidOutRows rows(source, format, layout, size, sink.topRowFirst());
  writeSourceRows(rows, sink, progress);
}

}  // namespace picture
