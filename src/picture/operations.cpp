#include "operations.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "byte_source.h"
#include "canvas.h"
#include "errors.h"
#include "file_formats.h"

namespace picture {
namespace {

// A product of a size and a count; one outside the 32-bit range cannot be a bitmap's size.
int scaledSize(int size, int count, long long otherSide, bool isWidth) {
  long long product = static_cast<long long>(size) * count;
  if (product > INT_MAX || product < INT_MIN) {
    throw EOutOfResources(isWidth ? notEnoughMemoryMessage(product, otherSide)
                                  : notEnoughMemoryMessage(otherSide, product));
  }
  return static_cast<int>(product);
}

// Draws `columns` by `rows` copies of `source` onto `sheet`, which they cover exactly. The
// first copy is drawn (and converted) once; the rest of the first row of copies repeats its
// bytes, and every further row of copies repeats the rows above it as one block.
void drawCopies(TBitmap& sheet, const TBitmap& source, int columns, int rows,
                const Progress& progress) {
  if (!sheet.hasPixels()) return;
  const int width = source.width();
  const int height = source.height();
  const std::uint64_t tileBits = static_cast<std::uint64_t>(width) * sheet.bitsPerPixel();
  const std::uint64_t totalRows = static_cast<std::uint64_t>(rows);

  TCanvas canvas(sheet);
  canvas.draw(0, 0, source);
  if (tileBits % 8 == 0) {
    const std::size_t tileBytes = static_cast<std::size_t>(tileBits / 8);
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = sheet.scanLine(y);
      for (int c = 1; c < columns; ++c) std::memcpy(row + c * tileBytes, row, tileBytes);
    }
  } else {
    for (int c = 1; c < columns; ++c) canvas.draw(c * width, 0, source);
  }
  if (progress) progress(1, totalRows);

  // Rows of copies [0, done) are complete; copy as many of them as fit below.
  const std::size_t blockBytes = static_cast<std::size_t>(height) * sheet.stride();
  int done = 1;
  while (done < rows) {
    int count = std::min(done, rows - done);
    std::uint8_t* from = sheet.scanLine(0);
    std::uint8_t* to = sheet.scanLine(done * height);
    if (!sheet.topDown()) {  // bottom-up: a block of rows starts at its lowest row
      from = sheet.scanLine(count * height - 1);
      to = sheet.scanLine((done + count) * height - 1);
    }
    std::memcpy(to, from, blockBytes * static_cast<std::size_t>(count));
    done += count;
    if (progress) progress(static_cast<std::uint64_t>(done), totalRows);
  }
  sheet.pixelsDrawn();
}

}  // namespace

void readTileSource(const std::string& fileName, TBitmap& source) {
  FileSource file(fileName);
  if (file.size() >= 2) {
    std::uint8_t magic[2];
    file.readAt(0, magic, 2);
    if (magic[0] != 'B' || magic[1] != 'M') {
      std::string extension = extractFileExt(fileName);
      const GraphicClass* cls =
          extension.empty() ? nullptr : TFileFormatsList::instance().find(extension.substr(1));
      if (cls && cls != &kBitmapClass) {
        std::unique_ptr<TGraphic> graphic = cls->make();
        graphic->loadFromSource(file);
        source.assign(renderToBitmap(*graphic));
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
  const int sheetWidth = scaledSize(width, columns, sheet.height(), true);
  const int rows = down();
  const long long sheetHeight = static_cast<long long>(height) * rows;
  const bool covered = columns >= 1 && rows >= 1 && source.hasPixels();
  if (covered && sheetHeight <= INT_MAX) {
    // The copies will cover every pixel: no need to paint the new buffer white first.
    sheet.setSizeForOverwrite(sheetWidth, static_cast<int>(sheetHeight));
  } else {
    sheet.setWidth(sheetWidth);
    sheet.setHeight(scaledSize(height, rows, sheet.width(), false));
  }
  if (covered) drawCopies(sheet, source, columns, rows, progress);
  return true;
}

void stretchBitmap(TBitmap& bitmap, int width, int height) {
  TBitmap scaled;  // display format, no pixels until both sides are set
  scaled.setWidth(width);
  scaled.setHeight(height);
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
