#include "sheet/stretch_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "core/errors.h"
#include "core/nearest.h"
#include "core/pixel_codec.h"
#include "core/row_converter.h"

namespace picture {
namespace {

using internal::readValue;
using internal::RowConverter;

constexpr int kDeviceBytes = 4;
// Output rows are made in a band of about this many bytes, small enough to be in the
// processor's cache still when the sink copies it out (a band as large as the cache or a row
// cache read back from memory makes that copy several times slower).
constexpr std::size_t kBandBytes = std::size_t{1} << 20;
// Rows shorter than this are copied together before they go to the sink.
constexpr std::size_t kMinPiece = 1024;
// Rows handed to the sink at once: about this many bytes.
constexpr std::size_t kWriteBytes = kBandBytes;

// Computes output rows of the stretched sheet one at a time.
class SheetSampler {
 public:
  SheetSampler(const StretchSource& source, int width, int height)
      : tile_(*source.tile),
        layout_(source.layout ? std::make_unique<LayoutRows>(tile_, source.format, *source.layout,
                                                             source.sheet)
                              : nullptr),
        format_(layout_ ? layout_->format() : tile_.format()),
        sheetWidth_(source.sheet.width),
        sheetHeight_(source.sheet.height),
        width_(width),
        height_(height),
        bits_(bitsPerPixel(format_.pixelFormat)),
        combine_(internal::combinesPixels(bits_, sheetWidth_, sheetHeight_, width, height)),
        sameFormat_(internal::sameLayout(format_, BitmapFormat{})),
        convert_(format_, BitmapFormat{},
                 static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height)),
        // A laid-out row repeats nothing that can be told from the counts alone.
        period_(layout_ ? width : width / std::gcd(std::int64_t{width}, std::int64_t{source.across})),
        columnPeriod_(layout_ ? sheetWidth_ : tile_.width()),
        rowAxis_(sheetHeight_, height),
        columns_(internal::NearestAxis(sheetWidth_, width).firsts(0, width)),
        scratch_(static_cast<std::size_t>(period_) * kDeviceBytes) {
    // The copy's column (or, laid out, the sheet's) of every sampled column of the first period.
    tileColumns_.resize(static_cast<std::size_t>(period_));
    for (std::size_t x = 0; x < tileColumns_.size(); ++x)
      tileColumns_[x] = columns_[x] % columnPeriod_;
  }

  // The sheet row output row `y` samples.
  std::int64_t sourceRow(std::int64_t y) const { return rowAxis_.first(y); }

  // Writes output row `y` of a stretch that combines no pixels into `out`, keeping nothing
  // for the rows after it.
  void rowOnce(std::int64_t y, std::uint8_t* out) {
    sampledPeriod(sourceRow(y), out);
    repeatPeriod(out, out);
  }

  // Writes output row `y` into `out`.
  void row(std::int64_t y, std::uint8_t* out) {
    const std::int64_t fromRow = sourceRow(y);
    if (combine_) {
      const std::int64_t toRow = rowAxis_.end(y);
      combinedRow(fromRow, toRow, out);
      return;
    }
    // Every output row that samples the same tile row is the same: the first periods of the
    // rows of a tile's height are made once each and copied after that, where they fit in
    // kRowCacheBytes (a small cache stays in the processor's cache).
    const std::size_t periodBytes = static_cast<std::size_t>(period_) * kDeviceBytes;
    const auto tileRowIndex = static_cast<std::size_t>(fromRow % tile_.height());
    const std::uint8_t* period = out;
    if (!layout_ && periodBytes * static_cast<std::size_t>(tile_.height()) <= kRowCacheBytes) {
      if (made_.empty()) {
        made_.assign(static_cast<std::size_t>(tile_.height()), false);
        cache_.resize(periodBytes * made_.size());
      }
      std::uint8_t* cached = cache_.data() + tileRowIndex * periodBytes;
      if (!made_[tileRowIndex]) {
        sampledPeriod(fromRow, cached);
        made_[tileRowIndex] = true;
      }
      period = cached;
    } else {
      sampledPeriod(fromRow, out);
    }
    repeatPeriod(period, out);
  }

 private:
  static constexpr std::size_t kRowCacheBytes = std::size_t{8} << 20;

  // The first period of the output row sampling sheet row `fromRow`, one source pixel for each
  // output pixel.
  void sampledPeriod(std::int64_t fromRow, std::uint8_t* out) {
    const auto count = static_cast<std::size_t>(period_);
    if (layout_) {
      gatherLaidOut(fromRow, sameFormat_ ? out : scratch_.data());
      if (bits_ < 8) {
        convert_.runIndexes(scratch_.data(), out, 0, period_);
      } else if (!sameFormat_) {
        convert_.run(scratch_.data(), 0, out, 0, period_);
      }
      return;
    }
    const std::uint8_t* in = tileRow(fromRow);
    if (bits_ < 8) {
      for (std::size_t i = 0; i < count; ++i) {
        scratch_[i] = static_cast<std::uint8_t>(readValue(in, tileColumns_[i], bits_));
      }
      convert_.runIndexes(scratch_.data(), out, 0, period_);
      return;
    }
    std::uint8_t* gathered = sameFormat_ ? out : scratch_.data();
    switch (bits_) {
      case 8: gatherPixels<1>(in, count, gathered); break;
      case 16: gatherPixels<2>(in, count, gathered); break;
      case 24: gatherPixels<3>(in, count, gathered); break;
      default: gatherPixels<4>(in, count, gathered); break;
    }
    if (!sameFormat_) convert_.run(scratch_.data(), 0, out, 0, period_);
  }

  // The `count` pixels of `Bytes` bytes each of `in` at the sampled columns into `out`, a copy
  // of a size known here for each pixel.
  template <std::size_t Bytes>
  void gatherPixels(const std::uint8_t* in, std::size_t count, std::uint8_t* out) const {
    for (std::size_t i = 0; i < count; ++i) {
      std::memcpy(out + i * Bytes, in + static_cast<std::size_t>(tileColumns_[i]) * Bytes, Bytes);
    }
  }

  // Fills the output row `out` with the period at `period` (which may be `out` itself), in
  // copies that double in length.
  void repeatPeriod(const std::uint8_t* period, std::uint8_t* out) const {
    const std::size_t stride = static_cast<std::size_t>(width_) * kDeviceBytes;
    std::size_t filled = static_cast<std::size_t>(period_) * kDeviceBytes;
    if (period != out) std::memcpy(out, period, filled);
    while (filled < stride) {
      const std::size_t count = std::min(filled, stride - filled);
      std::memcpy(out + filled, out, count);
      filled += count;
    }
  }

  const std::uint8_t* tileRow(std::int64_t sheetRow) const {
    return tile_.scanLine(static_cast<int>(sheetRow % tile_.height()));
  }

  // A shrunk two-colour sheet: the AND of the indexes of the sheet pixels an output pixel
  // covers, so that index 0 (black) wins.
  void combinedRow(std::int64_t fromRow, std::int64_t toRow, std::uint8_t* out) {
    if (layout_) {
      combinedLaidOutRow(fromRow, toRow, out);
      return;
    }
    const std::int64_t tileWidth = tile_.width();
    for (std::int64_t x = 0; x < width_; ++x) {
      const std::int64_t fromColumn = columns_[static_cast<std::size_t>(x)];
      const std::int64_t toColumn =
          std::max(columns_[static_cast<std::size_t>(x) + 1], fromColumn + 1);
      const std::uint32_t value = internal::combinedIndex(
          [this](std::int64_t sy) { return tileRow(sy); }, fromRow, toRow, fromColumn, toColumn,
          [tileWidth](std::int64_t sx) { return sx % tileWidth; });
      internal::writeValue(out, x, kDeviceBytes * 8, convert_.value(value));
    }
  }

  // Laid out: the sheet pixels at the sampled columns of row `sheetRow`, found in its spans (one
  // byte an index below 8 bits, else the pixels' own bytes), into `out`.
  void gatherLaidOut(std::int64_t sheetRow, std::uint8_t* out) {
    layout_->spans(sheetRow, spans_);
    const std::size_t bytes = static_cast<std::size_t>(bits_ / 8);
    auto span = spans_.begin();
    std::int64_t spanStart = 0;
    for (std::size_t i = 0; i < tileColumns_.size(); ++i) {
      const std::int64_t column = tileColumns_[i];
      while (column >= spanStart + span->count) spanStart += (span++)->count;
      const std::int64_t at = span->first + (column - spanStart);
      if (bits_ < 8) {
        out[i] = static_cast<std::uint8_t>(readValue(span->row, at, bits_));
      } else {
        std::memcpy(out + i * bytes, span->row + static_cast<std::size_t>(at) * bytes, bytes);
      }
    }
  }

  // combinedRow for a laid-out two-colour sheet: each sheet row of the range is walked once.
  void combinedLaidOutRow(std::int64_t fromRow, std::int64_t toRow, std::uint8_t* out) {
    combined_.assign(static_cast<std::size_t>(width_), 1);
    for (std::int64_t sy = fromRow; sy < toRow; ++sy) {
      layout_->spans(sy, spans_);
      auto span = spans_.begin();
      std::int64_t spanStart = 0;
      for (std::int64_t x = 0; x < width_; ++x) {
        const std::int64_t fromColumn = columns_[static_cast<std::size_t>(x)];
        const std::int64_t toColumn =
            std::max(columns_[static_cast<std::size_t>(x) + 1], fromColumn + 1);
        std::uint8_t& value = combined_[static_cast<std::size_t>(x)];
        for (std::int64_t sx = fromColumn; sx < toColumn && value; ++sx) {
          while (sx >= spanStart + span->count) spanStart += (span++)->count;
          value &= static_cast<std::uint8_t>(readValue(span->row, span->first + (sx - spanStart), 1));
        }
      }
    }
    for (std::int64_t x = 0; x < width_; ++x) {
      internal::writeValue(out, x, kDeviceBytes * 8,
                           convert_.value(combined_[static_cast<std::size_t>(x)]));
    }
  }

  const TBitmap& tile_;
  std::unique_ptr<LayoutRows> layout_;  // null for the plain grid
  const BitmapFormat format_;  // of the pixels sampled
  const std::int64_t sheetWidth_;
  const std::int64_t sheetHeight_;
  const int width_;
  const int height_;
  const int bits_;
  const bool combine_;
  const bool sameFormat_;
  RowConverter convert_;
  // Output columns x and x + period_ sample the same tile column (period_ * sheetWidth_ /
  // width_ is a whole number of tiles), so an output row is its first period_ pixels repeated.
  const std::int64_t period_;
  const std::int64_t columnPeriod_;  // sheet columns x and x + columnPeriod_ look alike
  const internal::NearestAxis rowAxis_;
  std::vector<std::int64_t> columns_;
  std::vector<std::int64_t> tileColumns_;
  std::vector<std::uint8_t> scratch_;
  std::vector<bool> made_;  // of each tile row: the first period of its output row is in cache_
  std::vector<std::uint8_t> cache_;
  std::vector<RowSpan> spans_;
  std::vector<std::uint8_t> combined_;
};

}  // namespace

namespace {

// The stretched sheet of a tile without pixels: the white of a new bitmap, from a band of it.
class WhiteRows : public RowSource {
 public:
  WhiteRows(int width, int height)
      : height_(height), stride_(static_cast<std::size_t>(width) * kDeviceBytes),
        bandRows_(std::clamp<std::size_t>(kBandBytes / stride_, 1, static_cast<std::size_t>(height))),
        band_(bandRows_ * stride_) {
    internal::fillRow(band_.data(), band_.size(),
                      internal::fillPatternFor(BitmapFormat{}, Color{255, 255, 255}));
  }
  std::uint64_t rows() const override { return static_cast<std::uint64_t>(height_); }
  void addRow(std::uint64_t, RowPieces& out) override {
    out.append({band_.data() + used_++ * stride_, stride_});
  }
  bool full() const override { return used_ == bandRows_; }
  void handedOver() override { used_ = 0; }

 private:
  const int height_;
  const std::size_t stride_;
  const std::size_t bandRows_;
  std::vector<std::uint8_t> band_;
  std::size_t used_ = 0;
};

// Rows are made in a band small enough to stay in the processor's cache while the sink copies
// them out. An enlarged sheet repeats rows: a repeat of a row of at least kMinPiece bytes goes
// to the sink as another piece of the row just made, which is still in the cache, instead of
// being copied; shorter rows are copied, so that the pieces stay large.
class SampledRows : public RowSource {
 public:
  SampledRows(const StretchSource& source, int width, int height, bool topFirst)
      : sampler_(source, width, height), height_(height), topFirst_(topFirst),
        stride_(static_cast<std::size_t>(width) * kDeviceBytes),
        bandRows_(std::clamp<std::size_t>(kBandBytes / stride_, 1, static_cast<std::size_t>(height))),
        // Left unset: only the rows made are touched, which an enlarged sheet's repeats keep few.
        band_(new std::uint8_t[bandRows_ * stride_]), gather_(stride_ >= kMinPiece) {}

  std::uint64_t rows() const override { return static_cast<std::uint64_t>(height_); }

  void addRow(std::uint64_t i, RowPieces& out) override {
    const auto y = static_cast<std::int64_t>(topFirst_ ? i : height_ - 1 - i);
    const std::int64_t source = sampler_.sourceRow(y);
    const std::uint8_t* row = previous_;
    if (!gather_ || source != previousSource_) {
      std::uint8_t* made = band_.get() + used_++ * stride_;
      if (source == previousSource_) {
        std::memcpy(made, previous_, stride_);
      } else {
        sampler_.row(y, made);
      }
      row = made;
    }
    out.append({row, stride_});
    previousSource_ = source;
    previous_ = row;
    pending_ += stride_;
  }
  // Rows handed to the sink at once: about kWriteBytes (writes much larger than this are
  // slower, as dd's own block size shows), or the band's rows.
  bool full() const override { return used_ == bandRows_ || pending_ >= kWriteBytes; }
  void handedOver() override {
    used_ = 0;
    pending_ = 0;
    previousSource_ = -1;  // the band's rows are made anew from here on
  }

 private:
  SheetSampler sampler_;
  const int height_;
  const bool topFirst_;
  const std::size_t stride_;
  const std::size_t bandRows_;
  // In the order the sink takes, so that it goes out as one block.
  std::unique_ptr<std::uint8_t[]> band_;
  const bool gather_;
  std::size_t used_ = 0;  // rows of the band made since the last hand-over
  std::size_t pending_ = 0;
  std::int64_t previousSource_ = -1;
  const std::uint8_t* previous_ = nullptr;
};

}  // namespace

std::unique_ptr<RowSource> stretchRows(const StretchSource& source, int width, int height,
                                       bool topRowFirst) {
  if (!source.tile->hasPixels()) return std::make_unique<WhiteRows>(width, height);
  return std::make_unique<SampledRows>(source, width, height, topRowFirst);
}

void streamStretch(const StretchSource& source, int width, int height, RowSink& sink,
                   const Progress& progress) {
  std::unique_ptr<RowSource> rows = stretchRows(source, width, height, sink.topRowFirst());
  writeSourceRows(*rows, sink, progress);
}

TBitmap displayCopy(const TBitmap& tile) {
  TBitmap copy = TBitmap::create(tile.width(), tile.height(), true, BitmapFormat{});
  StretchSource source;
  source.tile = &tile;
  source.sheet = Size{tile.width(), tile.height()};
  SheetSampler sampler(source, tile.width(), tile.height());
  for (int y = 0; y < tile.height(); ++y) sampler.rowOnce(y, copy.scanLine(y));
  return copy;
}

void streamStretch(const TBitmap& tile, int across, int down, int width, int height, RowSink& sink,
                   const Progress& progress) {
  StretchSource source;
  source.tile = &tile;
  source.across = across;
  source.down = down;
  source.sheet = Size{tile.width() * across, tile.height() * down};
  streamStretch(source, width, height, sink, progress);
}

}  // namespace picture
