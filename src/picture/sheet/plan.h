// A sheet plan: the copies of one picture, laid out (the plain grid is the layout with default
// values), optionally stretched to an exact size, and the shape of the rows that come out. A
// plan is made from the picture's shape alone, so every limit of the output can be checked
// before the picture is decoded; it runs once the picture is there, into any row sink.
//
//   SheetRequest request;
//   request.tiling = true;
//   request.layout.across = 4;
//   SheetPlan plan(describe(bitmap), request, *Formats::instance().named("bmp"));
//   plan.attach(bitmap);
//   writeSheetFile(plan, OutputTarget{"sheet.bmp"});
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/bitmap.h"
#include "io/formats.h"
#include "io/row_sink.h"
#include "sheet/layout.h"
#include "sheet/progress.h"
#include "sheet/row_source.h"

namespace picture {

// What is asked of a sheet.
struct SheetRequest {
  bool tiling = false;       // copies are made (the counts or a layout were given)
  bool laidOut = false;      // gaps, mirrors, shifts or a fill: more than the plain grid
  SheetLayout layout;        // the counts, and the rest of the layout when laidOut
  std::optional<Size> size;  // the sheet stretched to this size
  OutputSettings settings;   // the values given for the output format's options
};

class SheetPlan {
 public:
  enum class Kind {
    AsItIs,   // the picture saved as it is
    Empty,    // no pixels: an empty file
    Grid,     // the plain grid of copies
    Layout,   // a laid-out sheet
    Stretch,  // a grid or laid-out sheet stretched to its size
  };

  // Plans the sheet of a picture of `source`'s shape in `format`. Throws what the sheet's size
  // gives (EOutOfResources naming it, or the format's error for a side past 32 bits); the
  // format's own limits are checked by openSink().
  SheetPlan(const SourceShape& source, const SheetRequest& request, const Format& format);

  // Plans the window's sheet: `across` by `down` copies (at least one each) of a picture drawn
  // into `sheet`, a bitmap of the sheet's size whose format and row order the copies take. Such
  // a plan runs into a BitmapRowSink on `sheet`; it has no file format.
  static SheetPlan intoBitmap(int across, int down, const TBitmap& sheet);

  // The picture the copies come from, of the shape the plan was made for; it must outlive the
  // plan's runs. Layouts draw the copies in the sheet's format as they run; a grid in another
  // format than the picture's (the window's) gets them drawn here, once.
  void attach(const TBitmap& source);
  // The copies a grid is made of: the picture, or the picture drawn in the sheet's format.
  const TBitmap& copies() const { return converted_ ? drawn_ : *source_; }

  Kind kind() const { return kind_; }
  const SheetShape& shape() const { return shape_; }
  // The sink of the plan's format for its shape: the format's limits are checked here.
  // Throws std::logic_error for a plan into a bitmap, which has no file format.
  std::unique_ptr<FileRowSink> openSink() const { return format().openSink(shape_); }

  // The rows of the sheet, top row first or bottom row first: the picture's own as it is, none
  // when empty. They point into the attached picture and into the plan.
  std::unique_ptr<RowSource> rows(bool topRowFirst) const;
  // Hands every row of the sheet to `sink`, made for shape(), in the order it asks for.
  void run(RowSink& sink, const Progress& progress = {}) const;

  // The plan's file format; throws std::logic_error for a plan into a bitmap.
  const Format& format() const;
  // The size of what is written: the stretch's, the sheet's, or the picture's as it is.
  Size resultSize() const;
  const TBitmap* source() const { return source_; }

 private:
  SheetPlan() = default;
  void attachSameSize(const TBitmap& source);

  Kind kind_ = Kind::AsItIs;
  const Format* format_ = nullptr;
  SheetLayout layout_;
  Size sheet_;  // the sheet's size before any stretch
  SheetShape shape_;
  BitmapFormat tileFormat_;  // the format the copies are drawn in
  bool tileTopDown_ = false;
  bool laidOut_ = false;  // a stretch samples a laid-out sheet, not the plain grid
  // A stretch to the sheet's own size, whose rows are the sheet's in the display format: the
  // copies are the picture's own or drawn in that format once (`converted_`).
  bool sameSize_ = false;
  const TBitmap* source_ = nullptr;
  bool converted_ = false;  // the copies are `drawn_`, not the picture
  TBitmap drawn_;
};

// Writes the plan's sheet to `target` in the plan's format: the picture itself, an empty
// file, or the rows streamed into the format's sink (`sink` where one was opened for the plan's
// shape already, else opened here), through the same safe replacement as every save. The
// format's limits are checked before the file is touched.
void writeSheetFile(const SheetPlan& plan, const OutputTarget& target,
                    const Progress& progress = {}, std::unique_ptr<FileRowSink> sink = nullptr);

}  // namespace picture
