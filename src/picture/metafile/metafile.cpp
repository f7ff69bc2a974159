// The metafile reader: TMetafile::loadFromSource.
//
// The header is checked field by field, then every record's size is walked to the end record
// (or to the end of the file, where the records must run out exactly), before anything is
// kept. Nothing is allocated beyond the copy of the file the records are drawn from.
#include "metafile/metafile.h"

#include <memory>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "core/byte_order.h"
#include "core/bitmap.h"
#include "bmp/bmp_format.h"
#include "io/byte_source.h"
#include "io/formats.h"
#include "core/canvas.h"
#include "core/errors.h"
#include "core/memory.h"
#include "metafile/metafile_player.h"
#include "metafile/record_types.h"
#include "metafile/record_walk.h"
#include "metafile/wmf_bounds.h"

namespace picture {

const GraphicClass kMetafileClass{"TMetafile", &kGraphicClass,
                         [] { return std::unique_ptr<TGraphic>(std::make_unique<TMetafile>()); }};

namespace internal {

struct MetafileData {
  MetafileLayout layout;
  std::vector<std::uint8_t> bytes;
};

}  // namespace internal

namespace {

using internal::MetafileKind;
using internal::MetafileLayout;

[[noreturn]] void notValid() { throw EInvalidGraphic(kMetafileNotValid); }

// The placeable header before a Windows metafile: key, handle, bounding box in logical units,
// logical units per inch, reserved, checksum.
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableSize = 22;
// The Windows metafile header: type (1 in memory, 2 on disk), header size in words (9),
// version (0x0100 or 0x0300), file size in words, object count, largest record, unused.
constexpr std::size_t kWmfHeaderSize = 18;
constexpr std::uint16_t kWmfHeaderWords = 9;
constexpr std::uint16_t kWmfInMemory = 1;
constexpr std::uint16_t kWmfOnDisk = 2;
constexpr std::uint16_t kWmfVersion1 = 0x0100;
constexpr std::uint16_t kWmfVersion3 = 0x0300;

// The enhanced metafile header record: type 1, size, bounds (device pixels, inclusive), frame
// (0.01 mm), signature " EMF", version, sizes and counts, the reference device in pixels and
// in millimetres.
constexpr std::uint32_t kEmfHeaderType = 1;
constexpr std::uint32_t kEmfSignature = 0x464D4520;
constexpr std::size_t kEmfSignatureAt = 40;
constexpr std::size_t kEmfMinHeaderSize = 88;

constexpr std::int64_t kScreenDpi = 96;
constexpr std::int64_t kHundredthsMmPerInch = 2540;

// The most bytes of a header read before the file is known to be a metafile.
constexpr std::size_t kHeadBytes = 108;

// n * 96 / perInch to the nearest whole number; n and perInch positive.
std::int64_t toScreen(std::int64_t n, std::int64_t perInch) {
  return (n * kScreenDpi + perInch / 2) / perInch;
}

void checkSide(std::int64_t side) {
  if (side < 1 || side > TMetafile::kMaxSide) notValid();
}

struct Parsed {
  MetafileLayout layout;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// Checks the records of a Windows metafile from `at`; returns the window extent of the first
// SETWINDOWEXT record in `extent` when there is one.
bool checkWmfRecords(std::span<const std::uint8_t> bytes, std::size_t at, std::int16_t extent[2]) {
  bool found = false;
  const internal::RecordWalkEnd end =
      internal::walkWmfRecords(bytes, at, [&](std::uint16_t function, const internal::Fields& r) {
        if (function == internal::kWmfSetWindowExt && !found && r.has(6, 4)) {
          extent[0] = r.s16(6);  // height
          extent[1] = r.s16(8);  // width
          found = true;
        }
        return true;
      });
  // Without an end record the records must run out exactly at the end of the file.
  if (end == internal::RecordWalkEnd::Damaged) notValid();
  return found;
}

void checkEmfRecords(std::span<const std::uint8_t> bytes) {
  const internal::RecordWalkEnd end =
      internal::walkEmfRecords(bytes, [](std::uint32_t, const internal::Fields&) { return true; });
  if (end == internal::RecordWalkEnd::Damaged) notValid();
}

// What the header alone tells: the kind, and the size where the header holds it.
Parsed parseHead(std::span<const std::uint8_t> head, std::uint64_t length) {
  Parsed parsed;
  MetafileLayout& layout = parsed.layout;
  if (head.size() >= 4 && readU32le(head, 0) == kPlaceableKey) {
    if (head.size() < kPlaceableSize + kWmfHeaderSize) notValid();
    const std::int64_t left = static_cast<std::int16_t>(readU16le(head, 6));
    const std::int64_t top = static_cast<std::int16_t>(readU16le(head, 8));
    const std::int64_t right = static_cast<std::int16_t>(readU16le(head, 10));
    const std::int64_t bottom = static_cast<std::int16_t>(readU16le(head, 12));
    const std::int64_t perInch = readU16le(head, 14);  // legal: 1 to 65535
    if (perInch == 0 || right == left || bottom == top) notValid();
    parsed.width = toScreen(std::abs(right - left), perInch);
    parsed.height = toScreen(std::abs(bottom - top), perInch);
    checkSide(parsed.width);
    checkSide(parsed.height);
    layout.firstRecord = kPlaceableSize;
    layout.windowLeft = static_cast<std::int32_t>(left);
    layout.windowTop = static_cast<std::int32_t>(top);
    layout.windowWidth = static_cast<std::int32_t>(right - left);
    layout.windowHeight = static_cast<std::int32_t>(bottom - top);
  } else if (head.size() >= kEmfMinHeaderSize && readU32le(head, 0) == kEmfHeaderType &&
             readU32le(head, kEmfSignatureAt) == kEmfSignature) {
    layout.kind = MetafileKind::Emf;
    const std::uint32_t headerSize = readU32le(head, 4);  // legal: 88 up to the file's length
    if (headerSize < kEmfMinHeaderSize || headerSize > length || headerSize % 4 != 0) notValid();
    const std::int64_t bounds[4] = {readS32le(head, 8), readS32le(head, 12), readS32le(head, 16),
                                    readS32le(head, 20)};
    const std::int64_t frame[4] = {readS32le(head, 24), readS32le(head, 28), readS32le(head, 32),
                                   readS32le(head, 36)};
    const std::int64_t device[2] = {readS32le(head, 72), readS32le(head, 76)};
    const std::int64_t millimetres[2] = {readS32le(head, 80), readS32le(head, 84)};
    if (device[0] > 0 && device[1] > 0 && millimetres[0] > 0 && millimetres[1] > 0) {
      layout.pixelsPerMmX = static_cast<double>(device[0]) / static_cast<double>(millimetres[0]);
      layout.pixelsPerMmY = static_cast<double>(device[1]) / static_cast<double>(millimetres[1]);
    }
    const std::int64_t frameWidth = frame[2] - frame[0];
    const std::int64_t frameHeight = frame[3] - frame[1];
    if (frameWidth > 0 && frameHeight > 0) {
      parsed.width = toScreen(frameWidth, kHundredthsMmPerInch);
      parsed.height = toScreen(frameHeight, kHundredthsMmPerInch);
      layout.frameLeft = static_cast<double>(frame[0]) / 100 * layout.pixelsPerMmX;
      layout.frameTop = static_cast<double>(frame[1]) / 100 * layout.pixelsPerMmY;
      layout.frameWidth = static_cast<double>(frameWidth) / 100 * layout.pixelsPerMmX;
      layout.frameHeight = static_cast<double>(frameHeight) / 100 * layout.pixelsPerMmY;
    } else {  // an empty frame: the bounds, whose right and bottom edges are inside
      parsed.width = bounds[2] - bounds[0] + 1;
      parsed.height = bounds[3] - bounds[1] + 1;
      layout.frameLeft = static_cast<double>(bounds[0]);
      layout.frameTop = static_cast<double>(bounds[1]);
      layout.frameWidth = static_cast<double>(parsed.width);
      layout.frameHeight = static_cast<double>(parsed.height);
    }
    checkSide(parsed.width);
    checkSide(parsed.height);
    return parsed;
  } else {
    layout.firstRecord = 0;
  }

  // The Windows metafile header, after the placeable header or at the start.
  const std::size_t at = layout.firstRecord;
  if (head.size() < at + kWmfHeaderSize) notValid();
  const std::uint16_t type = readU16le(head, at);
  const std::uint16_t headerWords = readU16le(head, at + 2);
  const std::uint16_t version = readU16le(head, at + 4);
  if (type != kWmfInMemory && type != kWmfOnDisk) notValid();
  if (headerWords != kWmfHeaderWords) notValid();
  if (version != kWmfVersion1 && version != kWmfVersion3) notValid();
  layout.objectSlots = readU16le(head, at + 10);
  layout.firstRecord = at + kWmfHeaderSize;
  return parsed;
}

}  // namespace

bool isWmfFile(std::span<const std::uint8_t> head) {
  if (head.size() >= 4 && readU32le(head, 0) == kPlaceableKey) return true;
  if (head.size() < 6) return false;
  const std::uint16_t type = readU16le(head, 0);
  const std::uint16_t version = readU16le(head, 4);
  return (type == kWmfInMemory || type == kWmfOnDisk) && readU16le(head, 2) == kWmfHeaderWords &&
         (version == kWmfVersion1 || version == kWmfVersion3);
}

bool isEmfFile(std::span<const std::uint8_t> head) {
  return head.size() >= kEmfSignatureAt + 4 && readU32le(head, 0) == kEmfHeaderType &&
         readU32le(head, kEmfSignatureAt) == kEmfSignature;
}

void TMetafile::loadFromSource(ByteSource& source) {
  const std::uint64_t length = source.size();
  std::array<std::uint8_t, kHeadBytes> headBytes{};
  const std::size_t headSize =
      static_cast<std::size_t>(std::min<std::uint64_t>(length, kHeadBytes));
  source.readAt(0, headBytes.data(), headSize);
  Parsed parsed = parseHead(std::span<const std::uint8_t>(headBytes.data(), headSize), length);

  // The copy the records are drawn from: the file's own size, checked before it is taken.
  auto data = std::make_shared<internal::MetafileData>();
  data->bytes = checkedAllocation(length, parsed.width, parsed.height,
                                  [&] { return source.readRest(0); });
  const std::span<const std::uint8_t> bytes(data->bytes);

  if (parsed.layout.kind == MetafileKind::Emf) {
    checkEmfRecords(bytes);
  } else {
    std::int16_t extent[2] = {0, 0};
    const bool haveExtent = checkWmfRecords(bytes, parsed.layout.firstRecord, extent);
    if (parsed.layout.firstRecord == kWmfHeaderSize) {  // no placeable header
      if (haveExtent) {
        parsed.width = std::abs(std::int64_t{extent[1]});
        parsed.height = std::abs(std::int64_t{extent[0]});
        parsed.layout.windowWidth = extent[1];
        parsed.layout.windowHeight = extent[0];
      } else {
        // Nothing says the size: the picture is the box of what the records draw.
        const std::optional<Rect> box =
            internal::wmfDrawingBounds(bytes, parsed.layout.firstRecord);
        if (!box) notValid();
        parsed.width = box->right - box->left;
        parsed.height = box->bottom - box->top;
        parsed.layout.windowLeft = box->left;
        parsed.layout.windowTop = box->top;
        parsed.layout.windowWidth = static_cast<std::int32_t>(parsed.width);
        parsed.layout.windowHeight = static_cast<std::int32_t>(parsed.height);
      }
      checkSide(parsed.width);
      checkSide(parsed.height);
    }
  }
  data->layout = parsed.layout;

  width_ = static_cast<int>(parsed.width);
  height_ = static_cast<int>(parsed.height);
  data_ = std::move(data);
  changed();
}

void TMetafile::draw(TCanvas& canvas, int x, int y) const {
  if (!data_ || empty()) return;
  TBitmap& target = canvas.target();
  internal::playMetafile(target, x, y, width_, height_, data_->bytes, data_->layout);
  target.pixelsDrawn();
}

void TMetafile::drawInto(TBitmap& target, int x, int y, int width, int height,
                         std::uint64_t budget) const {
  if (!data_ || empty() || budget == 0) return;
  internal::playMetafile(target, x, y, width, height, data_->bytes, data_->layout, budget);
  target.pixelsDrawn();
}

void registerMetafile(Formats& formats) {
  formats.add(
      readFormat("wmf", "Windows metafile", "Metafiles", {"wmf"}, kMetafileClass, &isWmfFile));
  formats.add(readFormat("emf", "enhanced metafile", "Enhanced Metafiles", {"emf"},
                         kMetafileClass, &isEmfFile));
}

}  // namespace picture
