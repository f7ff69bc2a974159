#include "jpeg/restarted_scan.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

namespace picture::jpeg_internal {
namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kFirstRestart = 0xD0;  // restart markers are 0xD0 to 0xD7, counted mod 8
constexpr std::uint8_t kLastRestart = 0xD7;
constexpr std::uint8_t kEndOfImage[] = {kMarker, 0xD9};

// Rows are compressed in runs of about this many bytes of samples (at least a row of MCUs).
constexpr std::size_t kRunBytes = std::size_t{1} << 20;
// A band whose coded bytes would pass this is not kept: its rows go out as they are compressed.
constexpr std::size_t kMostKeptBytes = std::size_t{4} << 20;

// Where the coded data of a file's scan begin: right after its scan header.
std::size_t scanStart(std::span<const std::uint8_t> file) {
  std::size_t at = 2;  // after the start-of-image marker
  while (at + 4 <= file.size() && file[at] == kMarker) {
    const std::uint8_t kind = file[at + 1];
    const std::size_t length = (std::size_t{file[at + 2]} << 8) | file[at + 3];
    at += 2 + length;
    if (kind == kStartOfScan) return at;
  }
  throw EWriteError("JPEG error: a run of rows came out without its scan");
}

// Calls `marker` with the place of every restart marker in `size` bytes of coded data. Coded
// data stuff a zero after every 0xFF byte, so a 0xFF followed by a restart's code is always a
// marker.
template <typename Marker>
void forEachRestart(const std::uint8_t* data, std::size_t size, Marker&& marker) {
  for (std::size_t i = 0; i + 1 < size;) {
    const void* found = std::memchr(data + i, kMarker, size - 1 - i);
    if (!found) break;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
    if (data[i + 1] >= kFirstRestart && data[i + 1] <= kLastRestart) marker(i);
    i += 2;
  }
}

// The coded data of a whole JPEG file: from the end of its scan header to its end marker.
std::span<const std::uint8_t> scanOf(std::span<const std::uint8_t> file) {
  const std::size_t start = scanStart(file);
  if (file.size() < start + sizeof kEndOfImage) {
    throw EWriteError("JPEG error: a run of rows came out without its end");
  }
  return file.subspan(start, file.size() - sizeof kEndOfImage - start);
}

// The restart marker before row `row` of MCUs (from 1): restart (row - 1) mod 8.
std::uint8_t restartBefore(std::uint64_t row) {
  return static_cast<std::uint8_t>(kFirstRestart + (row - 1) % 8);
}

}  // namespace

void CodedRows::addFile(std::span<const std::uint8_t> file) {
  const std::span<const std::uint8_t> scan = scanOf(file);
  markers.push_back(bytes.size());
  bytes.push_back(kMarker);
  bytes.push_back(kFirstRestart);
  const std::size_t shift = bytes.size();  // where the scan goes
  bytes.insert(bytes.end(), scan.begin(), scan.end());
  forEachRestart(bytes.data() + shift, scan.size(),
                 [&](std::size_t at) { markers.push_back(shift + at); });
}

void CodedRows::writeFile(std::vector<std::uint8_t>& file, ByteSink& out, std::uint64_t first) {
  const std::span<const std::uint8_t> scan = scanOf(file);
  std::uint8_t* data = file.data() + (scan.data() - file.data());
  std::uint64_t row = first;
  if (row > 0) {
    const std::uint8_t marker[] = {kMarker, restartBefore(row)};
    out.write(marker, sizeof marker);
  }
  forEachRestart(data, scan.size(), [&](std::size_t at) { data[at + 1] = restartBefore(++row); });
  out.write(data, scan.size());
}

void CodedRows::writeTo(ByteSink& out, std::uint64_t first) {
  if (bytes.empty()) return;
  for (std::size_t i = 0; i < markers.size(); ++i) {
    // The marker before row n of the file (n from 1) is restart (n - 1) mod 8.
    if (const std::uint64_t row = first + i; row > 0) bytes[markers[i] + 1] = restartBefore(row);
  }
  const std::size_t skip = first == 0 ? 2 : 0;  // the file's first row follows the scan header
  out.write(bytes.data() + skip, bytes.size() - skip);
}

void RestartedScan::FileBytes::write(const void* data, std::size_t count) {
  const auto* at = static_cast<const std::uint8_t*>(data);
  bytes.insert(bytes.end(), at, at + count);
}

RestartedScan::RestartedScan(Compressor& c, const SheetShape& shape, ByteSink& out)
    : c_(c), out_(out) {
  rowBytes_ = static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(c.info.input_components);
  mcuHeight_ = c.mcuHeight();
  const std::size_t mcuRowBytes = rowBytes_ * static_cast<std::size_t>(mcuHeight_);
  runRows_ = static_cast<int>(std::max<std::size_t>(1, kRunBytes / mcuRowBytes)) * mcuHeight_;
  pending_.resize(rowBytes_ * static_cast<std::size_t>(runRows_));
  const std::vector<std::uint8_t>& profile = shape.facts.iccProfile;
  // The file's headers, as libjpeg writes them for the whole sheet: all of them are out once
  // the first row is taken, and no row of MCUs is complete before a row of MCUs is.
  guarded(c, [&] {
    c.info.restart_in_rows = 1;
    jpeg_start_compress(&c.info, TRUE);
    if (!profile.empty()) {
      jpeg_write_icc_profile(&c.info, profile.data(), static_cast<unsigned>(profile.size()));
    }
    JSAMPROW row = pending_.data();
    jpeg_write_scanlines(&c.info, &row, 1);
  });
  c.flush();
  jpeg_abort_compress(&c.info);
  c.out = &file_;
}

void RestartedScan::addRow(const std::uint8_t* samples) {
  std::memcpy(pending_.data() + rowBytes_ * static_cast<std::size_t>(pendingRows_), samples,
              rowBytes_);
  if (++pendingRows_ == runRows_) compressPending();
}

bool RestartedScan::onMcuRows(std::uint64_t rows) const {
  return rows % static_cast<std::uint64_t>(mcuHeight_) == 0 && pendingRows_ % mcuHeight_ == 0;
}

std::uint64_t RestartedScan::hashOf(std::span<const BytePiece> band) const {
  // Each distinct piece is hashed once; the pieces' hashes are then mixed in their order.
  std::map<std::pair<const void*, std::size_t>, std::size_t> known;
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const BytePiece& piece : band) {
    const auto [found, added] = known.try_emplace({piece.bytes, piece.count}, 0);
    if (added) {
      found->second = std::hash<std::string_view>()(
          std::string_view(static_cast<const char*>(piece.bytes), piece.count));
    }
    hash = (hash ^ found->second) * 0x100000001b3u;
  }
  return hash;
}

bool RestartedScan::holds(std::span<const BytePiece> band) const {
  const auto same = [](const BytePiece& a, const BytePiece& b) {
    return a.bytes == b.bytes && a.count == b.count;
  };
  return bandKept_ && std::equal(band.begin(), band.end(), bandPieces_.begin(), bandPieces_.end(), same) &&
         hashOf(band) == bandHash_;
}

void RestartedScan::keep(std::span<const BytePiece> band) {
  compressPending();
  bandPieces_.assign(band.begin(), band.end());
  bandHash_ = hashOf(band);
  band_.clear();
  band_.bytes.reserve(kMostKeptBytes);  // touched only as far as it is filled
  keeping_ = true;
  bandKept_ = false;
}

bool RestartedScan::kept() {
  compressPending();
  if (!keeping_) return false;
  keeping_ = false;
  bandKept_ = true;
  writeKept(1);
  return true;
}

void RestartedScan::writeKept(std::uint64_t times) {
  for (std::uint64_t t = 0; t < times; ++t) {
    band_.writeTo(out_, mcuRowsDone_);
    mcuRowsDone_ += band_.rows();
  }
}

void RestartedScan::compressPending() {
  if (pendingRows_ == 0) return;
  file_.bytes.clear();
  guarded(c_, [&] {
    c_.info.image_height = static_cast<JDIMENSION>(pendingRows_);
    jpeg_start_compress(&c_.info, TRUE);
    for (int i = 0; i < pendingRows_; ++i) {
      JSAMPROW row = pending_.data() + rowBytes_ * static_cast<std::size_t>(i);
      jpeg_write_scanlines(&c_.info, &row, 1);
    }
    jpeg_finish_compress(&c_.info);
  });
  const auto mcuRows = static_cast<std::uint64_t>((pendingRows_ + mcuHeight_ - 1) / mcuHeight_);
  pendingRows_ = 0;
  if (keeping_ && band_.bytes.size() + file_.bytes.size() <= kMostKeptBytes) {
    band_.addFile(file_.bytes);
    return;
  }
  if (keeping_) {
    // Too large to keep: what it has goes out, and the rest of the band as it comes.
    keeping_ = false;
    writeKept(1);
    band_ = CodedRows();
  }
  CodedRows::writeFile(file_.bytes, out_, mcuRowsDone_);
  mcuRowsDone_ += mcuRows;
}

void RestartedScan::finish() {
  compressPending();
  out_.write(kEndOfImage, sizeof kEndOfImage);
}

}  // namespace picture::jpeg_internal
