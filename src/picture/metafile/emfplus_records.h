// The records of EMF+ streams, one small function each, found by the record's type in one
// table. A record is its type, flags (16 bits each), size and data size (32 bits each) and
// its data; the functions read the data from 0 on, and many take an object's slot or a
// mode from the low byte of the flags.
#pragma once

#include <cstdint>

#include "metafile/emfplus_context.h"
#include "metafile/record_fields.h"

namespace picture::internal {

struct PlusRecord {
  std::uint16_t flags = 0;
  Fields data;
};

using PlusRecordFunction = void (*)(PlusContext&, const PlusRecord&);

// The record types, as the stream numbers them.
enum : std::uint16_t {
  kPlusHeader = 0x4001, kPlusEndOfFile = 0x4002, kPlusComment = 0x4003, kPlusGetDc = 0x4004,
  kPlusObject = 0x4008, kPlusClear = 0x4009, kPlusFillRects = 0x400A, kPlusDrawRects = 0x400B,
  kPlusFillPolygon = 0x400C, kPlusDrawLines = 0x400D, kPlusFillEllipse = 0x400E,
  kPlusDrawEllipse = 0x400F, kPlusFillPie = 0x4010, kPlusDrawPie = 0x4011, kPlusDrawArc = 0x4012,
  kPlusFillRegion = 0x4013, kPlusFillPath = 0x4014, kPlusDrawPath = 0x4015,
  kPlusFillClosedCurve = 0x4016, kPlusDrawClosedCurve = 0x4017, kPlusDrawCurve = 0x4018,
  kPlusDrawBeziers = 0x4019, kPlusDrawImage = 0x401A, kPlusDrawImagePoints = 0x401B,
  kPlusDrawString = 0x401C, kPlusSetAntiAliasMode = 0x401E, kPlusSetTextRenderingHint = 0x401F,
  kPlusSetTextContrast = 0x4020,
  kPlusSetInterpolationMode = 0x4021, kPlusSetPixelOffsetMode = 0x4022, kPlusSave = 0x4025,
  kPlusRestore = 0x4026, kPlusBeginContainer = 0x4027, kPlusBeginContainerNoParams = 0x4028,
  kPlusEndContainer = 0x4029, kPlusSetWorldTransform = 0x402A, kPlusResetWorldTransform = 0x402B,
  kPlusMultiplyWorldTransform = 0x402C, kPlusTranslateWorldTransform = 0x402D,
  kPlusScaleWorldTransform = 0x402E, kPlusRotateWorldTransform = 0x402F,
  kPlusSetPageTransform = 0x4030, kPlusResetClip = 0x4031, kPlusSetClipRect = 0x4032,
  kPlusSetClipPath = 0x4033, kPlusSetClipRegion = 0x4034, kPlusOffsetClip = 0x4035,
  kPlusDrawDriverString = 0x4036, kPlusSetRenderingOrigin = 0x401D,
  kPlusSetCompositingMode = 0x4023, kPlusSetTsGraphics = 0x4039,
  kPlusSetTsClip = 0x403A,
  kPlusLastType = 0x403A,
};

// Flags the drawing records share: the brush given as a colour, points as 16-bit integers
// or as relative steps.
enum : std::uint16_t { kFlagSolid = 0x8000, kFlagCompressed = 0x4000, kFlagRelative = 0x0800 };

// The function that plays a record of `type`, or nullptr.
PlusRecordFunction plusRecordFunction(std::uint16_t type);

// The drawing records (emfplus_drawing.cpp) and the text records (emfplus_text.cpp).
void plusClear(PlusContext& c, const PlusRecord& r);
void plusFillRects(PlusContext& c, const PlusRecord& r);
void plusDrawRects(PlusContext& c, const PlusRecord& r);
void plusFillPolygon(PlusContext& c, const PlusRecord& r);
void plusDrawLines(PlusContext& c, const PlusRecord& r);
void plusFillEllipse(PlusContext& c, const PlusRecord& r);
void plusDrawEllipse(PlusContext& c, const PlusRecord& r);
void plusFillPie(PlusContext& c, const PlusRecord& r);
void plusDrawPie(PlusContext& c, const PlusRecord& r);
void plusDrawArc(PlusContext& c, const PlusRecord& r);
void plusFillRegion(PlusContext& c, const PlusRecord& r);
void plusFillPath(PlusContext& c, const PlusRecord& r);
void plusDrawPath(PlusContext& c, const PlusRecord& r);
void plusFillClosedCurve(PlusContext& c, const PlusRecord& r);
void plusDrawClosedCurve(PlusContext& c, const PlusRecord& r);
void plusDrawCurve(PlusContext& c, const PlusRecord& r);
void plusDrawBeziers(PlusContext& c, const PlusRecord& r);
void plusDrawImage(PlusContext& c, const PlusRecord& r);
void plusDrawImagePoints(PlusContext& c, const PlusRecord& r);
void plusDrawString(PlusContext& c, const PlusRecord& r);
void plusDrawDriverString(PlusContext& c, const PlusRecord& r);
void plusSetTextContrast(PlusContext& c, const PlusRecord& r);

// The records of compositing and the terminal server's state (emfplus_settings.cpp).
void plusSetCompositingMode(PlusContext& c, const PlusRecord& r);
void plusSetRenderingOrigin(PlusContext& c, const PlusRecord& r);
void plusSetTsGraphics(PlusContext& c, const PlusRecord& r);
void plusSetTsClip(PlusContext& c, const PlusRecord& r);

}  // namespace picture::internal
