// The one list of the formats the engine is built with. Each format registers itself from its
// own folder (registerXxx(Formats&): names, signature, reader, header description, row sink,
// output options, what its files hold); a new format is one line here. The order matters where
// two formats claim the same bytes or extension: the later one wins.
//
// The window's picture kinds come from the same registry by the window's own rule: the six
// kinds of its open dialog, whatever else the engine reads.
#include <string_view>

#include "bmp/bmp_sink.h"
#include "core/file_formats.h"
#include "gif/gif_image.h"
#include "icon/icon.h"
#include "io/formats.h"
#include "jpeg/jpeg_image.h"
#include "metafile/metafile.h"
#include "png/png_image.h"
#include "tiff/tiff_image.h"
#include "webp/webp_image.h"

namespace picture {

void registerBuiltInFormats(Formats& formats) {
  registerMetafile(formats);
  registerIcon(formats);
  registerBmp(formats);
  registerPng(formats);
  registerJpeg(formats);
  registerTiff(formats);
  registerWebp(formats);
  registerGif(formats);
}

namespace {

// The kinds the window opens, in the order its filter lists them from the last.
constexpr std::string_view kWindowKinds[] = {"wmf", "emf", "ico", "bmp", "jpeg", "jpg"};

}  // namespace

void registerBuiltInKinds(TFileFormatsList& kinds) {
  for (std::string_view extension : kWindowKinds) {
    if (const Format* format = Formats::instance().reading(extension)) {
      kinds.add(extension, format->description, *format->reader, format->signature);
    }
  }
}

}  // namespace picture
