// The device-independent bitmaps that metafile records carry: a BITMAPINFO (header, masks,
// colour table) and the bits, read as one packed DIB by the engine's own bitmap reader.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/bitmap.h"
#include "metafile/metafile_raster.h"
#include "metafile/record_fields.h"

namespace picture::internal {

// How a DIB gives its colours: a colour table of RGB values, a table of 16-bit indexes into
// the selected palette, or no table, its pixels themselves indexes into that palette.
enum class DibColors : std::uint8_t { Rgb = 0, PaletteIndexes = 1, PaletteIndices = 2 };

// The colour usage of a record's field (RGB for a number out of range), as a DIB is read with
// or without a palette selected: without one, a DIB whose pixels are palette indexes is read
// as one of RGB colours.
DibColors dibColorsOf(std::uint32_t usage, bool palette);

// The size in bytes of the BITMAPINFO at the start of `dib` whose table is of `colors`, or
// nothing when it is not one.
std::optional<std::size_t> bitmapInfoSize(const Fields& dib, DibColors colors = DibColors::Rgb);

// The bitmap of `info` and `bits`, its decoding paid for from the raster's budget at a unit a
// pixel; nothing when the header does not lie inside `info`, when it declares more pixels than
// the bits can describe, when the budget is gone or when the bitmap is not valid. A table of
// palette indexes, or pixels that are palette indexes, take their colours from `palette` (an
// index past its end is black); without a palette such a bitmap is nothing.
std::optional<TBitmap> readDib(const Fields& info, std::span<const std::uint8_t> bits,
                               Raster& raster, DibColors colors = DibColors::Rgb,
                               const std::vector<Color>* palette = nullptr);

}  // namespace picture::internal
