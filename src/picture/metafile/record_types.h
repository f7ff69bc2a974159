// The numbers of the metafile formats: record types of both kinds, and the styles, flags and
// modes their fields hold. The reader (metafile.cpp) keeps the few numbers of the file headers
// it checks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace picture::internal {

// A Windows metafile record: its size in 16-bit words (32 bits), its function (16 bits), then
// its parameters. The functions the player draws:
constexpr std::size_t kWmfRecordHeader = 6;
constexpr std::uint32_t kWmfMinRecordWords = 3;
constexpr std::uint16_t kWmfEof = 0x0000;
constexpr std::uint16_t kWmfSaveDc = 0x001E;
constexpr std::uint16_t kWmfCreatePalette = 0x00F7;
constexpr std::uint16_t kWmfSetBkMode = 0x0102;
constexpr std::uint16_t kWmfSetRop2 = 0x0104;
constexpr std::uint16_t kWmfSetPolyFillMode = 0x0106;
constexpr std::uint16_t kWmfRestoreDc = 0x0127;
constexpr std::uint16_t kWmfSelectClipRegion = 0x012C;
constexpr std::uint16_t kWmfSelectObject = 0x012D;
constexpr std::uint16_t kWmfSetTextAlign = 0x012E;
constexpr std::uint16_t kWmfDibCreatePatternBrush = 0x0142;
constexpr std::uint16_t kWmfDeleteObject = 0x01F0;
constexpr std::uint16_t kWmfCreatePatternBrush = 0x01F9;
constexpr std::uint16_t kWmfSetBkColor = 0x0201;
constexpr std::uint16_t kWmfSetTextColor = 0x0209;
constexpr std::uint16_t kWmfSetWindowOrg = 0x020B;
constexpr std::uint16_t kWmfSetWindowExt = 0x020C;
constexpr std::uint16_t kWmfOffsetWindowOrg = 0x020F;
constexpr std::uint16_t kWmfLineTo = 0x0213;
constexpr std::uint16_t kWmfMoveTo = 0x0214;
constexpr std::uint16_t kWmfSelectPalette = 0x0234;
constexpr std::uint16_t kWmfCreatePenIndirect = 0x02FA;
constexpr std::uint16_t kWmfCreateFontIndirect = 0x02FB;
constexpr std::uint16_t kWmfCreateBrushIndirect = 0x02FC;
constexpr std::uint16_t kWmfPolygon = 0x0324;
constexpr std::uint16_t kWmfPolyline = 0x0325;
constexpr std::uint16_t kWmfExcludeClipRect = 0x0415;
constexpr std::uint16_t kWmfIntersectClipRect = 0x0416;
constexpr std::uint16_t kWmfEllipse = 0x0418;
constexpr std::uint16_t kWmfRectangle = 0x041B;
constexpr std::uint16_t kWmfSetPixel = 0x041F;
constexpr std::uint16_t kWmfTextOut = 0x0521;
constexpr std::uint16_t kWmfPolyPolygon = 0x0538;
constexpr std::uint16_t kWmfRoundRect = 0x061C;
constexpr std::uint16_t kWmfPatBlt = 0x061D;
constexpr std::uint16_t kWmfCreateRegion = 0x06FF;
constexpr std::uint16_t kWmfArc = 0x0817;
constexpr std::uint16_t kWmfPie = 0x081A;
constexpr std::uint16_t kWmfChord = 0x0830;
constexpr std::uint16_t kWmfDibBitBlt = 0x0940;
constexpr std::uint16_t kWmfExtTextOut = 0x0A32;
constexpr std::uint16_t kWmfDibStretchBlt = 0x0B41;
constexpr std::uint16_t kWmfStretchDib = 0x0F43;

// An enhanced metafile record: its type and its size in bytes, a multiple of 4 (32 bits
// each), then its fields. The first record is the header. The types the player draws:
constexpr std::size_t kEmfRecordHeader = 8;
// The records of points: PolyBezier, Polygon, Polyline, PolyBezierTo, PolylineTo,
// PolyPolyline and PolyPolygon, in turn from 2 with 32-bit points and from 85 with 16-bit.
constexpr std::uint32_t kEmfPolyBezier = 2;
constexpr std::uint32_t kEmfSetWindowExt = 9;
constexpr std::uint32_t kEmfSetWindowOrg = 10;
constexpr std::uint32_t kEmfSetViewportExt = 11;
constexpr std::uint32_t kEmfSetViewportOrg = 12;
constexpr std::uint32_t kEmfEof = 14;
constexpr std::uint32_t kEmfSetPixel = 15;
constexpr std::uint32_t kEmfSetMapMode = 17;
constexpr std::uint32_t kEmfSetBkMode = 18;
constexpr std::uint32_t kEmfSetPolyFillMode = 19;
constexpr std::uint32_t kEmfSetRop2 = 20;
constexpr std::uint32_t kEmfSetTextAlign = 22;
constexpr std::uint32_t kEmfSetTextColor = 24;
constexpr std::uint32_t kEmfSetBkColor = 25;
constexpr std::uint32_t kEmfMoveTo = 27;
constexpr std::uint32_t kEmfSetMetaRgn = 28;
constexpr std::uint32_t kEmfExcludeClipRect = 29;
constexpr std::uint32_t kEmfSaveDc = 33;
constexpr std::uint32_t kEmfRestoreDc = 34;
constexpr std::uint32_t kEmfSetWorldTransform = 35;
constexpr std::uint32_t kEmfModifyWorldTransform = 36;
constexpr std::uint32_t kEmfSelectObject = 37;
constexpr std::uint32_t kEmfCreatePen = 38;
constexpr std::uint32_t kEmfCreateBrush = 39;
constexpr std::uint32_t kEmfDeleteObject = 40;
constexpr std::uint32_t kEmfAngleArc = 41;
constexpr std::uint32_t kEmfEllipse = 42;
constexpr std::uint32_t kEmfRectangle = 43;
constexpr std::uint32_t kEmfRoundRect = 44;
constexpr std::uint32_t kEmfArc = 45;
constexpr std::uint32_t kEmfChord = 46;
constexpr std::uint32_t kEmfPie = 47;
constexpr std::uint32_t kEmfSelectPalette = 48;
constexpr std::uint32_t kEmfCreatePalette = 49;
constexpr std::uint32_t kEmfLineTo = 54;
constexpr std::uint32_t kEmfArcTo = 55;
constexpr std::uint32_t kEmfIntersectClipRect = 30;
constexpr std::uint32_t kEmfSetMiterLimit = 58;
constexpr std::uint32_t kEmfExtSelectClipRgn = 75;
constexpr std::uint32_t kEmfBeginPath = 59;
constexpr std::uint32_t kEmfCloseFigure = 61;
constexpr std::uint32_t kEmfFillPath = 62;
constexpr std::uint32_t kEmfStrokeAndFillPath = 63;
constexpr std::uint32_t kEmfStrokePath = 64;
constexpr std::uint32_t kEmfSelectClipPath = 67;
constexpr std::uint32_t kEmfAbortPath = 68;
constexpr std::uint32_t kEmfBitBlt = 76;
constexpr std::uint32_t kEmfStretchBlt = 77;
constexpr std::uint32_t kEmfStretchDibits = 81;
constexpr std::uint32_t kEmfCreateFont = 82;
constexpr std::uint32_t kEmfExtTextOutA = 83;
constexpr std::uint32_t kEmfExtTextOutW = 84;
constexpr std::uint32_t kEmfPolyBezier16 = 85;
constexpr std::uint32_t kEmfCreateMonoBrush = 93;
constexpr std::uint32_t kEmfCreateDibPatternBrush = 94;
constexpr std::uint32_t kEmfExtCreatePen = 95;
constexpr std::uint32_t kEmfAlphaBlend = 114;
constexpr std::uint32_t kEmfLastType = 122;

// Pens: the style in the low four bits, geometric pens flagged; brushes.
constexpr std::uint32_t kPenStyleMask = 0x0F;
constexpr std::uint32_t kPenDash = 1;
constexpr std::uint32_t kPenDot = 2;
constexpr std::uint32_t kPenDashDot = 3;
constexpr std::uint32_t kPenDashDotDot = 4;
constexpr std::uint32_t kPenNull = 5;
constexpr std::uint32_t kPenInsideFrame = 6;
constexpr std::uint32_t kPenEndCapMask = 0x0F00;
constexpr std::uint32_t kPenEndCapSquare = 0x0100;
constexpr std::uint32_t kPenEndCapFlat = 0x0200;
constexpr std::uint32_t kPenJoinMask = 0xF000;
constexpr std::uint32_t kPenJoinBevel = 0x1000;
constexpr std::uint32_t kPenJoinMiter = 0x2000;
constexpr std::uint32_t kPenGeometric = 0x00010000;
constexpr std::uint32_t kBrushSolid = 0;
constexpr std::uint32_t kBrushNull = 1;
constexpr std::uint32_t kBrushHatched = 2;
constexpr std::uint32_t kBrushPattern = 3;
constexpr std::uint32_t kLastHatch = 5;
// Background and fill modes, and the options of ExtTextOut.
constexpr std::uint32_t kBackgroundOpaque = 2;
constexpr std::uint32_t kFillWinding = 2;
constexpr std::uint32_t kTextOpaque = 2;  // fill the rectangle first
constexpr std::uint32_t kTextClipped = 4;
constexpr std::uint32_t kTextPixelDelta = 0x2000;  // EMF spacing in x and y pairs
// The font quality that asks for one-bit glyphs.
constexpr std::uint8_t kQualityNonAntialiased = 3;
// Text alignment flags.
constexpr std::uint32_t kAlignUpdateCurrent = 1;
constexpr std::uint32_t kAlignRight = 2;
constexpr std::uint32_t kAlignCenter = 6;
constexpr std::uint32_t kAlignBottom = 8;
constexpr std::uint32_t kAlignBaseline = 24;
// The blend function of AlphaBlend: its operation (the only one, "over"), and the flag of a
// source with alpha of its own.
constexpr std::uint32_t kBlendOver = 0;
constexpr std::uint32_t kSourceAlpha = 1;
// Mapping modes of enhanced metafiles.
constexpr std::uint32_t kMapText = 1;
constexpr std::uint32_t kMapLoMetric = 2;
constexpr std::uint32_t kMapHiMetric = 3;
constexpr std::uint32_t kMapLoEnglish = 4;
constexpr std::uint32_t kMapHiEnglish = 5;
constexpr std::uint32_t kMapTwips = 6;
constexpr std::uint32_t kMapIsotropic = 7;
constexpr std::uint32_t kMapAnisotropic = 8;
// Stock objects: the flag on an enhanced metafile's object index, then the objects.
constexpr std::uint32_t kStockObject = 0x80000000;
constexpr std::uint32_t kStockNullBrush = 5;
constexpr std::uint32_t kStockWhitePen = 6;
constexpr std::uint32_t kStockBlackPen = 7;
constexpr std::uint32_t kStockNullPen = 8;
constexpr std::uint32_t kStockFirstFont = 10;
constexpr std::uint32_t kStockLastFont = 14;
constexpr std::uint32_t kStockDefaultPalette = 15;
constexpr std::uint32_t kStockGuiFont = 16;
// How ModifyWorldTransform combines its transform with the one in use.
constexpr std::uint32_t kModifyIdentity = 1;
constexpr std::uint32_t kModifyLeft = 2;
constexpr std::uint32_t kModifyRight = 3;
constexpr std::uint32_t kModifySet = 4;

}  // namespace picture::internal
