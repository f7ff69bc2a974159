// The PNG file itself, written over zlib: the chunks, the row filters and the compressed image
// data. Rows go in as the file holds them (one filter byte short); a band of rows that repeats
// is compressed on its own, after a full flush, so that every further copy of it is the same
// compressed bytes written again, in IDAT chunks of their own, with the stream's Adler-32
// combined instead of recomputed.
//
//   PngEncoder encoder(out, header);
//   encoder.row(bytes);                         // each row, top first
//   encoder.beginSegment(); ...rows...;
//   PngSegment band = encoder.endSegment();     // compressed on its own, and written
//   encoder.repeat({&band}, times);             // the same bytes, `times` more times
//   encoder.finish();
#pragma once

#include <zlib.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/image_facts.h"
#include "io/byte_sink.h"
#include "png/deflate_writer.h"

namespace picture::png_internal {

// Rows compressed on their own: their IDAT chunks as the file holds them, and the Adler-32 and
// length of the bytes they hold.
struct PngSegment {
  std::vector<std::uint8_t> chunks;
  std::uint32_t adler = 1;
  std::uint64_t length = 0;
};

// A hint that rows repeat themselves: from byte `start` on, every `bytes` bytes.
struct PngPeriod {
  std::size_t start = 0;
  std::size_t bytes = 0;
};

enum class ColorType : std::uint8_t { Grey = 0, Rgb = 2, Indexed = 3, Rgba = 6 };

struct PngHeader {
  std::uint32_t width = 0;   // 1 to 2^31 - 1
  std::uint32_t height = 0;  // 1 to 2^31 - 1
  int depth = 8;             // bits per sample: 1, 2, 4 or 8
  ColorType colorType = ColorType::Rgb;
  std::vector<std::uint8_t> palette;  // red, green, blue for each entry of an indexed file
  ImageFacts facts;
  int level = 6;  // zlib's level, 0 to 9
};

class PngEncoder {
 public:
  // Writes the signature and every chunk before the image data. Throws EWriteError (or what
  // `out` throws).
  PngEncoder(ByteSink& out, const PngHeader& header);
  ~PngEncoder();
  // The bytes of the row buffers an encoder of `header` holds.
  static std::uint64_t rowMemory(const PngHeader& header);
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // The bytes of one row as the file holds it, without the filter byte.
  std::size_t rowBytes() const { return rowBytes_; }
  // Filters and compresses the next row.
  void row(const std::uint8_t* bytes);
  // The first bytes of a row that repeats every `period.bytes` bytes from `period.start` on
  // that periodicRow() needs to be given: the rest follow from them. 0 when such a row must be
  // given whole (stored rows, or too short a repeat).
  std::size_t periodicHead(PngPeriod period) const;
  // Filters and compresses the next row, which repeats as `period` says, from its first
  // periodicHead(period) bytes alone.
  void periodicRow(const std::uint8_t* head, PngPeriod period);
  // Ways the rows that follow may repeat themselves, tried on each row (and the row above) in
  // turn: a row that does is filtered a period of bytes long and the rest copied.
  void setPeriods(std::vector<PngPeriod> periods) { periods_ = std::move(periods); }

  // The rows between these two are compressed on their own, after a full flush, so that the
  // file may hold their compressed bytes again anywhere: written, and kept in the segment.
  void beginSegment();
  PngSegment endSegment();
  // Writes `segments`, one after the other, `times` times over. Each must have been filtered
  // against the rows that come before it here.
  void repeat(std::span<const PngSegment* const> segments, std::uint64_t times);
  // Makes `bytes` the row the next one is filtered against (the last row of what repeat() wrote).
  void setPreviousRow(const std::uint8_t* bytes);

  // Ends the image data and the file.
  void finish();

 private:
  // Where the filtered bytes of a row begin to repeat (the end of what must be worked out) and
  // their period; the row's length and 0 when no hint holds.
  struct Repeat {
    std::size_t end;
    std::size_t period;
  };
  void deflateInput(const std::uint8_t* bytes, std::size_t count, int flush);
  // Compresses a filtered row (its filter byte first) that repeats as `repeat` says.
  void compressRow(std::uint8_t* filtered, Repeat repeat);
  // Ends what either compressor has begun on a byte boundary, with every byte in data_.
  void alignStream();
  void appendData(const std::vector<std::uint8_t>& bytes);
  void emitChunk(const char type[4], const std::uint8_t* data, std::size_t count);
  void emitData();  // what the compressors have given so far, as an IDAT chunk
  // The row's bytes under the best filter, its filter byte first, for a row (and row above)
  // that repeat as `repeat` says: only the bytes before its end are read, and those from it on
  // are left for compressRow to fill in.
  std::uint8_t* filterRow(const std::uint8_t* bytes, Repeat repeat);
  std::uint8_t* unfilteredRow(const std::uint8_t* bytes, Repeat repeat);
  // Makes the row above whole again where only its first bytes were kept.
  void completePrevious();
  // `bpp` is the distance a filter looks back; 0 when the row is not filtered (the row above
  // then need not repeat).
  Repeat periodicEnd(const std::uint8_t* x, std::size_t bpp) const;

  ByteSink& out_;
  z_stream zlib_{};
  bool zlibOpen_ = false;
  int level_;
  bool filtering_;  // choose a filter per row (else none)
  std::size_t rowBytes_;
  std::size_t pixelBytes_;  // the distance a filter looks back, at least 1 byte
  std::vector<std::uint8_t> previous_;
  // When its period's bytes are not 0, the row above is kept only as far as its first
  // previousHead_ bytes, the rest repeating as previousPeriod_ says.
  PngPeriod previousPeriod_;
  std::size_t previousHead_ = 0;
  std::vector<std::uint8_t> whole_;  // a row given by its first bytes, made whole
  std::vector<PngPeriod> periods_;
  std::vector<std::uint8_t> filtered_;  // one filter byte and the row, for each filter type
  std::vector<std::uint8_t> data_;      // compressed bytes not yet in a chunk: dataUsed_ of them
  std::size_t dataUsed_ = 0;
  std::uint32_t adler_ = 1;  // of every byte compressed
  // Rows whose repeats are known go through a deflate stream of our own, in blocks between
  // zlib's full flushes: zlib never refers back past one, and our blocks refer only to their
  // own rows.
  DeflateWriter own_;
  std::vector<std::uint8_t> ownBytes_;  // what own_ has written, on its way into data_
  bool zlibPending_ = false;            // zlib has taken bytes since its last full flush
  // The segment being compressed, while there is one.
  bool inSegment_ = false;
  PngSegment segment_;
};

}  // namespace picture::png_internal
