#include "sheet/plan.h"

#include <algorithm>
#include <climits>

#include "core/errors.h"
#include "core/file_formats.h"
#include "core/canvas.h"
#include "core/picture.h"
#include "core/pixel_codec.h"
#include "io/byte_source.h"
#include "sheet/grid_rows.h"
#include "sheet/operations.h"
#include "sheet/stretch_stream.h"

namespace picture {
namespace {

// The shape a stretch leaves: the display format, with no palette and no header values of its
// own; alpha kept where the sheet had it, and the colour space (not the resolution: the pixels
// are no longer the picture's).
SheetShape stretchedShape(Size size, bool alpha, const ImageFacts& facts) {
  SheetShape shape;
  shape.width = size.width;
  shape.height = size.height;
  shape.format.alpha = alpha;
  shape.facts = facts;
  shape.facts.resolution.reset();
  return shape;
}

// A sheet of copies keeps the picture's row order, palette and header values, except the colour
// counts, which drawing resets.
SheetShape copiesShape(Size size, const BitmapFormat& format, const SourceShape& source) {
  SheetShape shape;
  shape.width = size.width;
  shape.height = size.height;
  shape.format = format;
  shape.topDown = source.topDown;
  if (format.pixelFormat == source.format.pixelFormat) shape.palette = source.palette;
  shape.header = source.header;
  shape.header.colorsUsed = 0;
  shape.header.colorsImportant = 0;
  shape.facts = source.facts;
  return shape;
}

}  // namespace

SheetPlan::SheetPlan(const SourceShape& source, const SheetRequest& request,
                     const Format& format)
    : format_(&format), layout_(request.layout), tileFormat_(source.format) {
  if (!request.tiling && !request.size) {
    kind_ = Kind::AsItIs;
    shape_ = copiesShape(Size{source.width, source.height}, source.format, source);
    shape_.settings = request.settings;
    shape_.background = request.layout.background;
    return;
  }
  if (request.laidOut) {
    layout_.copiesHaveAlpha = source.format.alpha;
    tileFormat_ = sheetFormat(source.format, layout_);
    tileFormat_.alpha = source.format.alpha || layout_.transparent;
    // Opaque gaps have no alpha bits to set in a format of bit fields: such a sheet is opaque.
    if (layout_.gap > 0) tileFormat_.alphaMask = 0;
    if (source.hasPixels()) sheet_ = sheetSize(source.width, source.height, layout_);
  } else {
    layout_ = SheetLayout{};
    layout_.across = request.tiling ? request.layout.across : 1;
    layout_.down = request.tiling ? request.layout.down : 1;
    if (request.size) {
      // Fails as the tiling would, before anything is written.
      sheet_ = sheetSize(source.width, source.height, layout_.across, layout_.down, source.height);
    } else {
      const std::int64_t width = std::int64_t{source.width} * layout_.across;
      const std::int64_t height = std::int64_t{source.height} * layout_.down;
      if (width > INT_MAX || height > INT_MAX) format.refuseSheet(width, height, source.height);
      sheet_ = Size{static_cast<int>(width), static_cast<int>(height)};
    }
  }

  if (request.size) {
    kind_ = Kind::Stretch;
    shape_ = stretchedShape(*request.size, tileFormat_.alpha, source.facts);
    laidOut_ = request.laidOut;
  } else if (!source.hasPixels() || sheet_.width <= 0 || sheet_.height <= 0) {
    kind_ = Kind::Empty;
  } else {
    kind_ = request.laidOut ? Kind::Layout : Kind::Grid;
    shape_ = copiesShape(sheet_, tileFormat_, source);
  }
  shape_.settings = request.settings;
  shape_.background = request.layout.background;
}

SheetPlan SheetPlan::intoBitmap(int across, int down, const TBitmap& sheet) {
  SheetPlan plan;
  plan.kind_ = Kind::Grid;
  plan.layout_.across = across;
  plan.layout_.down = down;
  plan.sheet_ = Size{sheet.width(), sheet.height()};
  plan.tileFormat_ = sheet.format();
  plan.tileTopDown_ = sheet.topDown();
  plan.shape_.width = sheet.width();
  plan.shape_.height = sheet.height();
  plan.shape_.format = sheet.format();
  plan.shape_.topDown = sheet.topDown();
  return plan;
}

void SheetPlan::attach(const TBitmap& source) {
  source_ = &source;
  converted_ = kind_ == Kind::Grid && !internal::sameLayout(source.format(), tileFormat_);
  if (converted_) {
    drawn_ = TBitmap::create(source.width(), source.height(), tileTopDown_, tileFormat_);
    TCanvas(drawn_).drawBitmap(0, 0, source);
  }
}

Size SheetPlan::resultSize() const {
  if (kind_ == Kind::AsItIs) return Size{source_->width(), source_->height()};
  if (kind_ == Kind::Stretch) return Size{shape_.width, shape_.height};
  return Size{std::max(sheet_.width, 0), std::max(sheet_.height, 0)};
}

void SheetPlan::run(RowSink& sink, const Progress& progress) const {
  switch (kind_) {
    case Kind::Grid:
      writeGridRows(copies(), layout_.across, layout_.down, sink, progress);
      return;
    case Kind::Layout:
      writeLayoutRows(*source_, tileFormat_, layout_, sheet_, sink, progress);
      return;
    case Kind::Stretch: {
      StretchSource stretch;
      stretch.tile = source_;
      stretch.format = tileFormat_;
      stretch.across = layout_.across;
      stretch.down = layout_.down;
      stretch.layout = laidOut_ ? &layout_ : nullptr;
      stretch.sheet = sheet_;
      streamStretch(stretch, shape_.width, shape_.height, sink, progress);
      return;
    }
    case Kind::AsItIs:
    case Kind::Empty:
      return;
  }
}

void writeSheetFile(const SheetPlan& plan, const OutputTarget& target, const Progress& progress,
                    std::unique_ptr<FileRowSink> sink) {
  switch (plan.kind()) {
    case SheetPlan::Kind::AsItIs:
      plan.format().saveBitmap(*plan.source(), target, plan.shape());
      return;
    case SheetPlan::Kind::Empty:
      writeFileReplacing(target, [](ByteSink&) {});  // no pixels: an empty file
      return;
    default:
      break;
  }
  if (!sink) sink = plan.openSink();  // the format's limits, before any write
  writeFileReplacing(target, [&](ByteSink& out) {
    sink->begin(out);
    plan.run(*sink, progress);
    sink->finish();
  });
}

}  // namespace picture
