/*
 * Hooks PNG into the engine's format registry: reading goes through TPngImage and readPngBitmap,
 * writing through PngRowSink or writePngOfShape, and refusePngSheet throws EWriteError for every
 * sheet it is asked about.
 */
#include "png/png_image.h"

#include <memory>
#include <string>

#include "core/errors.h"
#include "io/formats.h"
#include "png/png_reader.h"
#include "png/png_writer.h"

namespace picture {
namespace {

std::unique_ptr<TGraphic> makePngImage() { return std::make_unique<TPngImage>(); }

std::unique_ptr<FileRowSink> openPngSink(const SheetShape& shape) {
  return std::make_unique<PngRowSink>(shape);
}

void savePng(const TBitmap& bitmap, const OutputTarget& target, const SheetShape& shape) {
  writeFileReplacing(target, [&](ByteSink& sink) { writePngOfShape(bitmap, sink, shape); });
}

[[noreturn]] void refusePngSheet(std::int64_t, std::int64_t, int) {
  throw EWriteError(kTooLargeForPng);
}

}  // namespace

const GraphicClass kPngClass{"TPngImage", &kBitmapClass, &makePngImage};

bool isPngFile(std::span<const std::uint8_t> head) { return hasPngSignature(head); }

void TPngImage::loadFromSource(ByteSource& source) {
  ImageFacts facts;
  // The bitmap and facts are read into locals first, so a throw from readPngBitmap leaves both the
  // picture and facts_ as they were.
  TBitmap read = readPngBitmap(source, nullptr, &facts);
  assign(std::move(read));
  facts_ = std::move(facts);
}

void registerPng(Formats& formats) {
  Format png = readFormat("png", "PNG", "PNG images", {"png"}, kPngClass, &isPngFile);
  png.openSink = &openPngSink;
  png.saveBitmap = &savePng;
  png.refuseSheet = &refusePngSheet;
  // Values run 0 to 9 with kPngCompressionLevel as the default; compressionLevel in the writer
  // reads the value back from a sheet's settings.
  png.options.push_back(FormatOption{
      kPngCompressionOption, "L", 0, 9, kPngCompressionLevel,
      "how hard a PNG file is compressed: zlib's level, 0 (stored, the largest file, the "
      "fastest) to 9 (the smallest, the slowest; default 6)"});
  // The writer's Layout::of has cases for both indexed pixels and 32-bit alpha, so the format
  // claims both.
  png.holds.alpha = true;
  png.holds.indexed = true;
  formats.add(std::move(png));
}

}  // namespace picture
