#include "tiff/tiff_image.h"

#include <memory>
#include <string>

#include "core/errors.h"
#include "io/output_formats.h"
#include "io/sink_save.h"
#include "tiff/tiff_reader.h"
#include "tiff/tiff_writer.h"

namespace picture {
namespace {

std::unique_ptr<TGraphic> makeTiffImage() { return std::make_unique<TTiffImage>(); }

// Sides past 32 bits: TIFF's sides are 32-bit, but a bitmap's stop at 2^31 - 1.
[[noreturn]] void refuseTiffSheet(std::int64_t, std::int64_t, int) {
  throw EWriteError("The picture is too large for a TIFF file");
}

}  // namespace

const GraphicClass kTiffClass{"TTiffImage", &kBitmapClass, &makeTiffImage, &describeTiffFile};

void registerTiff() {
  TFileFormatsList& kinds = TFileFormatsList::instance();
  if (kinds.find("tif") == &kTiffClass) return;
  kinds.add("tif", "TIFF images", kTiffClass, &isTiffFile);
  kinds.add("tiff", "TIFF images", kTiffClass);
  const OutputFormat format{"tiff", ".tif", &makeSink<TiffRowSink>, &saveWithSink<TiffRowSink>,
                            &refuseTiffSheet};
  OutputFormats::instance().add(format);
  OutputFormats::instance().addExtension("tiff", ".tiff");
}

}  // namespace picture
