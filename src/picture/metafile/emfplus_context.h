// The state of an EMF+ stream as it plays: the object table (64 slots, an object's data
// possibly continued over several records), the world transform inside the containers, the
// page unit and scale, the clip, the rendering modes and the saved states. A point goes
// through the world transform, the containers and the page transform to pixels of the
// device the picture was made for, and from there onto the target as the GDI records' device
// units do. The GDI records between a GetDC record and the next EMF+ record draw through the
// GDI device context beside this one, with its own clip.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "metafile/clip_region.h"
#include "metafile/emfplus_objects.h"
#include "metafile/emfplus_stroke.h"
#include "metafile/metafile_painter.h"

namespace picture::internal {

// The page units, as the records number them.
enum : std::uint32_t {
  kUnitWorld = 0, kUnitDisplay = 1, kUnitPixel = 2, kUnitPoint = 3, kUnitInch = 4,
  kUnitDocument = 5, kUnitMillimeter = 6,
};

struct PlusState {
  Transform world;
  Transform container;  // what the containers begun add after the world transform
  std::uint32_t pageUnit = kUnitDisplay;
  double pageScale = 1;
  std::shared_ptr<const ClipRegion> clip;  // none: the whole picture
  bool smooth = false;                     // anti-aliased figures
  bool smoothText = true;
  bool halfPixelOffset = false;  // pixel centres at half coordinates
  bool smoothImages = false;     // bilinear rather than nearest sampling
  bool copy = false;             // brushes replace what is there rather than lie over it
  int originX = 0, originY = 0;  // where hatch patterns start, in pixels of the device
};

class PlusContext {
 public:
  static constexpr std::size_t kSlots = 64;

  // A stream drawn through `painter`, its units at `dpiX` by `dpiY` per inch.
  PlusContext(Painter& painter, double dpiX, double dpiY);

  Painter& painter() { return painter_; }
  Raster& raster() { return painter_.raster(); }
  PlusState& state() { return state_; }

  // ---- objects ----
  // Takes an object record's data for slot `id`: whole, or a piece of an object of
  // `total` bytes continued in the records that follow (`continued`).
  void takeObject(std::uint8_t id, std::uint32_t type, std::span<const std::uint8_t> data,
                  bool continued, std::uint32_t total);
  // The object in slot `id` when it is of `type`, else nullptr.
  const PlusObject* object(std::size_t id, PlusObject::Type type) const;

  // ---- mapping ----
  // World units to pixels of the target.
  Transform toTarget() const;
  std::vector<PointD> toPixels(std::span<const LogicalPoint> points) const;
  // Pixels of the target that `length` units of `unit` cover (world units through the
  // transform).
  double pixelsOf(double length, std::uint32_t unit) const;

  // ---- states ----
  void save(std::uint32_t index);
  void restore(std::uint32_t index);
  // A container that maps `source` (x, y, width, height in `unit`) onto `dest` (world units),
  // or adds nothing when neither is given.
  void beginContainer(std::uint32_t index, const double* dest = nullptr,
                      const double* source = nullptr, std::uint32_t unit = kUnitWorld);

  // ---- clip ----
  // The clip combined with `region` (pixels) by the records' combine mode.
  void combineClip(const ClipRegion& region, std::uint32_t mode);
  // The pixels inside figures of `path` (world units), by `rule`.
  std::optional<ClipRegion> regionOf(const PlusPath& path, FillRule rule);
  // The pixels of the region object `nodes`.
  std::optional<ClipRegion> regionOf(const std::vector<PlusRegionNode>& nodes, std::size_t at = 0,
                                     int depth = 0);

  // ---- drawing ----
  // Draws through the EMF+ clip from now on, or through the GDI device context's.
  void drawPlus();
  void drawGdi();
  // Draws through the EMF+ clip cut to the figures of `path` (world units) until the next
  // drawPlus().
  void clipDrawingTo(const PlusPath& path);
  // The figures of `path` (world units) filled by `rule` with `brush`.
  void fill(const PlusPath& path, FillRule rule, const PlusBrush& brush);
  // Figures already in pixels of the target filled hard with `brush`, by the winding rule.
  void fillPixels(std::span<const PointD> points, std::span<const std::size_t> counts,
                  const PlusBrush& brush);
  // The figures of `path` outlined with `pen`.
  void stroke(const PlusPath& path, const PlusPen& pen);
  // The brush of a record: a colour given in place (`solid`), or the brush object `id`.
  std::optional<PlusBrush> brushOf(bool solid, std::uint32_t value) const;
  // The part `source` (x, y, width, height, pixels of the image) of `image` onto the
  // parallelogram of its top-left, top-right and bottom-left corners (world units), sampled
  // past its edges as `attributes` say.
  void image(const PlusImage& image, const double* source, std::span<const LogicalPoint, 3> dest,
             const PlusImageAttributes* attributes = nullptr);

  FontUse& fonts() { return fonts_; }

 private:
  Shade shadeOf(const PlusBrush& brush) const;
  // A metafile inside the stream, drawn over the box of the parallelogram `corners`
  // (pixels) and put down inside the parallelogram.
  void metafileImage(std::span<const std::uint8_t> file, std::span<const PointD, 4> corners);
  // A metafile inside the stream drawn upright at the size of the parallelogram `c` (pixels:
  // top-left, top-right, bottom-left), to be turned onto it; nothing when it cannot be.
  std::shared_ptr<const PlusPixels> turnedMetafile(std::span<const std::uint8_t> file,
                                                   std::span<const PointD> c);
  // The pixels of a rectangle of world units, as four corners.
  std::vector<PointD> cornersOf(double x, double y, double width, double height) const;

  Painter& painter_;
  double dpiX_;
  double dpiY_;
  Transform deviceToTarget_;
  PlusState state_;
  std::map<std::uint32_t, PlusState> saved_;
  std::array<std::shared_ptr<const PlusObject>, kSlots> objects_{};
  // The object being continued: its slot, type, size and the bytes so far.
  struct Pending {
    std::uint8_t id = 0;
    std::uint32_t type = 0;
    std::uint32_t total = 0;
    std::vector<std::uint8_t> bytes;
  } pending_;
  FontUse fonts_;
};

// The figures of a rectangle (world units).
PlusPath rectanglePath(double x, double y, double width, double height);

}  // namespace picture::internal
