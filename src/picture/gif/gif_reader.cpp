/*
 * Reads a GIF's first frame through giflib from a ByteSource. readInput feeds giflib from the
 * source and keeps any exception the source throws in Input, so fail can rethrow that instead of
 * giflib's own error. open walks records up to the first image descriptor, takes a transparent
 * index from graphics control extensions, and settles the screen size, the colour map and whether
 * alpha is needed. shapeOf and placeRow both rely on those fields. readGifBitmap then pulls each
 * row, in interlace order when the frame is interlaced, and places it on the bitmap.
 */
#include "gif/gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/errors.h"
#include "core/memory.h"
#include "io/read_bitmap.h"

namespace picture {
namespace {

[[noreturn]] void invalid(const std::string& reason) {
  throw EInvalidGraphic(std::string(kGifNotValid) + ": " + reason);
}

// Where giflib reads from, and what the source threw.
struct Input {
  ByteSource* source = nullptr;
  // The next byte giflib reads; readInput advances it by exactly what each read copies.
  std::uint64_t position = 0;
  std::exception_ptr thrown;
};

// giflib's read callback: it copies up to `count` bytes from `position`, fewer near the end of the
// source, and returns how many it copied.
int readInput(GifFileType* gif, GifByteType* out, int count) {
  auto* input = static_cast<Input*>(gif->UserData);
  const std::uint64_t size = input->source->size();
  // Once the source has thrown, every later read returns 0, so the first exception is the one
  // kept.
  if (count <= 0 || input->position >= size || input->thrown) return 0;
  const auto n = static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(count), size - input->position));
  try {
    input->source->readAt(input->position, out, n);
  } catch (...) {
    input->thrown = std::current_exception();
    return 0;
  }
  input->position += n;
  return static_cast<int>(n);
}

// Closes the giflib handle when a GifFile goes out of scope; the close's error code is ignored.
struct Closer {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifFile = std::unique_ptr<GifFileType, Closer>;

// A GIF file opened, its headers read up to the first frame's pixels.
struct Opened {
  Input input;
  GifFile gif;
  int transparent = -1;  // the first frame's transparent index, or -1
  int width = 0;         // the logical screen
  int height = 0;
  const ColorMapObject* colors = nullptr;
  bool alpha = false;

  // An exception the source threw is rethrown first; otherwise giflib's message for `error`
  // becomes the EInvalidGraphic reason, with a fallback when giflib has none.
  [[noreturn]] void fail(int error) const {
    if (input.thrown) std::rethrow_exception(input.thrown);
    const char* text = GifErrorString(error);
    invalid(text ? text : "it does not read");
  }
  void check(int status) const {
    if (status == GIF_ERROR) fail(gif->Error);
  }
};

// Reads one extension and every sub-block that follows it, so the next record type is read past
// this extension. In a graphics control block of at least 4 data bytes (block[0] is the length), a
// set low bit in block[1] makes block[4] the transparent index. A later control block before the
// frame overrides an earlier one.
void readExtension(Opened& opened) {
  int code = 0;
  GifByteType* block = nullptr;
  opened.check(DGifGetExtension(opened.gif.get(), &code, &block));
  if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
    opened.transparent = (block[1] & 1) ? block[4] : -1;
  }
  while (block) opened.check(DGifGetExtensionNext(opened.gif.get(), &block));
}

void open(Opened& opened, ByteSource& source) {
  opened.input.source = &source;
  int error = 0;
  // DGifOpen reads the header through readInput; when it fails it returns null and sets `error`.
  opened.gif.reset(DGifOpen(&opened.input, readInput, &error));
  if (!opened.gif) opened.fail(error);
  GifFileType* gif = opened.gif.get();
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    opened.check(DGifGetRecordType(gif, &record));
    // Reaching the end before any image descriptor means the file has no frame.
    if (record == TERMINATE_RECORD_TYPE) invalid("it holds no picture");
    if (record == EXTENSION_RECORD_TYPE) {
      readExtension(opened);
    } else if (record == IMAGE_DESC_RECORD_TYPE) {
      opened.check(DGifGetImageDesc(gif));
      break;
    }
  }
  const GifImageDesc& frame = gif->Image;
  if (frame.Width <= 0 || frame.Height <= 0) invalid("its first frame has no pixels");
  // A zero screen size falls back to the frame's; for example, a 0 by 0 screen with a 40 by 30
  // frame gives a 40 by 30 bitmap.
  opened.width = gif->SWidth > 0 ? gif->SWidth : frame.Width;
  opened.height = gif->SHeight > 0 ? gif->SHeight : frame.Height;
  // The frame's local colour table takes precedence over the global one.
  opened.colors = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!opened.colors) invalid("it has no colour table");
  // For example, a 50 by 50 frame at (10, 10) on a 100 by 100 screen does not cover it, so alpha
  // is set and the uncovered area stays transparent.
  const bool covers = frame.Left <= 0 && frame.Top <= 0 &&
                      frame.Left + frame.Width >= opened.width &&
                      frame.Top + frame.Height >= opened.height;
  opened.alpha = opened.transparent >= 0 || !covers;
}

// An 8-bit shape carries the colour map as its table (at most 256 entries, as blue, green, red
// quads); a 32-bit shape has no table, because each pixel holds its own colour.
SourceShape shapeOf(const Opened& opened) {
  SourceShape shape =
      topDownShape(opened.width, opened.height,
                   opened.alpha ? PixelFormat::Bits32 : PixelFormat::Bits8, opened.alpha);
  if (!opened.alpha) {
    const ColorMapObject& map = *opened.colors;
    for (int i = 0; i < map.ColorCount && i < 256; ++i) {
      const GifColorType& c = map.Colors[i];
      shape.format.colorTable.push_back(RgbQuad{c.Blue, c.Green, c.Red, 0});
    }
    normalizeTable(shape.format);
  }
  return shape;
}

// Row `y` of the frame, `line`, onto the bitmap at the frame's place, cut at the screen's edges.
void placeRow(const Opened& opened, const std::vector<GifByteType>& line, int y, TBitmap& bitmap) {
  const GifImageDesc& frame = opened.gif->Image;
  const int row = frame.Top + y;
  // Rows above or below the screen are dropped.
  if (row < 0 || row >= bitmap.height()) return;
  std::uint8_t* out = bitmap.scanLine(row);
  const ColorMapObject& map = *opened.colors;
  // x starts at -Left for a frame that lies left of the screen and stops at the screen's right
  // edge; for example, Left = -3 skips the frame's first 3 pixels.
  for (int x = std::max(0, -frame.Left); x < frame.Width && frame.Left + x < bitmap.width(); ++x) {
    const int index = line[static_cast<std::size_t>(x)];
    const int at = frame.Left + x;
    if (!opened.alpha) {
      // 8-bit output stores the index itself, and the table from shapeOf gives it its colour.
      out[at] = static_cast<std::uint8_t>(index);
      continue;
    }
    std::uint8_t* pixel = out + 4 * at;
    if (index == opened.transparent) {
      // A transparent pixel is zero in all four bytes.
      std::memset(pixel, 0, 4);
    } else {
      // An index past the end of the colour map draws black.
      const GifColorType c = index < map.ColorCount ? map.Colors[index] : GifColorType{0, 0, 0};
      pixel[0] = c.Blue;
      pixel[1] = c.Green;
      pixel[2] = c.Red;
      pixel[3] = 255;
    }
  }
}

}  // namespace

bool isGifFile(std::span<const std::uint8_t> head) {
  return startsWith(head, {'G', 'I', 'F', '8', '7', 'a'}) ||
         startsWith(head, {'G', 'I', 'F', '8', '9', 'a'});
}

std::optional<SourceShape> describeGifFile(ByteSource& source) {
  // An empty source has no headers to describe, so this returns nothing instead of throwing.
  if (source.size() == 0) return std::nullopt;
  Opened opened;
  open(opened, source);
  return shapeOf(opened);
}

TBitmap readGifBitmap(ByteSource& source, ImageFacts* facts) {
  if (facts) *facts = ImageFacts{};
  Opened opened;
  open(opened, source);
  const SourceShape shape = shapeOf(opened);
  TBitmap bitmap = TBitmap::create(shape.width, shape.height, true, shape.format);
  // Clearing the storage leaves every pixel the frame does not reach fully transparent, at alpha
  // 0.
  if (opened.alpha) {
    for (int y = 0; y < bitmap.height(); ++y) std::memset(bitmap.scanLine(y), 0, bitmap.stride());
  }
  const GifImageDesc& frame = opened.gif->Image;
  std::vector<GifByteType> line = checkedAllocation(
      static_cast<std::uint64_t>(frame.Width), frame.Width, frame.Height,
      [&] { return std::vector<GifByteType>(static_cast<std::size_t>(frame.Width)); });
  // An interlaced frame gives every eighth row from the first, every eighth from the fifth,
  // every fourth from the third, then every second from the second.
  static constexpr int kStarts[] = {0, 4, 2, 1};
  static constexpr int kSteps[] = {8, 8, 4, 2};
  // A frame that is not interlaced is read in one pass over every row, starting at row 0.
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? kStarts[pass] : 0;
    const int step = frame.Interlace ? kSteps[pass] : 1;
    for (int y = start; y < frame.Height; y += step) {
      // giflib returns rows in file order, so `y` is the row's place in the frame, not the count
      // of lines read; for example, the second line read from an interlaced frame goes to y = 8.
      opened.check(DGifGetLine(opened.gif.get(), line.data(), frame.Width));
      placeRow(opened, line, y, bitmap);
    }
  }
  return bitmap;
}

}  // namespace picture
