#include "sheet/operations.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "io/byte_source.h"
#include "core/canvas.h"
#include "core/errors.h"
#include "core/file_formats.h"
#include "core/pixel_codec.h"

namespace picture {
namespace {

// A product of a size and a count; one above the 32-bit range cannot be a bitmap's size. A
// negative one is a negative size, which a bitmap takes as 0, however far below 0 it lies.
int scaledSize(int size, int count, long long otherSide, bool isWidth) {
  long long product = static_cast<long long>(size) * count;
  if (product < 0) return 0;
  if (product > INT_MAX) {
    throw EOutOfResources(isWidth ? notEnoughMemoryMessage(product, otherSide)
                                  : notEnoughMemoryMessage(otherSide, product));
  }
  return static_cast<int>(product);
}

// True when the copy at the top left of `sheet` holds exactly the pixels of `source`, drawn in
// the sheet's format. Copies that do not end on a byte boundary are not compared.
bool sheetStartsWith(const TBitmap& sheet, const TBitmap& source) {
  const std::uint64_t tileBits = static_cast<std::uint64_t>(source.width()) * sheet.bitsPerPixel();
  if (tileBits % 8 != 0 || !source.hasPixels() || source.width() > sheet.width() ||
      source.height() > sheet.height()) {
    return false;
  }
  TBitmap converted;
  const TBitmap* tile = &source;
  if (!internal::sameLayout(source.format(), sheet.format())) {
    converted = TBitmap::create(source.width(), source.height(), sheet.topDown(), sheet.format());
    TCanvas(converted).drawBitmap(0, 0, source);
    tile = &converted;
  }
  const auto tileBytes = static_cast<std::size_t>(tileBits / 8);
  for (int y = 0; y < source.height(); ++y) {
    if (std::memcmp(sheet.scanLine(y), std::as_const(*tile).scanLine(y), tileBytes) != 0) {
      return false;
    }
  }
  return true;
}

// Draws `columns` by `rows` copies of `source` onto `sheet`, which they cover exactly, writing
// every byte of its rows (padding included, since the storage may be reused). A tiled sheet
// repeats every tile height in storage order whatever the number of rows, so the rows are
// built from the start of the storage: the first `keptRows` storage rows already hold copies
// (a whole number of tile heights, possibly 0), and every further row repeats rows before it.
void drawCopies(TBitmap& sheet, const TBitmap& source, int columns, int rows, int keptRows,
                const Progress& progress) {
  if (!sheet.hasPixels()) return;
  const int width = source.width();
  const int height = source.height();
  const std::uint64_t tileBits = static_cast<std::uint64_t>(width) * sheet.bitsPerPixel();
  const std::size_t stride = sheet.stride();
  const auto totalRows = static_cast<std::size_t>(height) * static_cast<std::size_t>(rows);

  std::size_t done = static_cast<std::size_t>(keptRows);
  if (done == 0) {
    // The row of copies that starts the storage: the top one top-down, the bottom one else.
    const int bandTop = sheet.topDown() ? 0 : (rows - 1) * height;
    const std::size_t pixelBytes =
        tileBits % 8 == 0
            ? static_cast<std::size_t>(tileBits / 8) * static_cast<std::size_t>(columns)
            : 0;  // shared bytes: the whole row is cleared before drawing
    for (int y = bandTop; y < bandTop + height; ++y) {
      std::memset(sheet.scanLine(y) + pixelBytes, 0, stride - pixelBytes);
    }
    TCanvas canvas(sheet);
    canvas.draw(0, bandTop, source);
    if (tileBits % 8 == 0) {
      const std::size_t tileBytes = static_cast<std::size_t>(tileBits / 8);
      for (int y = bandTop; y < bandTop + height; ++y) {
        std::uint8_t* row = sheet.scanLine(y);
        for (int c = 1; c < columns; ++c) std::memcpy(row + c * tileBytes, row, tileBytes);
      }
    } else {
      for (int c = 1; c < columns; ++c) canvas.draw(c * width, bandTop, source);
    }
    done = static_cast<std::size_t>(height);
  }
  if (progress) progress(done, totalRows);

  // Storage rows [0, done) are complete; copy as many of them as fit after them.
  std::uint8_t* storage = sheet.bits();
  while (done < totalRows) {
    const std::size_t count = std::min(done, totalRows - done);
    std::memcpy(storage + done * stride, storage, count * stride);
    done += count;
    if (progress) progress(done, totalRows);
  }
  sheet.pixelsDrawn();
  sheet.setTiledPattern({width, height, columns, rows});
}

}  // namespace

Size sheetSize(int width, int height, int across, int down, int presentHeight) {
  const int sheetWidth = scaledSize(width, across, presentHeight, true);
  return Size{sheetWidth, scaledSize(height, down, std::max(sheetWidth, 0), false)};
}

void readTileSource(const std::string& fileName, TBitmap& source) {
  FileSource file(fileName);
  if (file.size() >= 2) {
    std::uint8_t magic[2];
    file.readAt(0, magic, 2);
    if (magic[0] != 'B' || magic[1] != 'M') {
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

  // Rows that already hold these copies (the same picture, as many across) are kept.
  const TBitmap::TiledPattern before = sheet.tiledPattern();
  int keptRows = 0;
  if (before.columns == columns && before.tileWidth == width && before.tileHeight == height &&
      before.rows > 0 && sheet.width() == sheetWidth && sheetStartsWith(sheet, source)) {
    keptRows = std::min(before.rows, rows) * height;
  }
  // The copies will cover every byte: the storage is reused and not painted white first.
  sheet.setSizeForOverwrite(sheetWidth, sheetHeight);
  drawCopies(sheet, source, columns, rows, keptRows, progress);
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
