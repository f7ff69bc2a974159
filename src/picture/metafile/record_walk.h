// The one walk over the records of each metafile kind, shared by the reader (which checks
// every record's size), the bounds of a Windows metafile and the player. A walk hands each
// record before the end record to a visitor and stops at the first record whose size is not
// sound, so that no caller reads outside the records.
//
//   const RecordWalkEnd end = walkWmfRecords(bytes, first, [&](std::uint16_t function,
//                                                            const Fields& record) {
//     return keepGoing;  // false ends the walk
//   });
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/byte_order.h"
#include "metafile/record_fields.h"
#include "metafile/record_types.h"

namespace picture::internal {

// How a walk ended.
enum class RecordWalkEnd : std::uint8_t {
  EndRecord,  // at the end record
  RanOut,     // at the end of the bytes, the last record ending exactly there
  Damaged,    // at a record that is cut short or whose size is not sound
  Stopped,    // the visitor asked to stop
};

// Walks the Windows metafile records from `at`: each is at least its 6-byte header and lies
// inside `bytes`. `visit(function, record)` returns whether to go on.
template <typename Visit>
RecordWalkEnd walkWmfRecords(std::span<const std::uint8_t> bytes, std::size_t at, Visit&& visit) {
  while (at < bytes.size()) {
    if (bytes.size() - at < kWmfRecordHeader) return RecordWalkEnd::Damaged;
    const std::uint32_t words = readU32le(bytes, at);
    if (words < kWmfMinRecordWords || words > (bytes.size() - at) / 2) {
      return RecordWalkEnd::Damaged;
    }
    const std::uint16_t function = readU16le(bytes, at + 4);
    if (function == kWmfEof) return RecordWalkEnd::EndRecord;
    const std::size_t size = std::size_t{words} * 2;
    if (!visit(function, Fields(bytes.subspan(at, size)))) return RecordWalkEnd::Stopped;
    at += size;
  }
  return RecordWalkEnd::RanOut;
}

// Walks the enhanced metafile records from the start, the header record first: each is at
// least its 8-byte header, a multiple of 4 bytes long and inside `bytes`. `visit(type,
// record)` returns whether to go on.
template <typename Visit>
RecordWalkEnd walkEmfRecords(std::span<const std::uint8_t> bytes, Visit&& visit) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < kEmfRecordHeader) return RecordWalkEnd::Damaged;
    const std::uint32_t type = readU32le(bytes, at);
    const std::uint32_t size = readU32le(bytes, at + 4);
    if (size < kEmfRecordHeader || size % 4 != 0 || size > bytes.size() - at) {
      return RecordWalkEnd::Damaged;
    }
    if (type == kEmfEof) return RecordWalkEnd::EndRecord;
    if (!visit(type, Fields(bytes.subspan(at, size)))) return RecordWalkEnd::Stopped;
    at += size;
  }
  return RecordWalkEnd::RanOut;
}

}  // namespace picture::internal
