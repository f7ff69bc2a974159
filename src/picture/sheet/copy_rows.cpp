/*
 * Serves each row of one copy in the sheet's format, plain or mirrored. The constructor settles
 * how rows are got: the source's own scan lines when layouts match and no alpha is forced, a whole
 * converted copy (and whole mirror) when it fits kWholeBytes, or else rows made on demand into
 * made_. Rows made on demand are counted in madeBytes_ until release() drops them.
 */
#include "sheet/copy_rows.h"

#include <cstring>

#include "core/pixel_codec.h"
#include "core/row_converter.h"

namespace picture {

using internal::readValue;
using internal::writeValue;

CopyRows::CopyRows(const TBitmap& source, const BitmapFormat& format, bool opaque, bool mirrors)
    : source_(source), format_(format), opaque_(opaque && format.pixelFormat == PixelFormat::Bits32),
      bits_(bitsPerPixel(format.pixelFormat)),
      stride_(static_cast<std::size_t>(rowStride(static_cast<std::uint64_t>(source.width()), bits_))),
      direct_(!opaque_ && internal::sameLayout(source.format(), format)) {
  // For example, a 1000 by 1000 copy at 32 bits is 4000 times 1000, 4,000,000 bytes: under 4 MiB,
  // so it is made whole.
  const std::size_t copyBytes = stride_ * static_cast<std::size_t>(source.height());
  if (!direct_) {
    // direct_ can be false with matching layouts when opaque_ is set; those rows are then copied
    // as they are and only their alpha is changed.
    if (!internal::sameLayout(source.format(), format)) {
      converter_ = std::make_unique<internal::RowConverter>(
          source.format(), format,
          static_cast<std::uint64_t>(source.width()) * static_cast<std::uint64_t>(source.height()));
    }
    if (copyBytes <= kWholeBytes) {
      whole_.resize(copyBytes);
      for (int r = 0; r < source.height(); ++r) convert(r, whole_.data() + r * stride_);
    }
  }
  if (mirrors && copyBytes <= kWholeBytes) {
    wholeMirror_.resize(copyBytes);
    for (int r = 0; r < source.height(); ++r) mirror(plainRow(r), wholeMirror_.data() + r * stride_);
  }
}

CopyRows::~CopyRows() = default;

void CopyRows::convert(int r, std::uint8_t* out) {
  if (converter_) {
    converter_->run(source_.scanLine(r), 0, out, 0, source_.width());
  } else {
    std::memcpy(out, source_.scanLine(r), stride_);
  }
  if (opaque_) {
    // opaque_ holds only for 32-bit formats, so each pixel is 4 bytes and its fourth byte is
    // alpha.
    for (int x = 0; x < source_.width(); ++x) out[4 * x + 3] = 0xFF;
  }
}

void CopyRows::mirror(const std::uint8_t* in, std::uint8_t* out) const {
  const int width = source_.width();
  // Reads pixel by pixel through readValue, so 1- and 4-bit rows mirror correctly inside shared
  // bytes.
  for (int x = 0; x < width; ++x) writeValue(out, x, bits_, readValue(in, width - 1 - x, bits_));
}

const std::uint8_t* CopyRows::plainRow(int r) {
  if (direct_) return source_.scanLine(r);
  if (!whole_.empty()) return whole_.data() + static_cast<std::size_t>(r) * stride_;
  // Even keys hold plain rows and odd keys mirrored ones; the 64-bit key keeps r * 2 from
  // overflowing.
  auto [at, added] = made_.try_emplace(std::int64_t{r} * 2);
  if (added) {
    at->second.resize(stride_);
    convert(r, at->second.data());
    madeBytes_ += stride_;
  }
  return at->second.data();
}

const std::uint8_t* CopyRows::row(int r, bool mirrored) {
  if (!mirrored) return plainRow(r);
  if (!wholeMirror_.empty()) return wholeMirror_.data() + static_cast<std::size_t>(r) * stride_;
  const std::int64_t key = std::int64_t{r} * 2 + 1;
  if (auto found = made_.find(key); found != made_.end()) return found->second.data();
  const std::uint8_t* plain = plainRow(r);  // may add to made_: look the mirror up afterwards
  std::vector<std::uint8_t>& out = made_[key];
  out.resize(stride_);
  mirror(plain, out.data());
  madeBytes_ += stride_;
  return out.data();
}

// Every pointer handed out from made_ is invalid after this; whole_ and wholeMirror_ are kept.
void CopyRows::release() {
  made_.clear();
  madeBytes_ = 0;
}

}  // namespace picture
