/*
 * Registers WebP as a format. TWebpImage, built through kWebpClass, reads files. The reader's
 * isWebpFile and describeWebpFile detect and measure them. WebpRowSink writes both streamed sheets
 * and saved bitmaps.
 */
#include "webp/webp_image.h"

#include <memory>
#include <string>

#include "core/errors.h"
#include "io/formats.h"
#include "io/sink_save.h"
#include "webp/webp_reader.h"
#include "webp/webp_writer.h"

namespace picture {
namespace {

std::unique_ptr<TGraphic> makeWebpImage() { return std::make_unique<TWebpImage>(); }

// The arguments are ignored, so every call throws the same write error whatever the sheet's size.
[[noreturn]] void refuseWebpSheet(std::int64_t, std::int64_t, int) {
  throw EWriteError(kTooLargeForWebp);
}

}  // namespace

const GraphicClass kWebpClass{"TWebpImage", &kBitmapClass, &makeWebpImage};

void registerWebp(Formats& formats) {
  Format webp = readFormat("webp", "WebP", "WebP images", {"webp"}, kWebpClass, &isWebpFile);
  webp.describe = &describeWebpFile;
  webp.openSink = &makeSink<WebpRowSink>;
  webp.saveBitmap = &saveWithSink<WebpRowSink>;
  webp.refuseSheet = &refuseWebpSheet;
  // --quality as JPEG takes it; --help shows the first registration's text.
  webp.options.push_back(FormatOption{"quality", "Q", 1, 100, kWebpQuality,
                                      "lossy WebP: 1 (the smallest file) to 100 (the closest "
                                      "picture; default 90); for lossless WebP, the effort",
                                      "--quality"});
  // A 0/1 switch, off by default, beside quality's range of 1 to 100.
  webp.options.push_back(
      FormatOption{"lossless", "", 0, 1, 0, "write a lossless WebP file", "--lossless"});
  // Alpha and the largest side agree with the writer, which keeps alpha rows and refuses sides
  // past kWebpLargestSide.
  webp.holds.alpha = true;
  webp.holds.largestSide = kWebpLargestSide;
  formats.add(std::move(webp));
}

}  // namespace picture
