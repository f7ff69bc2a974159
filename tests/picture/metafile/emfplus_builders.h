// Builders of EMF+ streams for the EMF+ player's tests: records put together one by one and
// carried into an enhanced metafile in EMF+ comments.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "metafile/metafile_builders.h"

namespace picture::testing {

constexpr std::uint32_t kEmfComment = 70;
constexpr std::uint32_t kPlusMark = 0x2B464D45;  // "EMF+"
constexpr std::uint32_t kPlusVersion = 0xDBC01002;

// The record types the tests use.
enum : std::uint16_t {
  kPlusHeaderRecord = 0x4001, kPlusEofRecord = 0x4002, kPlusGetDcRecord = 0x4004,
  kPlusObjectRecord = 0x4008, kPlusFillRectsRecord = 0x400A, kPlusFillPolygonRecord = 0x400C,
  kPlusDrawLinesRecord = 0x400D, kPlusDrawImagePointsRecord = 0x401B,
  kPlusAntiAliasRecord = 0x401E, kPlusPixelOffsetRecord = 0x4022, kPlusSaveRecord = 0x4025,
  kPlusRestoreRecord = 0x4026, kPlusSetWorldRecord = 0x402A, kPlusClipRectRecord = 0x4032,
};
// Object types, in bits 8 to 14 of an object record's flags.
enum : std::uint16_t { kPlusBrushObject = 1, kPlusPenObject = 2, kPlusImageObject = 5 };

inline std::uint32_t f32(float v) { return std::bit_cast<std::uint32_t>(v); }

// An ARGB colour as EMF+ stores it.
inline std::uint32_t argb(Color c, std::uint8_t alpha = 255) {
  return (std::uint32_t{alpha} << 24) | (std::uint32_t{c.red} << 16) |
         (std::uint32_t{c.green} << 8) | c.blue;
}

struct PlusBuilder {
  std::vector<std::uint8_t> records;

  PlusBuilder& record(std::uint16_t type, std::uint16_t flags,
                      const std::vector<std::uint32_t>& data) {
    appendU16(records, type);
    appendU16(records, flags);
    appendU32(records, static_cast<std::uint32_t>(12 + 4 * data.size()));
    appendU32(records, static_cast<std::uint32_t>(4 * data.size()));
    for (std::uint32_t v : data) appendU32(records, v);
    return *this;
  }
  // The header of a dual stream at 96 units per inch.
  PlusBuilder& header(std::uint32_t version = kPlusVersion) {
    return record(kPlusHeaderRecord, 1, {version, 1, 96, 96});
  }
  PlusBuilder& solidBrush(std::uint8_t slot, std::uint32_t color) {
    return record(kPlusObjectRecord, std::uint16_t((kPlusBrushObject << 8) | slot),
                  {kPlusVersion, 0, color});
  }
  // A pen of `width` world units, solid `color`.
  PlusBuilder& pen(std::uint8_t slot, float width, std::uint32_t color) {
    return record(kPlusObjectRecord, std::uint16_t((kPlusPenObject << 8) | slot),
                  {kPlusVersion, 0, 0, 0, f32(width), kPlusVersion, 0, color});
  }
  // Rectangles (x, y, width, height) filled with a colour.
  PlusBuilder& fillRect(std::uint32_t color, float x, float y, float w, float h) {
    return record(kPlusFillRectsRecord, 0x8000, {color, 1, f32(x), f32(y), f32(w), f32(h)});
  }
  PlusBuilder& fillPolygon(std::uint32_t color, const std::vector<std::pair<float, float>>& p) {
    std::vector<std::uint32_t> data{color, static_cast<std::uint32_t>(p.size())};
    for (auto [x, y] : p) data.insert(data.end(), {f32(x), f32(y)});
    return record(kPlusFillPolygonRecord, 0x8000, data);
  }
  PlusBuilder& drawLine(std::uint8_t pen, float x0, float y0, float x1, float y1) {
    return record(kPlusDrawLinesRecord, pen, {2, f32(x0), f32(y0), f32(x1), f32(y1)});
  }
  PlusBuilder& smooth(bool on) { return record(kPlusAntiAliasRecord, on ? 0x09 : 0, {}); }
  // Pixel centres at half coordinates, as Office asks.
  PlusBuilder& halfPixelOffset() { return record(kPlusPixelOffsetRecord, 4, {}); }

  // The records so far as one EMF+ comment of `emf`, and a fresh start.
  void into(EmfBuilder& emf) {
    while (records.size() % 4) records.push_back(0);
    std::vector<std::uint32_t> values{static_cast<std::uint32_t>(4 + records.size()), kPlusMark};
    for (std::size_t i = 0; i < records.size(); i += 4) values.push_back(u32At(records, i));
    emf.record(kEmfComment, values);
    records.clear();
  }
};

}  // namespace picture::testing
