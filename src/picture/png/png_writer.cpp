// The PNG writer: libpng compresses; this file lays out the rows and turns libpng's failures
// and the sink's into the engine's errors.
//
// As in the reader, every libpng call that can fail runs through runGuarded (png_guard.h); the
// write callback catches the sink's exception, keeps it, and rethrows it once libpng has
// returned.
#include "png/png_writer.h"

#include <png.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "io/byte_source.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/pixel_codec.h"
#include "png/png_guard.h"
#include "core/row_converter.h"

namespace picture {

namespace png_internal {

struct WriteState {
  ByteSink* sink = nullptr;
  std::exception_ptr failure;
};

void writeBytes(png_structp png, png_bytep bytes, png_size_t count) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  bool ok = true;
  try {
    state->sink->write(bytes, count);
  } catch (...) {
    state->failure = std::current_exception();
    ok = false;
  }
  if (!ok) png_error(png, "the sink failed");
}

void flushBytes(png_structp) {}

// How a bitmap's rows become PNG rows.
struct Layout {
  enum class Kind { Indexed, Rgb, Rgba } kind = Kind::Rgb;
  int depth = 8;       // bits per sample (the index, for an indexed file)
  int pixelBits = 24;  // bits per pixel of a PNG row
  std::vector<png_color> palette;

  std::uint64_t rowBytes(std::uint64_t width) const { return (width * pixelBits + 7) / 8; }

  static Layout of(const TBitmap& bitmap, bool alpha) { return of(bitmap.format(), alpha); }

  static Layout of(const BitmapFormat& format, bool alpha) {
    Layout layout;
    const int bits = bitsPerPixel(format.pixelFormat);
    if (bits <= 8) {
      layout.kind = Kind::Indexed;
      layout.depth = bits;
      layout.pixelBits = bits;
      for (const RgbQuad& entry : format.colorTable) {
        layout.palette.push_back(png_color{entry.red, entry.green, entry.blue});
      }
    } else if (alpha && bits == 32 && !format.bitFields) {
      layout.kind = Kind::Rgba;
      layout.pixelBits = 32;
    }
    return layout;
  }
};

BitmapFormat bgr24() {
  BitmapFormat format;
  format.pixelFormat = PixelFormat::Bits24;
  return format;
}

// Turns rows of a bitmap into rows of a PNG file of `layout`: blue, green, red (and alpha)
// bytes, which libpng swaps into the file's order, or the indexes as they are.
class RowMaker {
 public:
  RowMaker(const TBitmap& bitmap, const Layout& layout)
      : bitmap_(bitmap),
        layout_(layout),
        convert_(bitmap.format(), bgr24(),
                 static_cast<std::uint64_t>(bitmap.width()) * bitmap.height()) {}

  // Writes the PNG bytes of row `y` (top first) to `out`.
  void make(int y, std::uint8_t* out) {
    const std::uint8_t* in = bitmap_.scanLine(y);
    const auto width = static_cast<std::uint64_t>(bitmap_.width());
    if (layout_.kind == Layout::Kind::Rgb) {
      convert_.run(in, 0, out, 0, static_cast<std::int64_t>(width));
    } else {
      std::memcpy(out, in, static_cast<std::size_t>(layout_.rowBytes(width)));
    }
  }

 private:
  const TBitmap& bitmap_;
  const Layout& layout_;
  internal::RowConverter convert_;
};

// libpng's write structures over a sink, released when it goes.
class Encoder {
 public:
  Encoder(ByteSink& sink, int width, int height, const Layout& layout) {
    state_.sink = &sink;
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, internal::jumpOnPngError,
                                   internal::ignorePngWarning);
    if (!png_) throw std::bad_alloc();
    info_ = png_create_info_struct(png_);
    if (!info_) {
      png_destroy_write_struct(&png_, nullptr);
      throw std::bad_alloc();
    }
    // A constructor that throws runs no destructor: the structures go here if the header
    // cannot be written (a full disk, a closed pipe).
    try {
      png_set_write_fn(png_, &state_, writeBytes, flushBytes);
      png_set_compression_level(png_, kPngCompressionLevel);
      const int colorType = layout.kind == Layout::Kind::Indexed ? PNG_COLOR_TYPE_PALETTE
                            : layout.kind == Layout::Kind::Rgba  ? PNG_COLOR_TYPE_RGB_ALPHA
                                                                 : PNG_COLOR_TYPE_RGB;
      png_set_IHDR(png_, info_, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                   layout.depth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                   PNG_FILTER_TYPE_DEFAULT);
      if (layout.kind == Layout::Kind::Indexed) {
        png_set_PLTE(png_, info_, layout.palette.data(), static_cast<int>(layout.palette.size()));
      }
      check(internal::runGuarded(
          png_,
          [](png_structp png, void* info) { png_write_info(png, static_cast<png_infop>(info)); },
          info_));
      if (layout.kind != Layout::Kind::Indexed) png_set_bgr(png_);
    } catch (...) {
      png_destroy_write_struct(&png_, &info_);
      throw;
    }
  }
  ~Encoder() { png_destroy_write_struct(&png_, &info_); }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  void row(const std::uint8_t* bytes) {
    check(internal::runGuarded(
        png_, [](png_structp png, void* row) { png_write_row(png, static_cast<png_bytep>(row)); },
        const_cast<std::uint8_t*>(bytes)));
  }
  void finish() {
    check(internal::runGuarded(
        png_, [](png_structp png, void* info) { png_write_end(png, static_cast<png_infop>(info)); },
        info_));
  }

 private:
  void check(bool ok) {
    if (ok) return;
    if (state_.failure) std::rethrow_exception(state_.failure);
    throw EWriteError(kStreamWriteError);
  }

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  WriteState state_;
};

// A buffer of `bytes` for rows of a picture `width` wide, checked against memory first.
std::vector<std::uint8_t> rowBuffer(std::uint64_t bytes, long long width, long long height) {
  return checkedAllocation(bytes, width, height,
                           [&] { return std::vector<std::uint8_t>(static_cast<std::size_t>(bytes)); });
}

}  // namespace png_internal

using namespace png_internal;

void writePng(const TBitmap& bitmap, ByteSink& sink, bool alpha) {
  if (!bitmap.hasPixels()) return;
  const Layout layout = Layout::of(bitmap, alpha);
  const int width = bitmap.width();
  const int height = bitmap.height();
  std::vector<std::uint8_t> row =
      rowBuffer(layout.rowBytes(static_cast<std::uint64_t>(width)) + 4, width, height);
  RowMaker maker(bitmap, layout);
  Encoder encoder(sink, width, height, layout);
  for (int y = 0; y < height; ++y) {
    maker.make(y, row.data());
    encoder.row(row.data());
  }
  encoder.finish();
}

void savePngFile(const TBitmap& bitmap, const std::string& fileName, bool alpha) {
  writeFileReplacing(fileName, [&](ByteSink& sink) { writePng(bitmap, sink, alpha); });
}

PngRowSink::PngRowSink(const SheetShape& shape)
    : FileRowSink(shape.stride()),
      layout_(std::make_unique<Layout>(Layout::of(shape.format, shape.format.alpha))),
      convert_(std::make_unique<internal::RowConverter>(
          shape.format, bgr24(),
          static_cast<std::uint64_t>(shape.width) * static_cast<std::uint64_t>(shape.height))),
      width_(shape.width),
      height_(shape.height) {
  if (layout_->kind == Layout::Kind::Rgb) {
    row_ = rowBuffer(layout_->rowBytes(static_cast<std::uint64_t>(width_)) + 4, width_, height_);
  }
}

PngRowSink::~PngRowSink() = default;

void PngRowSink::begin(ByteSink& out) {
  encoder_ = std::make_unique<Encoder>(out, width_, height_, *layout_);
}

void PngRowSink::writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* in = rows + i * stride;
    if (layout_->kind == Layout::Kind::Rgb) {
      convert_->run(in, 0, row_.data(), 0, width_);
      encoder_->row(row_.data());
    } else {
      encoder_->row(in);  // indexes, or blue, green, red and alpha, as the file takes them
    }
  }
}

void PngRowSink::finish() { encoder_->finish(); }

}  // namespace picture
