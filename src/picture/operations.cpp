#include "operations.h"

#include <climits>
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
  sheet.setWidth(scaledSize(width, columns, sheet.height(), true));
  const int rows = down();
  sheet.setHeight(scaledSize(height, rows, sheet.width(), false));

  TCanvas canvas(sheet);
  for (int c = 0; c < columns; ++c) {
    for (int e = 0; e < rows; ++e) {
      canvas.draw(c * width, e * height, source);
    }
    if (progress) progress(static_cast<std::uint64_t>(c) + 1, static_cast<std::uint64_t>(columns));
  }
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
