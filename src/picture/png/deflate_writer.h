// A deflate stream of our own for rows whose matches are known in advance: literals and
// matches are collected as tokens and written as dynamic Huffman blocks, without any search.
// A row that repeats its bytes every `period` bytes from some byte on is its first bytes as
// literals and the rest as matches at the period's distance. The blocks it writes refer to
// nothing before the first byte it was given since the last align(), so they can follow (and be
// followed by) another compressor's output after that one's full flush.
//
//   DeflateWriter deflate;
//   deflate.literals(row, firstBytes);
//   deflate.repeat(rowBytes - firstBytes, period);   // the rest, copied from `period` back
//   deflate.align(out);                              // whole bytes, at a block's end
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace picture::png_internal {

class DeflateWriter {
 public:
  // The longest distance a match may reach back: deflate's window.
  static constexpr std::size_t kWindow = std::size_t{1} << 15;

  // Bytes to be written as they are.
  void literals(const std::uint8_t* bytes, std::size_t count);
  // `count` bytes that repeat the `distance` bytes before them (1 to kWindow), which must have
  // been given since the last align(); `window` holds those `distance` bytes.
  void repeat(const std::uint8_t* window, std::size_t count, std::size_t distance);
  // True when enough tokens are waiting that a block should be written.
  bool full() const { return tokens_.size() >= kBlockTokens; }
  // Writes the waiting tokens as one block, appending the whole bytes to `out` (a few bits may
  // stay behind until the next block).
  void writeBlock(std::vector<std::uint8_t>& out);
  // Writes the waiting tokens, then an empty stored block, which leaves the stream on a byte
  // boundary: every bit so far is in `out`. Nothing after refers to what came before.
  void align(std::vector<std::uint8_t>& out);
  // True when tokens or bits are waiting (align() has something to do).
  bool pending() const { return !tokens_.empty() || bits_.count > 0; }

  // Bits as deflate packs them, lowest first, into whole bytes: written four bytes at a time
  // at `at`, which has room for them.
  struct Bits {
    std::uint64_t value = 0;
    int count = 0;  // 0 to 7 between blocks
    std::uint8_t* at = nullptr;
    void put(std::uint32_t bits, int n) {
      value |= static_cast<std::uint64_t>(bits) << count;
      count += n;
      if (count >= 32) {
        for (int i = 0; i < 4; ++i) *at++ = static_cast<std::uint8_t>(value >> (8 * i));
        value >>= 32;
        count -= 32;
      }
    }
    // Writes the whole bytes held, leaving fewer than 8 bits.
    void flushBytes() {
      for (; count >= 8; count -= 8, value >>= 8) *at++ = static_cast<std::uint8_t>(value);
    }
  };

 private:
  static constexpr std::size_t kBlockTokens = std::size_t{1} << 16;

  // A literal is its byte; a match is bit 31, its length from bit 15 on, and its distance less
  // one in the low 15 bits.
  std::vector<std::uint32_t> tokens_;
  Bits bits_;
};

}  // namespace picture::png_internal
