// JpegRowSink on libjpeg's compressor.
//
// As in the reader, a fatal error of the library longjmps back to the function that started
// the library call (guarded), which holds no objects with destructors; the sink then throws.
// The destination hands the library's full buffers to the ByteSink; an exception from there is
// kept and the library stopped by its own error exit, so that no C++ exception crosses it.
#include "jpeg/jpeg_writer.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <vector>

// After <cstdio>: jpeglib.h uses size_t and FILE without including their headers.
#include <jerror.h>
#include <jpeglib.h>

#include "core/errors.h"
#include "io/color_rows.h"
#include "io/sink_save.h"

namespace picture {

namespace jpeg_internal {

constexpr std::size_t kBufferBytes = std::size_t{64} << 10;
constexpr int kLargestSide = JPEG_MAX_DIMENSION;

struct Compressor {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  jpeg_destination_mgr destination{};
  std::jmp_buf jump;
  bool created = false;
  ByteSink* out = nullptr;
  std::vector<JOCTET> buffer = std::vector<JOCTET>(kBufferBytes);
  std::exception_ptr sinkError;  // what the ByteSink threw, to rethrow past the library

  ~Compressor() {
    if (created) jpeg_destroy_compress(&info);
  }
};

}  // namespace jpeg_internal

using jpeg_internal::Compressor;

namespace {

Compressor& compressorOf(j_compress_ptr info) {
  return *reinterpret_cast<Compressor*>(reinterpret_cast<char*>(info) - offsetof(Compressor, info));
}

void errorExit(j_common_ptr info) {
  std::longjmp(compressorOf(reinterpret_cast<j_compress_ptr>(info)).jump, 1);
}

void noMessage(j_common_ptr, int) {}
void noOutput(j_common_ptr) {}

// Hands `count` bytes of the buffer to the sink; false (the exception kept) when it throws.
bool flushBuffer(Compressor& c, std::size_t count) noexcept {
  try {
    c.out->write(c.buffer.data(), count);
    return true;
  } catch (...) {
    c.sinkError = std::current_exception();
    return false;
  }
}

void initDestination(j_compress_ptr info) {
  Compressor& c = compressorOf(info);
  c.destination.next_output_byte = c.buffer.data();
  c.destination.free_in_buffer = c.buffer.size();
}

boolean emptyBuffer(j_compress_ptr info) {
  Compressor& c = compressorOf(info);
  if (!flushBuffer(c, c.buffer.size())) ERREXIT(info, JERR_FILE_WRITE);
  initDestination(info);
  return TRUE;
}

void termDestination(j_compress_ptr info) {
  Compressor& c = compressorOf(info);
  if (!flushBuffer(c, c.buffer.size() - c.destination.free_in_buffer)) {
    ERREXIT(info, JERR_FILE_WRITE);
  }
}

// Runs `body` on the compressor where a library error jumps back to; throws what stopped it.
template <typename Body>
void guarded(Compressor& c, Body&& body) {
  if (setjmp(c.jump)) {
    if (c.sinkError) std::rethrow_exception(c.sinkError);
    char message[48];
    std::snprintf(message, sizeof message, "JPEG error #%d", c.errors.msg_code);
    throw EWriteError(message);
  }
  body();
}

// The JFIF density of a resolution: dots per centimetre, or a ratio without a unit.
void setDensity(jpeg_compress_struct& info, const std::optional<Resolution>& resolution) {
  if (!resolution || resolution->x == 0 || resolution->y == 0) return;
  constexpr std::uint32_t kLargest = 0xFFFF;
  const std::uint32_t divisor = resolution->perMetre ? 100 : 1;
  const auto x = std::clamp<std::uint32_t>((resolution->x + divisor / 2) / divisor, 1, kLargest);
  const auto y = std::clamp<std::uint32_t>((resolution->y + divisor / 2) / divisor, 1, kLargest);
  info.density_unit = resolution->perMetre ? 2 : 0;
  info.X_density = static_cast<UINT16>(x);
  info.Y_density = static_cast<UINT16>(y);
}

[[noreturn]] void refuseJpegSheet(std::int64_t, std::int64_t, int) {
  throw EWriteError(kTooLargeForJpeg);
}

}  // namespace

JpegRowSink::JpegRowSink(const SheetShape& shape) : FileRowSink(shape.stride()), shape_(shape) {
  if (shape.width <= 0 || shape.height <= 0 || shape.width > jpeg_internal::kLargestSide ||
      shape.height > jpeg_internal::kLargestSide) {
    throw EWriteError(kTooLargeForJpeg);
  }
  colors_ = std::make_unique<ColorRows>(shape);
  compressor_ = std::make_unique<Compressor>();
}

JpegRowSink::~JpegRowSink() = default;

void JpegRowSink::begin(ByteSink& out) {
  Compressor& c = *compressor_;
  c.out = &out;
  c.info.err = jpeg_std_error(&c.errors);
  c.errors.error_exit = errorExit;
  c.errors.emit_message = noMessage;
  c.errors.output_message = noOutput;
  c.destination.init_destination = initDestination;
  c.destination.empty_output_buffer = emptyBuffer;
  c.destination.term_destination = termDestination;
  const bool grey = colors_->grey();
  const int quality = shape_.settings.find("quality").value_or(kJpegQuality);
  const std::vector<std::uint8_t>& profile = shape_.facts.iccProfile;
  guarded(c, [&] {
    jpeg_create_compress(&c.info);
    c.created = true;
    c.info.dest = &c.destination;
    c.info.image_width = static_cast<JDIMENSION>(shape_.width);
    c.info.image_height = static_cast<JDIMENSION>(shape_.height);
    c.info.input_components = grey ? 1 : 3;
    c.info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, quality, TRUE);
    setDensity(c.info, shape_.facts.resolution);
    jpeg_start_compress(&c.info, TRUE);
    if (!profile.empty()) {
      jpeg_write_icc_profile(&c.info, profile.data(), static_cast<unsigned>(profile.size()));
    }
  });
}

void JpegRowSink::writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) {
  Compressor& c = *compressor_;
  const bool grey = colors_->grey();
  const Color background = shape_.background;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* in = rows + i * stride;
    JSAMPROW row =
        const_cast<JSAMPROW>(grey ? colors_->row(in) : colors_->opaqueRow(in, background));
    guarded(c, [&] { jpeg_write_scanlines(&c.info, &row, 1); });
  }
}

void JpegRowSink::finish() {
  Compressor& c = *compressor_;
  guarded(c, [&] { jpeg_finish_compress(&c.info); });
}

void addJpegOutput(Format& jpeg) {
  jpeg.openSink = &makeSink<JpegRowSink>;
  jpeg.saveBitmap = &saveWithSink<JpegRowSink>;
  jpeg.refuseSheet = &refuseJpegSheet;
  // The help of the flag that lossy WebP shares.
  jpeg.options.push_back(FormatOption{
      "quality", "Q", 1, 100, kJpegQuality,
      "JPEG and lossy WebP: 1 (the smallest file) to 100 (the closest picture; default 90); "
      "for lossless WebP, the effort",
      "--quality"});
  jpeg.holds.largestSide = jpeg_internal::kLargestSide;
}

}  // namespace picture
