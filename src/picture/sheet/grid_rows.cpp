#include "sheet/grid_rows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/pixel_codec.h"

namespace picture {
namespace {

// A band of more pieces than this goes out row by row instead of as a repeated band.
constexpr std::uint64_t kMaxBandPieces = std::uint64_t{1} << 20;

// Row `i` handed over shows this row of a copy `tileHeight` high (0 is the top).
int tileRowOf(std::uint64_t i, int tileHeight, bool topFirst) {
  const int r = static_cast<int>(i % static_cast<std::uint64_t>(tileHeight));
  return topFirst ? r : tileHeight - 1 - r;
}

std::size_t gridStride(const TBitmap& tile, int across) {
  return static_cast<std::size_t>(
      rowStride(static_cast<std::uint64_t>(tile.width()) * across, tile.bitsPerPixel()));
}

// The rows of a sheet of copies side by side, for copies that start on byte boundaries.
// Nothing of the size of the sheet, or of a row of copies, is built or touched in memory.
// Copies narrower than kMinPiece are first put side by side in rows of their own, so that
// pieces stay large.
class CopyGridRows : public RowSource {
 public:
  CopyGridRows(const TBitmap& tile, int across, int down, bool topFirst)
      : tile_(tile), topFirst_(topFirst), rows_(static_cast<std::uint64_t>(tile.height()) * down),
        tileBytes_(static_cast<std::size_t>(static_cast<std::uint64_t>(tile.width()) *
                                            tile.bitsPerPixel() / 8)),
        copies_(static_cast<std::size_t>(across)),
        padding_(gridStride(tile, across) - copies_ * tileBytes_),
        perPiece_(std::min(copies_, std::max<std::size_t>(1, (kMinPiece + tileBytes_ - 1) / tileBytes_))),
        pieceBytes_(perPiece_ * tileBytes_) {
    if (perPiece_ == 1) return;
    wide_.resize(pieceBytes_ * static_cast<std::size_t>(tile.height()));
    for (int r = 0; r < tile.height(); ++r) {
      std::uint8_t* out = wide_.data() + static_cast<std::size_t>(r) * pieceBytes_;
      for (std::size_t c = 0; c < perPiece_; ++c) {
        std::memcpy(out + c * tileBytes_, tile.scanLine(r), tileBytes_);
      }
    }
  }

  std::uint64_t rows() const override { return rows_; }

  // The sheet is one band of tile rows, repeated. (A single band goes out in batches: the
  // pieces of a whole band cost a fresh allocation, which the window's steps feel.)
  RepeatedBand repeatedBand(std::uint64_t next) override {
    const auto band = static_cast<std::uint64_t>(tile_.height());
    const std::uint64_t piecesPerRow = copies_ / perPiece_ + 2;
    if (next != 0 || rows_ % band != 0 || rows_ / band <= 1 || band * piecesPerRow > kMaxBandPieces)
      return {};
    band_.reserve(static_cast<std::size_t>(band * piecesPerRow));
    for (std::uint64_t i = 0; i < band; ++i) addPieces(i, band_);
    return {band_, band, rows_ / band};
  }

  void addRow(std::uint64_t i, RowPieces& out) override { addPieces(i, out); }

 private:
  static constexpr std::size_t kMinPiece = 1024;

  template <class Out>
  void addPieces(std::uint64_t i, Out& out) const {
    static constexpr std::uint8_t kZeros[4] = {};
    const int r = tileRowOf(i, tile_.height(), topFirst_);
    const std::uint8_t* row =
        perPiece_ > 1 ? wide_.data() + static_cast<std::size_t>(r) * pieceBytes_ : tile_.scanLine(r);
    for (std::size_t c = perPiece_; c <= copies_; c += perPiece_) put(out, {row, pieceBytes_});
    if (std::size_t rest = copies_ % perPiece_) put(out, {row, rest * tileBytes_});
    if (padding_ > 0) put(out, {kZeros, padding_});
  }
  static void put(RowPieces& out, const BytePiece& piece) { out.add(piece); }
  static void put(std::vector<BytePiece>& out, const BytePiece& piece) { out.push_back(piece); }

  const TBitmap& tile_;
  const bool topFirst_;
  const std::uint64_t rows_;
  const std::size_t tileBytes_;
  const std::size_t copies_;
  const std::size_t padding_;  // 0 to 3
  const std::size_t perPiece_;
  const std::size_t pieceBytes_;
  std::vector<std::uint8_t> wide_;  // each tile row, perPiece_ copies wide, when perPiece_ > 1
  std::vector<BytePiece> band_;
};

// Copies that share bytes (1 or 4 bits per pixel): each row of copies is built, each copy
// shifted into place; a band of them is built once when it is small, else rows are built in
// chunks.
class SharedByteGridRows : public RowSource {
 public:
  SharedByteGridRows(const TBitmap& tile, int across, int down, bool topFirst)
      : tile_(tile), across_(across), down_(down), topFirst_(topFirst),
        stride_(gridStride(tile, across)),
        rowsPerChunk_(std::max<std::size_t>(1, kChunk / stride_)) {}

  std::uint64_t rows() const override { return static_cast<std::uint64_t>(tile_.height()) * down_; }

  // One row of copies, handed over once for every row of copies of the sheet.
  RepeatedBand repeatedBand(std::uint64_t next) override {
    const std::size_t bandBytes = stride_ * static_cast<std::size_t>(tile_.height());
    if (next != 0 || bandBytes > kBandLimit) return {};
    built_.resize(bandBytes);
    for (int j = 0; j < tile_.height(); ++j) build(j, built_.data() + j * stride_);
    piece_ = {built_.data(), bandBytes};
    return {std::span(&piece_, 1), static_cast<std::uint64_t>(tile_.height()),
            static_cast<std::uint64_t>(down_)};
  }

  void addRow(std::uint64_t i, RowPieces& out) override {
    if (built_.empty()) built_.resize(rowsPerChunk_ * stride_);
    std::uint8_t* row = built_.data() + filled_++ * stride_;
    build(i, row);
    out.append({row, stride_});
  }
  bool full() const override { return filled_ == rowsPerChunk_; }
  void handedOver() override { filled_ = 0; }

 private:
  static constexpr std::size_t kBandLimit = std::size_t{8} << 20;
  static constexpr std::size_t kChunk = std::size_t{4} << 20;

  // Builds row `i` (in the sink's order) into `out`.
  void build(std::uint64_t i, std::uint8_t* out) const {
    const std::uint64_t tileBits = static_cast<std::uint64_t>(tile_.width()) * tile_.bitsPerPixel();
    std::memset(out, 0, stride_);
    const std::uint8_t* in = tile_.scanLine(tileRowOf(i, tile_.height(), topFirst_));
    for (int c = 0; c < across_; ++c) {
      internal::copyBits(out, static_cast<std::uint64_t>(c) * tileBits, in, 0, tileBits);
    }
  }

  const TBitmap& tile_;
  const int across_;
  const int down_;
  const bool topFirst_;
  const std::size_t stride_;
  const std::size_t rowsPerChunk_;
  std::vector<std::uint8_t> built_;  // the band, or a chunk of rows
  std::size_t filled_ = 0;           // rows of the chunk built since the last hand-over
  BytePiece piece_;
};

}  // namespace

std::unique_ptr<RowSource> gridRows(const TBitmap& tile, int across, int down, bool topRowFirst) {
  const std::uint64_t tileBits = static_cast<std::uint64_t>(tile.width()) * tile.bitsPerPixel();
  if (tileBits % 8 == 0) return std::make_unique<CopyGridRows>(tile, across, down, topRowFirst);
  return std::make_unique<SharedByteGridRows>(tile, across, down, topRowFirst);
}

void writeGridRows(const TBitmap& tile, int across, int down, RowSink& sink,
                   const Progress& progress) {
  std::unique_ptr<RowSource> rows = gridRows(tile, across, down, sink.topRowFirst());
  writeSourceRows(*rows, sink, progress);
}

}  // namespace picture
