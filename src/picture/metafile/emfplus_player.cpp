// The EMF+ player's walk: the enhanced metafile's records in order, the EMF+ records of each
// EMF+ comment through the table of their functions, and the GDI records after a GetDC
// record through the GDI player's table.
#include "metafile/emfplus_player.h"

#include "metafile/emfplus_records.h"
#include "metafile/metafile_records.h"
#include "metafile/record_walk.h"

namespace picture::internal {
namespace {

constexpr std::uint32_t kEmfComment = 70;
constexpr std::uint32_t kPlusMark = 0x2B464D45;  // "EMF+"
constexpr std::size_t kPlusRecordHeader = 12;
// The header's data: version, flags, units per inch across and down.
constexpr std::size_t kPlusHeaderData = 16;
constexpr std::uint32_t kVersionMask = 0xFFFFF000;
constexpr std::uint32_t kVersionSignature = 0xDBC01000;

bool isPlusComment(std::uint32_t type, const Fields& r) {
  return type == kEmfComment && r.has(12, 4) && r.u32(12) == kPlusMark;
}

// Walks the EMF+ records of an EMF+ comment: `visit(type, record)` returns whether to go on.
// False at a record whose size is not sound; the rest of the comment is not read.
template <typename Visit>
bool walkPlusRecords(const Fields& comment, Visit&& visit) {
  const std::size_t end = std::min<std::size_t>(comment.size(), std::size_t{12} + comment.u32(8));
  std::size_t at = 16;
  while (at + kPlusRecordHeader <= end) {
    const std::uint32_t size = comment.u32(at + 4);
    const std::uint32_t dataSize = comment.u32(at + 8);
    if (size < kPlusRecordHeader || size > end - at || dataSize > size - kPlusRecordHeader) {
      return false;
    }
    const PlusRecord record{comment.u16(at + 2), Fields(comment.bytes(at + 12, dataSize))};
    if (!visit(comment.u16(at), record)) return true;
    at += size;
  }
  return at == end;
}

bool drawsOrHandsOver(std::uint16_t type) {
  return type == kPlusGetDc || (type >= kPlusClear && type <= kPlusDrawString) ||
         type == kPlusDrawDriverString;
}

double dpiOf(std::uint32_t value) { return value >= 1 && value <= 10000 ? double(value) : 96; }

}  // namespace

std::optional<PlusHeader> findEmfPlus(std::span<const std::uint8_t> bytes) {
  std::optional<PlusHeader> header;
  bool draws = false;
  std::uint32_t index = 0;
  walkEmfRecords(bytes, [&](std::uint32_t type, const Fields& r) {
    if (index++ == 0) return true;  // the EMF header
    const bool plus = isPlusComment(type, r);
    if (index == 2) {  // the EMF+ header comes first, or the file has no EMF+ stream
      if (!plus) return false;
      walkPlusRecords(r, [&](std::uint16_t plusType, const PlusRecord& record) {
        const Fields& d = record.data;
        if (plusType == kPlusHeader && d.has(0, kPlusHeaderData) &&
            (d.u32(0) & kVersionMask) == kVersionSignature) {
          header = PlusHeader{dpiOf(d.u32(8)), dpiOf(d.u32(12))};
        }
        return false;
      });
      if (!header) return false;
    }
    if (plus) {
      walkPlusRecords(r, [&](std::uint16_t plusType, const PlusRecord&) {
        draws = drawsOrHandsOver(plusType);
        return !draws;
      });
    }
    return !draws;
  });
  if (!draws) return std::nullopt;
  return header;
}

void playEmfPlus(Painter& painter, std::span<const std::uint8_t> bytes, const PlusHeader& header) {
  PlusContext context(painter, header.dpiX, header.dpiY);
  Raster& raster = painter.raster();
  std::uint32_t played = 0;
  bool gdi = false;
  bool ended = false;
  auto goOn = [&] { return !ended && ++played < kMaxRecordsPerDraw && !raster.exhausted(); };
  walkEmfRecords(bytes, [&](std::uint32_t type, const Fields& r) {
    if (played == 0) return goOn();  // the EMF header
    if (!isPlusComment(type, r)) {
      if (!gdi) return goOn();
      if (RecordFunction play = emfRecordFunction(type)) play(painter, r);
      return goOn();
    }
    gdi = false;
    // A comment whose records stop making sense is left at that point.
    walkPlusRecords(r, [&](std::uint16_t plusType, const PlusRecord& record) {
      gdi = plusType == kPlusGetDc;
      ended = plusType == kPlusEndOfFile;
      if (PlusRecordFunction play = plusRecordFunction(plusType)) play(context, record);
      return goOn();
    });
    if (gdi) context.drawGdi();
    return !ended && !raster.exhausted() && played < kMaxRecordsPerDraw;
  });
}

}  // namespace picture::internal
