// The picture kinds the engine is built with, each defined in its own folder with its reader
// and the test that tells its files by their first bytes; the core's registry is filled from
// here, so the core itself names no format.
#include "bmp/bmp_reader.h"
#include "core/file_formats.h"
#include "icon/icon.h"
#include "jpeg/jpeg_image.h"
#include "metafile/metafile.h"

namespace picture {

void registerBuiltInKinds(TFileFormatsList& kinds) {
  kinds.add("wmf", "Metafiles", kMetafileClass, &isWmfFile);
  kinds.add("emf", "Enhanced Metafiles", kMetafileClass, &isEmfFile);
  kinds.add("ico", "Icons", kIconClass, &isIconFile);
  kinds.add("bmp", "Bitmaps", kBitmapClass, &isBmpFile);
  // The JPEG support appends its two kinds; content is told as the last of them.
  kinds.add("jpeg", "JPEG Image File", kJpegClass);
  kinds.add("jpg", "JPEG Image File", kJpegClass, &isJpegFile);
}

}  // namespace picture
