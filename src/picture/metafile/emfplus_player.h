// The EMF+ player: an enhanced metafile whose first record after the header is an EMF+
// comment (EMR_COMMENT marked "EMF+") holding a sound EMF+ header is drawn from its EMF+
// records, as GDI+ and the programs that write such files draw it. Its GDI records are the
// picture for programs without EMF+; only those between a GetDC record and the next EMF+
// record are played, as part of the EMF+ picture. A file whose EMF+ header is not sound, or
// whose EMF+ records neither draw nor hand over to GDI records, is drawn from its GDI records.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "metafile/metafile_painter.h"

namespace picture::internal {

// What the EMF+ header says: the units per inch of the device the stream was made for.
struct PlusHeader {
  double dpiX = 96;
  double dpiY = 96;
};

// The EMF+ stream of an enhanced metafile's records, or nothing when it is to be drawn from
// its GDI records.
std::optional<PlusHeader> findEmfPlus(std::span<const std::uint8_t> bytes);

// Draws the EMF+ stream of `bytes` (the whole file) through `painter`.
void playEmfPlus(Painter& painter, std::span<const std::uint8_t> bytes, const PlusHeader& header);

}  // namespace picture::internal
