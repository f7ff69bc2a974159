#include "tiff/tiff_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

#include "core/errors.h"
#include "core/memory.h"
#include "io/color_rows.h"
#include "tiff/tiff_io.h"

namespace picture {

using namespace tiff_internal;

struct TiffRowSink::File {
  TiffFile tiff;
};

// A compressed band: its pieces as they were handed over, a hash of their bytes, and its
// strips' compressed bytes.
struct TiffRowSink::KeptBand {
  std::vector<BytePiece> pieces;
  std::uint64_t hash = 0;
  std::vector<std::vector<std::uint8_t>> strips;
  std::uint64_t bytes = 0;  // in the strips
};

namespace {

// A strip holds about this many bytes of rows (at least one row).
constexpr std::uint64_t kStripBytes = std::uint64_t{512} << 10;
// No more strips than this, so that the library's strip tables stay within 16 MB.
constexpr std::uint64_t kMostStrips = std::uint64_t{1} << 20;
// A band whose compressed strips (or converted pieces) take more bytes than this is made anew
// each time.
constexpr std::uint64_t kMostKeptBytes = std::uint64_t{12} << 20;
// A classic TIFF file's offsets are 32 bits; BigTIFF is chosen well before a file could pass
// them: its directory and tables, and what compression may add to incompressible strips.
constexpr std::uint64_t kClassicBytes = (std::uint64_t{4} << 30) - (std::uint64_t{64} << 20);

[[noreturn]] void tiffError(const Messages& messages, const char* fallback) {
  messages.rethrow();
  throw EWriteError("TIFF error: " +
                    (messages.error.empty() ? std::string(fallback) : messages.error));
}

std::uint16_t codecOf(TiffCompression compression) {
  switch (compression) {
    case TiffCompression::Lzw:
      return COMPRESSION_LZW;
    case TiffCompression::Deflate:
      return COMPRESSION_ADOBE_DEFLATE;
    case TiffCompression::Zstd:
      return COMPRESSION_ZSTD;
    case TiffCompression::None:
      break;
  }
  return COMPRESSION_NONE;
}

// True when the colour table is every grey from black to white in order, as a grey file's
// levels are.
bool isGreyRamp(const std::vector<RgbQuad>& table, int bits) {
  const std::size_t entries = std::size_t{1} << bits;
  if (table.size() != entries) return false;
  for (std::size_t i = 0; i < entries; ++i) {
    const auto level = static_cast<std::uint8_t>(i * 255 / (entries - 1));
    if (table[i] != RgbQuad{level, level, level, table[i].reserved}) return false;
  }
  return true;
}

// FNV-1a over the bytes of the pieces, one after the other.
std::uint64_t hashOf(std::span<const BytePiece> pieces) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const BytePiece& piece : pieces) {
    const auto* at = static_cast<const std::uint8_t*>(piece.bytes);
    for (std::size_t i = 0; i < piece.count; ++i) hash = (hash ^ at[i]) * 0x100000001b3u;
  }
  return hash;
}

bool samePieces(std::span<const BytePiece> a, std::span<const BytePiece> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](auto& x, auto& y) {
           return x.bytes == y.bytes && x.count == y.count;
         });
}

}  // namespace

TiffRowSink::TiffRowSink(const SheetShape& shape) : FileRowSink(shape.stride()), shape_(shape) {
  if (shape.width <= 0 || shape.height <= 0)
    throw EWriteError("TIFF error: a sheet without pixels");
  const std::uint16_t codec = codecOf(compressionOf(shape));
  if (!TIFFIsCODECConfigured(codec)) {
    throw EWriteError("TIFF error: this libtiff cannot compress as asked");
  }
  const int bits = shape.bitsPerPixel();
  const auto width = static_cast<std::uint64_t>(shape.width);
  const auto height = static_cast<std::uint64_t>(shape.height);
  if (bits <= 8) {
    grey_ = isGreyRamp(shape.format.colorTable, bits);
    rowBytes_ = (width * static_cast<std::uint64_t>(bits) + 7) / 8;
  } else {
    colors_ = std::make_unique<ColorRows>(shape);
    rowBytes_ = width * (colors_->alpha() ? 4 : 3);
  }
  // A power of two, so that the strips divide the bands of copies of most pictures.
  const std::uint64_t rows =
      std::max<std::uint64_t>({std::bit_floor(std::max<std::uint64_t>(kStripBytes / rowBytes_, 1)),
                               (height + kMostStrips - 1) / kMostStrips, 1});
  rowsPerStrip_ = static_cast<std::uint32_t>(std::min(rows, height));
  const std::uint64_t bytes = rowBytes_ * height;
  bigTiff_ = (codec == COMPRESSION_NONE ? bytes : bytes + bytes / 8) > kClassicBytes;
  const std::uint64_t stripBytes = rowBytes_ * rowsPerStrip_;
  // Left as it comes: only the rows put in it are ever read.
  strip_ = checkedAllocation(stripBytes, shape.width, shape.height, [&] {
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[static_cast<std::size_t>(stripBytes)]);
  });
}

TiffRowSink::~TiffRowSink() = default;

void TiffRowSink::setFields() {
  TIFF* tiff = file_->tiff.get();
  const int bits = shape_.bitsPerPixel();
  const bool indexed = !colors_;
  const bool alpha = colors_ && colors_->alpha();
  bool set = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(shape_.width)) &&
             TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(shape_.height)) &&
             TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, indexed ? bits : 8) &&
             TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL,
                          indexed ? 1
                          : alpha ? 4
                                  : 3) &&
             TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
             TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
             TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip_) &&
             TIFFSetField(tiff, TIFFTAG_COMPRESSION, codecOf(compressionOf(shape_))) &&
             TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                          !indexed ? PHOTOMETRIC_RGB
                          : grey_  ? PHOTOMETRIC_MINISBLACK
                                   : PHOTOMETRIC_PALETTE);
  if (alpha) {
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    set = set && TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (indexed && !grey_) {
    const std::vector<RgbQuad>& table = shape_.format.colorTable;
    std::vector<std::uint16_t> red(std::size_t{1} << bits), green(red.size()), blue(red.size());
    for (std::size_t i = 0; i < red.size() && i < table.size(); ++i) {
      red[i] = static_cast<std::uint16_t>(table[i].red * 257);
      green[i] = static_cast<std::uint16_t>(table[i].green * 257);
      blue[i] = static_cast<std::uint16_t>(table[i].blue * 257);
    }
    set = set && TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  }
  if (const std::optional<Resolution>& resolution = shape_.facts.resolution;
      resolution && resolution->x > 0 && resolution->y > 0) {
    const double scale = resolution->perMetre ? 100 : 1;  // per centimetre, or a ratio
    set = set && TIFFSetField(tiff, TIFFTAG_XRESOLUTION, resolution->x / scale) &&
          TIFFSetField(tiff, TIFFTAG_YRESOLUTION, resolution->y / scale) &&
          TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT,
                       resolution->perMetre ? RESUNIT_CENTIMETER : RESUNIT_NONE);
  }
  if (const std::vector<std::uint8_t>& profile = shape_.facts.iccProfile; !profile.empty()) {
    set = set && TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()),
                              profile.data());
  }
  if (!set) tiffError(writing_->messages(), "the sheet's fields were refused");
}

void TiffRowSink::begin(ByteSink& out) {
  writing_ = std::make_unique<Writing>(out);
  file_ = std::make_unique<File>();
  file_->tiff = writing_->open(bigTiff_);
  if (!file_->tiff) tiffError(writing_->messages(), "the file could not be begun");
  setFields();
}

void TiffRowSink::writeStrip() {
  const auto bytes = static_cast<tmsize_t>(rowBytes_ * filled_);
  TIFF* tiff = file_->tiff.get();
  tmsize_t written = 0;
  if (codecOf(compressionOf(shape_)) == COMPRESSION_NONE) {
    written = TIFFWriteRawStrip(tiff, nextStrip_, strip_.get(), bytes);  // the rows as they are
  } else {
    // A band being kept keeps the strip's compressed bytes as they are written.
    std::vector<std::uint8_t>* capture = capturing_ ? &kept_->strips.emplace_back() : nullptr;
    writing_->capture(capture);
    written = TIFFWriteEncodedStrip(tiff, nextStrip_, strip_.get(), bytes);
    writing_->capture(nullptr);
    if (capture && (kept_->bytes += capture->size()) > kMostKeptBytes) {
      capturing_ = false;  // too large to keep: the band goes as rows
      kept_.reset();
    }
  }
  if (written != bytes) tiffError(writing_->messages(), "a strip could not be written");
  ++nextStrip_;
  filled_ = 0;
}

namespace {

// Blue, green, red (alpha) in; red, green, blue (alpha) out: `bytes` of pixels `step` bytes each.
void toRgbOrder(const std::uint8_t* bgr, std::uint8_t* out, std::size_t bytes, std::size_t step) {
  for (std::size_t x = 0; x < bytes; x += step) {
    out[x] = bgr[x + 2];
    out[x + 1] = bgr[x + 1];
    out[x + 2] = bgr[x];
    if (step == 4) out[x + 3] = bgr[x + 3];
  }
}

}  // namespace

void TiffRowSink::toFileRow(const std::uint8_t* in, std::uint8_t* out) {
  if (!colors_) {
    std::memcpy(out, in, rowBytes_);
    return;
  }
  toRgbOrder(colors_->row(in), out, static_cast<std::size_t>(rowBytes_), colors_->alpha() ? 4 : 3);
}

bool TiffRowSink::writeRawBand(std::span<const BytePiece> band, std::uint64_t times) {
  if (!colors_ || !colors_->asItIs()) return false;
  const std::size_t step = colors_->alpha() ? 4 : 3;
  const std::size_t stride = rowBytes();
  const auto pixels = static_cast<std::size_t>(rowBytes_);  // a row's bytes but its padding
  // Where each piece's pixels lie in `converted`, worked out first; pieces of the same bytes
  // share them.
  std::vector<std::size_t> offsets(band.size());
  std::map<std::pair<const void*, std::size_t>, std::size_t> seen;
  std::vector<std::size_t> firsts;  // the pieces whose bytes are seen first
  std::size_t total = 0;
  std::size_t position = 0;  // in the row
  for (std::size_t i = 0; i < band.size(); ++i) {
    const BytePiece& piece = band[i];
    const std::size_t used = position < pixels ? std::min(piece.count, pixels - position) : 0;
    if (position + piece.count > stride || (used > 0 && (position % step || used % step))) {
      return false;  // a piece across rows, or parts of pixels
    }
    if (used > 0) {
      const auto [known, added] = seen.try_emplace({piece.bytes, used}, total);
      offsets[i] = known->second;
      if (added) {
        if ((total += used) > kMostKeptBytes) return false;
        firsts.push_back(i);
      }
    }
    position = position + piece.count == stride ? 0 : position + piece.count;
  }
  // Every byte is written before it is read: no zeros first.
  const std::unique_ptr<std::uint8_t[]> converted(new std::uint8_t[total]);
  for (std::size_t i : firsts) {
    toRgbOrder(static_cast<const std::uint8_t*>(band[i].bytes), converted.get() + offsets[i],
               std::min(band[i].count, pixels), step);
  }
  writeConvertedBand(band, times, converted.get(), offsets);
  return true;
}

void TiffRowSink::writeConvertedBand(std::span<const BytePiece> band, std::uint64_t times,
                                     const std::uint8_t* converted,
                                     const std::vector<std::size_t>& offsets) {
  const std::size_t stride = rowBytes();
  const auto pixels = static_cast<std::size_t>(rowBytes_);
  // The strip being made, as pieces: the rows strip_ already holds, then converted pixels.
  std::vector<BytePiece> strip;
  std::size_t bytes = 0;
  auto add = [&](const std::uint8_t* at, std::size_t count) {
    if (!strip.empty() && static_cast<const std::uint8_t*>(strip.back().bytes) +
                                  strip.back().count == at) {
      strip.back().count += count;
    } else {
      strip.push_back({at, count});
    }
    bytes += count;
  };
  if (filled_ > 0) add(strip_.get(), static_cast<std::size_t>(rowBytes_ * filled_));
  std::size_t position = 0;
  for (std::uint64_t t = 0; t < times; ++t) {
    for (std::size_t i = 0; i < band.size(); ++i) {
      const std::size_t used = position < pixels ? std::min(band[i].count, pixels - position) : 0;
      if (used > 0) add(converted + offsets[i], used);
      position += band[i].count;
      if (position < stride) continue;
      position = 0;
      if (++filled_ < rowsPerStrip_) continue;
      writing_->writeNextFrom(strip, bytes);
      writeStrip();
      strip.clear();
      bytes = 0;
    }
  }
  // The rows of a strip not yet complete wait in strip_, as rows handed over do.
  std::size_t at = 0;
  for (const BytePiece& piece : strip) {
    if (piece.bytes != strip_.get()) std::memcpy(strip_.get() + at, piece.bytes, piece.count);
    at += piece.count;
  }
}

void TiffRowSink::writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* out = strip_.get() + rowBytes_ * filled_;
    toFileRow(rows + i * stride, out);
    if (++filled_ == rowsPerStrip_) writeStrip();
  }
}

void TiffRowSink::writeRepeatedRows(std::span<const BytePiece> band, std::uint64_t times) {
  std::uint64_t bytes = 0;
  for (const BytePiece& piece : band) bytes += piece.count;
  const std::size_t stride = rowBytes();
  const std::uint64_t rows = bytes / stride;
  const bool wholeStrips = rows > 0 && bytes % stride == 0 && filled_ == 0 &&
                           rows % rowsPerStrip_ == 0 &&
                           codecOf(compressionOf(shape_)) != COMPRESSION_NONE;
  if (!wholeStrips || times == 0) {
    kept_.reset();
    if (codecOf(compressionOf(shape_)) == COMPRESSION_NONE && rows > 0 &&
        bytes % stride == 0 && writeRawBand(band, times)) {
      return;
    }
    RowSink::writeRepeatedRows(band, times);
    return;
  }
  // The same band as the one kept: the same pieces, holding the same bytes.
  const std::uint64_t hash = hashOf(band);
  if (!kept_ || !samePieces(band, kept_->pieces) || kept_->hash != hash) {
    kept_ = std::make_unique<KeptBand>();
    kept_->pieces.assign(band.begin(), band.end());
    kept_->hash = hash;
    capturing_ = true;  // the first copy is compressed as rows, its strips kept
    RowSink::writeRowPieces(band);
    capturing_ = false;
    --times;
    if (!kept_) {
      RowSink::writeRepeatedRows(band, times);
      return;
    }
  }
  for (std::uint64_t t = 0; t < times; ++t) {
    for (std::vector<std::uint8_t>& strip : kept_->strips) {
      const auto size = static_cast<tmsize_t>(strip.size());
      if (TIFFWriteRawStrip(file_->tiff.get(), nextStrip_, strip.data(), size) != size) {
        tiffError(writing_->messages(), "a strip could not be written");
      }
      ++nextStrip_;
    }
  }
}

void TiffRowSink::finish() {
  if (filled_ > 0) writeStrip();
  // The directory goes after the strips; the header is then pointed at it.
  if (!TIFFFlush(file_->tiff.get())) {
    tiffError(writing_->messages(), "the directory could not be written");
  }
  file_->tiff.reset();
  writing_->finish();
}

}  // namespace picture
