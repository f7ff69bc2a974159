#include "io/color_rows.h"

#include <algorithm>

#include "core/memory.h"
#include "core/pixel_codec.h"
#include "core/row_converter.h"

namespace picture {
namespace {

BitmapFormat bgr24() {
  BitmapFormat format;
  format.pixelFormat = PixelFormat::Bits24;
  return format;
}

bool carriesAlpha(const BitmapFormat& format) {
  const int bits = bitsPerPixel(format.pixelFormat);
  if (format.bitFields) return format.alphaMask != 0 && (bits == 16 || bits == 32);
  return format.alpha && bits == 32;
}

}  // namespace

ColorRows::ColorRows(const SheetShape& shape)
    : width_(shape.width), format_(shape.format), alpha_(carriesAlpha(shape.format)) {
  const int bits = shape.bitsPerPixel();
  if (bits <= 8) {
    grey_ = !format_.colorTable.empty() &&
            std::all_of(format_.colorTable.begin(), format_.colorTable.end(),
                        [](const RgbQuad& c) { return c.red == c.green && c.green == c.blue; });
    for (const RgbQuad& entry : format_.colorTable) greys_.push_back(entry.green);
  }
  const bool asItIs = !format_.bitFields && (bits == 24 || (bits == 32 && alpha_));
  if (!grey_ && !asItIs) {
    convert_ = std::make_unique<internal::RowConverter>(
        format_, bgr24(),
        static_cast<std::uint64_t>(shape.width) *
            static_cast<std::uint64_t>(std::max(shape.height, 0)));
  }
  const auto width = static_cast<std::uint64_t>(std::max(width_, 0));
  out_ = checkedAllocation(width * 7 + 8, shape.width, shape.height,
                           [&] { return std::vector<std::uint8_t>(width * 4 + 4); });
  opaque_.resize(width * 3 + 4);
}

ColorRows::~ColorRows() = default;

const std::uint8_t* ColorRows::row(const std::uint8_t* in) {
  const int bits = bitsPerPixel(format_.pixelFormat);
  const auto width = static_cast<std::size_t>(width_);
  if (grey_) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint32_t index = internal::readValue(in, static_cast<std::int64_t>(x), bits);
      out_[x] = index < greys_.size() ? greys_[index] : 0;
    }
    return out_.data();
  }
  if (!convert_) return in;
  if (!alpha_) {
    convert_->run(in, 0, out_.data(), 0, static_cast<std::int64_t>(width));
    return out_.data();
  }
  // Bit fields with alpha bits: the colours through the converter, the alpha from its bits.
  convert_->run(in, 0, opaque_.data(), 0, static_cast<std::int64_t>(width));
  const internal::Channel alpha(format_.alphaMask);
  for (std::size_t x = 0; x < width; ++x) {
    std::copy_n(opaque_.data() + 3 * x, 3, out_.data() + 4 * x);
    out_[4 * x + 3] = alpha.decode(internal::readValue(in, static_cast<std::int64_t>(x), bits));
  }
  return out_.data();
}

const std::uint8_t* ColorRows::opaqueRow(const std::uint8_t* in, Color background) {
  const std::uint8_t* pixels = row(in);
  const auto width = static_cast<std::size_t>(width_);
  if (!alpha_ && !grey_) return pixels;
  std::uint8_t* out = opaque_.data();
  if (grey_) {
    for (std::size_t x = 0; x < width; ++x)
      out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = pixels[x];
    return out;
  }
  const unsigned under[3] = {background.blue, background.green, background.red};
  for (std::size_t x = 0; x < width; ++x) {
    const unsigned a = pixels[4 * x + 3];
    for (int c = 0; c < 3; ++c) {
      out[3 * x + c] =
          static_cast<std::uint8_t>((pixels[4 * x + c] * a + under[c] * (255 - a) + 127) / 255);
    }
  }
  return out;
}

}  // namespace picture
