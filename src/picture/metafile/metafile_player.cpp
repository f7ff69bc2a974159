// The metafile player: walks the records of a Windows or an enhanced metafile and plays each
// through the function its kind's table gives for it. A record with no function is skipped
// by its size, here and nowhere else.
#include "metafile/metafile_player.h"

#include "bmp/bmp_format.h"
#include "metafile/metafile_painter.h"
#include "metafile/metafile_records.h"
#include "metafile/record_fields.h"
#include "metafile/record_types.h"

namespace picture::internal {
namespace {

void playWmf(Painter& painter, std::span<const std::uint8_t> bytes, std::size_t at) {
  for (std::uint32_t played = 0; played < kMaxRecordsPerDraw && !painter.raster().exhausted();
       ++played) {
    if (at > bytes.size() || bytes.size() - at < kWmfRecordHeader) return;
    const std::uint64_t size = std::uint64_t{bmp::readU32le(bytes, at)} * 2;
    if (size < kWmfRecordHeader || size > bytes.size() - at) return;
    const std::uint16_t function = bmp::readU16le(bytes, at + 4);
    if (function == kWmfEof) return;
    if (RecordFunction play = wmfRecordFunction(function)) {
      play(painter, Fields(bytes.subspan(at, static_cast<std::size_t>(size))));
    }
    at += static_cast<std::size_t>(size);
  }
}

// The first record is the header, which the reader has taken in.
void playEmf(Painter& painter, std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  for (std::uint32_t played = 0; played < kMaxRecordsPerDraw && !painter.raster().exhausted();
       ++played) {
    if (at > bytes.size() || bytes.size() - at < kEmfRecordHeader) return;
    const std::uint32_t type = bmp::readU32le(bytes, at);
    const std::uint32_t size = bmp::readU32le(bytes, at + 4);
    if (size < kEmfRecordHeader || size % 4 != 0 || size > bytes.size() - at) return;
    if (type == kEmfEof) return;
    if (at > 0) {
      if (RecordFunction play = emfRecordFunction(type))
        play(painter, Fields(bytes.subspan(at, size)));
    }
    at += size;
  }
}

}  // namespace

void playMetafile(TBitmap& target, int x, int y, int width, int height,
                  std::span<const std::uint8_t> bytes, const MetafileLayout& layout) {
  if (!target.hasPixels() || width <= 0 || height <= 0) return;
  Painter painter(target, x, y, width, height, layout);
  if (layout.kind == MetafileKind::Wmf) {
    playWmf(painter, bytes, layout.firstRecord);
  } else {
    playEmf(painter, bytes);
  }
}

}  // namespace picture::internal
