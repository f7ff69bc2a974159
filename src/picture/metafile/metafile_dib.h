// The device-independent bitmaps that metafile records carry: a BITMAPINFO (header, masks,
// colour table) and the bits, read with the engine's own bitmap reader.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "core/bitmap.h"
#include "metafile/metafile_raster.h"
#include "metafile/record_fields.h"

namespace picture::internal {

// The size in bytes of the BITMAPINFO at the start of `dib`, or nothing when it is not one.
std::optional<std::size_t> bitmapInfoSize(const Fields& dib);

// The bitmap of `info` and `bits`, its decoding paid for from the raster's budget at a unit a
// pixel; nothing when the header declares more pixels than the bits can describe, when the
// budget is gone or when the bitmap is not valid.
std::optional<TBitmap> readDib(const Fields& info, std::span<const std::uint8_t> bits,
                               Raster& raster);

}  // namespace picture::internal
