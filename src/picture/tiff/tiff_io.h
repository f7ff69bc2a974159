// libtiff over the engine's byte sources and sinks: a TIFF file opened on a ByteSource for
// reading, or on a ByteSink for writing, with the library's messages kept instead of printed.
// Nothing here throws through the library: what a source or sink throws is kept and rethrown
// once the library call has returned.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "io/byte_sink.h"
#include "io/byte_source.h"

namespace picture::tiff_internal {

struct Closer {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, Closer>;

// What libtiff reported: the first error, and what the source or sink threw.
struct Messages {
  std::string error;
  std::exception_ptr thrown;
  // Rethrows what the source or sink threw, if anything.
  void rethrow() const {
    if (thrown) std::rethrow_exception(thrown);
  }
};

// Where libtiff reads from: `source`, with the library's position.
struct Reading {
  ByteSource* source = nullptr;
  std::uint64_t position = 0;
  Messages messages;
  // The whole file, where it is handed to the library as mapped: libtiff reads the tiles of a
  // file it has not mapped with a wrong length.
  std::vector<std::uint8_t> held;
};

// Opens the TIFF file of `reading.source` (its first directory read); null where its header or
// first directory does not read, with the reason in reading.messages. No single allocation of
// the library may pass `largestAllocation` bytes. With `mapped`, the file is read into
// reading.held first (EOutOfResources when it does not fit in memory).
TiffFile openForReading(Reading& reading, std::uint64_t largestAllocation, bool mapped = false);

// Where libtiff writes to: the sink itself where bytes written can be written over, or else a
// temporary file, copied into the sink at the end (finish()).
class Writing {
 public:
  explicit Writing(ByteSink& out);
  ~Writing();
  Writing(const Writing&) = delete;
  Writing& operator=(const Writing&) = delete;

  // Opens the TIFF file written here: "w" for a classic file, "w8" for BigTIFF; null with the
  // reason in messages() when the library refuses.
  TiffFile open(bool bigTiff);
  // After the file is closed: copies a temporary file into the sink. Throws what the writes
  // threw.
  void finish();

  Messages& messages() { return messages_; }
  // From now on, every byte written is also appended to `bytes` (null: no longer).
  void capture(std::vector<std::uint8_t>* bytes) { capture_ = bytes; }
  // The library's next write, that of a strip handed to it as it is (TIFFWriteRawStrip), takes
  // its bytes from `pieces`, `total` bytes in all, which must live until then: a strip made of
  // pieces goes out in one gathered write, never copied together. A write of another length
  // fails.
  void writeNextFrom(std::span<const BytePiece> pieces, std::size_t total) {
    next_ = pieces;
    nextTotal_ = total;
  }

  // The library's procedures, on a Writing.
  tmsize_t write(const void* bytes, tmsize_t count) noexcept;
  toff_t seek(toff_t offset, int whence) noexcept;
  toff_t size() const noexcept { return end_; }

 private:
  void append(const std::uint8_t* bytes, std::size_t count);
  void appendPieces(std::span<const BytePiece> pieces);

  ByteSink* out_;
  std::FILE* temporary_ = nullptr;  // where the file goes when `out_` cannot be written over
  std::uint64_t position_ = 0;
  std::uint64_t end_ = 0;
  Messages messages_;
  std::vector<std::uint8_t>* capture_ = nullptr;
  std::span<const BytePiece> next_;  // what the next write takes its bytes from
  std::size_t nextTotal_ = 0;
};

}  // namespace picture::tiff_internal
