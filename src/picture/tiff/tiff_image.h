// tiff/ holds the TIFF kind: TTiffImage (this header), the reader over libtiff (tiff_reader.h),
// the sheet's row sink (tiff_writer.h) and libtiff's input and output (tiff_io.h).
//
// TTiffImage: a TIFF file read into a bitmap, for the command line (the window's picture kinds
// do not include TIFF).
//
//   registerTiff(formats);               // "tif" and "tiff" read, TIFF sheets written
//   picture.loadFromFile("scan.tif");    // now read by TTiffImage
#pragma once

#include "core/bitmap.h"
#include "core/file_formats.h"
#include "io/read_bitmap.h"
#include "tiff/tiff_reader.h"

namespace picture {

extern const GraphicClass kTiffClass;

class TTiffImage : public TReadBitmap<&readTiffBitmap> {};

class Formats;

// Registers TIFF (.tif and .tiff, "TIFF images"): read by TTiffImage, written by TiffRowSink,
// with --tiff-compression.
void registerTiff(Formats& formats);

}  // namespace picture
