// The band a PNG sink repeated last, kept small: the distinct pieces its rows were made of
// (a sheet's band is a few rows of the picture, handed over many times each), from which any of
// its rows is made again where it is needed, and its compressed groups while they are small
// enough to keep.
//
//   auto kept = KeptBand::view(band, stride, rows);
//   kept->keep();                                      // false when its pieces are too many bytes
//   kept->sameAs(otherBand);                           // the same bytes, piece for piece
//   kept->gather(i, out);                              // row i as it was handed over
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "io/byte_sink.h"
#include "png/png_encoder.h"

namespace picture::png_internal {

struct KeptBand {
  // Pieces and compressed groups are kept up to about this many bytes each.
  static constexpr std::size_t kMostKeptBytes = std::size_t{6} << 20;

  // The band of `band`'s pieces (`rows` rows of `stride` bytes), which must outlive it until
  // keep() is called.
  static std::unique_ptr<KeptBand> view(std::span<const BytePiece> band, std::size_t stride,
                                        std::uint64_t rows);
  // Copies the band's distinct pieces, so that the band no longer needs them; false when they
  // add up to more than kMostKeptBytes (the band is then of no further use).
  bool keep();

  // True when `band` holds the kept band's bytes in pieces of the same lengths.
  bool sameAs(std::span<const BytePiece> band) const;
  // Row `i` of the band, as it was handed over, into `out` (`stride` bytes).
  void gather(std::size_t i, std::uint8_t* out) const;
  // The pieces of row `i` of the band, into `out`.
  void rowPieces(std::size_t i, std::vector<BytePiece>& out) const;
  std::size_t count() const { return rows; }

  std::size_t stride = 0;
  std::size_t rows = 0;
  std::size_t groupRows = 64;
  PngSegment head;                 // its first row, compressed after its last
  std::vector<PngSegment> groups;  // the rest, in groups of groupRows
  std::size_t groupBytes = 0;      // the groups' and the head's chunks, in bytes
  bool matching = false;           // rows handed over are compared with the band's
  std::size_t held = 0;            // the band's first rows, handed over again and not yet written

 private:
  std::unique_ptr<std::uint8_t[]> store_;  // each distinct piece's bytes, once
  std::vector<BytePiece> pieces_;    // the band's pieces, into store_
  std::vector<std::uint64_t> ends_;  // where each piece ends in the band's bytes
};

}  // namespace picture::png_internal
