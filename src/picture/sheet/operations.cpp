#include "sheet/operations.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "bmp/bmp_writer.h"
#include "io/byte_sink.h"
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

// Writes the `height` rows of a sheet of `across` copies of `tile` side by side, each row
// padded to `stride` bytes, for copies that start on byte boundaries. Every byte of the sheet
// is a byte of the tile: the rows go out as pieces of the tile's own rows, so nothing of the
// size of the sheet, or of a row of copies, is built or touched in memory. Copies narrower
// than kMinPiece are first put side by side in rows of their own, so that pieces stay large.
void writeCopies(ByteSink& sink, const TBitmap& tile, int across, int height, std::size_t stride,
                 bool fileTopDown, const Progress& progress) {
  constexpr std::size_t kMinPiece = 1024;
  constexpr std::size_t kBatch = 1024;  // pieces a gathered write takes at once
  static constexpr std::uint8_t kZeros[4] = {};

  const int tileHeight = tile.height();
  const auto tileBytes =
      static_cast<std::size_t>(static_cast<std::uint64_t>(tile.width()) * tile.bitsPerPixel() / 8);
  const auto copies = static_cast<std::size_t>(across);
  const std::size_t padding = stride - copies * tileBytes;  // 0 to 3
  const std::size_t perPiece =
      std::min(copies, std::max<std::size_t>(1, (kMinPiece + tileBytes - 1) / tileBytes));
  const std::size_t pieceBytes = perPiece * tileBytes;

  std::vector<std::uint8_t> wide;
  if (perPiece > 1) {
    wide.resize(pieceBytes * static_cast<std::size_t>(tileHeight));
    for (int r = 0; r < tileHeight; ++r) {
      std::uint8_t* out = wide.data() + static_cast<std::size_t>(r) * pieceBytes;
      for (std::size_t c = 0; c < perPiece; ++c) {
        std::memcpy(out + c * tileBytes, tile.scanLine(r), tileBytes);
      }
    }
  }
  // The bytes of tile row r (top first), perPiece copies wide.
  auto rowOf = [&](int r) -> const std::uint8_t* {
    return perPiece > 1 ? wide.data() + static_cast<std::size_t>(r) * pieceBytes : tile.scanLine(r);
  };

  std::vector<BytePiece> pieces;
  pieces.reserve(kBatch + copies / perPiece + 2);
  const auto rows = static_cast<std::uint64_t>(height);
  for (std::uint64_t i = 0; i < rows; ++i) {
    // File row i shows tile row r; the pattern repeats every tile height.
    int r = static_cast<int>(i % static_cast<std::uint64_t>(tileHeight));
    const std::uint8_t* row = rowOf(fileTopDown ? r : tileHeight - 1 - r);
    for (std::size_t c = perPiece; c <= copies; c += perPiece) pieces.push_back({row, pieceBytes});
    if (std::size_t rest = copies % perPiece) pieces.push_back({row, rest * tileBytes});
    if (padding > 0) pieces.push_back({kZeros, padding});
    if (pieces.size() >= kBatch || i + 1 == rows) {
      sink.writePieces(pieces);
      pieces.clear();
      if (progress) progress(i + 1, rows);
    }
  }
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
      std::string extension = extractFileExt(fileName);
      const GraphicClass* cls =
          extension.empty() ? nullptr : TFileFormatsList::instance().find(extension.substr(1));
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

bool writeTiledSheet(const std::string& fileName, TPicture& picture, int across, int down,
                     const std::string& outputName, Size* sheetSize, const Progress& progress) {
  if (!fileExists(fileName)) return false;

  TBitmap source;
  readTileSource(fileName, source);
  // Only the working bitmap's layout is needed: a picture of another kind is not drawn.
  TBitmap standIn;
  const TBitmap& present = viewLayout(picture, standIn);
  const int width = scaledSize(source.width(), across, present.height(), true);
  const int height = scaledSize(source.height(), down, width, false);
  if (sheetSize) *sheetSize = Size{std::max(width, 0), std::max(height, 0)};

  // A sheet of the present size is drawn over the present rows, whose padding bytes stay as
  // they are; such a sheet is small, so it is built in the picture and saved from there.
  if (width == present.width() && height == present.height() && present.hasPixels()) {
    tileImage(
        fileName, picture, [=] { return across; }, [=] { return down; }, nullptr, progress);
    picture.saveToFile(outputName);
    return true;
  }

  if (width <= 0 || height <= 0 || !source.hasPixels()) {
    writeFileReplacing(outputName, [](ByteSink&) {});  // no pixels: an empty file
    return true;
  }

  // The copies are drawn in the sheet's format: convert the source once.
  TBitmap tile =
      TBitmap::create(source.width(), source.height(), present.topDown(), present.format());
  TCanvas(tile).drawBitmap(0, 0, source);

  BmpLayout layout = BmpLayout::of(present);
  layout.width = width;
  layout.height = height;
  layout.header.colorsUsed = 0;  // drawing resets the colour counts
  layout.header.colorsImportant = 0;
  const std::vector<std::uint8_t> headers = bmpHeaders(layout);

  const int bits = layout.bitsPerPixel();
  const auto stride = static_cast<std::size_t>(layout.stride());
  const int tileHeight = tile.height();
  const std::uint64_t tileBits = static_cast<std::uint64_t>(tile.width()) * bits;
  const bool fileTopDown = layout.fileTopDown();
  // File row i shows tile row tileRowOf(i); the pattern repeats every tile height.
  auto tileRowOf = [&](std::uint64_t i) {
    int r = static_cast<int>(i % static_cast<std::uint64_t>(tileHeight));
    return fileTopDown ? r : tileHeight - 1 - r;
  };
  // A row of copies that share bytes (1 or 4 bits per pixel), each shifted into place.
  auto buildRow = [&](int tileRow, std::uint8_t* out) {
    std::memset(out, 0, stride);
    const std::uint8_t* in = tile.scanLine(tileRow);
    for (int c = 0; c < across; ++c) {
      internal::copyBits(out, static_cast<std::uint64_t>(c) * tileBits, in, 0, tileBits);
    }
  };

  constexpr std::size_t kBandLimit = std::size_t{32} << 20;
  constexpr std::size_t kChunk = std::size_t{8} << 20;
  writeFileReplacing(outputName, [&](ByteSink& sink) {
    sink.write(headers.data(), headers.size());
    if (tileBits % 8 == 0) {
      writeCopies(sink, tile, across, height, stride, fileTopDown, progress);
      return;
    }
    const std::size_t bandBytes = stride * static_cast<std::size_t>(tileHeight);
    if (bandBytes <= kBandLimit) {
      // One row of copies, written once for every row of copies of the sheet.
      std::vector<std::uint8_t> band(bandBytes);
      for (int j = 0; j < tileHeight; ++j) buildRow(tileRowOf(j), band.data() + j * stride);
      for (int k = 0; k < down; ++k) {
        sink.write(band.data(), band.size());
        if (progress) progress(static_cast<std::uint64_t>(k) + 1, static_cast<std::uint64_t>(down));
      }
      return;
    }
    const std::size_t rowsPerChunk = std::max<std::size_t>(1, kChunk / stride);
    std::vector<std::uint8_t> chunk(rowsPerChunk * stride);
    std::size_t filled = 0;
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(height); ++i) {
      buildRow(tileRowOf(i), chunk.data() + filled * stride);
      if (++filled == rowsPerChunk || i + 1 == static_cast<std::uint64_t>(height)) {
        sink.write(chunk.data(), filled * stride);
        filled = 0;
        if (progress) progress(i + 1, static_cast<std::uint64_t>(height));
      }
    }
  });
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
