// A picture saved as it is by a format that has only a row sink: its rows streamed through the
// sink made for its shape, with the same safe replacement as every save.
#pragma once

#include <memory>
#include <string>

#include "core/bitmap.h"
#include "io/row_sink.h"

namespace picture {

using SinkMaker = std::unique_ptr<FileRowSink> (*)(const SheetShape& shape);

// Writes `bitmap`, of `shape`, to `target` through the sink `open` makes; the sink's limits
// are checked before the file is touched. A bitmap without pixels writes an empty file.
void saveThroughSink(const TBitmap& bitmap, const OutputTarget& target, const SheetShape& shape,
                     SinkMaker open);

// The sink of type `Sink` for `shape`, as an output format makes it.
template <typename Sink>
std::unique_ptr<FileRowSink> makeSink(const SheetShape& shape) {
  return std::make_unique<Sink>(shape);
}

// saveThroughSink with a sink of type `Sink`, as an output format saves a picture as it is.
template <typename Sink>
void saveWithSink(const TBitmap& bitmap, const OutputTarget& target, const SheetShape& shape) {
  saveThroughSink(bitmap, target, shape, &makeSink<Sink>);
}

}  // namespace picture
