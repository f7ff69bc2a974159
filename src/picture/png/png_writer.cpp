// The PNG writer: how a bitmap's rows become the rows of a PNG file, and the sink that hands
// them, and the bands a sheet repeats, to the encoder (png_encoder.h).
#include "png/png_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/memory.h"
#include "core/pixel_codec.h"
#include "core/row_converter.h"
#include "io/byte_source.h"
#include "png/kept_band.h"
#include "png/png_encoder.h"

namespace picture {

namespace png_internal {

// How a bitmap's rows become PNG rows.
struct Layout {
  enum class Kind { Indexed, Rgb, Rgba, MaskedRgba } kind = Kind::Rgb;
  int depth = 8;  // bits per sample (the index, for an indexed file)
  std::vector<std::uint8_t> palette;

  static Layout of(const BitmapFormat& format) {
    Layout layout;
    const int bits = bitsPerPixel(format.pixelFormat);
    if (bits <= 8) {
      layout.depth = bits;
      layout.kind = Kind::Indexed;
      for (const RgbQuad& entry : format.colorTable) {
        layout.palette.insert(layout.palette.end(), {entry.red, entry.green, entry.blue});
      }
    } else if (format.bitFields && format.alphaMask != 0 && (bits == 16 || bits == 32)) {
      layout.kind = Kind::MaskedRgba;
    } else if (format.alpha && bits == 32 && !format.bitFields) {
      layout.kind = Kind::Rgba;
    }
    return layout;
  }

  ColorType colorType() const {
    switch (kind) {
      case Kind::Indexed:
        return ColorType::Indexed;
      case Kind::Rgb:
        return ColorType::Rgb;
      default:
        return ColorType::Rgba;
    }
  }
};

BitmapFormat bgr24() {
  BitmapFormat format;
  format.pixelFormat = PixelFormat::Bits24;
  return format;
}

// Bands of more PNG bytes than this are written as rows.
constexpr std::uint64_t kMostRepeatedBytes = std::uint64_t{64} << 20;

// The pieces of `count` bytes from `offset` on of the bytes that `pieces` make, into `out`.
void slice(std::span<const BytePiece> pieces, std::uint64_t offset, std::uint64_t count,
           std::vector<BytePiece>& out) {
  out.clear();
  for (const BytePiece& piece : pieces) {
    if (count == 0) return;
    if (offset >= piece.count) {
      offset -= piece.count;
      continue;
    }
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, piece.count - offset));
    out.push_back({static_cast<const std::uint8_t*>(piece.bytes) + offset, n});
    count -= n;
    offset = 0;
  }
}


// The first `count` bytes that `pieces` make, into `out`.
void gatherBytes(std::span<const BytePiece> pieces, std::size_t count, std::uint8_t* out) {
  for (const BytePiece& piece : pieces) {
    if (count == 0) return;
    const std::size_t n = std::min(count, piece.count);
    std::memcpy(out, piece.bytes, n);
    out += n;
    count -= n;
  }
}

// A place in the bytes that pieces make: a piece and the offset in it.
struct PieceCursor {
  std::span<const BytePiece> pieces;
  std::size_t piece = 0;
  std::size_t offset = 0;

  PieceCursor(std::span<const BytePiece> all, std::size_t at) : pieces(all) {
    while (piece < pieces.size() && at >= pieces[piece].count) at -= pieces[piece++].count;
    offset = at;
  }
  const std::uint8_t* bytes() const {
    return static_cast<const std::uint8_t*>(pieces[piece].bytes) + offset;
  }
  std::size_t left() const { return pieces[piece].count - offset; }
  void advance(std::size_t n) {
    offset += n;
    while (piece < pieces.size() && offset == pieces[piece].count) {
      ++piece;
      offset = 0;
    }
  }
};

// True when the `count` bytes from `a` on are those from `b` on: stretches that lie in the same
// memory are the same, and only the others are compared.
bool sameBytes(PieceCursor a, PieceCursor b, std::size_t count) {
  for (std::size_t left = count; left > 0;) {
    const std::size_t n = std::min({left, a.left(), b.left()});
    if (a.bytes() != b.bytes() && std::memcmp(a.bytes(), b.bytes(), n) != 0) return false;
    a.advance(n);
    b.advance(n);
    left -= n;
  }
  return true;
}

// True when the bytes that `row` makes repeat every `period.bytes` from `period.start` up to
// `end`.
bool repeatsEvery(std::span<const BytePiece> row, PngPeriod period, std::size_t end) {
  return sameBytes(PieceCursor(row, period.start), PieceCursor(row, period.start + period.bytes),
                   end - period.start - period.bytes);
}

}  // namespace png_internal

using namespace png_internal;

namespace {

SheetShape shapeOf(const TBitmap& bitmap, bool alpha) {
  SourceShape source = describe(bitmap);
  SheetShape shape;
  shape.width = bitmap.width();
  shape.height = bitmap.height();
  shape.format = bitmap.format();
  shape.format.alpha = alpha && bitmap.bitsPerPixel() == 32 && !bitmap.format().bitFields;
  shape.topDown = bitmap.topDown();
  shape.facts = std::move(source.facts);
  return shape;
}

// The zlib level asked for in the sheet's settings, or the default.
int compressionLevel(const SheetShape& shape) {
  return shape.settings.find(kPngCompressionOption).value_or(kPngCompressionLevel);
}

PngHeader headerOf(const SheetShape& shape, const Layout& layout) {
  PngHeader header;
  header.width = static_cast<std::uint32_t>(shape.width);
  header.height = static_cast<std::uint32_t>(shape.height);
  header.depth = layout.depth;
  header.colorType = layout.colorType();
  header.palette = layout.palette;
  header.facts = shape.facts;
  header.level = compressionLevel(shape);
  return header;
}

}  // namespace

void writePngOfShape(const TBitmap& bitmap, ByteSink& out, const SheetShape& shape) {
  if (!bitmap.hasPixels()) return;
  PngRowSink sink(shape);
  sink.begin(out);
  for (int y = 0; y < bitmap.height(); ++y) sink.writeRows(bitmap.scanLine(y), 1, bitmap.stride());
  sink.finish();
}

void writePng(const TBitmap& bitmap, ByteSink& out, bool alpha) {
  if (!bitmap.hasPixels()) return;
  writePngOfShape(bitmap, out, shapeOf(bitmap, alpha));
}

void savePngFile(const TBitmap& bitmap, const std::string& fileName, bool alpha) {
  writeFileReplacing(fileName, [&](ByteSink& sink) { writePng(bitmap, sink, alpha); });
}

PngRowSink::PngRowSink(const SheetShape& shape)
    : FileRowSink(shape.stride()),
      layout_(std::make_unique<Layout>(Layout::of(shape.format))),
      shape_(shape) {
  if (shape.width <= 0 || shape.height <= 0) throw EWriteError(kTooLargeForPng);
  const auto width = static_cast<std::uint64_t>(shape.width);
  const std::uint64_t pngBytes = layout_->kind == Layout::Kind::Indexed
                                     ? (width * layout_->depth + 7) / 8
                                     : width * (layout_->kind == Layout::Kind::Rgb ? 3 : 4);
  const int bits = shape.bitsPerPixel();
  const bool widens = layout_->kind == Layout::Kind::Rgb &&
                      (shape.format.bitFields || (bits != 24 && bits != 32));
  // The row buffers below and the encoder's are checked as one before any is made: one by one,
  // rows of a sheet too wide for the machine would each pass and be filled before the last is
  // refused.
  const std::uint64_t rowMemory = pngBytes + 4 + shape.stride() + (widens ? width * 3 + 4 : 0) +
                                  PngEncoder::rowMemory(headerOf(shape, *layout_));
  if (rowMemory > availableMemory()) throwNotEnoughMemory(shape.width, shape.height);
  row_ = checkedAllocation(pngBytes + 4, shape.width, shape.height,
                           [&] { return std::vector<std::uint8_t>(pngBytes + 4); });
  gathered_ = checkedAllocation(shape.stride(), shape.width, shape.height,
                                [&] { return std::vector<std::uint8_t>(shape.stride()); });
  if (widens) {
    convert_ = std::make_unique<internal::RowConverter>(
        shape.format, bgr24(), width * static_cast<std::uint64_t>(shape.height));
    wide_ = checkedAllocation(width * 3 + 4, shape.width, shape.height,
                              [&] { return std::vector<std::uint8_t>(width * 3 + 4); });
  }
}

PngRowSink::~PngRowSink() = default;

void PngRowSink::begin(ByteSink& out) {
  encoder_ = std::make_unique<PngEncoder>(out, headerOf(shape_, *layout_));
}

void PngRowSink::convert(const std::uint8_t* in, std::uint8_t* out) {
  // A row that repeats itself is converted one period far and the rest copied.
  const std::size_t inPixel = static_cast<std::size_t>(shape_.bitsPerPixel() / 8);
  const std::size_t outPixel = encoder_->rowBytes() / static_cast<std::size_t>(shape_.width);
  const std::size_t inBytes = static_cast<std::size_t>(shape_.width) * inPixel;
  for (const PngPeriod& hint : inputPeriods_) {
    const std::size_t s = hint.start;
    const std::size_t p = hint.bytes;
    if (p == 0 || s + p >= inBytes || std::memcmp(in + s + p, in + s, inBytes - s - p) != 0) {
      continue;
    }
    convertPixels(in, out, (s + p) / inPixel);
    std::uint8_t* from = out + s / inPixel * outPixel;
    const std::size_t total = encoder_->rowBytes() - s / inPixel * outPixel;
    for (std::size_t filled = p / inPixel * outPixel; filled < total;) {
      const std::size_t n = std::min(filled, total - filled);
      std::memcpy(from + filled, from, n);
      filled += n;
    }
    return;
  }
  convertPixels(in, out, static_cast<std::size_t>(shape_.width));
}

void PngRowSink::convertPixels(const std::uint8_t* in, std::uint8_t* out, std::size_t width) {
  switch (layout_->kind) {
    case Layout::Kind::Indexed:
      std::memcpy(out, in, width == static_cast<std::size_t>(shape_.width)
                               ? encoder_->rowBytes()
                               : width * static_cast<std::size_t>(layout_->depth) / 8);
      return;
    case Layout::Kind::Rgba:
      for (std::size_t x = 0; x < width; ++x) {
        out[4 * x] = in[4 * x + 2];
        out[4 * x + 1] = in[4 * x + 1];
        out[4 * x + 2] = in[4 * x];
        out[4 * x + 3] = in[4 * x + 3];
      }
      return;
    case Layout::Kind::MaskedRgba: {
      const ColorMasks masks = internal::effectiveMasks(shape_.format);
      const internal::Channel red(masks.red), green(masks.green), blue(masks.blue),
          alpha(shape_.format.alphaMask);
      const int bits = shape_.bitsPerPixel();
      for (std::size_t x = 0; x < width; ++x) {
        const std::uint32_t value = internal::readValue(in, static_cast<std::int64_t>(x), bits);
        out[4 * x] = red.decode(value);
        out[4 * x + 1] = green.decode(value);
        out[4 * x + 2] = blue.decode(value);
        out[4 * x + 3] = alpha.decode(value);
      }
      return;
    }
    case Layout::Kind::Rgb:
      break;
  }
  // Blue, green, red (and a fourth byte) in; red, green, blue out.
  std::size_t step = shape_.bitsPerPixel() == 32 ? 4 : 3;
  if (convert_) {
    convert_->run(in, 0, wide_.data(), 0, static_cast<std::int64_t>(width));
    in = wide_.data();
    step = 3;
  }
  for (std::size_t x = 0; x < width; ++x) {
    out[3 * x] = in[step * x + 2];
    out[3 * x + 1] = in[step * x + 1];
    out[3 * x + 2] = in[step * x];
  }
}

void PngRowSink::writeRowPieces(std::span<const BytePiece> pieces) {
  std::uint64_t bytes = 0;
  for (const BytePiece& piece : pieces) bytes += piece.count;
  const std::size_t stride = rowBytes();
  // Rows of copies that share bytes are made whole; so are rows whose pieces do not end on a
  // row's end.
  if (shape_.bitsPerPixel() < 8 || bytes % stride != 0 || looseBytes_ != 0) {
    looseBytes_ = static_cast<std::size_t>((looseBytes_ + bytes) % stride);
    writeGatheredRows(pieces);
    return;
  }
  // Each row finds how it repeats for itself.
  inputPeriods_.clear();
  encoder_->setPeriods({});
  std::vector<BytePiece>& row = rowPieces_;
  row.clear();
  std::size_t filled = 0;
  for (const BytePiece& piece : pieces) {
    const auto* at = static_cast<const std::uint8_t*>(piece.bytes);
    for (std::size_t left = piece.count; left > 0;) {
      const std::size_t n = std::min(left, stride - filled);
      row.push_back({at, n});
      filled += n;
      at += n;
      left -= n;
      if (filled < stride) continue;
      ++rowsDone_;
      if (!holdRow(row)) writePiecedRow(row);
      row.clear();
      filled = 0;
    }
  }
}

bool PngRowSink::holdRow(std::span<const BytePiece> row) {
  if (!kept_ || !kept_->matching) return false;
  // Rows that go on as the band began are held back: its compressed groups may serve.
  if (kept_->held < kept_->count()) {
    kept_->rowPieces(kept_->held, keptPieces_);
    if (sameBytes(PieceCursor(row, 0), PieceCursor(keptPieces_, 0), rowBytes())) {
      ++kept_->held;
      return true;
    }
  }
  releaseHeldRows();
  return false;
}

void PngRowSink::writePiecedRow(std::span<const BytePiece> row) {
  if (writeRepeatingRow(row)) return;
  const std::uint8_t* whole = static_cast<const std::uint8_t*>(row[0].bytes);
  if (row.size() > 1) {
    gatherBytes(row, rowBytes(), gathered_.data());
    whole = gathered_.data();
  }
  convert(whole, row_.data());
  encoder_->row(row_.data());
}

bool PngRowSink::writeRepeatingRow(std::span<const BytePiece> row) {
  if (shape_.bitsPerPixel() < 8) return false;
  const std::size_t inPixel = static_cast<std::size_t>(shape_.bitsPerPixel() / 8);
  const std::size_t outPixel = encoder_->rowBytes() / static_cast<std::size_t>(shape_.width);
  const PngPeriod in = periodOf(row);
  const PngPeriod out{in.start / inPixel * outPixel, in.bytes / inPixel * outPixel};
  const std::size_t head = in.bytes > 0 ? encoder_->periodicHead(out) : 0;
  if (head == 0) return false;
  // Only the pixels before the row begins to repeat are gathered and converted.
  const std::size_t pixels = head / outPixel;
  gatherBytes(row, pixels * inPixel, gathered_.data());
  convertPixels(gathered_.data(), row_.data(), pixels);
  encoder_->periodicRow(row_.data(), out);
  return true;
}

PngPeriod PngRowSink::periodOf(std::span<const BytePiece> row) const {
  // The spans of a sheet's rows are copies side by side, mirrored or not, gaps, and a copy cut
  // at the left: a row may repeat every piece, or every two, from its start or its first piece
  // on; a row of several pieces of background repeats every pixel (tried last: it is the only
  // one compared byte for byte on every row). A row in one piece is left to zlib, which packs a
  // picture's rows of one colour among others more tightly than a block of our own each would.
  // Only whole pixels are tried, those that leave the fewest bytes to work out before the row
  // repeats first.
  const std::size_t in = static_cast<std::size_t>(shape_.bitsPerPixel() / 8);
  if (in == 0) return {};
  const std::size_t inBytes = static_cast<std::size_t>(shape_.width) * in;
  const std::size_t c0 = row[0].count;
  const std::size_t c1 = row.size() > 1 ? row[1].count : 0;
  const std::size_t c2 = row.size() > 2 ? row[2].count : 0;
  const std::size_t pixel = c0 < inBytes ? in : 0;
  std::array<PngPeriod, 7> tried = {
      {{0, c0}, {0, c1}, {0, c0 + c1}, {0, c1 + c2}, {c0, c1}, {c0, c1 + c2}, {0, pixel}}};
  std::stable_sort(tried.begin(), tried.end() - 1, [](const PngPeriod& a, const PngPeriod& b) {
    return a.start + a.bytes < b.start + b.bytes;
  });
  for (const PngPeriod& period : tried) {
    if (period.bytes == 0 || period.start % in != 0 || period.bytes % in != 0 ||
        period.start + period.bytes >= inBytes) {
      continue;
    }
    if (repeatsEvery(row, period, inBytes)) return period;
  }
  return {};
}

void PngRowSink::writeGatheredRows(std::span<const BytePiece> pieces) {
  // The encoder hears of the ways the first pieces may repeat across, in the file's bytes.
  const int bits = shape_.bitsPerPixel();
  std::vector<PngPeriod> periods;
  if (bits >= 8 && pieces.size() >= 3) {
    const std::size_t in = static_cast<std::size_t>(bits / 8);
    const std::size_t out = layout_->kind == Layout::Kind::Indexed ? 1
                            : layout_->kind == Layout::Kind::Rgb   ? 3
                                                                   : 4;
    const std::size_t c0 = pieces[0].count, c1 = pieces[1].count, c2 = pieces[2].count;
    if (c0 % in == 0 && c1 % in == 0 && c2 % in == 0) {
      inputPeriods_ = {{0, c0}, {0, c1}, {0, c0 + c1}, {0, c1 + c2}, {c0, c1}, {c0, c1 + c2}};
      std::stable_sort(inputPeriods_.begin(), inputPeriods_.end(), [](const auto& a, const auto& b) {
        return a.start + a.bytes < b.start + b.bytes;
      });
      for (const PngPeriod& hint : inputPeriods_) {
        periods.push_back({hint.start / in * out, hint.bytes / in * out});
      }
    }
  }
  if (periods.empty()) inputPeriods_.clear();
  encoder_->setPeriods(std::move(periods));
  RowSink::writeRowPieces(pieces);
}

void PngRowSink::writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* in = rows + i * stride;
    const BytePiece whole{in, rowBytes()};
    ++rowsDone_;
    if (holdRow(std::span(&whole, 1))) continue;
    if (!inputPeriods_.empty()) {
      // Rows gathered from pieces, converted and compressed as far as the pieces may repeat.
      convert(in, row_.data());
      encoder_->row(row_.data());
      continue;
    }
    writePiecedRow(std::span(&whole, 1));
  }
}

void PngRowSink::convertKeptRow(std::size_t i) {
  kept_->gather(i, gathered_.data());
  convert(gathered_.data(), row_.data());
}

void PngRowSink::releaseHeldRows() {
  if (!kept_ || !kept_->matching) return;
  KeptBand& band = *kept_;
  band.matching = false;
  if (band.held == 0) return;
  // The band's first row after its own last one, then every group wholly held, as they were
  // compressed; the rest of the held rows made again and compressed anew.
  std::vector<const PngSegment*> whole = {&band.head};
  std::size_t done = 1;
  for (const PngSegment& group : band.groups) {
    if (done + band.groupRows > band.held) break;
    whole.push_back(&group);
    done += band.groupRows;
  }
  encoder_->repeat(whole, 1);
  convertKeptRow(done - 1);
  encoder_->setPreviousRow(row_.data());
  for (std::size_t i = done; i < band.held; ++i) {
    band.rowPieces(i, keptPieces_);
    writePiecedRow(keptPieces_);
  }
  band.held = 0;
}

void PngRowSink::writeRepeatedRows(std::span<const BytePiece> band, std::uint64_t times) {
  std::uint64_t bytes = 0;
  for (const BytePiece& piece : band) bytes += piece.count;
  const std::size_t stride = rowBytes();
  const std::uint64_t rows = bytes / stride;
  const bool wholeRows = rows > 0 && bytes % stride == 0;
  if (wholeRows && kept_ && kept_->matching && kept_->held == 0 && kept_->count() == rows &&
      kept_->sameAs(band)) {
    // Right after the same band: every copy is its first row after its last, and the rest.
    std::vector<const PngSegment*> copy = {&kept_->head};
    for (const PngSegment& group : kept_->groups) copy.push_back(&group);
    encoder_->repeat(copy, times);
    rowsDone_ += times * rows;
    return;
  }
  releaseHeldRows();
  kept_.reset();
  if (times < 2 || !wholeRows || rows * (encoder_->rowBytes() + 1) > kMostRepeatedBytes) {
    RowSink::writeRepeatedRows(band, times);
    return;
  }
  const std::uint64_t pngBytes = rows * (encoder_->rowBytes() + 1);
  if (compressionLevel(shape_) == 0 && pngBytes > KeptBand::kMostKeptBytes) {
    // Stored rows are as large compressed as they are: each copy is stored again.
    RowSink::writeRepeatedRows(band, times);
    return;
  }
  kept_ = KeptBand::view(band, stride, rows);
  // Groups of about a megabyte at most, so that one group more than may be kept is small.
  kept_->groupRows = std::clamp<std::size_t>((std::size_t{1} << 20) / (encoder_->rowBytes() + 1),
                                             1, kept_->groupRows);
  if (!compressBand(band)) {
    // Too large to keep compressed: every further copy is compressed again.
    kept_.reset();
    RowSink::writeRepeatedRows(band, times - 1);
    return;
  }
  KeptBand& kept = *kept_;
  std::vector<const PngSegment*> again;
  for (const PngSegment& group : kept.groups) again.push_back(&group);
  again.push_back(&kept.head);
  // Written so far: the band, then its first row again; so the rest, then the first row, again.
  encoder_->repeat(again, times - 2);
  encoder_->repeat(std::span(again.data(), again.size() - 1), 1);
  convertKeptRow(kept.count() - 1);
  encoder_->setPreviousRow(row_.data());
  rowsDone_ += (times - 1) * rows;
  // Kept for the rows after it, when there are any and its pieces are few enough bytes.
  kept.matching = rowsDone_ < static_cast<std::uint64_t>(shape_.height) && kept.keep();
  if (!kept.matching) kept_.reset();
}

bool PngRowSink::compressBand(std::span<const BytePiece> band) {
  // The band's first row follows another row the first time than every later time (its own
  // last row then): it is a segment of its own. The rest of the band is compressed in groups of
  // rows, so that a sheet that ends inside a band can end with some of them.
  KeptBand& kept = *kept_;
  const std::size_t stride = rowBytes();
  std::vector<BytePiece> part;
  slice(band, 0, stride, part);
  writeRowPieces(part);
  bool keeping = true;
  for (std::uint64_t at = 1; at < kept.count(); at += kept.groupRows) {
    const std::uint64_t count = std::min<std::uint64_t>(kept.groupRows, kept.count() - at);
    slice(band, at * stride, count * stride, part);
    if (!keeping) {
      writeRowPieces(part);
      continue;
    }
    encoder_->beginSegment();
    writeRowPieces(part);
    kept.groups.push_back(encoder_->endSegment());
    kept.groupBytes += kept.groups.back().chunks.size();
    if (kept.groupBytes > KeptBand::kMostKeptBytes) {
      keeping = false;
      kept.groups = {};
    }
  }
  if (!keeping) return false;
  // The band's first row again, not a row more of the sheet.
  encoder_->beginSegment();
  slice(band, 0, stride, part);
  writePiecedRow(part);
  kept.head = encoder_->endSegment();
  return true;
}

void PngRowSink::finish() {
  releaseHeldRows();
  encoder_->finish();
}

}  // namespace picture
