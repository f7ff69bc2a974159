#include "png/png_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "core/errors.h"
#include "core/memory.h"

namespace picture::png_internal {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Compressed bytes an IDAT chunk holds at most: large enough that chunk headers cost nothing.
constexpr std::size_t kChunkData = std::size_t{256} << 10;
constexpr std::size_t kFilterTypes = 5;  // none, sub, up, average, Paeth
constexpr int kZlibWindowBits = 15;
constexpr int kZlibMemLevel = 8;

void putU32be(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// A profile name as the file may hold it: 1 to 79 printable Latin-1 characters, no space at
// either end nor two together; anything else is named plainly.
std::string profileName(const std::string& name) {
  std::string kept;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    const bool printable = (u >= 32 && u <= 126) || u >= 161;
    if (!printable || (u == ' ' && (kept.empty() || kept.back() == ' '))) continue;
    kept += c;
  }
  while (!kept.empty() && kept.back() == ' ') kept.pop_back();
  if (kept.empty()) return "ICC profile";
  return kept.substr(0, 79);
}

// The size of a filtered byte taken as a signed value: the cost of libpng's heuristic is the
// sum of these over a row.
// The smaller of v and 256 - v, written as a minimum of bytes, which the vectoriser takes.
inline std::uint32_t magnitude(std::uint8_t v) {
  const auto negated = static_cast<std::uint8_t>(0u - v);
  return std::min(v, negated);
}

// Summed in parts of 2^20 bytes, whose sums fit in 32 bits, and the parts in 64 bits.
inline std::uint64_t cost(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t total = 0;
  constexpr std::size_t kPart = std::size_t{1} << 20;
  for (std::size_t start = 0; start < count; start += kPart) {
    const std::size_t end = std::min(count, start + kPart);
    std::uint32_t sum = 0;
    for (std::size_t i = start; i < end; ++i) sum += magnitude(bytes[i]);
    total += sum;
  }
  return total;
}

inline std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  const int bc = pb <= pc ? b : c;
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : bc);
}

// out[i] = filter(i) for i from `from` to `to`, and the sum of their sizes up to `cut` (the bytes
// after it are summed by the caller, or not at all). Each filter goes through a loop of its
// own, simple enough for the compiler to vectorise.
template <typename Filter>
inline std::uint64_t filterRange(std::size_t from, std::size_t cut, std::size_t to,
                                 std::uint8_t* out, Filter filter) {
  std::uint64_t sum = 0;
  for (std::size_t i = from; i < cut; ++i) {
    const std::uint8_t v = filter(i);
    out[i] = v;
    sum += magnitude(v);
  }
  for (std::size_t i = cut; i < to; ++i) out[i] = filter(i);
  return sum;
}

// The first `m` bytes of row `x` (above it `p`) under the sub, up, average and Paeth filters,
// each with its filter byte first, into the rows of `stride` bytes from `sub` on; the costs of
// their first `cut` bytes (at least bpp) added to costs[1] to costs[4].
void filterStart(const std::uint8_t* x, const std::uint8_t* p, std::size_t bpp, std::size_t cut,
                 std::size_t m, std::uint8_t* sub, std::size_t stride, std::uint64_t* costs) {
  std::uint8_t* up = sub + stride;
  std::uint8_t* avg = up + stride;
  std::uint8_t* pae = avg + stride;
  sub[0] = 1;
  up[0] = 2;
  avg[0] = 3;
  pae[0] = 4;
  for (std::size_t i = 0; i < bpp; ++i) {
    sub[1 + i] = x[i];
    up[1 + i] = static_cast<std::uint8_t>(x[i] - p[i]);
    avg[1 + i] = static_cast<std::uint8_t>(x[i] - (p[i] >> 1));
    pae[1 + i] = static_cast<std::uint8_t>(x[i] - p[i]);
  }
  costs[1] = cost(sub + 1, bpp);
  costs[2] = cost(up + 1, bpp);
  costs[3] = cost(avg + 1, bpp);
  costs[4] = cost(pae + 1, bpp);
  costs[1] += filterRange(bpp, cut, m, sub + 1, [&](std::size_t i) {
    return static_cast<std::uint8_t>(x[i] - x[i - bpp]);
  });
  costs[2] += filterRange(bpp, cut, m, up + 1, [&](std::size_t i) {
    return static_cast<std::uint8_t>(x[i] - p[i]);
  });
  costs[3] += filterRange(bpp, cut, m, avg + 1, [&](std::size_t i) {
    return static_cast<std::uint8_t>(x[i] - ((x[i - bpp] + p[i]) >> 1));
  });
  costs[4] += filterRange(bpp, cut, m, pae + 1, [&](std::size_t i) {
    return static_cast<std::uint8_t>(x[i] - paeth(x[i - bpp], p[i], p[i - bpp]));
  });
}

// The Adler-32 `adler` goes on to over `count` bytes that repeat the `period` bytes of `window`:
// the window's own repeated by doubling, so that a long row costs a few combinations.
std::uint32_t repeatedAdler(std::uint32_t adler, const std::uint8_t* window, std::size_t period,
                            std::size_t count) {
  std::uint64_t times = count / period;
  uLong unit = adler32(1, window, static_cast<uInt>(period));
  auto unitBytes = static_cast<z_off_t>(period);
  while (times > 0) {
    if (times & 1) adler = static_cast<std::uint32_t>(adler32_combine(adler, unit, unitBytes));
    times >>= 1;
    if (times == 0) break;
    unit = adler32_combine(unit, unit, unitBytes);
    unitBytes *= 2;
  }
  return static_cast<std::uint32_t>(adler32(adler, window, static_cast<uInt>(count % period)));
}

int channelsOf(const PngHeader& header) {
  return header.colorType == ColorType::Rgb    ? 3
         : header.colorType == ColorType::Rgba ? 4
                                               : 1;
}

std::uint64_t rowBytesOf(const PngHeader& header) {
  return (std::uint64_t{header.width} * channelsOf(header) * header.depth + 7) / 8;
}

// Indexed and sub-byte rows compress best unfiltered, and filters are of no use to stored data.
bool filters(const PngHeader& header) {
  return std::clamp(header.level, 0, 9) > 0 && header.colorType != ColorType::Indexed &&
         header.depth == 8;
}

// The filtered candidates of a row (one when rows are not filtered), each with its filter byte.
std::uint64_t filteredBytes(const PngHeader& header) {
  return (filters(header) ? kFilterTypes : 1) * (rowBytesOf(header) + 1);
}

}  // namespace

std::uint64_t PngEncoder::rowMemory(const PngHeader& header) {
  return filteredBytes(header) + rowBytesOf(header);
}

PngEncoder::PngEncoder(ByteSink& out, const PngHeader& header)
    : out_(out), level_(std::clamp(header.level, 0, 9)) {
  const int channels = channelsOf(header);
  rowBytes_ = static_cast<std::size_t>(rowBytesOf(header));
  pixelBytes_ = static_cast<std::size_t>(std::max(1, channels * header.depth / 8));
  filtering_ = filters(header);
  const std::uint64_t buffers = filteredBytes(header);
  checkedAllocation(rowMemory(header), header.width, header.height, [&] {
    previous_.assign(rowBytes_, 0);
    filtered_.resize(static_cast<std::size_t>(buffers));
    return 0;
  });
  data_.resize(kChunkData);

  out_.write(kSignature.data(), kSignature.size());
  std::array<std::uint8_t, 13> ihdr{};
  putU32be(ihdr.data(), header.width);
  putU32be(ihdr.data() + 4, header.height);
  ihdr[8] = static_cast<std::uint8_t>(header.depth);
  ihdr[9] = static_cast<std::uint8_t>(header.colorType);
  emitChunk("IHDR", ihdr.data(), ihdr.size());

  const ImageFacts& facts = header.facts;
  if (!facts.iccProfile.empty()) {
    const std::string name = profileName(facts.iccName);
    std::vector<std::uint8_t> iccp(name.begin(), name.end());
    iccp.push_back(0);  // the name's end
    iccp.push_back(0);  // compressed with zlib
    uLongf packed = compressBound(static_cast<uLong>(facts.iccProfile.size()));
    const std::size_t at = iccp.size();
    iccp.resize(at + packed);
    if (compress2(iccp.data() + at, &packed, facts.iccProfile.data(),
                  static_cast<uLong>(facts.iccProfile.size()), Z_BEST_COMPRESSION) != Z_OK) {
      throw std::bad_alloc();
    }
    iccp.resize(at + packed);
    emitChunk("iCCP", iccp.data(), iccp.size());
  } else if (facts.srgbIntent) {
    const std::uint8_t intent = std::min<std::uint8_t>(*facts.srgbIntent, 3);
    emitChunk("sRGB", &intent, 1);
  }
  if (facts.resolution) {
    std::array<std::uint8_t, 9> phys{};
    const std::uint32_t most = 0x7FFFFFFFu;
    putU32be(phys.data(), std::min(facts.resolution->x, most));
    putU32be(phys.data() + 4, std::min(facts.resolution->y, most));
    phys[8] = facts.resolution->perMetre ? 1 : 0;
    emitChunk("pHYs", phys.data(), phys.size());
  }
  if (header.colorType == ColorType::Indexed) {
    emitChunk("PLTE", header.palette.data(), header.palette.size());
  }

  // The zlib stream's header: deflate with a 32 KiB window, and the level in two bits.
  const std::uint8_t cmf = 0x78;
  const int flevel = level_ < 2 ? 0 : level_ < 6 ? 1 : level_ == 6 ? 2 : 3;
  std::uint8_t flg = static_cast<std::uint8_t>(flevel << 6);
  flg = static_cast<std::uint8_t>(flg + (31 - (cmf * 256 + flg) % 31) % 31);
  data_[0] = cmf;
  data_[1] = flg;
  dataUsed_ = 2;

  // Last, once nothing can throw: a constructor that throws runs no destructor to end it.
  const int strategy = filtering_ ? Z_FILTERED : Z_DEFAULT_STRATEGY;
  if (deflateInit2(&zlib_, level_, Z_DEFLATED, -kZlibWindowBits, kZlibMemLevel, strategy) != Z_OK) {
    throw std::bad_alloc();
  }
  zlibOpen_ = true;
}

PngEncoder::~PngEncoder() {
  if (zlibOpen_) deflateEnd(&zlib_);
}

PngEncoder::Repeat PngEncoder::periodicEnd(const std::uint8_t* x, std::size_t bpp) const {
  const std::size_t n = rowBytes_;
  const std::uint8_t* p = previous_.data();
  for (const PngPeriod& hint : periods_) {
    const std::size_t s = hint.start;
    const std::size_t period = hint.bytes;
    if (period == 0 || s > n || period + bpp >= n - s) continue;
    if (std::memcmp(x + s + period, x + s, n - s - period) == 0 &&
        (bpp == 0 || std::memcmp(p + s + period, p + s, n - s - period) == 0)) {
      return {s + period + bpp, period};
    }
  }
  return {n, 0};
}

std::uint8_t* PngEncoder::unfilteredRow(const std::uint8_t* x, Repeat repeat) {
  std::uint8_t* none = filtered_.data();
  none[0] = 0;
  std::memcpy(none + 1, x, repeat.end);
  return none;
}

std::uint8_t* PngEncoder::filterRow(const std::uint8_t* x, Repeat repeat) {
  if (!filtering_) return unfilteredRow(x, repeat);
  std::uint8_t* none = filtered_.data();
  none[0] = 0;

  const std::uint8_t* p = previous_.data();
  const std::size_t n = rowBytes_;
  const std::size_t bpp = std::min(pixelBytes_, n);
  // A row that, like the row above, repeats itself from some byte on every `period` bytes
  // filters to bytes that repeat too, from `m` - `period` on: only the first `m` are worked out.
  const auto [m, period] = repeat;
  const std::size_t stride = n + 1;
  // Bytes from `cut` on are the period repeated: summed once, as a period.
  const std::size_t cut = m < n ? m - period : m;
  std::uint64_t costs[kFilterTypes] = {cost(x, cut), 0, 0, 0, 0};
  filterStart(x, p, bpp, cut, m, none + stride, stride, costs);
  std::uint8_t* rows[kFilterTypes] = {none, none + stride, none + 2 * stride, none + 3 * stride,
                                      none + 4 * stride};
  if (m < n) {
    // The rest of each filtered row is its last `period` bytes over and over.
    std::memcpy(none + 1, x, m);
    const std::size_t rest = n - m;
    const std::size_t part = rest % period;
    for (std::size_t f = 0; f < kFilterTypes; ++f) {
      const std::uint8_t* window = rows[f] + 1 + cut;
      const std::uint64_t start = cost(window, part);
      const std::uint64_t whole = start + cost(window + part, period - part);
      costs[f] += whole * (1 + rest / period) + start;
    }
  }
  // The filter whose bytes are smallest in sum, the first of equals.
  std::size_t best = 0;
  for (std::size_t f = 1; f < kFilterTypes; ++f) {
    if (costs[f] < costs[best]) best = f;
  }
  if (m == n && best == 0) std::memcpy(none + 1, x, n);
  return rows[best];
}

void PngEncoder::row(const std::uint8_t* bytes) {
  completePrevious();
  // Stored rows are copied whole; compressed ones only as far as they do not repeat.
  const Repeat repeat =
      level_ == 0 ? Repeat{rowBytes_, 0}
                  : periodicEnd(bytes, filtering_ ? std::min(pixelBytes_, rowBytes_) : 0);
  compressRow(filterRow(bytes, repeat), repeat);
  std::memcpy(previous_.data(), bytes, rowBytes_);
}

std::size_t PngEncoder::periodicHead(PngPeriod period) const {
  const std::size_t n = rowBytes_;
  const std::size_t bpp = filtering_ ? std::min(pixelBytes_, n) : 0;
  const std::size_t s = period.start;
  if (level_ == 0 || period.bytes == 0 || s > n || period.bytes + bpp >= n - s) return 0;
  return s + period.bytes + bpp;
}

void PngEncoder::periodicRow(const std::uint8_t* head, PngPeriod period) {
  const std::size_t n = rowBytes_;
  const std::size_t m = periodicHead(period);
  const std::size_t s = period.start;
  const std::size_t p = period.bytes;
  // Filters look at the row above, which must repeat alike.
  bool aboveRepeats = !filtering_ || (previousPeriod_.start == s && previousPeriod_.bytes == p);
  if (!aboveRepeats) {
    completePrevious();
    aboveRepeats = std::memcmp(previous_.data() + s + p, previous_.data() + s, n - s - p) == 0;
  }
  if (!aboveRepeats) {
    // Made whole and filtered as any other row.
    whole_.resize(n);
    std::memcpy(whole_.data(), head, m);
    for (std::size_t j = m; j < n; j += p) {
      std::memcpy(whole_.data() + j, whole_.data() + j - p, std::min(p, n - j));
    }
    const Repeat repeat{n, 0};
    compressRow(filterRow(whole_.data(), repeat), repeat);
    std::memcpy(previous_.data(), whole_.data(), n);
    return;
  }
  const Repeat repeat{m, p};
  compressRow(filterRow(head, repeat), repeat);
  std::memcpy(previous_.data(), head, m);
  previousPeriod_ = period;
  previousHead_ = m;
}

void PngEncoder::completePrevious() {
  const std::size_t p = previousPeriod_.bytes;
  if (p == 0) return;
  std::uint8_t* row = previous_.data();
  for (std::size_t j = previousHead_; j < rowBytes_; j += p) {
    std::memcpy(row + j, row + j - p, std::min(p, rowBytes_ - j));
  }
  previousPeriod_ = PngPeriod{};
}

void PngEncoder::compressRow(std::uint8_t* filtered, Repeat repeat) {
  const std::size_t n = rowBytes_;
  const std::size_t head = 1 + repeat.end;  // the filter byte and the bytes worked out
  std::uint32_t& adler = inSegment_ ? segment_.adler : adler_;
  if (inSegment_) segment_.length += n + 1;
  if (repeat.end == n || repeat.period > DeflateWriter::kWindow) {
    // zlib's: the rest of the row filled in from its period, and searched for matches.
    for (std::size_t j = repeat.end; j < n; j += repeat.period) {
      std::memcpy(filtered + 1 + j, filtered + 1 + j - repeat.period,
                  std::min(repeat.period, n - j));
    }
    adler = static_cast<std::uint32_t>(adler32(adler, filtered, static_cast<uInt>(n + 1)));
    if (own_.pending()) {
      own_.align(ownBytes_);
      appendData(ownBytes_);
    }
    deflateInput(filtered, n + 1, Z_NO_FLUSH);
    zlibPending_ = true;
    return;
  }
  // Ours: the bytes worked out as literals, the rest as matches one period back.
  if (zlibPending_) {
    deflateInput(nullptr, 0, Z_FULL_FLUSH);
    zlibPending_ = false;
  }
  const std::uint8_t* window = filtered + head - repeat.period;
  adler = static_cast<std::uint32_t>(adler32(adler, filtered, static_cast<uInt>(head)));
  adler = repeatedAdler(adler, window, repeat.period, n - repeat.end);
  own_.literals(filtered, head);
  own_.repeat(window, n - repeat.end, repeat.period);
  if (own_.full()) {
    own_.writeBlock(ownBytes_);
    appendData(ownBytes_);
  }
}

void PngEncoder::alignStream() {
  if (own_.pending()) {
    own_.align(ownBytes_);
    appendData(ownBytes_);
  }
  if (zlibPending_) {
    deflateInput(nullptr, 0, Z_FULL_FLUSH);
    zlibPending_ = false;
  }
}

void PngEncoder::appendData(const std::vector<std::uint8_t>& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    if (dataUsed_ == kChunkData) emitData();
    const std::size_t n = std::min(bytes.size() - done, kChunkData - dataUsed_);
    std::memcpy(data_.data() + dataUsed_, bytes.data() + done, n);
    dataUsed_ += n;
    done += n;
  }
  ownBytes_.clear();
}

void PngEncoder::deflateInput(const std::uint8_t* bytes, std::size_t count, int flush) {
  zlib_.next_in = const_cast<Bytef*>(bytes);
  zlib_.avail_in = static_cast<uInt>(count);
  for (;;) {
    if (dataUsed_ == kChunkData) emitData();
    zlib_.next_out = data_.data() + dataUsed_;
    zlib_.avail_out = static_cast<uInt>(kChunkData - dataUsed_);
    const int result = deflate(&zlib_, flush);
    dataUsed_ = kChunkData - zlib_.avail_out;
    if (result == Z_STREAM_END) return;
    if (result != Z_OK && result != Z_BUF_ERROR) throw EWriteError(kStreamWriteError);
    // Done when zlib has taken every byte and, for a flush, had room to spare.
    if (zlib_.avail_in == 0 && (flush == Z_NO_FLUSH || zlib_.avail_out > 0)) return;
  }
}

void PngEncoder::emitData() {
  if (dataUsed_ == 0) return;
  emitChunk("IDAT", data_.data(), dataUsed_);
  dataUsed_ = 0;
}

void PngEncoder::emitChunk(const char type[4], const std::uint8_t* data, std::size_t count) {
  std::array<std::uint8_t, 8> head{};
  putU32be(head.data(), static_cast<std::uint32_t>(count));
  std::memcpy(head.data() + 4, type, 4);
  uLong crc = crc32(0, head.data() + 4, 4);
  if (count > 0) crc = crc32(crc, data, static_cast<uInt>(count));
  std::array<std::uint8_t, 4> tail{};
  putU32be(tail.data(), static_cast<std::uint32_t>(crc));
  const BytePiece pieces[] = {
      {head.data(), head.size()}, {data, count}, {tail.data(), tail.size()}};
  out_.writePieces(pieces);
  if (inSegment_) {
    std::vector<std::uint8_t>& kept = segment_.chunks;
    // Most segments are one chunk: one allocation.
    if (kept.empty()) kept.reserve(head.size() + count + tail.size());
    kept.insert(kept.end(), head.begin(), head.end());
    if (count > 0) kept.insert(kept.end(), data, data + count);
    kept.insert(kept.end(), tail.begin(), tail.end());
  }
}

void PngEncoder::beginSegment() {
  // Nothing compressed after this refers to what came before.
  alignStream();
  emitData();
  inSegment_ = true;
  segment_ = PngSegment{};
  segment_.adler = static_cast<std::uint32_t>(adler32(0, nullptr, 0));
}

PngSegment PngEncoder::endSegment() {
  alignStream();
  emitData();
  inSegment_ = false;
  adler_ = static_cast<std::uint32_t>(
      adler32_combine(adler_, segment_.adler, static_cast<z_off_t>(segment_.length)));
  return std::move(segment_);
}

void PngEncoder::repeat(std::span<const PngSegment* const> segments, std::uint64_t times) {
  constexpr std::size_t kBatch = 64;
  std::vector<BytePiece> pieces;
  for (std::size_t k = 0; k < kBatch; ++k) {
    for (const PngSegment* segment : segments) {
      pieces.push_back({segment->chunks.data(), segment->chunks.size()});
    }
  }
  for (std::uint64_t done = 0; done < times;) {
    const auto now = static_cast<std::size_t>(std::min<std::uint64_t>(kBatch, times - done));
    out_.writePieces(std::span(pieces.data(), now * segments.size()));
    for (std::size_t k = 0; k < now; ++k) {
      for (const PngSegment* segment : segments) {
        adler_ = static_cast<std::uint32_t>(
            adler32_combine(adler_, segment->adler, static_cast<z_off_t>(segment->length)));
      }
    }
    done += now;
  }
}

void PngEncoder::setPreviousRow(const std::uint8_t* bytes) {
  std::memcpy(previous_.data(), bytes, rowBytes_);
  previousPeriod_ = PngPeriod{};
}

void PngEncoder::finish() {
  if (own_.pending()) {
    own_.align(ownBytes_);
    appendData(ownBytes_);
  }
  deflateInput(nullptr, 0, Z_FINISH);
  if (dataUsed_ + 4 > kChunkData) emitData();
  putU32be(data_.data() + dataUsed_, adler_);
  dataUsed_ += 4;
  emitData();
  emitChunk("IEND", nullptr, 0);
}

}  // namespace picture::png_internal
