/*
 * Gathers a whole sheet into a libwebp ARGB picture, allocated in the constructor, because libwebp
 * encodes only whole pictures. Calls go in this order: construct, begin, writeRows, finish. finish
 * encodes the picture, and libwebp hands its bytes to writeOut, which writes them to the sink from
 * begin. Picture holds the WebPPicture, that sink and any exception the sink threw, so the
 * exception can be rethrown once the C encoder has returned.
 */
#include "webp/webp_writer.h"

#include <webp/encode.h>

#include <bit>
#include <cstring>
#include <exception>
#include <string>

#include "core/errors.h"
#include "core/memory.h"
#include "io/color_rows.h"

namespace picture {

// The encoder's picture holds 32-bit ARGB values, which are blue, green, red and alpha bytes in
// the memory of a little-endian machine: the rows go in as they are.
static_assert(std::endian::native == std::endian::little);

namespace webp_internal {

// `allocated` is set only after WebPPictureAlloc succeeds, so a throw before that point frees
// nothing.
struct Picture {
  WebPPicture picture{};
  bool allocated = false;
  ByteSink* out = nullptr;
  std::exception_ptr thrown;  // what the sink threw, kept past the encoder
  ~Picture() {
    if (allocated) WebPPictureFree(&picture);
  }
};

}  // namespace webp_internal

using webp_internal::Picture;

namespace {

// The memory the encoder takes beside its picture, a pixel: its own planes and analysis.
constexpr std::uint64_t kLossyBytes = 8;
constexpr std::uint64_t kLosslessBytes = 24;

// Exceptions cannot pass through the C encoder. The sink's exception is kept, and returning 0
// makes libwebp stop with an error.
int writeOut(const std::uint8_t* bytes, std::size_t count, const WebPPicture* picture) {
  auto* owner = static_cast<Picture*>(picture->custom_ptr);
  try {
    owner->out->write(bytes, count);
    return 1;
  } catch (...) {
    owner->thrown = std::current_exception();
    return 0;
  }
}

const char* reasonOf(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "the encoder ran out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "the picture's size is not one a WebP file can have";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "the file would pass 4 GiB";
    default:
      return "the encoder failed";
  }
}

}  // namespace

// The whole picture must fit at 4 bytes a pixel plus the encoder's own memory. For 4000x3000
// pixels, lossy needs 144,000,000 bytes and lossless 336,000,000.
WebpRowSink::WebpRowSink(const SheetShape& shape) : FileRowSink(shape.stride()), shape_(shape) {
  if (shape.width <= 0 || shape.height <= 0 || shape.width > kWebpLargestSide ||
      shape.height > kWebpLargestSide) {
    throw EWriteError(kTooLargeForWebp);
  }
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(shape.width) * static_cast<std::uint64_t>(shape.height);
  const std::uint64_t work = losslessOf(shape) ? kLosslessBytes : kLossyBytes;
  if (pixels * (4 + work) > availableMemory()) {
    throw EOutOfResources("Not enough memory for a WebP file of " + std::to_string(shape.width) +
                          "x" + std::to_string(shape.height) +
                          " pixels, which libwebp encodes whole");
  }
  colors_ = std::make_unique<ColorRows>(shape);
  picture_ = std::make_unique<Picture>();
  WebPPicture& picture = picture_->picture;
  if (!WebPPictureInit(&picture)) throw EWriteError("WebP error: libwebp cannot encode");
  // use_argb makes WebPPictureAlloc give an ARGB plane instead of YUV planes, which is what
  // writeRows fills.
  picture.use_argb = 1;
  picture.width = shape.width;
  picture.height = shape.height;
  if (!WebPPictureAlloc(&picture)) throwNotEnoughMemory(shape.width, shape.height);
  picture_->allocated = true;
}

WebpRowSink::~WebpRowSink() = default;

// Only stored; nothing is written until finish.
void WebpRowSink::begin(ByteSink& out) { out_ = &out; }

void WebpRowSink::writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) {
  WebPPicture& picture = picture_->picture;
  const auto width = static_cast<std::size_t>(shape_.width);
  // rowsDone_ counts across calls, and rows past the height are dropped. argb holds 32-bit values,
  // so the offset counts pixels, not bytes.
  for (std::size_t i = 0; i < count && rowsDone_ < shape_.height; ++i, ++rowsDone_) {
    const std::uint8_t* pixels = colors_->row(rows + i * stride);
    auto* out = reinterpret_cast<std::uint8_t*>(picture.argb + static_cast<std::size_t>(rowsDone_) *
                                                                   picture.argb_stride);
    if (colors_->alpha()) {
      std::memcpy(out, pixels, width * 4);
      continue;
    }
    const int channels = colors_->channels();
    // A grey row's one byte fills all three colour bytes; otherwise bytes 0 to 2 are copied. Alpha
    // is 255 in both cases.
    for (std::size_t x = 0; x < width; ++x, out += 4, pixels += channels) {
      out[0] = pixels[0];
      out[1] = pixels[channels == 1 ? 0 : 1];
      out[2] = pixels[channels == 1 ? 0 : 2];
      out[3] = 255;
    }
  }
}

void WebpRowSink::finish() {
  WebPConfig config;
  // In lossless mode, libwebp takes this quality value as its effort.
  const int quality = shape_.settings.find("quality").value_or(kWebpQuality);
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(quality))) {
    throw EWriteError("WebP error: libwebp cannot encode");
  }
  config.lossless = losslessOf(shape_) ? 1 : 0;
  // With exact off, libwebp may change the colour under fully transparent pixels.
  config.exact = 0;
  config.thread_level = 1;  // libwebp may use a second thread where it can
  WebPPicture& picture = picture_->picture;
  picture_->out = out_;
  picture.writer = &writeOut;
  picture.custom_ptr = picture_.get();
  const bool encoded = WebPEncode(&config, &picture) != 0;
  // The sink's own exception is thrown before libwebp's failure code is read, so the real write
  // error wins over "the encoder failed".
  if (picture_->thrown) std::rethrow_exception(picture_->thrown);
  if (!encoded) throw EWriteError(std::string("WebP error: ") + reasonOf(picture.error_code));
}

}  // namespace picture
