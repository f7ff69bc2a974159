// The picture kinds the engine is built with, each defined in its own folder; the core's
// registry is filled from here, so the core itself names no format.
#include "bmp/bmp_reader.h"
#include "core/file_formats.h"
#include "icon/icon.h"
#include "jpeg/jpeg_image.h"
#include "metafile/metafile.h"

namespace picture {

void registerBuiltInKinds(TFileFormatsList& kinds) {
  kinds.add("wmf", "Metafiles", kMetafileClass);
  kinds.add("emf", "Enhanced Metafiles", kMetafileClass);
  kinds.add("ico", "Icons", kIconClass);
  kinds.add("bmp", "Bitmaps", kBitmapClass);
  // The JPEG support appends its two kinds.
  kinds.add("jpeg", "JPEG Image File", kJpegClass);
  kinds.add("jpg", "JPEG Image File", kJpegClass);
}

}  // namespace picture
