/*
 * Registers TIFF in the format table: files are recognised by isTiffFile and described by
 * describeTiffFile, read into a TTiffImage made by kTiffClass's factory, and sheets are written
 * through TiffRowSink with a choice of strip compression.
 */
#include "tiff/tiff_image.h"

#include <memory>
#include <string>

#include "core/errors.h"
#include "io/formats.h"
#include "io/sink_save.h"
#include "tiff/tiff_reader.h"
#include "tiff/tiff_writer.h"

namespace picture {
namespace {

std::unique_ptr<TGraphic> makeTiffImage() { return std::make_unique<TTiffImage>(); }

// Sides past 32 bits: TIFF's sides are 32-bit, but a bitmap's stop at 2^31 - 1.
[[noreturn]] void refuseTiffSheet(std::int64_t, std::int64_t, int) {
  // Whatever sides are asked for, the refusal is this one error, and the function never returns.
  throw EWriteError("The picture is too large for a TIFF file");
}

}  // namespace

const GraphicClass kTiffClass{"TTiffImage", &kBitmapClass, &makeTiffImage};

void registerTiff(Formats& formats) {
  Format tiff = readFormat("tiff", "TIFF", "TIFF images", {"tif", "tiff"}, kTiffClass, &isTiffFile);
  tiff.describe = &describeTiffFile;
  tiff.openSink = &makeSink<TiffRowSink>;
  tiff.saveBitmap = &saveWithSink<TiffRowSink>;
  tiff.refuseSheet = &refuseTiffSheet;
  // The four names are the option's choices, with none first; the help text calls it the default.
  tiff.options.push_back(FormatOption{kTiffCompressionOption, "C", 0, 3, 0,
                                      "the strips of a TIFF file: none (the default), lzw, "
                                      "deflate or zstd",
                                      "",
                                      {"none", "lzw", "deflate", "zstd"}});
  tiff.holds.alpha = true;
  tiff.holds.indexed = true;
  formats.add(std::move(tiff));
}

}  // namespace picture
