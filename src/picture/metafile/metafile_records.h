// The records of both metafile kinds, one small function each, found by the record's type in
// a table of its kind. A record without a function is not drawn; the player skips it by its
// size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "metafile/metafile_painter.h"
#include "metafile/record_fields.h"
#include "metafile/record_types.h"

namespace picture::internal {

using RecordFunction = void (*)(Painter&, const Fields&);

// The function that plays a Windows metafile record (by its function number), or nullptr.
RecordFunction wmfRecordFunction(std::uint16_t function);
// The function that plays an enhanced metafile record (by its type), or nullptr.
RecordFunction emfRecordFunction(std::uint32_t type);

// Work charged for each object a record creates, so that a file of nothing but object
// records still runs out of budget.
inline constexpr std::uint64_t kObjectWork = 16;

// The six floats of a transform at `at`; none when they do not fit or one is not sane.
inline std::optional<Transform> transformAt(const Fields& r, std::size_t at) {
  if (!r.has(at, 24)) return std::nullopt;
  const Transform t{r.f32(at),      r.f32(at + 4),  r.f32(at + 8),
                    r.f32(at + 12), r.f32(at + 16), r.f32(at + 20)};
  for (double v : {t.m11, t.m12, t.m21, t.m22, t.dx, t.dy}) {
    if (!sane(v)) return std::nullopt;
  }
  return t;
}

// Reads the one value of a record that sets a mode, a colour or a state.
using RecordValue = std::int64_t (*)(const Fields&);

// The records both kinds have, each kind reading the value where its records hold it.
template <RecordValue Value>
void setBkMode(Painter& p, const Fields& r) {
  p.state().opaqueBackground = Value(r) == kBackgroundOpaque;
}
template <RecordValue Value>
void setPolyFillMode(Painter& p, const Fields& r) {
  p.state().fillRule = Value(r) == kFillWinding ? FillRule::Winding : FillRule::EvenOdd;
}
template <RecordValue Value>
void setTextAlign(Painter& p, const Fields& r) {
  p.state().textAlign = static_cast<std::uint32_t>(Value(r));
}
template <RecordValue Value>
void setTextColor(Painter& p, const Fields& r) {
  p.state().textColor = colorRef(static_cast<std::uint32_t>(Value(r)));
}
template <RecordValue Value>
void setBkColor(Painter& p, const Fields& r) {
  p.state().backColor = colorRef(static_cast<std::uint32_t>(Value(r)));
}
template <RecordValue Value>
void setRop2(Painter& p, const Fields& r) {
  p.state().mix = static_cast<std::uint32_t>(Value(r));
}
template <RecordValue Value>
void restoreDc(Painter& p, const Fields& r) {
  p.restoreDc(Value(r));
}
inline void saveDc(Painter& p, const Fields&) { p.saveDc(); }

}  // namespace picture::internal
