// Helpers for the tests of the photographic formats' row sinks: a picture written through a
// sink into memory, and a sink that takes bytes only in order, as a pipe does.
#pragma once

#include <cerrno>
#include <cstdint>
#include <vector>

#include "core/bitmap.h"
#include "core/errors.h"
#include "io/byte_sink.h"
#include "io/row_sink.h"

namespace picture::testing {

// The shape of a sheet that is `bitmap` as it is.
inline SheetShape shapeOfBitmap(const TBitmap& bitmap) {
  SheetShape shape;
  shape.width = bitmap.width();
  shape.height = bitmap.height();
  shape.format = bitmap.format();
  shape.topDown = bitmap.topDown();
  return shape;
}

// Hands every row of `bitmap` to `sink`, begun on `out`, top row first.
inline void writeThrough(FileRowSink& sink, const TBitmap& bitmap, ByteSink& out) {
  sink.begin(out);
  for (int y = 0; y < bitmap.height(); ++y) sink.writeRows(bitmap.scanLine(y), 1, bitmap.stride());
  sink.finish();
}

// Memory that takes bytes only at its end, as a pipe does: nothing can be written over.
class StreamSink : public ByteSink {
 public:
  void write(const void* bytes, std::size_t count) override { memory_.write(bytes, count); }
  const std::vector<std::uint8_t>& bytes() const { return memory_.bytes(); }

 private:
  MemorySink memory_;
};

// A sink whose every write fails, as a full disk does.
class FullSink : public ByteSink {
 public:
  void write(const void*, std::size_t) override { throw EWriteError(kStreamWriteError, ENOSPC); }
};

}  // namespace picture::testing
