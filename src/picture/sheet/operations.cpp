#include "sheet/operations.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "bmp/bmp_reader.h"
#include "io/bitmap_sink.h"
#include "io/byte_source.h"
#include "core/canvas.h"
#include "core/errors.h"
#include "core/file_formats.h"
#include "core/pixel_codec.h"
#include "sheet/plan.h"

namespace picture {
namespace {

// True when the copy at the top left of `sheet` holds exactly the pixels of `tile` (the copies
// in the sheet's format). Copies that do not end on a byte boundary are not compared.
bool sheetStartsWith(const TBitmap& sheet, const TBitmap& tile) {
  const std::uint64_t tileBits = static_cast<std::uint64_t>(tile.width()) * sheet.bitsPerPixel();
  if (tileBits % 8 != 0 || !tile.hasPixels() || tile.width() > sheet.width() ||
      tile.height() > sheet.height()) {
    return false;
  }
  const auto tileBytes = static_cast<std::size_t>(tileBits / 8);
  for (int y = 0; y < tile.height(); ++y) {
    if (std::memcmp(sheet.scanLine(y), tile.scanLine(y), tileBytes) != 0) return false;
  }
  return true;
}

}  // namespace

SheetSides sheetSides(int width, int height, int across, int down, int gap) {
  auto side = [gap](int size, int count) {
    const auto copies = static_cast<std::int64_t>(count);
    return size * copies + static_cast<std::int64_t>(gap) * (copies - 1);
  };
  return SheetSides{side(width, across), side(height, down)};
}

Size sheetSize(int width, int height, int across, int down, int presentHeight) {
  // The width is set first, at the present height; a negative side is taken as 0, however far
  // below 0 it lies.
  const SheetSides sides = sheetSides(width, height, across, down);
  if (sides.width > INT_MAX) throw EOutOfResources(notEnoughMemoryMessage(sides.width, presentHeight));
  const int sheetWidth = static_cast<int>(std::max<std::int64_t>(sides.width, 0));
  if (sides.height > INT_MAX) throw EOutOfResources(notEnoughMemoryMessage(sheetWidth, sides.height));
  return Size{sheetWidth, static_cast<int>(std::max<std::int64_t>(sides.height, 0))};
}

void readTileSource(const std::string& fileName, TBitmap& source) {
  FileSource file(fileName);
  if (file.size() >= 2) {
    std::uint8_t magic[2];
    file.readAt(0, magic, 2);
    if (!isBmpFile(magic)) {
      const GraphicClass* cls = TFileFormatsList::instance().findForFileName(fileName);
      if (cls && cls != &kBitmapClass) {
        std::unique_ptr<TGraphic> graphic = cls->make();
        graphic->loadFromSource(file);
        // A kind that reads into a bitmap keeps its own pixel format.
        if (auto* bitmap = dynamic_cast<TBitmap*>(graphic.get())) {
          source.assign(std::move(*bitmap));
        } else {
          source.assign(renderToBitmap(*graphic));
        }
        return;
      }
    }
  }
  source.loadFromSource(file);
}

bool tileImage(const std::string& fileName, TPicture& picture, const std::function<int()>& across,
               const std::function<int()>& down, Size* sourceSize, const Progress& progress) {
  if (!fileExists(fileName)) return false;

  TBitmap source;
  readTileSource(fileName, source);
  const int width = source.width();
  const int height = source.height();
  if (sourceSize) *sourceSize = Size{width, height};

  TBitmap& sheet = picture.bitmap();
  const int columns = across();
  const int rows = down();
  // Everything that can fail is checked before the first size change, so a failure leaves the
  // working picture exactly as it was.
  const auto [sheetWidth, sheetHeight] = sheetSize(width, height, columns, rows, sheet.height());
  const bool covered = columns >= 1 && rows >= 1 && source.hasPixels();
  if (!covered) {
    // No pixels either way: the sizes are set, and nothing is drawn.
    sheet.setSizeForOverwrite(sheetWidth, sheetHeight);
    return true;
  }

  SheetPlan plan = SheetPlan::intoBitmap(columns, rows, sheet);
  plan.attach(source);  // the copies drawn in the sheet's format, before anything changes
  const TBitmap& tile = plan.copies();
  // Rows that already hold these copies (the same picture, as many across) are kept.
  const TBitmap::TiledPattern before = sheet.tiledPattern();
  int keptRows = 0;
  if (before.columns == columns && before.tileWidth == width && before.tileHeight == height &&
      before.rows > 0 && sheet.width() == sheetWidth && sheetStartsWith(sheet, tile)) {
    keptRows = std::min(before.rows, rows) * height;
  }
  // The copies will cover every byte: the storage is reused and not painted white first. A
  // tiled sheet repeats every tile height in storage order, so the rows it keeps are the first.
  sheet.setSizeForOverwrite(sheetWidth, sheetHeight);
  if (keptRows < rows * height) {
    BitmapRowSink sink(sheet, static_cast<std::size_t>(keptRows));
    plan.run(sink, progress);
  }
  sheet.pixelsDrawn();
  sheet.setTiledPattern({width, height, columns, rows});
  return true;
}

void stretchBitmap(TBitmap& bitmap, int width, int height) {
  TBitmap scaled;  // display format, no pixels until both sides are set
  if (bitmap.hasPixels()) {
    // The stretched picture will cover every pixel: no need to paint the new buffer white.
    scaled.setSizeForOverwrite(width, height);
  } else {
    scaled.setWidth(width);
    scaled.setHeight(height);
  }
  TCanvas canvas(scaled);
  canvas.stretchDraw(Rect{0, 0, width, height}, bitmap);
  bitmap.assign(std::move(scaled));
}

bool resizeBmp(TBitmap& bitmap, int width, int height) noexcept {
  try {
    stretchBitmap(bitmap, width, height);
    return true;
  } catch (...) {
    return false;
  }
}

std::string saveFileName(const std::string& chosen) {
  if (extractFileExt(chosen) == ".bmp") return chosen;
  return chosen + ".bmp";
}

}  // namespace picture
