/*
 * Records a band of rows as a list of byte pieces without copying them, and keeps a running end
 * offset per piece. keep() must be called while the caller's bytes still exist: it copies each
 * distinct piece once into one store and repoints every piece there. rowPieces() maps a row's byte
 * range onto the pieces by binary search over those ends, and gather() copies that range out.
 * sameAs() checks a new band against the kept one piece by piece.
 */
#include "png/kept_band.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace picture::png_internal {
namespace {

// A piece's identity: where its bytes are and how many.
struct PieceKey {
  const void* bytes;
  std::size_t count;
  bool operator==(const PieceKey&) const = default;
};

struct PieceHash {
  std::size_t operator()(const PieceKey& key) const {
    // Pieces at one address but of different lengths hash apart, since the count is mixed in.
    return std::hash<const void*>()(key.bytes) ^ (key.count * 0x9E3779B97F4A7C15ull);
  }
};

}  // namespace

std::unique_ptr<KeptBand> KeptBand::view(std::span<const BytePiece> band, std::size_t stride,
                                         std::uint64_t rows) {
  auto kept = std::make_unique<KeptBand>();
  kept->stride = stride;
  kept->rows = static_cast<std::size_t>(rows);
  kept->pieces_.assign(band.begin(), band.end());
  std::uint64_t end = 0;
  for (const BytePiece& piece : band) {
    end += piece.count;
    kept->ends_.push_back(end);
  }
  return kept;
}

bool KeptBand::keep() {
  // Where each distinct piece goes in store_, worked out before anything is copied.
  std::unordered_map<PieceKey, std::size_t, PieceHash> offsets;
  std::vector<std::size_t> at;
  std::vector<std::size_t> firsts;  // the pieces seen first
  at.reserve(pieces_.size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const BytePiece& piece = pieces_[i];
    // A repeat of an earlier piece reuses its offset: pieces A, B, A of 10, 20 and 10 bytes get
    // offsets 0, 10, 0 and a total of 30.
    const auto [found, added] = offsets.try_emplace({piece.bytes, piece.count}, total);
    if (added) {
      total += piece.count;
      // Returns before allocating, so pieces_ still points into the caller's bytes.
      if (total > kMostKeptBytes) return false;
      firsts.push_back(i);
    }
    at.push_back(found->second);
  }
  // Left unset until copied into: the store is all copies.
  store_.reset(new std::uint8_t[total]);
  for (std::size_t i : firsts) {
    std::memcpy(store_.get() + at[i], pieces_[i].bytes, pieces_[i].count);
  }
  for (std::size_t i = 0; i < pieces_.size(); ++i) pieces_[i].bytes = store_.get() + at[i];
  return true;
}

bool KeptBand::sameAs(std::span<const BytePiece> band) const {
  if (band.size() != pieces_.size()) return false;
  // Each distinct piece is compared once.
  std::unordered_map<PieceKey, const void*, PieceHash> compared;
  for (std::size_t i = 0; i < band.size(); ++i) {
    if (band[i].count != pieces_[i].count) return false;
    const auto [found, added] = compared.try_emplace({band[i].bytes, band[i].count}, pieces_[i].bytes);
    if (!added) {
      // A band piece seen before must match the same kept piece as the first time; no bytes are
      // compared again.
      if (found->second != pieces_[i].bytes) return false;
      continue;
    }
    if (std::memcmp(band[i].bytes, pieces_[i].bytes, band[i].count) != 0) return false;
  }
  return true;
}

void KeptBand::gather(std::size_t i, std::uint8_t* out) const {
  std::vector<BytePiece> row;
  rowPieces(i, row);
  for (const BytePiece& piece : row) {
    std::memcpy(out, piece.bytes, piece.count);
    out += piece.count;
  }
}

void KeptBand::rowPieces(std::size_t i, std::vector<BytePiece>& out) const {
  out.clear();
  std::uint64_t offset = static_cast<std::uint64_t>(i) * stride;
  // The first piece that ends after the row begins.
  auto piece = static_cast<std::size_t>(std::upper_bound(ends_.begin(), ends_.end(), offset) -
                                        ends_.begin());
  // With ends {4, 10} and a stride of 3, row 1 starts at 3 in piece 0: skip 3 and take 1 byte,
  // then take 2 bytes from piece 1.
  for (std::size_t filled = 0; filled < stride; ++piece) {
    const std::uint64_t start = ends_[piece] - pieces_[piece].count;
    const auto skip = static_cast<std::size_t>(offset - start);
    const std::size_t n = std::min(stride - filled, pieces_[piece].count - skip);
    out.push_back({static_cast<const std::uint8_t*>(pieces_[piece].bytes) + skip, n});
    filled += n;
    offset += n;
  }
}

}  // namespace picture::png_internal
