// The PNG reader: libpng does the decoding; this file chooses the transformations that give
// the bitmap's layout, and turns libpng's failures into the engine's errors.
//
// Every libpng call that can fail runs through runGuarded (png_guard.h); the read callback
// catches the source's exceptions itself, since none may pass through libpng.
#include "png/png_reader.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "core/errors.h"
#include "core/memory.h"
#include "png/png_guard.h"

namespace picture {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kLargestSide = 0x7FFFFFFF;  // PNG sides are 31-bit
constexpr std::uint8_t kOpaque = 0xFF;
// The ancillary chunks libpng reads into a buffer of the size the chunk's length gives: text,
// palettes of suggestions, calibrations, Exif. None of them changes the pixels or is carried
// into a sheet, and a damaged length would make libpng take that much memory before it finds
// the file too short, so they are skipped by their length instead. The colour profile, which a
// sheet carries, is read: libpng inflates it in small steps, whatever its length says.
constexpr png_byte kSkippedChunks[] = "iTXt\0pCAL\0sCAL\0sPLT\0tEXt\0zTXt\0eXIf";
constexpr int kSkippedChunkCount = 7;

struct ReadState {
  ByteSource* source = nullptr;
  std::uint64_t offset = 0;
};

void readBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  const std::uint64_t size = state->source->size();
  bool ok = state->offset <= size && count <= size - state->offset;
  if (ok) {
    try {
      state->source->readAt(state->offset, out, count);
    } catch (...) {
      ok = false;
    }
  }
  if (!ok) png_error(png, "the file ends early");
  state->offset += count;
}

// libpng's read and info structures, over a source, released when it goes.
class Decoder {
 public:
  Decoder(ByteSource& source, std::uint32_t maxSide, const char* invalidMessage)
      : invalidMessage_(invalidMessage) {
    state_.source = &source;
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, internal::jumpOnPngError,
                                  internal::ignorePngWarning);
    if (!png_) throw std::bad_alloc();
    info_ = png_create_info_struct(png_);
    if (!info_) {
      png_destroy_read_struct(&png_, nullptr, nullptr);
      throw std::bad_alloc();
    }
    png_set_read_fn(png_, &state_, readBytes);
    png_set_user_limits(png_, maxSide, maxSide);
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, kSkippedChunkCount);
  }
  ~Decoder() { png_destroy_read_struct(&png_, &info_, nullptr); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  [[noreturn]] void notValid() const { throw EInvalidGraphic(invalidMessage_); }

  // Reads the signature and every chunk up to the image data.
  void readInfo() {
    std::array<std::uint8_t, kSignature.size()> head{};
    if (state_.source->size() < head.size()) notValid();
    state_.source->readAt(0, head.data(), head.size());
    if (head != kSignature) notValid();
    auto readInfo = [](png_structp png, void* info) {
      png_read_info(png, static_cast<png_infop>(info));
    };
    if (!internal::runGuarded(png_, readInfo, info_)) notValid();
    width_ = png_get_image_width(png_, info_);
    height_ = png_get_image_height(png_, info_);
  }

  int width() const { return static_cast<int>(width_); }
  int height() const { return static_cast<int>(height_); }

  // Applies the transformations set so far; each row then takes exactly `rowBytes` bytes.
  void update(std::size_t rowBytes) {
    png_set_interlace_handling(png_);
    auto updateInfo = [](png_structp png, void* info) {
      png_read_update_info(png, static_cast<png_infop>(info));
    };
    if (!internal::runGuarded(png_, updateInfo, info_)) notValid();
    if (png_get_rowbytes(png_, info_) != rowBytes) notValid();
  }

  // Decodes every row into `rows`, top first.
  void readImage(std::vector<png_bytep>& rows) {
    auto readImage = [](png_structp png, void* rows) {
      png_read_image(png, static_cast<png_bytepp>(rows));
    };
    if (!internal::runGuarded(png_, readImage, rows.data())) notValid();
  }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  ReadState state_;
  const char* invalidMessage_;
  png_uint_32 width_ = 0;
  png_uint_32 height_ = 0;
};

// A table of `count` greys from black to white.
std::vector<RgbQuad> greyRamp(int count) {
  std::vector<RgbQuad> table(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto level = static_cast<std::uint8_t>(i * 255 / (count - 1));
    table[static_cast<std::size_t>(i)] = RgbQuad{level, level, level, 0};
  }
  return table;
}

// What the chunks before the image data say of resolution and colour space.
ImageFacts factsOf(png_structp png, png_infop info) {
  ImageFacts facts;
  png_uint_32 x = 0;
  png_uint_32 y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit) != 0 && x > 0 && y > 0) {
    facts.resolution = Resolution{x, y, unit == PNG_RESOLUTION_METER};
  }
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0 && length > 0) {
    facts.iccProfile.assign(profile, profile + length);
    if (name) facts.iccName = name;
  }
  int intent = 0;
  if (png_get_sRGB(png, info, &intent) != 0) facts.srgbIntent = static_cast<std::uint8_t>(intent);
  return facts;
}

}  // namespace

bool hasPngSignature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kSignature.size() &&
         std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

TBitmap readPngBitmap(ByteSource& source, bool* hasAlpha, ImageFacts* facts) {
  Decoder decoder(source, kLargestSide, kPngNotValid);
  decoder.readInfo();
  png_structp png = decoder.png();
  png_infop info = decoder.info();
  if (facts) *facts = factsOf(png, info);
  const int colorType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool alpha =
      (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;

  BitmapFormat format;
  int bits = 8;
  if (depth == 16) png_set_scale_16(png);  // rounded, as other readers scale
  if (alpha) {
    // Palette, grey and transparent colours all become blue, green, red and alpha.
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    bits = 32;
  } else if (colorType == PNG_COLOR_TYPE_RGB) {
    png_set_bgr(png);
    bits = 24;
  } else {
    // Palette or grey: indexes into a table. Two-bit samples, which a bitmap has no format
    // for, are unpacked to a byte each.
    bits = depth == 1 || depth == 4 ? depth : 8;
    if (depth == 2) png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
      png_colorp palette = nullptr;
      int count = 0;
      if (png_get_PLTE(png, info, &palette, &count) == 0) decoder.notValid();
      for (int i = 0; i < count && i < (1 << bits); ++i) {
        format.colorTable.push_back(RgbQuad{palette[i].blue, palette[i].green, palette[i].red, 0});
      }
    } else {
      format.colorTable = greyRamp(1 << std::min(depth, 8));
    }
  }
  format.pixelFormat = fixedFormat(bits);
  format.alpha = alpha;

  const int width = decoder.width();
  const int height = decoder.height();
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bits + 7) / 8;
  decoder.update(static_cast<std::size_t>(rowBytes));

  // Bottom-up, as BMP files keep their rows; create() checks the memory first.
  TBitmap bitmap = TBitmap::create(width, height, false, std::move(format));
  std::vector<png_bytep> rows = checkedAllocation(
      0, width, height, [&] { return std::vector<png_bytep>(static_cast<std::size_t>(height)); });
  for (int y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = bitmap.scanLine(y);
  decoder.readImage(rows);
  if (hasAlpha) *hasAlpha = alpha;
  return bitmap;
}

PngPixels readPngPixels(std::span<const std::uint8_t> bytes, int maxSide,
                        const char* invalidMessage) {
  MemorySource source(bytes);
  Decoder decoder(source, static_cast<std::uint32_t>(maxSide), invalidMessage);
  decoder.readInfo();
  png_structp png = decoder.png();
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_scale_16(png);
  png_set_add_alpha(png, kOpaque, PNG_FILLER_AFTER);  // only where the picture has no alpha
  png_set_bgr(png);

  const int width = decoder.width();
  const int height = decoder.height();
  const std::uint64_t rowBytes = std::uint64_t{4} * static_cast<std::uint64_t>(width);
  decoder.update(static_cast<std::size_t>(rowBytes));

  const std::uint64_t total = rowBytes * static_cast<std::uint64_t>(height);
  PngPixels out;
  std::vector<png_bytep> rows;
  checkedAllocation(total + sizeof(png_bytep) * static_cast<std::uint64_t>(height), width, height,
                    [&] {
                      out.bgra.resize(static_cast<std::size_t>(total));
                      rows.resize(static_cast<std::size_t>(height));
                    });
  for (int y = 0; y < height; ++y) {
    rows[static_cast<std::size_t>(y)] = out.bgra.data() + static_cast<std::size_t>(y) * rowBytes;
  }
  decoder.readImage(rows);
  out.width = width;
  out.height = height;
  return out;
}

}  // namespace picture
