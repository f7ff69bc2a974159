// metafile/ holds the metafile kind: TMetafile (this header) and its reader (metafile.cpp);
// the one walk over each kind's records (record_walk.h), used by the reader, the bounds of a
// Windows metafile (wmf_bounds) and the player (metafile_player); one function per record kind
// in a table of each kind (wmf_records.cpp, emf_records.cpp), the device context (pens,
// brushes, fonts, objects, mapping, saved states), the painter (what records draw, in logical
// units), the raster (the pixel work), the text (metafile_text, over the font engine, the code
// pages and the symbol faces' tables) and the bitmaps records carry (metafile_dib).
//
// TMetafile: Windows metafiles (.wmf, with or without the 22-byte placeable header) and
// enhanced metafiles (.emf).
//
// Loading checks the header and every record's size, takes the picture's size from the
// header (for a plain Windows metafile, from its window extent, or else from the box of what
// it draws) and keeps a copy of the file's bytes; drawing plays the records with a built-in
// renderer (pens with their dash styles, brushes, lines, polygons, rectangles, ellipses, arcs,
// chords and pies, bitmaps, and text in the installed outline faces that fontconfig finds for
// the records' fonts, read through their Windows code pages; a small bitmap font stands in
// only where no outline face loads).
//
//   TMetafile metafile;
//   metafile.loadFromFile("/pictures/logo.emf");  // EInvalidGraphic "Metafile is not valid"
//   TBitmap view = renderToBitmap(metafile);
#pragma once

#include <memory>
#include <span>

#include "core/file_formats.h"
#include "core/graphic.h"

namespace picture {

class Formats;

extern const GraphicClass kMetafileClass;
// Registers the two metafile formats, .wmf and then .emf, both read by TMetafile; not written.
void registerMetafile(Formats& formats);
// True when a file's first bytes are a Windows metafile's: placeable, or the plain header of one
// kept in memory or on disk.
bool isWmfFile(std::span<const std::uint8_t> head);
// True when a file's first bytes are an enhanced metafile's: the header record, " EMF" at 40.
bool isEmfFile(std::span<const std::uint8_t> head);

namespace internal {
struct MetafileData;
}

inline constexpr const char* kMetafileNotValid = "Metafile is not valid";

class TMetafile : public TSizedGraphic {
 public:
  // The largest width and height a metafile may report; larger ones are not valid.
  static constexpr int kMaxSide = 16384;

  int width() const override { return width_; }
  int height() const override { return height_; }
  bool empty() const override { return width_ <= 0 || height_ <= 0; }
  // Throws EInvalidGraphic(kMetafileNotValid) for anything but a sound metafile.
  void loadFromSource(ByteSource& source) override;
  // Plays the records with the picture's width-by-height rectangle at (x, y), cut to it.
  void draw(TCanvas& canvas, int x, int y) const override;
  // Plays the records stretched over the `width` by `height` rectangle at (x, y) of
  // `target`, spending at most `budget` units of work (a picture inside another's records).
  void drawInto(TBitmap& target, int x, int y, int width, int height,
                std::uint64_t budget) const;

 private:
  std::shared_ptr<const internal::MetafileData> data_;
};

}  // namespace picture
