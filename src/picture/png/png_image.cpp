#include "png/png_image.h"

#include <memory>
#include <string>

#include "core/errors.h"
#include "io/output_formats.h"
#include "png/png_reader.h"
#include "png/png_writer.h"

namespace picture {
namespace {

std::unique_ptr<TGraphic> makePngImage() { return std::make_unique<TPngImage>(); }

std::unique_ptr<FileRowSink> openPngSink(const SheetShape& shape) {
  return std::make_unique<PngRowSink>(shape);
}

void savePng(const TBitmap& bitmap, const std::string& fileName, const SheetShape& shape) {
  writeFileReplacing(fileName, [&](ByteSink& sink) { writePngOfShape(bitmap, sink, shape); });
}

[[noreturn]] void refusePngSheet(std::int64_t, std::int64_t, int) {
  throw EWriteError(kTooLargeForPng);
}

}  // namespace

const GraphicClass kPngClass{"TPngImage", &kBitmapClass, &makePngImage};

bool isPngFile(std::span<const std::uint8_t> head) { return hasPngSignature(head); }

void TPngImage::loadFromSource(ByteSource& source) {
  ImageFacts facts;
  TBitmap read = readPngBitmap(source, nullptr, &facts);
  assign(std::move(read));
  facts_ = std::move(facts);
}

void registerPngKind() {
  TFileFormatsList& kinds = TFileFormatsList::instance();
  if (kinds.find("png") != &kPngClass) kinds.add("png", "PNG images", kPngClass, &isPngFile);
  OutputFormats::instance().add(OutputFormat{"png", ".png", &openPngSink, &savePng, &refusePngSheet});
}

}  // namespace picture
