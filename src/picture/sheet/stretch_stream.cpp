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
// Rows handed to the sink at once: about this many bytes (writes much larger than this are
// slower, as dd's own block size shows), in at most kBatch pieces (what one gathered write of a
// file takes).
constexpr std::size_t kWriteBytes = kBandBytes;
constexpr std::size_t kBatch = 1024;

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
    const std::size_t bytes = static_cast<std::size_t>(bits_ / 8);
    std::uint8_t* gathered = sameFormat_ ? out : scratch_.data();
    for (std::size_t i = 0; i < count; ++i) {
      std::memcpy(gathered + i * bytes, in + static_cast<std::size_t>(tileColumns_[i]) * bytes,
                  bytes);
    }
    if (!sameFormat_) convert_.run(scratch_.data(), 0, out, 0, period_);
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

void streamStretch(const StretchSource& source, int width, int height, RowSink& sink,
                   const Progress& progress) {
  const TBitmap& tile = *source.tile;
  const std::size_t stride = static_cast<std::size_t>(width) * kDeviceBytes;
  const int bandRows = static_cast<int>(
      std::clamp<std::size_t>(kBandBytes / stride, 1, static_cast<std::size_t>(height)));
  const bool topFirst = sink.topRowFirst();
  // The band is stored in the order the sink takes, so that it goes out as one block.
  TBitmap band = TBitmap::create(width, bandRows, topFirst, BitmapFormat{});
  const auto total = static_cast<std::uint64_t>(height);

  if (!tile.hasPixels()) {
    // Nothing to sample: the white of a new bitmap.
    const auto white = internal::fillPatternFor(BitmapFormat{}, Color{255, 255, 255});
    for (int y = 0; y < bandRows; ++y) internal::fillRow(band.scanLine(y), stride, white);
    for (int done = 0; done < height;) {
      const int count = std::min(bandRows, height - done);
      sink.writeRows(band.bits(), static_cast<std::size_t>(count), stride);
      done += count;
      if (progress) progress(static_cast<std::uint64_t>(done), total);
    }
    return;
  }

  SheetSampler sampler(source, width, height);
  // Rows are made in a band small enough to stay in the processor's cache while the sink
  // copies them out. An enlarged sheet repeats rows: a repeat of a row of at least kMinPiece
  // bytes goes to the sink as another piece of the row just made, which is still in the cache,
  // instead of being copied; shorter rows are copied, so that the pieces stay large.
  const bool gather = stride >= kMinPiece;
  std::vector<BytePiece> pieces;
  pieces.reserve(kBatch);
  int bandUsed = 0;  // rows of the band made since the last hand-over
  std::int64_t previousSource = -1;
  const std::uint8_t* previous = nullptr;
  int done = 0;
  std::size_t pending = 0;
  auto handOver = [&](int rows) {
    pending = 0;
    sink.writeRowPieces(pieces);
    pieces.clear();
    bandUsed = 0;
    // The band's rows are made anew from here on: nothing may point back into them.
    previousSource = -1;
    done = rows;
    if (progress) progress(static_cast<std::uint64_t>(done), total);
  };
  for (int i = 0; i < height; ++i) {
    const int y = topFirst ? i : height - 1 - i;
    const std::int64_t source = sampler.sourceRow(y);
    const std::uint8_t* row = previous;
    if (!gather || source != previousSource) {
      if (bandUsed == bandRows) handOver(i);
      std::uint8_t* out = band.bits() + static_cast<std::size_t>(bandUsed++) * stride;
      if (source == previousSource) {
        std::memcpy(out, previous, stride);
      } else {
        sampler.row(y, out);
      }
      row = out;
    }
    if (!pieces.empty() &&
        static_cast<const std::uint8_t*>(pieces.back().bytes) + pieces.back().count == row) {
      pieces.back().count += stride;  // the next row of the band
    } else {
      pieces.push_back({row, stride});
    }
    previousSource = source;
    previous = row;
    pending += stride;
    if (pieces.size() == kBatch || pending >= kWriteBytes) handOver(i + 1);
  }
  if (done < height) handOver(height);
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
