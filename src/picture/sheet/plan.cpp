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
                     const OutputFormat& format)
    : format_(&format), layout_(request.layout), tileFormat_(source.format) {
  if (!request.tiling && !request.size) {
    kind_ = Kind::AsItIs;
    shape_ = copiesShape(Size{source.width, source.height}, source.format, source);
    shape_.compression = request.compression;
    shape_.output = request.output;
    return;
  }
  if (request.laidOut) {
    layout_.copiesHaveAlpha = source.format.alpha;
    tileFormat_ = sheetFormat(source.format, layout_);
    tileFormat_.alpha = source.format.alpha || layout_.transparent;
    // Opaque gaps have no alpha bits to set in a format of bit fields: such a sheet is opaque.
    if (layout_.gap > 0) tileFormat_.alphaMask = 0;
    if (source.hasPixels) sheet_ = sheetSize(source.width, source.height, layout_);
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
  } else if (!source.hasPixels || sheet_.width <= 0 || sheet_.height <= 0) {
    kind_ = Kind::Empty;
  } else {
    kind_ = request.laidOut ? Kind::Layout : Kind::Grid;
    shape_ = copiesShape(sheet_, tileFormat_, source);
  }
  shape_.compression = request.compression;
  shape_.output = request.output;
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

void writeSheetFile(const SheetPlan& plan, const std::string& fileName, const Progress& progress) {
  switch (plan.kind()) {
    case SheetPlan::Kind::AsItIs:
      plan.format().saveBitmap(*plan.source(), fileName, plan.shape());
      return;
    case SheetPlan::Kind::Empty:
      writeFileReplacing(fileName, [](ByteSink&) {});  // no pixels: an empty file
      return;
    default:
      break;
  }
  std::unique_ptr<FileRowSink> sink = plan.openSink();  // the format's limits, before any write
  writeFileReplacing(fileName, [&](ByteSink& out) {
    sink->begin(out);
    plan.run(*sink, progress);
    sink->finish();
  });
}

Size writeSheetOfFile(const std::string& inputName, const SheetRequest& request,
                      const OutputFormat& format, const std::string& outputName,
                      const Progress& progress, const std::function<void(SheetStep)>& step) {
  auto begin = [&step](SheetStep next) {
    if (step) step(next);
  };
  begin(SheetStep::Reading);
  const GraphicClass& kind = TFileFormatsList::instance().classForFileName(inputName);
  TPicture working;
  {
    // The input is open only while it is read: the output may be the same file.
    FileSource input(inputName);
    // A picture saved as it is is checked as a sheet of one copy, except a BMP file, which keeps
    // its own bytes whatever its pixels would take.
    const bool asItIs = !request.tiling && !request.size;
    if (kind.describe && !(asItIs && &kind == &kBitmapClass)) {
      // A sheet the format cannot hold fails before the pixels are read. Headers that do not
      // read are left for the load to report.
      std::optional<SourceShape> shape;
      try {
        shape = kind.describe(input);
      } catch (const PictureError&) {
      }
      if (shape) {
        begin(SheetStep::Writing);
        SheetRequest checked = request;
        if (asItIs) {
          checked = SheetRequest{};  // one copy
          checked.tiling = true;
          checked.output = request.output;
        }
        const SheetPlan early(*shape, checked, format);
        if (early.kind() != SheetPlan::Kind::Empty) (void)early.openSink();
        begin(SheetStep::Reading);
      }
    }
    working.loadFromSource(input, kind);
  }
  // What the file said beside its pixels, before a graphic of another kind becomes a bitmap.
  ImageFacts facts = working.graphic() ? working.graphic()->facts() : ImageFacts{};
  const TBitmap& bitmap = working.bitmap();
  begin(SheetStep::Writing);
  SourceShape shape = describe(bitmap);
  shape.facts = std::move(facts);
  SheetPlan plan(shape, request, format);
  plan.attach(bitmap);
  writeSheetFile(plan, outputName, progress);
  return plan.resultSize();
}

}  // namespace picture
