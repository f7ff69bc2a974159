#include "sheet/grid_rows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/pixel_codec.h"
#include "sheet/row_batch.h"

namespace picture {
namespace {

// Repetitions of a band handed over in one call cover about this many bytes, so that progress
// is heard of between calls on a large sheet.
constexpr std::uint64_t kBytesPerCall = std::uint64_t{256} << 20;

// A band of more pieces than this goes out row by row instead of as a repeated band.
constexpr std::uint64_t kMaxBandPieces = std::uint64_t{1} << 20;

// The rows of a sheet of `across` copies of `tile` side by side, for copies that start on byte
// boundaries. Nothing of the size of the sheet, or of a row of copies, is built or touched in
// memory. Copies narrower than kMinPiece are first put side by side in rows of their own, so
// that pieces stay large.
void writeCopies(const TBitmap& tile, int across, int height, RowSink& sink, std::size_t stride,
                 const Progress& progress) {
  constexpr std::size_t kMinPiece = 1024;
  static constexpr std::uint8_t kZeros[4] = {};

  const bool topFirst = sink.topRowFirst();
  const int tileHeight = tile.height();
  const auto tileBytes =
      static_cast<std::size_t>(static_cast<std::uint64_t>(tile.width()) * tile.bitsPerPixel() / 8);
  const auto copies = static_cast<std::size_t>(across);
  const std::size_t padding = stride - copies * tileBytes;  // 0 to 3
  const std::size_t perPiece =
      std::min(copies, std::max<std::size_t>(1, (kMinPiece + tileBytes - 1) / tileBytes));
  const std::size_t pieceBytes = perPiece * tileBytes;

  std::vector<std::uint8_t> wide;
  if (perPiece > 1) {
    wide.resize(pieceBytes * static_cast<std::size_t>(tileHeight));
    for (int r = 0; r < tileHeight; ++r) {
      std::uint8_t* out = wide.data() + static_cast<std::size_t>(r) * pieceBytes;
      for (std::size_t c = 0; c < perPiece; ++c) {
        std::memcpy(out + c * tileBytes, tile.scanLine(r), tileBytes);
      }
    }
  }
  // The bytes of tile row r (top first), perPiece copies wide.
  auto rowOf = [&](int r) -> const std::uint8_t* {
    return perPiece > 1 ? wide.data() + static_cast<std::size_t>(r) * pieceBytes : tile.scanLine(r);
  };

  // Row i handed over shows tile row r; the pattern repeats every tile height.
  auto addRow = [&](std::uint64_t i, auto&& put) {
    int r = static_cast<int>(i % static_cast<std::uint64_t>(tileHeight));
    const std::uint8_t* row = rowOf(topFirst ? r : tileHeight - 1 - r);
    for (std::size_t c = perPiece; c <= copies; c += perPiece) put(BytePiece{row, pieceBytes});
    if (std::size_t rest = copies % perPiece) put(BytePiece{row, rest * tileBytes});
    if (padding > 0) put(BytePiece{kZeros, padding});
  };

  const auto rows = static_cast<std::uint64_t>(height);
  const auto band = static_cast<std::uint64_t>(tileHeight);
  const std::uint64_t piecesPerRow = copies / perPiece + 2;
  if (rows % band == 0 && rows / band > 1 && band * piecesPerRow <= kMaxBandPieces) {
    // The sheet is one band of tile rows, repeated. (A single band goes out in batches: the
    // pieces of a whole band cost a fresh allocation, which the window's steps feel.)
    std::vector<BytePiece> pieces;
    pieces.reserve(static_cast<std::size_t>(band * piecesPerRow));
    for (std::uint64_t i = 0; i < band; ++i) {
      addRow(i, [&pieces](const BytePiece& piece) { pieces.push_back(piece); });
    }
    writeBands(pieces, band, rows / band, stride, sink, rows, progress);
    return;
  }
  RowBatch batch(sink, rows, progress, copies / perPiece + 2);
  for (std::uint64_t i = 0; i < rows; ++i) {
    addRow(i, [&batch](const BytePiece& piece) { batch.add(piece); });
    batch.rowDone(i + 1);
  }
}

// Copies that share bytes (1 or 4 bits per pixel): each row of copies is built, each copy
// shifted into place.
void writeSharedByteCopies(const TBitmap& tile, int across, int down, RowSink& sink,
                           std::size_t stride, const Progress& progress) {
  constexpr std::size_t kBandLimit = std::size_t{8} << 20;
  constexpr std::size_t kChunk = std::size_t{4} << 20;
  const bool topFirst = sink.topRowFirst();
  const int tileHeight = tile.height();
  const std::uint64_t tileBits = static_cast<std::uint64_t>(tile.width()) * tile.bitsPerPixel();
  const std::uint64_t height = static_cast<std::uint64_t>(tileHeight) * down;
  // Row i handed over shows tile row tileRowOf(i); the pattern repeats every tile height.
  auto tileRowOf = [&](std::uint64_t i) {
    int r = static_cast<int>(i % static_cast<std::uint64_t>(tileHeight));
    return topFirst ? r : tileHeight - 1 - r;
  };
  auto buildRow = [&](int tileRow, std::uint8_t* out) {
    std::memset(out, 0, stride);
    const std::uint8_t* in = tile.scanLine(tileRow);
    for (int c = 0; c < across; ++c) {
      internal::copyBits(out, static_cast<std::uint64_t>(c) * tileBits, in, 0, tileBits);
    }
  };

  const std::size_t bandBytes = stride * static_cast<std::size_t>(tileHeight);
  if (bandBytes <= kBandLimit) {
    // One row of copies, handed over once for every row of copies of the sheet.
    std::vector<std::uint8_t> band(bandBytes);
    for (int j = 0; j < tileHeight; ++j) buildRow(tileRowOf(j), band.data() + j * stride);
    const BytePiece piece{band.data(), bandBytes};
    writeBands(std::span(&piece, 1), static_cast<std::uint64_t>(tileHeight),
               static_cast<std::uint64_t>(down), stride, sink, height, progress);
    return;
  }
  const std::size_t rowsPerChunk = std::max<std::size_t>(1, kChunk / stride);
  std::vector<std::uint8_t> chunk(rowsPerChunk * stride);
  std::size_t filled = 0;
  for (std::uint64_t i = 0; i < height; ++i) {
    buildRow(tileRowOf(i), chunk.data() + filled * stride);
    if (++filled == rowsPerChunk || i + 1 == height) {
      sink.writeRows(chunk.data(), filled, stride);
      filled = 0;
      if (progress) progress(i + 1, height);
    }
  }
}

}  // namespace

void writeBands(std::span<const BytePiece> band, std::uint64_t bandRows, std::uint64_t times,
                std::size_t stride, RowSink& sink, std::uint64_t totalRows,
                const Progress& progress) {
  const std::uint64_t bandBytes = bandRows * stride;
  const std::uint64_t perCall = std::max<std::uint64_t>(1, kBytesPerCall / bandBytes);
  for (std::uint64_t done = 0; done < times;) {
    const std::uint64_t now = std::min(perCall, times - done);
    sink.writeRepeatedRows(band, now);
    done += now;
    if (progress) progress(done * bandRows, totalRows);
  }
}

void writeGridRows(const TBitmap& tile, int across, int down, RowSink& sink,
                   const Progress& progress) {
  const std::uint64_t tileBits = static_cast<std::uint64_t>(tile.width()) * tile.bitsPerPixel();
  const std::size_t stride = static_cast<std::size_t>(
      rowStride(static_cast<std::uint64_t>(tile.width()) * across, tile.bitsPerPixel()));
  if (tileBits % 8 == 0) {
    writeCopies(tile, across, tile.height() * down, sink, stride, progress);
  } else {
    writeSharedByteCopies(tile, across, down, sink, stride, progress);
  }
}

}  // namespace picture
