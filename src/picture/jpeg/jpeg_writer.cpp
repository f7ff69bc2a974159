// JpegRowSink on libjpeg's compressor (jpeg_compressor.h). The file is started when its first
// rows come, so that a sheet made of a repeated band can be written with restarts.
#include "jpeg/jpeg_writer.h"

#include "core/errors.h"
#include "io/color_rows.h"
#include "io/sink_save.h"
#include "jpeg/jpeg_compressor.h"
#include "jpeg/restarted_scan.h"

namespace picture {

using jpeg_internal::Compressor;
using jpeg_internal::guarded;

namespace {

[[noreturn]] void refuseJpegSheet(std::int64_t, std::int64_t, int) {
  throw EWriteError(kTooLargeForJpeg);
}

}  // namespace

JpegRowSink::JpegRowSink(const SheetShape& shape) : FileRowSink(shape.stride()), shape_(shape) {
  if (shape.width <= 0 || shape.height <= 0 || shape.width > jpeg_internal::kLargestSide ||
      shape.height > jpeg_internal::kLargestSide) {
    throw EWriteError(kTooLargeForJpeg);
  }
  colors_ = std::make_unique<ColorRows>(shape);
  compressor_ = std::make_unique<Compressor>();
}

JpegRowSink::~JpegRowSink() = default;

void JpegRowSink::begin(ByteSink& out) {
  out_ = &out;
  compressor_->setUp(out);
  compressor_->configure(shape_, colors_->grey(), shape_.height);
}

void JpegRowSink::start(bool restarts) {
  started_ = true;
  Compressor& c = *compressor_;
  if (restarts) {
    restarted_ = std::make_unique<jpeg_internal::RestartedScan>(c, shape_, *out_);
    return;
  }
  const std::vector<std::uint8_t>& profile = shape_.facts.iccProfile;
  guarded(c, [&] {
    jpeg_start_compress(&c.info, TRUE);
    if (!profile.empty()) {
      jpeg_write_icc_profile(&c.info, profile.data(), static_cast<unsigned>(profile.size()));
    }
  });
}

void JpegRowSink::writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) {
  if (!started_) start(false);
  Compressor& c = *compressor_;
  const bool grey = colors_->grey();
  const Color background = shape_.background;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* in = rows + i * stride;
    const std::uint8_t* samples = grey ? colors_->row(in) : colors_->opaqueRow(in, background);
    if (restarted_) {
      restarted_->addRow(samples);
      continue;
    }
    JSAMPROW row = const_cast<JSAMPROW>(samples);
    guarded(c, [&] { jpeg_write_scanlines(&c.info, &row, 1); });
  }
}

void JpegRowSink::writeRepeatedRows(std::span<const BytePiece> band, std::uint64_t times) {
  std::uint64_t bytes = 0;
  for (const BytePiece& piece : band) bytes += piece.count;
  const std::uint64_t rows = bytes % rowBytes() == 0 ? bytes / rowBytes() : 0;
  if (!started_) {
    // Restarts where the sheet begins with a band of whole rows of MCUs that it holds twice
    // or more: those are the sheets whose bands can be written again as they are.
    const auto mcu = static_cast<std::uint64_t>(compressor_->mcuHeight());
    start(rows > 0 && rows % mcu == 0 && 2 * rows <= static_cast<std::uint64_t>(shape_.height));
  }
  if (!restarted_ || rows == 0 || times == 0 || !restarted_->onMcuRows(rows)) {
    RowSink::writeRepeatedRows(band, times);
    return;
  }
  if (!restarted_->holds(band)) {
    restarted_->keep(band);
    RowSink::writeRowPieces(band);
    if (!restarted_->kept()) {
      RowSink::writeRepeatedRows(band, times - 1);
      return;
    }
    --times;
  }
  restarted_->writeKept(times);
}

void JpegRowSink::finish() {
  if (!started_) start(false);
  if (restarted_) {
    restarted_->finish();
    return;
  }
  Compressor& c = *compressor_;
  guarded(c, [&] { jpeg_finish_compress(&c.info); });
}

void addJpegOutput(Format& jpeg) {
  jpeg.openSink = &makeSink<JpegRowSink>;
  jpeg.saveBitmap = &saveWithSink<JpegRowSink>;
  jpeg.refuseSheet = &refuseJpegSheet;
  // The help of the flag that lossy WebP shares.
  jpeg.options.push_back(FormatOption{
      "quality", "Q", 1, 100, kJpegQuality,
      "JPEG and lossy WebP: 1 (the smallest file) to 100 (the closest picture; default 90); "
      "for lossless WebP, the effort",
      "--quality"});
  jpeg.holds.largestSide = jpeg_internal::kLargestSide;
}

}  // namespace picture
