#include "webp/webp_image.h"

#include <memory>
#include <string>

#include "core/errors.h"
#include "io/output_formats.h"
#include "io/sink_save.h"
#include "webp/webp_reader.h"
#include "webp/webp_writer.h"

namespace picture {
namespace {

std::unique_ptr<TGraphic> makeWebpImage() { return std::make_unique<TWebpImage>(); }

[[noreturn]] void refuseWebpSheet(std::int64_t, std::int64_t, int) {
  throw EWriteError(kTooLargeForWebp);
}

}  // namespace

const GraphicClass kWebpClass{"TWebpImage", &kBitmapClass, &makeWebpImage, &describeWebpFile};

void registerWebp() {
  TFileFormatsList& kinds = TFileFormatsList::instance();
  if (kinds.find("webp") == &kWebpClass) return;
  kinds.add("webp", "WebP images", kWebpClass, &isWebpFile);
  OutputFormats::instance().add(OutputFormat{"webp", ".webp", &makeSink<WebpRowSink>,
                                             &saveWithSink<WebpRowSink>, &refuseWebpSheet});
}

}  // namespace picture
