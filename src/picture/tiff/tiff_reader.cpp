/*
 * Reads the first picture of a TIFF file through libtiff's RGBA conversion, with the library's
 * allocations bounded by the memory available. The conversion refuses sizes a bitmap cannot have
 * and gives a top-down 32-bit shape. readTiffBitmap has the library fill the bitmap's rows
 * directly, then reorders the channels to blue, green, red with straight alpha, and reads the
 * resolution and colour profile.
 */
#include "tiff/tiff_reader.h"

#include <climits>
#include <string>

#include "core/byte_order.h"
#include "core/errors.h"
#include "core/memory.h"
#include "io/read_bitmap.h"
#include "tiff/tiff_io.h"

namespace picture {

using namespace tiff_internal;

namespace {

// What a source threw comes first, then the library's first error, then `fallback`.
[[noreturn]] void invalid(const Messages& messages, const char* fallback) {
  messages.rethrow();
  const std::string reason = messages.error.empty() ? fallback : messages.error;
  throw EInvalidGraphic(std::string(kTiffNotValid) + ": " + reason);
}

TiffFile openOrThrow(Reading& reading, bool mapped = false) {
  TiffFile file = openForReading(reading, availableMemory(), mapped);
  if (!file) invalid(reading.messages, "its header does not read");
  return file;
}

// The library's colour conversion, begun on the first directory; ended when it goes.
struct Conversion {
  TIFFRGBAImage image{};
  bool begun = false;
  ~Conversion() {
    if (begun) TIFFRGBAImageEnd(&image);
  }
};

void begin(TIFF* file, Conversion& conversion, const Messages& messages) {
  char reason[1024] = "";
  if (!TIFFRGBAImageOK(file, reason) || !TIFFRGBAImageBegin(&conversion.image, file, 1, reason)) {
    // The messages are copied so the reading's own stay as they were; the library's error outranks
    // the conversion's reason.
    Messages told = messages;
    if (told.error.empty()) told.error = reason;
    invalid(told, "its kind of pixels is not supported");
  }
  // This is set before the size is checked, so that the conversion is ended even when that check
  // throws.
  conversion.begun = true;
  // A side of 0 or past INT_MAX, such as 3,000,000,000, does not fit a bitmap's int sides.
  if (conversion.image.width == 0 || conversion.image.height == 0 ||
      conversion.image.width > INT_MAX || conversion.image.height > INT_MAX) {
    invalid(Messages{}, "its size is not one a bitmap can have");
  }
}

SourceShape shapeOf(const Conversion& conversion) {
  return topDownShape(static_cast<int>(conversion.image.width),
                      static_cast<int>(conversion.image.height), PixelFormat::Bits32,
                      conversion.image.alpha != 0);
}

std::optional<Resolution> resolutionOf(TIFF* file) {
  float x = 0;
  float y = 0;
  std::uint16_t unit = RESUNIT_INCH;
  // Both resolutions must be present and positive, which also turns away NaN; the cap keeps the
  // scaled value within 32 bits, since 1e7 per inch is about 3.9e8 per metre.
  if (!TIFFGetField(file, TIFFTAG_XRESOLUTION, &x) ||
      !TIFFGetField(file, TIFFTAG_YRESOLUTION, &y) || !(x > 0) || !(y > 0) || x > 1e7f ||
      y > 1e7f) {
    return std::nullopt;
  }
  TIFFGetFieldDefaulted(file, TIFFTAG_RESOLUTIONUNIT, &unit);
  // Values are converted per metre: 300 per inch gives 300 / 0.0254 + 0.5, or 11811; 118 per
  // centimetre gives 11800; with no unit, the ratio is kept as it is.
  const double scale = unit == RESUNIT_INCH ? 1 / 0.0254 : unit == RESUNIT_CENTIMETER ? 100 : 1;
  return Resolution{static_cast<std::uint32_t>(x * scale + 0.5),
                    static_cast<std::uint32_t>(y * scale + 0.5),
                    unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER};
}

ImageFacts factsOf(TIFF* file) {
  ImageFacts facts;
  facts.resolution = resolutionOf(file);
  std::uint32_t length = 0;
  void* profile = nullptr;
  if (TIFFGetField(file, TIFFTAG_ICCPROFILE, &length, &profile) && profile && length > 0) {
    const auto* bytes = static_cast<const std::uint8_t*>(profile);
    facts.iccProfile.assign(bytes, bytes + length);
  }
  return facts;
}

// The library's pixels (red, green, blue, alpha; colours multiplied by alpha) as blue, green,
// red and alpha, the colours divided by alpha again.
void toBgra(TBitmap& bitmap, bool alpha) {
  for (int y = 0; y < bitmap.height(); ++y) {
    std::uint8_t* p = bitmap.scanLine(y);
    for (int x = 0; x < bitmap.width(); ++x, p += 4) {
      std::uint8_t red = p[0];
      std::uint8_t blue = p[2];
      // Only partly clear pixels are divided: with alpha 128, a colour of 64 becomes (64 * 255 +
      // 64) / 128 = 128. A colour above alpha stops at 255, and a clear pixel's colours become 0.
      if (alpha && p[3] != 255) {
        const unsigned a = p[3];
        auto straight = [a](unsigned c) {
          return static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a));
        };
        red = straight(red);
        blue = straight(blue);
        p[1] = straight(p[1]);
      }
      // Red and blue swap places; green and alpha stay.
      p[0] = blue;
      p[2] = red;
    }
  }
}

}  // namespace

bool isTiffFile(std::span<const std::uint8_t> head) {
  return startsWith(head, {'I', 'I', 42, 0}) || startsWith(head, {'M', 'M', 0, 42}) ||
         startsWith(head, {'I', 'I', 43, 0}) || startsWith(head, {'M', 'M', 0, 43});
}

std::optional<SourceShape> describeTiffFile(ByteSource& source) {
  if (source.size() == 0) return std::nullopt;
  Reading reading;
  reading.source = &source;
  TiffFile file = openOrThrow(reading);
  Conversion conversion;
  begin(file.get(), conversion, reading.messages);
  SourceShape shape = shapeOf(conversion);
  shape.facts = factsOf(file.get());
  return shape;
}

TBitmap readTiffBitmap(ByteSource& source, ImageFacts* facts) {
  Reading reading;
  reading.source = &source;
  TiffFile file = openOrThrow(reading);
  if (TIFFIsTiled(file.get())) {
    // Tiles are read from the file held whole (tiff_io.h says why).
    file.reset();
    // The first file is closed before its Reading is replaced, and the new Reading starts at
    // position 0 with no messages.
    reading = Reading{};
    reading.source = &source;
    file = openOrThrow(reading, true);
  }
  Conversion conversion;
  begin(file.get(), conversion, reading.messages);
  const SourceShape shape = shapeOf(conversion);
  TBitmap bitmap = TBitmap::create(shape.width, shape.height, true, shape.format);
  // Row 0 of the raster is then the top row, as scanLine(0) is in a top-down bitmap.
  conversion.image.req_orientation = ORIENTATION_TOPLEFT;
  // A top-down 32-bit bitmap's rows lie one after the other: the raster the library fills.
  auto* raster = reinterpret_cast<std::uint32_t*>(bitmap.scanLine(0));
  if (!TIFFRGBAImageGet(&conversion.image, raster, conversion.image.width,
                        conversion.image.height)) {
    invalid(reading.messages, "its pixels do not read");
  }
  // A source that threw fails the read even where the library still reported success.
  reading.messages.rethrow();
  toBgra(bitmap, shape.format.alpha);
  if (facts) *facts = factsOf(file.get());
  return bitmap;
}

}  // namespace picture
