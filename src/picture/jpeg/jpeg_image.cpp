// TJPEGImage on libjpeg (the IJG 6b interface).
//
// libjpeg reports a fatal error by calling error_exit, which must not return. Ours longjmps back
// to the function that started the library call, which destroys the decompressor and returns
// the message number; the C++ caller turns it into EJPEG. The functions that call setjmp hold
// no objects with destructors, and no C++ frame lies between them and the library, so the jump
// skips nothing that needs cleaning up. Warnings are never printed. While the pixels are
// decoded, the warning that the data end before the picture does is fatal: the library would
// fill in the rest, so that a file of a few hundred bytes declaring 64250 by 64250 pixels
// would cost the memory and time of every one of them. Other warnings (damaged data, which
// the library fills in) are dropped.
#include "jpeg/jpeg_image.h"

#include <memory>
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <span>

// After <cstdio>: jpeglib.h uses size_t and FILE without including their headers.
#include <jpeglib.h>
// The message numbers.
#include <jerror.h>

#include "io/byte_source.h"
#include "io/formats.h"
#include "jpeg/jpeg_writer.h"
#include "core/byte_order.h"
#include "core/canvas.h"
#include "core/errors.h"
#include "core/memory.h"

namespace picture {

const GraphicClass kJpegClass{"TJPEGImage", &kGraphicClass,
                         [] { return std::unique_ptr<TGraphic>(std::make_unique<TJPEGImage>()); }};

bool isJpegFile(std::span<const std::uint8_t> head) { return startsWith(head, {0xFF, 0xD8, 0xFF}); }
namespace {

// A file with more scans than this is refused while it is decoded: every scan passes over the
// whole picture, so a few bytes a scan could otherwise keep the decoder busy for minutes. Real
// progressive files have about ten.
constexpr int kMaxScans = 500;
// The message number given when a file passes kMaxScans.
constexpr int kTooManyScansCode = JERR_NOTIMPL;

constexpr int kRgbComponents = 3;
constexpr int kCmykComponents = 4;

// What a library call that failed reports: its message number (0 when our own code stopped
// it) and the library's text for it, or ours where the number is one we chose.
struct JpegFailure {
  int code = 0;
  char reason[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void jpegError(const JpegFailure& failure) {
  char message[32];
  std::snprintf(message, sizeof message, "JPEG error #%d", failure.code);
  throw EJPEG(message, failure.reason);
}

// The library's text for a message number that takes no parameters.
JpegFailure libraryFailure(int code) {
  jpeg_error_mgr manager;
  jpeg_std_error(&manager);
  JpegFailure failure;
  failure.code = code;
  if (code >= 0 && code <= manager.last_jpeg_message && manager.jpeg_message_table[code]) {
    std::snprintf(failure.reason, sizeof failure.reason, "%s", manager.jpeg_message_table[code]);
  }
  return failure;
}

// The library's error handler with the place to jump back to. `manager` comes first, so the
// pointer the library holds to it is also a pointer to the whole.
struct ErrorManager {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  // Set while the pixels are decoded: the data's end before the picture's is an error.
  bool dataMustLast = false;
  // Our own text for a failure our code raised through the library, else null.
  const char* ownReason = nullptr;
  char reason[JMSG_LENGTH_MAX] = {};
};

ErrorManager& managerOf(j_common_ptr info) { return *reinterpret_cast<ErrorManager*>(info->err); }

void errorExit(j_common_ptr info) {
  ErrorManager& errors = managerOf(info);
  if (errors.ownReason) {
    std::snprintf(errors.reason, sizeof errors.reason, "%s", errors.ownReason);
  } else {
    errors.manager.format_message(info, errors.reason);
  }
  std::longjmp(errors.jump, 1);
}

// Warnings have level -1. The library tells that a scan's data end before its picture does
// when it needs more bits and meets a marker: an end marker, a restart marker too soon, or the
// end marker it adds itself where the file ends. (A file that only lacks its end marker after
// complete data is merely told to have ended early, and is read as it is.)
void emitMessage(j_common_ptr info, int level) {
  if (level < 0 && managerOf(info).dataMustLast && info->err->msg_code == JWRN_HIT_MARKER) {
    info->err->error_exit(info);
  }
}

void outputMessage(j_common_ptr) {}

void limitScans(j_common_ptr info) {
  if (!info->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
    info->err->msg_code = kTooManyScansCode;
    managerOf(info).ownReason = "More scans than any real file has";
    info->err->error_exit(info);
  }
}

void installErrorManager(jpeg_decompress_struct& info, ErrorManager& errors) {
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = errorExit;
  errors.manager.emit_message = emitMessage;
  errors.manager.output_message = outputMessage;
}

struct HeaderInfo {
  int width = 0;
  int height = 0;
  bool progressive = false;
  bool grayscale = false;
  // The JFIF density: 0 (a ratio only), 1 (per inch) or 2 (per centimetre), as the file says.
  bool density = false;
  int densityUnit = 0;
  unsigned xDensity = 0;
  unsigned yDensity = 0;
  // The colour profile of the APP2 markers, allocated by the library with malloc; the caller
  // frees it.
  JOCTET* profile = nullptr;
  unsigned profileLength = 0;
};

constexpr int kApp2 = JPEG_APP0 + 2;  // where a colour profile is kept
constexpr unsigned kLongestMarker = 0xFFFF;

// The resolution a JFIF density gives; nothing for the plain 1:1 ratio.
std::optional<Resolution> resolutionOf(const HeaderInfo& header) {
  if (!header.density || header.xDensity == 0 || header.yDensity == 0) return std::nullopt;
  constexpr double kMetresPerInch = 0.0254;
  constexpr double kCentimetresPerMetre = 100;
  auto perMetre = [&](unsigned density) {
    const double value = header.densityUnit == 1 ? density / kMetresPerInch
                                                 : density * kCentimetresPerMetre;
    return static_cast<std::uint32_t>(value + 0.5);
  };
  if (header.densityUnit == 1 || header.densityUnit == 2) {
    return Resolution{perMetre(header.xDensity), perMetre(header.yDensity), true};
  }
  if (header.xDensity == header.yDensity) return std::nullopt;
  return Resolution{header.xDensity, header.yDensity, false};
}

// Runs `body` on a decompressor reading `file`, here where a library error jumps back to (the
// body holds nothing that needs destroying). Returns what the body returns, or false with the
// library's message number and text in `failure` after an error. With `dataMustLast`, data
// that end before the picture does are an error.
template <typename Body>
bool withDecompressor(std::span<const std::uint8_t> file, JpegFailure& failure, Body&& body,
                      bool dataMustLast = false) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  installErrorManager(info, errors);
  errors.dataMustLast = dataMustLast;
  if (setjmp(errors.jump)) {
    failure.code = errors.manager.msg_code;
    std::snprintf(failure.reason, sizeof failure.reason, "%s", errors.reason);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  const bool done = body(info);
  jpeg_destroy_decompress(&info);
  return done;
}

// Reads the header of the JPEG `file`. Returns true, or false with the library's message
// number in `failure`.
bool readHeader(std::span<const std::uint8_t> file, HeaderInfo& header, JpegFailure& failure) {
  return withDecompressor(file, failure, [&](jpeg_decompress_struct& info) {
    jpeg_save_markers(&info, kApp2, kLongestMarker);
    jpeg_read_header(&info, TRUE);
    // The library holds dimensions up to JPEG_MAX_DIMENSION (65500), well inside an int.
    header.width = static_cast<int>(info.image_width);
    header.height = static_cast<int>(info.image_height);
    header.progressive = jpeg_has_multiple_scans(&info) != FALSE;
    header.grayscale = info.jpeg_color_space == JCS_GRAYSCALE;
    header.density = info.saw_JFIF_marker != FALSE;
    header.densityUnit = info.density_unit;
    header.xDensity = info.X_density;
    header.yDensity = info.Y_density;
    // Last: nothing after it can jump past the profile it allocates.
    if (jpeg_read_icc_profile(&info, &header.profile, &header.profileLength) == FALSE) {
      header.profile = nullptr;
      header.profileLength = 0;
    }
    return true;
  });
}

// One decoded row of `components` samples a pixel into blue-green-red.
void storeRow(const JSAMPLE* in, int components, std::uint8_t* out, int width) {
  switch (components) {
    case 1:
      for (int x = 0; x < width; ++x, out += 3) out[0] = out[1] = out[2] = in[x];
      break;
    case kCmykComponents:
      // The library hands out CMYK as Adobe files store it, inverted: 255 is no ink. Each
      // channel is its inverted colour ink times the inverted black, rounded.
      for (int x = 0; x < width; ++x, in += 4, out += 3) {
        const unsigned k = in[3];
        out[0] = static_cast<std::uint8_t>((in[2] * k + 127) / 255);
        out[1] = static_cast<std::uint8_t>((in[1] * k + 127) / 255);
        out[2] = static_cast<std::uint8_t>((in[0] * k + 127) / 255);
      }
      break;
    default:
      for (int x = 0; x < width; ++x, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
      break;
  }
}

// Where decoded rows go: `band`, a 24-bit top-down bitmap as wide as the picture, takes rows
// in turn; once it is full, and after the last row, `flush` hands on its first `rows` rows,
// which are rows `firstRow` on of the picture. `flush` returns false to stop the decoding; it
// never throws, since it runs between calls of the library.
struct BandTarget {
  TBitmap* band = nullptr;
  bool (*flush)(void* context, int firstRow, int rows) noexcept = nullptr;
  void* context = nullptr;
};

// Decodes the JPEG `file`, of `width` by `height` as its header says, into `target`, through
// `row`, room for one row of four samples a pixel. `memoryLimit` bounds what the library may
// take for the whole-picture buffers of a progressive file. Returns true, or false with the
// library's message number in `failure` (0 when `flush` stopped it). Data that end before the
// picture does stop the decoding there, before more rows are made.
bool decodePixels(std::span<const std::uint8_t> file, long memoryLimit, int width, int height,
                  const BandTarget& target, JSAMPLE* row, JpegFailure& failure) {
  jpeg_progress_mgr progress{};
  constexpr bool kDataMustLast = true;
  return withDecompressor(file, failure, [&](jpeg_decompress_struct& info) {
    info.mem->max_memory_to_use = memoryLimit;
    progress.progress_monitor = limitScans;
    info.progress = &progress;
    jpeg_read_header(&info, TRUE);
    switch (info.jpeg_color_space) {
      case JCS_GRAYSCALE:
        info.out_color_space = JCS_GRAYSCALE;
        break;
      case JCS_CMYK:
      case JCS_YCCK:
        info.out_color_space = JCS_CMYK;
        break;
      default:  // YCbCr or RGB; any other kind the library refuses to convert
        info.out_color_space = JCS_RGB;
        break;
    }
    jpeg_start_decompress(&info);
    const int components = info.output_components;
    if (info.output_width != static_cast<JDIMENSION>(width) ||
        info.output_height != static_cast<JDIMENSION>(height) ||
        (components != 1 && components != kRgbComponents && components != kCmykComponents)) {
      // Not the picture the header described: refused as a request the library cannot meet.
      failure.code = JERR_NOTIMPL;
      std::snprintf(failure.reason, sizeof failure.reason, "%s",
                    "The decoded picture is not the one its header describes");
      return false;
    }
    TBitmap& band = *target.band;
    const int bandRows = band.height();
    int filled = 0;
    while (info.output_scanline < info.output_height) {
      const int y = static_cast<int>(info.output_scanline);
      JSAMPROW rows[1] = {row};
      if (jpeg_read_scanlines(&info, rows, 1) != 1) break;  // cannot happen with memory input
      storeRow(row, components, band.scanLine(filled), width);
      ++filled;
      if (filled == bandRows || y + 1 == height) {
        if (!target.flush(target.context, y + 1 - filled, filled)) {
          failure.code = 0;
          return false;
        }
        filled = 0;
      }
    }
    jpeg_finish_decompress(&info);
    return true;
  }, kDataMustLast);
}

// A file's bytes held for the library: more than the memory there is fails as the library's
// own shortage of memory does.
template <class Read>
std::vector<std::uint8_t> heldBytes(std::uint64_t size, Read&& read) {
  return checkedAllocation(
      size, [] { jpegError(libraryFailure(JERR_OUT_OF_MEMORY)); }, std::forward<Read>(read));
}

// The row of samples the library decodes into; its memory was checked with the pixels'.
std::vector<JSAMPLE> sampleRow(int width, int height) {
  return checkedAllocation(0, width, height, [width] {
    return std::vector<JSAMPLE>(static_cast<std::size_t>(width) * kCmykComponents);
  });
}

// Room for `rows` decoded rows: a top-down 24-bit bitmap as wide as the picture.
TBitmap decodedRows(int width, int rows) {
  BitmapFormat format;
  format.pixelFormat = PixelFormat::Bits24;
  return TBitmap::create(width, rows, true, std::move(format));
}

// Decoded rows go out in bands of about this many bytes.
constexpr std::uint64_t kBandBytes = std::uint64_t{1} << 20;

}  // namespace

std::optional<SourceShape> describeJpegFile(ByteSource& source) {
  // The header lies at the start, after any markers before the frame; a file whose header is
  // not within the first kHeaderBytes is left for the load to tell.
  constexpr std::uint64_t kHeaderBytes = std::uint64_t{1} << 20;
  const std::uint64_t size = source.size();
  if (size == 0) return std::nullopt;
  const std::size_t headBytes = static_cast<std::size_t>(std::min(size, kHeaderBytes));
  std::vector<std::uint8_t> head =
      heldBytes(headBytes, [headBytes] { return std::vector<std::uint8_t>(headBytes); });
  source.readAt(0, head.data(), head.size());
  HeaderInfo header;
  JpegFailure failure;
  if (!readHeader(head, header, failure)) return std::nullopt;
  std::free(header.profile);
  // The picture is drawn into a bitmap of the display format.
  SourceShape shape;
  shape.width = header.width;
  shape.height = header.height;
  return shape;
}

void TJPEGImage::loadFromSource(ByteSource& source) {
  // The file is held whole.
  std::vector<std::uint8_t> file = heldBytes(source.size(), [&] { return source.readRest(0); });
  HeaderInfo header;
  JpegFailure failure;
  if (!readHeader(file, header, failure)) jpegError(failure);
  ImageFacts facts;
  facts.resolution = resolutionOf(header);
  if (header.profile) {
    // Freed whatever the copy does.
    std::unique_ptr<JOCTET, decltype(&std::free)> profile(header.profile, &std::free);
    facts.iccProfile.assign(header.profile, header.profile + header.profileLength);
  }

  file_ = std::move(file);
  facts_ = std::move(facts);
  width_ = header.width;
  height_ = header.height;
  progressive_ = header.progressive;
  grayscale_ = header.grayscale;
  decoded_.reset();
  changed();
}

namespace {

// The memory the library may take once `held` bytes are spoken for; at least 1, since 0 would
// mean no limit.
long libraryLimit(std::uint64_t available, std::uint64_t held) {
  const std::uint64_t left = available > held ? available - held : 1;
  return static_cast<long>(std::min<std::uint64_t>(std::max<std::uint64_t>(left, 1), LONG_MAX));
}

}  // namespace

const TBitmap& TJPEGImage::decodedBitmap() const {
  static const TBitmap kNoPixels;
  if (decoded_) return *decoded_;
  if (empty()) return kNoPixels;

  const std::uint64_t pixelBytes =
      rowStride(static_cast<std::uint64_t>(width_), 24) * static_cast<std::uint64_t>(height_);
  const std::uint64_t available = availableMemory();
  if (pixelBytes > available) throw EOutOfResources(notEnoughMemoryMessage(width_, height_));
  TBitmap bitmap = decodedRows(width_, height_);
  std::vector<JSAMPLE> row = sampleRow(width_, height_);

  // The whole picture is the band: its one flush has nothing left to do.
  BandTarget target;
  target.band = &bitmap;
  target.flush = [](void*, int, int) noexcept { return true; };
  JpegFailure failure;
  if (!decodePixels(file_, libraryLimit(available, pixelBytes), width_, height_, target,
                    row.data(), failure)) {
    jpegError(failure);
  }
  decoded_ = std::make_shared<const TBitmap>(std::move(bitmap));
  return *decoded_;
}

void TJPEGImage::draw(TCanvas& canvas, int x, int y) const {
  if (empty()) return;
  if (decoded_) {
    canvas.drawBitmap(x, y, *decoded_);
    return;
  }
  TBitmap& target = canvas.target();
  if (!target.hasPixels()) return;

  // Decoded straight onto the target a band of rows at a time, never held whole: the memory
  // the decoding needs besides the target is the band, a row and the library's own buffers,
  // all checked, with the target counted, before the library starts.
  const std::uint64_t rowBytes = rowStride(static_cast<std::uint64_t>(width_), 24);
  const int bandRows = static_cast<int>(
      std::clamp<std::uint64_t>(kBandBytes / rowBytes, 1, static_cast<std::uint64_t>(height_)));
  const std::uint64_t bandBytes = rowBytes * static_cast<std::uint64_t>(bandRows);
  const std::uint64_t available = availableMemory();
  if (bandBytes > available) throw EOutOfResources(notEnoughMemoryMessage(width_, height_));
  TBitmap band = decodedRows(width_, bandRows);
  std::vector<JSAMPLE> row = sampleRow(width_, height_);

  struct Flush {
    TCanvas* canvas;
    TBitmap* band;
    int x;
    int y;
    std::exception_ptr error;
  } flush{&canvas, &band, x, y, nullptr};
  BandTarget bandTarget;
  bandTarget.band = &band;
  bandTarget.context = &flush;
  bandTarget.flush = [](void* context, int firstRow, int rows) noexcept {
    auto* f = static_cast<Flush*>(context);
    try {
      // The last band may be shorter: its first rows are the ones decoded.
      if (rows != f->band->height()) f->band->setSizeForOverwrite(f->band->width(), rows);
      f->canvas->drawBitmap(f->x, f->y + firstRow, *f->band);
      return true;
    } catch (...) {
      f->error = std::current_exception();
      return false;
    }
  };
  const std::uint64_t held = target.imageSize() + bandBytes;
  JpegFailure failure;
  const bool decoded = decodePixels(file_, libraryLimit(available, held), width_, height_,
                                    bandTarget, row.data(), failure);
  if (flush.error) std::rethrow_exception(flush.error);
  if (!decoded) jpegError(failure);
}

void registerJpeg(Formats& formats) {
  Format jpeg =
      readFormat("jpeg", "JPEG", "JPEG Image File", {"jpg", "jpeg"}, kJpegClass, &isJpegFile);
  jpeg.describe = &describeJpegFile;
  addJpegOutput(jpeg);
  formats.add(std::move(jpeg));
}

}  // namespace picture
