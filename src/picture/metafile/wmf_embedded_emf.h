// An enhanced metafile that a Windows metafile carries whole in its escape records: Office
// writes such a pair so that a reader that knows enhanced metafiles draws the EMF, and the
// Windows metafile's own records are the picture for the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace picture::internal {

// The bytes of the enhanced metafile carried in the "WMFC" comments of the Windows metafile
// records from `first` on, when the comments hold it whole and in order; empty otherwise.
std::vector<std::uint8_t> embeddedEmf(std::span<const std::uint8_t> bytes, std::size_t first);

}  // namespace picture::internal
