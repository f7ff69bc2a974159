#include "png/deflate_writer.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace picture::png_internal {
namespace {

constexpr std::uint32_t kMatch = 1u << 31;
constexpr int kLengthShift = 15;
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 258;
constexpr int kEndOfBlock = 256;
constexpr int kLiteralCodes = 286;  // literals, the end of a block, and 29 lengths
constexpr int kDistanceCodes = 30;
constexpr int kLengthCodes = 19;  // of the code that codes the other two codes' lengths
constexpr int kMaxBits = 15;
constexpr int kMaxLengthBits = 7;
// The order a block's header gives the code lengths of the code-length code in.
constexpr std::array<int, kLengthCodes> kLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

// A symbol of one of the codes and the extra bits that follow it.
struct Symbol {
  int code;
  int extraBits;
  std::uint32_t extra;
};

// The length symbol of a match of `length` bytes (3 to 258).
Symbol lengthSymbol(std::size_t length) {
  if (length == kMaxMatch) return {285, 0, 0};
  const auto v = static_cast<std::uint32_t>(length - kMinMatch);
  if (v < 8) return {257 + static_cast<int>(v), 0, 0};
  const int top = 31 - __builtin_clz(v);  // 3 to 7
  const int extraBits = top - 2;
  return {257 + 4 * (top - 1) + static_cast<int>((v >> extraBits) & 3), extraBits,
          v & ((1u << extraBits) - 1)};
}

// The distance symbol of a match `distance` bytes back (1 to 32768).
Symbol distanceSymbol(std::size_t distance) {
  const auto v = static_cast<std::uint32_t>(distance - 1);
  if (v < 4) return {static_cast<int>(v), 0, 0};
  const int top = 31 - __builtin_clz(v);  // 2 to 14
  const int extraBits = top - 1;
  return {2 * top + static_cast<int>((v >> extraBits) & 1), extraBits,
          v & ((1u << extraBits) - 1)};
}

// Huffman code lengths for `freq` (at least two symbols used), none longer than `maxBits`:
// the optimal code, built again from halved counts while it is too deep.
std::vector<std::uint8_t> codeLengths(std::vector<std::uint32_t> freq, int maxBits) {
  const std::size_t n = freq.size();
  std::vector<std::uint8_t> lengths(n, 0);
  for (;;) {
    std::vector<int> order;
    for (std::size_t s = 0; s < n; ++s) {
      if (freq[s] > 0) order.push_back(static_cast<int>(s));
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return freq[a] < freq[b]; });
    // Two queues, leaves in order and joined nodes as they are made, give the tree in one pass.
    std::vector<std::uint64_t> weight;
    std::vector<int> parent(order.size() * 2, -1);
    for (int s : order) weight.push_back(freq[static_cast<std::size_t>(s)]);
    std::size_t leaf = 0;
    std::size_t joined = order.size();
    auto take = [&]() {
      if (leaf < order.size() && (joined >= weight.size() || weight[leaf] <= weight[joined])) {
        return leaf++;
      }
      return joined++;
    };
    while ((order.size() - leaf) + (weight.size() - joined) > 1) {
      const std::size_t a = take();
      const std::size_t b = take();
      parent[a] = parent[b] = static_cast<int>(weight.size());
      weight.push_back(weight[a] + weight[b]);
    }
    std::vector<int> depth(weight.size(), 0);
    int deepest = 0;
    for (std::size_t i = weight.size() - 1; i-- > 0;) {
      depth[i] = depth[static_cast<std::size_t>(parent[i])] + 1;
      if (i < order.size()) deepest = std::max(deepest, depth[i]);
    }
    if (deepest <= maxBits) {
      for (std::size_t i = 0; i < order.size(); ++i) {
        lengths[static_cast<std::size_t>(order[i])] = static_cast<std::uint8_t>(depth[i]);
      }
      return lengths;
    }
    for (std::uint32_t& f : freq) {
      if (f > 0) f = (f + 1) / 2;
    }
  }
}

// The canonical codes of `lengths`, bit-reversed, as deflate sends them lowest bit first.
std::vector<std::uint16_t> canonicalCodes(const std::vector<std::uint8_t>& lengths) {
  std::array<std::uint16_t, kMaxBits + 2> count{};
  for (std::uint8_t l : lengths) ++count[l];
  count[0] = 0;
  std::array<std::uint16_t, kMaxBits + 2> next{};
  for (int bits = 1, code = 0; bits <= kMaxBits; ++bits) {
    code = (code + count[static_cast<std::size_t>(bits - 1)]) << 1;
    next[static_cast<std::size_t>(bits)] = static_cast<std::uint16_t>(code);
  }
  std::vector<std::uint16_t> codes(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    const int l = lengths[s];
    if (l == 0) continue;
    const std::uint32_t code = next[static_cast<std::size_t>(l)]++;
    std::uint32_t reversed = 0;
    for (int b = 0; b < l; ++b) reversed |= ((code >> b) & 1u) << (l - 1 - b);
    codes[s] = static_cast<std::uint16_t>(reversed);
  }
  return codes;
}

// A code to write with: its lengths and codes.
struct Code {
  std::vector<std::uint8_t> lengths;
  std::vector<std::uint16_t> codes;

  // At least two symbols are given a code, so that every code is complete.
  static Code of(std::vector<std::uint32_t> freq, int maxBits) {
    int used = 0;
    for (std::uint32_t f : freq) used += f > 0 ? 1 : 0;
    for (std::size_t s = 0; used < 2; ++s) {
      if (freq[s] == 0) {
        freq[s] = 1;
        ++used;
      }
    }
    Code code;
    code.lengths = codeLengths(std::move(freq), maxBits);
    code.codes = canonicalCodes(code.lengths);
    return code;
  }
};

// The code lengths of both codes, run-length coded as a block's header holds them: each entry
// is a symbol of the code-length code and its extra bits.
std::vector<Symbol> runLengths(const std::vector<std::uint8_t>& lengths) {
  std::vector<Symbol> out;
  for (std::size_t i = 0; i < lengths.size();) {
    const std::uint8_t l = lengths[i];
    std::size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == l) ++run;
    std::size_t left = run;
    if (l == 0) {
      while (left >= 11) {
        const std::size_t n = std::min<std::size_t>(left, 138);
        out.push_back({18, 7, static_cast<std::uint32_t>(n - 11)});
        left -= n;
      }
      if (left >= 3) {
        out.push_back({17, 3, static_cast<std::uint32_t>(left - 3)});
        left = 0;
      }
    } else {
      out.push_back({l, 0, 0});
      --left;
      while (left >= 3) {
        const std::size_t n = std::min<std::size_t>(left, 6);
        out.push_back({16, 2, static_cast<std::uint32_t>(n - 3)});
        left -= n;
      }
    }
    for (; left > 0; --left) out.push_back({l, 0, 0});
    i += run;
  }
  return out;
}

// Writes `s` in `code`, then its extra bits.
inline void put(DeflateWriter::Bits& bits, const Code& code, const Symbol& s) {
  const auto c = static_cast<std::size_t>(s.code);
  bits.put(code.codes[c], code.lengths[c]);
  if (s.extraBits > 0) bits.put(s.extra, s.extraBits);
}

// The tokens in the two codes, and the end of the block.
void writeTokens(const std::vector<std::uint32_t>& tokens, const Code& lit, const Code& dist,
                 DeflateWriter::Bits& bits) {
  for (std::uint32_t t : tokens) {
    if ((t & kMatch) == 0) {
      bits.put(lit.codes[t], lit.lengths[t]);
      continue;
    }
    put(bits, lit, lengthSymbol(t >> kLengthShift & 0x1FF));
    put(bits, dist, distanceSymbol((t & 0x7FFF) + 1));
  }
  bits.put(lit.codes[kEndOfBlock], lit.lengths[kEndOfBlock]);
}

}  // namespace

void DeflateWriter::literals(const std::uint8_t* bytes, std::size_t count) {
  // Room for a block's tokens at once, rather than grown (and copied) as they come.
  if (tokens_.capacity() < kBlockTokens) tokens_.reserve(kBlockTokens + count);
  tokens_.insert(tokens_.end(), bytes, bytes + count);
}

void DeflateWriter::repeat(const std::uint8_t* window, std::size_t count, std::size_t distance) {
  const auto back = static_cast<std::uint32_t>(distance - 1);
  if (count < kMinMatch) {
    for (std::size_t i = 0; i < count; ++i) tokens_.push_back(window[i % distance]);
    return;
  }
  while (count > 0) {
    std::size_t length = std::min(count, kMaxMatch);
    // Never leave fewer bytes than a match can hold.
    if (count > kMaxMatch && count - kMaxMatch < kMinMatch) length = count - kMinMatch;
    tokens_.push_back(kMatch | static_cast<std::uint32_t>(length) << kLengthShift | back);
    count -= length;
  }
}

void DeflateWriter::align(std::vector<std::uint8_t>& out) {
  if (!pending()) return;
  writeBlock(out);
  if (bits_.count == 0) return;
  // An empty stored block: its three header bits, then the rest of the byte, then the lengths.
  const std::size_t start = out.size();
  out.resize(start + 8);
  bits_.at = out.data() + start;
  bits_.put(0, 3);
  if (bits_.count % 8 > 0) bits_.put(0, 8 - bits_.count % 8);
  bits_.flushBytes();
  out.resize(static_cast<std::size_t>(bits_.at - out.data()));
  out.insert(out.end(), {0x00, 0x00, 0xFF, 0xFF});
}

void DeflateWriter::writeBlock(std::vector<std::uint8_t>& out) {
  if (tokens_.empty()) return;
  std::vector<std::uint32_t> litFreq(kLiteralCodes, 0);
  std::vector<std::uint32_t> distFreq(kDistanceCodes, 0);
  for (std::uint32_t t : tokens_) {
    if ((t & kMatch) == 0) {
      ++litFreq[t];
      continue;
    }
    ++litFreq[static_cast<std::size_t>(lengthSymbol(t >> kLengthShift & 0x1FF).code)];
    ++distFreq[static_cast<std::size_t>(distanceSymbol((t & 0x7FFF) + 1).code)];
  }
  litFreq[kEndOfBlock] = 1;
  const Code lit = Code::of(std::move(litFreq), kMaxBits);
  const Code dist = Code::of(std::move(distFreq), kMaxBits);

  // The header: the counts of codes, the code-length code, then both codes' lengths.
  std::size_t hlit = kLiteralCodes;
  while (hlit > 257 && lit.lengths[hlit - 1] == 0) --hlit;
  std::size_t hdist = kDistanceCodes;
  while (hdist > 1 && dist.lengths[hdist - 1] == 0) --hdist;
  std::vector<std::uint8_t> both(lit.lengths.begin(), lit.lengths.begin() + hlit);
  both.insert(both.end(), dist.lengths.begin(), dist.lengths.begin() + hdist);
  const std::vector<Symbol> runs = runLengths(both);
  std::vector<std::uint32_t> lenFreq(kLengthCodes, 0);
  for (const Symbol& s : runs) ++lenFreq[static_cast<std::size_t>(s.code)];
  const Code len = Code::of(std::move(lenFreq), kMaxLengthBits);
  std::size_t hclen = kLengthCodes;
  while (hclen > 4 && len.lengths[static_cast<std::size_t>(kLengthOrder[hclen - 1])] == 0) --hclen;

  // At most 15 + 13 bits a token, and a header of at most 19 * 3 + 316 * 14 bits.
  const std::size_t start = out.size();
  out.resize(start + tokens_.size() * 4 + 1024);
  bits_.at = out.data() + start;
  bits_.put(0b100, 3);  // not the last block; dynamic codes
  bits_.put(static_cast<std::uint32_t>(hlit - 257), 5);
  bits_.put(static_cast<std::uint32_t>(hdist - 1), 5);
  bits_.put(static_cast<std::uint32_t>(hclen - 4), 4);
  for (std::size_t i = 0; i < hclen; ++i) {
    bits_.put(len.lengths[static_cast<std::size_t>(kLengthOrder[i])], 3);
  }
  for (const Symbol& s : runs) put(bits_, len, s);
  writeTokens(tokens_, lit, dist, bits_);
  bits_.flushBytes();
  out.resize(static_cast<std::size_t>(bits_.at - out.data()));
  tokens_.clear();
}

}  // namespace picture::png_internal
