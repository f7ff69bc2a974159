// Where the rows of a sheet go: a file of some format, or a bitmap in memory. A sink is made for
// the sheet's final shape, checks its own limits when it is made (before anything is written),
// and then takes the rows in the order it asks for, never knowing how they were made.
//
//   BmpRowSink sink(shape);             // throws when the shape cannot be a BMP file
//   writeFileReplacing(name, [&](ByteSink& file) {
//     sink.begin(file);                 // the headers
//     produceRows(sink);                // the rows, in sink.topRowFirst() order
//     sink.finish();
//   });
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bitmap.h"
#include "io/byte_sink.h"

namespace picture {

// The values given for a format's output options, by the options' names ("compression": 9);
// an option not given takes the format's default.
struct OutputSettings {
  std::vector<std::pair<std::string, int>> values;

  // The value given for `name`, or nothing.
  std::optional<int> find(std::string_view name) const {
    for (const auto& [known, value] : values) {
      if (known == name) return value;
    }
    return std::nullopt;
  }
  friend bool operator==(const OutputSettings&, const OutputSettings&) = default;
};

// What a sheet's rows are: their size and pixel layout, what a file keeps beside them (the
// shape), and what the output is asked for.
struct SheetShape : SourceShape {
  OutputSettings settings;  // the values given for the format's output options
  // What pixels with alpha are laid on in a format that holds no alpha: the sheet's
  // background colour.
  Color background{255, 255, 255};

  friend bool operator==(const SheetShape&, const SheetShape&) = default;
};

class RowSink {
 public:
  virtual ~RowSink() = default;
  // True when the sink takes the top row first (false: the bottom row first).
  virtual bool topRowFirst() const = 0;
  // Takes the next `count` rows, `stride` bytes apart from `rows` on; each is the shape's
  // stride() bytes long, padding included.
  virtual void writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) = 0;
  // Takes the next bytes of rows as pieces, in order. Together the pieces make whole rows, but a
  // piece may hold part of a row (a span of a copy) or several rows, and pieces may repeat, so
  // that a file takes them in one gathered write without their being copied together first.
  // By default the bytes are gathered into rows and handed to writeRows.
  virtual void writeRowPieces(std::span<const BytePiece> pieces);
  // Takes one band of rows, given as pieces that together make whole rows, `times` times in a
  // row: the sheet repeats it. By default each repetition goes through writeRowPieces.
  virtual void writeRepeatedRows(std::span<const BytePiece> band, std::uint64_t times);
  // After the last row.
  virtual void finish() {}

 protected:
  explicit RowSink(std::size_t stride) : stride_(stride) {}
  std::size_t rowBytes() const { return stride_; }

 private:
  std::size_t stride_;
  std::vector<std::uint8_t> partial_;  // the start of a row that pieces have not completed
};

// A sink that writes a file: made for the shape (throwing EWriteError when the format cannot
// hold it), then begun on the file's bytes.
class FileRowSink : public RowSink {
 public:
  // Writes what comes before the rows.
  virtual void begin(ByteSink& out) = 0;

 protected:
  using RowSink::RowSink;
};

}  // namespace picture
