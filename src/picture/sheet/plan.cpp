#include "sheet/plan.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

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

// A copy drawn in the display format for a stretch to the sheet's own size holds at most this
// many bytes; a larger one is sampled row by row instead.
constexpr std::uint64_t kMostDrawnBytes = std::uint64_t{16} << 20;

// The rows of a sheet without pixels.
class NoRows : public RowSource {
 public:
  std::uint64_t rows() const override { return 0; }
  void addRow(std::uint64_t, RowPieces&) override {}
};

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
      const SheetSides sides =
          sheetSides(source.width, source.height, layout_.across, layout_.down);
      if (!sides.fit()) format.refuseSheet(sides.width, sides.height, source.height);
      sheet_ = Size{static_cast<int>(sides.width), static_cast<int>(sides.height)};
    }
  }

  if (request.size) {
    kind_ = Kind::Stretch;
    shape_ = stretchedShape(*request.size, tileFormat_.alpha, source.facts);
    laidOut_ = request.laidOut;
    sameSize_ = source.hasPixels() && request.size->width == sheet_.width &&
                request.size->height == sheet_.height;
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
  if (sameSize_) attachSameSize(source);
}

void SheetPlan::attachSameSize(const TBitmap& source) {
  const BitmapFormat& sampled = laidOut_ ? tileFormat_ : source.format();
  if (internal::sameLayout(sampled, BitmapFormat{})) return;  // the rows are the sheet's own
  const std::uint64_t drawnBytes =
      std::uint64_t{4} * static_cast<std::uint64_t>(source.width()) * source.height();
  if (laidOut_ || drawnBytes > kMostDrawnBytes) {
    sameSize_ = false;  // sampled as any stretch, which holds no copy beside the picture
    return;
  }
  // The copy in the display format, as the stretch of one copy to its own size draws it.
  drawn_ = displayCopy(source);
  converted_ = true;
}

const Format& SheetPlan::format() const {
  if (!format_) throw std::logic_error("a sheet drawn into a bitmap has no file format");
  return *format_;
}

Size SheetPlan::resultSize() const {
  if (kind_ == Kind::AsItIs) return Size{source_->width(), source_->height()};
  if (kind_ == Kind::Stretch) return Size{shape_.width, shape_.height};
  return Size{std::max(sheet_.width, 0), std::max(sheet_.height, 0)};
}

std::unique_ptr<RowSource> SheetPlan::rows(bool topRowFirst) const {
  switch (kind_) {
    case Kind::AsItIs:
      return gridRows(*source_, 1, 1, topRowFirst);
    case Kind::Empty:
      return std::make_unique<NoRows>();
    case Kind::Grid:
      return gridRows(copies(), layout_.across, layout_.down, topRowFirst);
    case Kind::Layout:
      return layoutRows(*source_, tileFormat_, layout_, sheet_, topRowFirst);
    case Kind::Stretch:
      break;
  }
  if (sameSize_ && laidOut_) return layoutRows(*source_, tileFormat_, layout_, sheet_, topRowFirst);
  if (sameSize_) return gridRows(copies(), layout_.across, layout_.down, topRowFirst);
  StretchSource stretch;
  stretch.tile = source_;
  stretch.format = tileFormat_;
  stretch.across = layout_.across;
  stretch.down = layout_.down;
  stretch.layout = laidOut_ ? &layout_ : nullptr;
  stretch.sheet = sheet_;
  return stretchRows(stretch, shape_.width, shape_.height, topRowFirst);
}

void SheetPlan::run(RowSink& sink, const Progress& progress) const {
  writeSourceRows(*rows(sink.topRowFirst()), sink, progress);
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
