#include "jpeg/jpeg_compressor.h"

#include <algorithm>
#include <cstddef>

#include <jerror.h>

#include "jpeg/jpeg_writer.h"

namespace picture::jpeg_internal {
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

}  // namespace

void Compressor::setUp(ByteSink& sink) {
  out = &sink;
  info.err = jpeg_std_error(&errors);
  errors.error_exit = errorExit;
  errors.emit_message = noMessage;
  errors.output_message = noOutput;
  destination.init_destination = initDestination;
  destination.empty_output_buffer = emptyBuffer;
  destination.term_destination = termDestination;
  guarded(*this, [&] {
    jpeg_create_compress(&info);
    created = true;
    info.dest = &destination;
  });
}

void Compressor::configure(const SheetShape& shape, bool grey, int height) {
  const int quality = shape.settings.find("quality").value_or(kJpegQuality);
  guarded(*this, [&] {
    info.image_width = static_cast<JDIMENSION>(shape.width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    setDensity(info, shape.facts.resolution);
  });
}

int Compressor::mcuHeight() const {
  int most = 1;
  for (int i = 0; i < info.num_components; ++i) most = std::max(most, info.comp_info[i].v_samp_factor);
  return most * DCTSIZE;
}

void Compressor::flush() {
  const std::size_t used = buffer.size() - destination.free_in_buffer;
  out->write(buffer.data(), used);
  destination.next_output_byte = buffer.data();
  destination.free_in_buffer = buffer.size();
}

}  // namespace picture::jpeg_internal
