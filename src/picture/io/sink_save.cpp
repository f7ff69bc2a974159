#include "io/sink_save.h"

namespace picture {

void saveThroughSink(const TBitmap& bitmap, const OutputTarget& target, const SheetShape& shape,
                     SinkMaker open) {
  if (!bitmap.hasPixels()) {
    writeFileReplacing(target, [](ByteSink&) {});
    return;
  }
  std::unique_ptr<FileRowSink> sink = open(shape);
  writeFileReplacing(target, [&](ByteSink& out) {
    sink->begin(out);
    const int height = bitmap.height();
    for (int i = 0; i < height; ++i) {
      const int y = sink->topRowFirst() ? i : height - 1 - i;
      sink->writeRows(bitmap.scanLine(y), 1, bitmap.stride());
    }
    sink->finish();
  });
}

}  // namespace picture
