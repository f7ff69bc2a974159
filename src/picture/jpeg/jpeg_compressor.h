// libjpeg's compressor as the JPEG sinks drive it: its error exit, a destination that hands the
// library's full buffers to a ByteSink, and the settings every file of a sheet is made with.
//
// A fatal error of the library longjmps back to the function that started the library call
// (guarded), which holds no objects with destructors; guarded() then throws. An exception from
// the ByteSink is kept and the library stopped by its own error exit, so that no C++ exception
// crosses it.
//
//   Compressor c;
//   c.setUp(out);  c.configure(shape, grey, height);
//   guarded(c, [&] { jpeg_start_compress(&c.info, TRUE); ... });
#pragma once

#include <csetjmp>
#include <cstdio>
#include <exception>
#include <vector>

// After <cstdio>: jpeglib.h uses size_t and FILE without including their headers.
#include <jpeglib.h>

#include "core/errors.h"
#include "io/byte_sink.h"
#include "io/row_sink.h"

namespace picture::jpeg_internal {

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

  Compressor() = default;
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor() {
    if (created) jpeg_destroy_compress(&info);
  }

  // Creates the library's compressor, its bytes going to `sink`.
  void setUp(ByteSink& sink);
  // Sets the picture `shape` describes, `height` rows high, one grey component or colour, at
  // the quality and resolution of the shape.
  void configure(const SheetShape& shape, bool grey, int height);
  // The rows of one row of MCUs, as configure() left the sampling.
  int mcuHeight() const;
  // Hands what the buffer holds to the sink now.
  void flush();
};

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

}  // namespace picture::jpeg_internal
