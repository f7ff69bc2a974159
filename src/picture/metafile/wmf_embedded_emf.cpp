#include "metafile/wmf_embedded_emf.h"

#include "metafile/record_fields.h"
#include "metafile/record_walk.h"

namespace picture::internal {
namespace {

constexpr std::uint16_t kWmfEscape = 0x0626;
constexpr std::uint16_t kEscapeComment = 0x000F;
constexpr std::uint32_t kCommentMark = 0x43464D57;  // "WMFC"
constexpr std::uint32_t kCommentEmf = 1;
constexpr std::uint32_t kCommentVersion = 0x00010000;
// After the record's header, the escape's function and byte count: the mark, the comment's
// type and version, a checksum, flags, the number of comments, this comment's share, what
// remains after it, the whole EMF's size, then the share.
constexpr std::size_t kCommentHeader = 34;
constexpr std::size_t kShareAt = 6 + 4 + kCommentHeader;

}  // namespace

std::vector<std::uint8_t> embeddedEmf(std::span<const std::uint8_t> bytes, std::size_t first) {
  std::vector<std::uint8_t> emf;
  bool sound = true;
  bool whole = false;
  walkWmfRecords(bytes, first, [&](std::uint16_t function, const Fields& r) {
    if (function != kWmfEscape || r.u16(6) != kEscapeComment || r.u32(10) != kCommentMark) {
      return true;
    }
    const std::uint32_t share = r.u32(32);
    const std::uint32_t remaining = r.u32(36);
    const std::uint32_t total = r.u32(40);
    sound = !whole && r.u32(14) == kCommentEmf && r.u32(18) == kCommentVersion &&
            total <= bytes.size() && std::size_t{share} + kCommentHeader <= r.u16(8) && r.has(kShareAt, share) &&
            std::uint64_t{emf.size()} + share + remaining == total;
    if (!sound) return false;
    const std::span<const std::uint8_t> piece = r.bytes(kShareAt, share);
    emf.insert(emf.end(), piece.begin(), piece.end());
    whole = remaining == 0;
    return true;
  });
  if (!sound || !whole) emf.clear();
  return emf;
}

}  // namespace picture::internal
