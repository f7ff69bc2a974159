/*
 * Reads a WebP file whole into memory and decodes it with libwebp. WebPGetFeatures gives the size
 * and alpha, which fix the bitmap's shape: 32-bit with alpha, 24-bit without, top-down. Stills
 * decode straight into the bitmap's rows. Animations go through the animation decoder, and only
 * its first canvas is copied. The colour profile comes afterwards from the demuxer's ICCP chunk.
 * Each libwebp failure becomes EInvalidGraphic, with kWebpNotValid and a reason.
 */
#include "webp/webp_reader.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/errors.h"
#include "core/memory.h"
#include "io/read_bitmap.h"

namespace picture {
namespace {

// The headers lie at the start; a file whose headers are not within this many bytes is read
// whole to find them.
constexpr std::uint64_t kHeaderBytes = std::uint64_t{1} << 20;

// Called only with failing statuses; any code not listed falls to the generic reason.
const char* reasonOf(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "the decoder ran out of memory";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "its compressed data are damaged";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "it uses a feature libwebp does not support";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "the file is cut short";
    default:
      return "it does not decode";
  }
}

[[noreturn]] void invalid(const char* reason) {
  throw EInvalidGraphic(std::string(kWebpNotValid) + ": " + reason);
}

// Always reads from offset 0. The size is checked against availableMemory before the vector is
// made, so an oversized file gives EOutOfResources instead of a failed allocation.
std::vector<std::uint8_t> readBytes(ByteSource& source, std::uint64_t count) {
  if (count > availableMemory()) {
    throw EOutOfResources("Not enough memory to read the WebP file of " + std::to_string(count) +
                          " bytes");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  source.readAt(0, bytes.data(), bytes.size());
  return bytes;
}

WebPBitstreamFeatures featuresOf(const std::vector<std::uint8_t>& file) {
  WebPBitstreamFeatures features{};
  const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
  if (status != VP8_STATUS_OK) invalid(reasonOf(status));
  // Rejects zero or negative sides, so TBitmap::create is never asked for an empty bitmap.
  if (features.width <= 0 || features.height <= 0) invalid("it has no pixels");
  return features;
}

SourceShape shapeOf(const WebPBitstreamFeatures& features) {
  return topDownShape(features.width, features.height,
                      features.has_alpha ? PixelFormat::Bits32 : PixelFormat::Bits24,
                      features.has_alpha != 0);
}

// A demuxer that does not open is not an error here: the pixels have already decoded, so the facts
// just stay empty. Only the first ICCP chunk is copied, and the copy is made before the iterator
// and demuxer are released.
ImageFacts factsOf(const std::vector<std::uint8_t>& file) {
  ImageFacts facts;
  const WebPData data{file.data(), file.size()};
  WebPDemuxer* demux = WebPDemux(&data);
  if (!demux) return facts;
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
    facts.iccProfile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  WebPDemuxDelete(demux);
  return facts;
}

// The first frame of an animation on its canvas, into `bitmap` (of the canvas's size).
void decodeFirstFrame(const std::vector<std::uint8_t>& file, TBitmap& bitmap) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) invalid("libwebp cannot decode animations");
  // BGRA is the bitmap's own byte order, so 32-bit rows copy as they are.
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  const WebPData data{file.data(), file.size()};
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (!decoder) invalid("its animation does not read");
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  WebPAnimInfo info{};
  // The canvas must match the bitmap sized from WebPGetFeatures; a mismatch counts as a failed
  // read. GetNext is reached only once the sizes agree.
  const bool read = WebPAnimDecoderGetInfo(decoder, &info) &&
                    static_cast<int>(info.canvas_width) == bitmap.width() &&
                    static_cast<int>(info.canvas_height) == bitmap.height() &&
                    WebPAnimDecoderGetNext(decoder, &canvas, &timestamp);
  if (read) {
    // The canvas is packed at 4 bytes a pixel. At width 100, row y starts at y*400. For a 24-bit
    // bitmap, the first three bytes of each pixel are kept and alpha is dropped.
    const bool alpha = bitmap.bitsPerPixel() == 32;
    const auto width = static_cast<std::size_t>(bitmap.width());
    for (int y = 0; y < bitmap.height(); ++y) {
      const std::uint8_t* in = canvas + static_cast<std::size_t>(y) * width * 4;
      std::uint8_t* out = bitmap.scanLine(y);
      if (alpha) {
        std::memcpy(out, in, width * 4);
      } else {
        for (std::size_t x = 0; x < width; ++x) std::memcpy(out + 3 * x, in + 4 * x, 3);
      }
    }
  }
  // The canvas belongs to the decoder, so the copy finishes before deletion. Deleting before the
  // throw frees the decoder on failure too.
  WebPAnimDecoderDelete(decoder);
  if (!read) invalid("its first frame does not decode");
}

void decodeStill(const std::vector<std::uint8_t>& file, TBitmap& bitmap) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) invalid("libwebp cannot decode");
  config.output.colorspace = bitmap.bitsPerPixel() == 32 ? MODE_BGRA : MODE_BGR;
  // libwebp writes into the bitmap's own rows, from scanLine(0) at the bitmap's stride, over
  // stride*height bytes. With external memory, WebPFreeDecBuffer leaves those rows alone.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = bitmap.scanLine(0);
  config.output.u.RGBA.stride = static_cast<int>(bitmap.stride());
  config.output.u.RGBA.size = bitmap.stride() * static_cast<std::size_t>(bitmap.height());
  const VP8StatusCode status = WebPDecode(file.data(), file.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) invalid(reasonOf(status));
}

}  // namespace

// Needs 12 bytes: "RIFF" at 0 and "WEBP" at 8; the RIFF size at 4 is not checked.
bool isWebpFile(std::span<const std::uint8_t> head) {
  return head.size() >= 12 && startsWith(head, {'R', 'I', 'F', 'F'}) &&
         std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

std::optional<SourceShape> describeWebpFile(ByteSource& source) {
  const std::uint64_t size = source.size();
  if (size == 0) return std::nullopt;
  // At most 1 MiB is read first, so a 500 KiB file is read whole at once. A longer file is read
  // whole only when libwebp reports the head too short. Otherwise featuresOf judges the head and
  // throws for bad headers.
  std::vector<std::uint8_t> head = readBytes(source, std::min(size, kHeaderBytes));
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(head.data(), head.size(), &features) == VP8_STATUS_NOT_ENOUGH_DATA &&
      size > head.size()) {
    head = readBytes(source, size);
  }
  return shapeOf(featuresOf(head));
}

TBitmap readWebpBitmap(ByteSource& source, ImageFacts* facts) {
  const std::vector<std::uint8_t> file = readBytes(source, source.size());
  const WebPBitstreamFeatures features = featuresOf(file);
  const SourceShape shape = shapeOf(features);
  // The decoder's two canvases plus the bitmap are counted as three canvases of 4 bytes a pixel.
  // For 1000x1000 pixels, that is 12,000,000 bytes, which must be available.
  if (features.has_animation) {
    // The decoder keeps two canvases of its own beside the bitmap.
    const std::uint64_t canvas = std::uint64_t{4} * static_cast<std::uint64_t>(shape.width) *
                                 static_cast<std::uint64_t>(shape.height);
    if (canvas * 3 > availableMemory()) throwNotEnoughMemory(shape.width, shape.height);
  }
  TBitmap bitmap = TBitmap::create(shape.width, shape.height, true, shape.format);
  if (features.has_animation) {
    decodeFirstFrame(file, bitmap);
  } else {
    decodeStill(file, bitmap);
  }
  // Looked up only after decoding, so a damaged file throws before the profile is read.
  if (facts) *facts = factsOf(file);
  return bitmap;
}

}  // namespace picture
