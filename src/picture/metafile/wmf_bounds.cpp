#include "metafile/wmf_bounds.h"

#include <algorithm>

#include "metafile/record_fields.h"
#include "metafile/record_types.h"
#include "metafile/record_walk.h"

namespace picture::internal {
namespace {

class BoundsWalk {
 public:
  void add(int x, int y) {
    if (!box_) {
      box_ = Rect{x, y, x, y};
      return;
    }
    box_->left = std::min(box_->left, x);
    box_->top = std::min(box_->top, y);
    box_->right = std::max(box_->right, x);
    box_->bottom = std::max(box_->bottom, y);
  }
  // Two corners given as words at `a` (x then y) and `b`.
  void corners(const Fields& r, std::size_t ax, std::size_t ay, std::size_t bx, std::size_t by) {
    add(r.s16(ax), r.s16(ay));
    add(r.s16(bx), r.s16(by));
  }
  // `count` points (x, y) from `at`, when they fit.
  void points(const Fields& r, std::size_t at, std::size_t count) {
    if (!r.has(at, count * 4)) return;
    for (std::size_t i = 0; i < count; ++i) add(r.s16(at + 4 * i), r.s16(at + 4 * i + 2));
  }
  // A destination rectangle: x, y, width and height as words.
  void destination(const Fields& r, std::size_t x, std::size_t y, std::size_t w, std::size_t h) {
    add(r.s16(x), r.s16(y));
    add(r.s16(x) + r.s16(w), r.s16(y) + r.s16(h));
  }

  void record(std::uint16_t function, const Fields& r) {
    switch (function) {
      case kWmfMoveTo:
      case kWmfLineTo:
        if (r.has(6, 4)) add(r.s16(8), r.s16(6));
        break;
      case kWmfPolygon:
      case kWmfPolyline:
        points(r, 8, r.u16(6));
        break;
      case kWmfPolyPolygon: {
        const std::size_t figures = r.u16(6);
        if (!r.has(8, figures * 2)) break;
        std::size_t total = 0;
        for (std::size_t i = 0; i < figures; ++i) total += r.u16(8 + 2 * i);
        points(r, 8 + 2 * figures, total);
        break;
      }
      case kWmfRectangle:
      case kWmfRoundRect:
        if (r.size() >= 14) corners(r, r.size() - 2, r.size() - 4, r.size() - 6, r.size() - 8);
        break;
      case kWmfEllipse:
        if (r.has(6, 8)) corners(r, 12, 10, 8, 6);
        break;
      case kWmfArc:
      case kWmfPie:
      case kWmfChord:
        if (r.has(6, 16)) corners(r, 20, 18, 16, 14);
        break;
      case kWmfTextOut: {
        const std::size_t length = r.u16(6);
        const std::size_t padded = length + (length & 1);
        if (r.has(8, padded + 4)) add(r.s16(8 + padded + 2), r.s16(8 + padded));
        break;
      }
      case kWmfExtTextOut:
        if (r.has(6, 4)) add(r.s16(8), r.s16(6));
        break;
      case kWmfStretchDib:
        if (r.has(6, 22)) destination(r, 26, 24, 22, 20);
        break;
      case kWmfDibStretchBlt:
        if (r.has(6, 20)) destination(r, 24, 22, 20, 18);
        break;
      case kWmfDibBitBlt:
        if (r.has(6, 16)) destination(r, 20, 18, 16, 14);
        break;
      default:
        break;
    }
  }

  const std::optional<Rect>& box() const { return box_; }

 private:
  std::optional<Rect> box_;
};

}  // namespace

std::optional<Rect> wmfDrawingBounds(std::span<const std::uint8_t> bytes, std::size_t at) {
  BoundsWalk walk;
  walkWmfRecords(bytes, at, [&walk](std::uint16_t function, const Fields& r) {
    walk.record(function, r);
    return true;
  });
  return walk.box();
}

}  // namespace picture::internal
