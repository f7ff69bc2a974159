// tiff/ holds the TIFF kind: TTiffImage (this header), the reader over libtiff (tiff_reader.h),
// the sheet's row sink (tiff_writer.h) and libtiff's input and output (tiff_io.h).
//
// TTiffImage: a TIFF file read into a bitmap, for the command line (the window's picture kinds
// do not include TIFF).
//
//   registerTiff();                      // "tif" and "tiff" read, TIFF sheets written
//   picture.loadFromFile("scan.tif");    // now read by TTiffImage
#pragma once

#include "core/bitmap.h"
#include "core/file_formats.h"
#include "io/read_bitmap.h"
#include "tiff/tiff_reader.h"

namespace picture {

extern const GraphicClass kTiffClass;

class TTiffImage : public TReadBitmap<&readTiffBitmap> {};

// Adds the kinds "tif" and "tiff" ("TIFF images", TTiffImage) to the registry of picture kinds
// and TIFF ("tiff", OUTPUT.tif or OUTPUT.tiff) to the formats a sheet is written in; a second
// call does nothing.
void registerTiff();

}  // namespace picture
