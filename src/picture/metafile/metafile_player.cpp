// The metafile player: walks the records of a Windows or an enhanced metafile and plays each
// through the function its kind's table gives for it. A record with no function is skipped
// by its size.
#include "metafile/metafile_player.h"

#include <vector>

#include "core/errors.h"
#include "io/byte_source.h"
#include "metafile/emfplus_player.h"
#include "metafile/metafile.h"
#include "metafile/metafile_painter.h"
#include "metafile/metafile_records.h"
#include "metafile/record_fields.h"
#include "metafile/record_types.h"
#include "metafile/record_walk.h"
#include "metafile/wmf_embedded_emf.h"

namespace picture::internal {
namespace {

// Plays up to the record limit, and only while the work budget lasts.
bool goOn(Painter& painter, std::uint32_t played) {
  return played < kMaxRecordsPerDraw && !painter.raster().exhausted();
}

void playWmf(Painter& painter, std::span<const std::uint8_t> bytes, std::size_t at) {
  if (!goOn(painter, 0)) return;
  std::uint32_t played = 0;
  walkWmfRecords(bytes, at, [&](std::uint16_t function, const Fields& r) {
    if (RecordFunction play = wmfRecordFunction(function)) play(painter, r);
    return goOn(painter, ++played);
  });
}

// The first record is the header, which the reader has taken in. A file with an EMF+
// stream is drawn from that.
void playEmf(Painter& painter, std::span<const std::uint8_t> bytes) {
  if (!goOn(painter, 0)) return;
  if (const std::optional<PlusHeader> plus = findEmfPlus(bytes)) {
    playEmfPlus(painter, bytes, *plus);
    return;
  }
  std::uint32_t played = 0;
  walkEmfRecords(bytes, [&](std::uint32_t type, const Fields& r) {
    if (played > 0) {
      if (RecordFunction play = emfRecordFunction(type)) play(painter, r);
    }
    return goOn(painter, ++played);
  });
}

// A Windows metafile that carries a sound enhanced metafile whole is drawn from that, over the
// same rectangle; false when it carries none.
bool playEmbeddedEmf(TBitmap& target, int x, int y, int width, int height,
                     std::span<const std::uint8_t> bytes, std::size_t first, std::uint64_t budget) {
  const std::vector<std::uint8_t> emf = embeddedEmf(bytes, first);
  if (emf.empty()) return false;
  TMetafile inner;
  try {
    MemorySource source(emf);
    inner.loadFromSource(source);
  } catch (const PictureError&) {
    return false;
  }
  if (!isEmfFile(emf)) return false;
  inner.drawInto(target, x, y, width, height, budget);
  return true;
}

}  // namespace

void playMetafile(TBitmap& target, int x, int y, int width, int height,
                  std::span<const std::uint8_t> bytes, const MetafileLayout& layout,
                  std::uint64_t budget) {
  if (!target.hasPixels() || width <= 0 || height <= 0) return;
  Painter painter(target, x, y, width, height, layout, budget);
  if (layout.kind == MetafileKind::Wmf) {
    if (playEmbeddedEmf(target, x, y, width, height, bytes, layout.firstRecord,
                        painter.raster().remaining())) {
      return;
    }
    playWmf(painter, bytes, layout.firstRecord);
  } else {
    playEmf(painter, bytes);
  }
}

}  // namespace picture::internal
