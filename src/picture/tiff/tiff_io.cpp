/*
 * Connects libtiff's client procedures to the engine's byte sources and sinks. For reading, a
 * Reading carries the source and the library's position, and when asked it also holds the whole
 * file, handed over as the library's mapped view. The procedures catch what a source or sink
 * throws, keep it in Messages and return -1. For writing, a Writing tracks the position and the
 * file's end, and either writes over or appends to the sink or goes through a temporary file. The
 * TIFF file must be closed before Writing::finish() copies that temporary file out.
 */
#include "tiff/tiff_io.h"

#include <algorithm>
#include <cstdarg>
#include <utility>
#include <vector>

#include "core/errors.h"

namespace picture::tiff_internal {
namespace {

int keepError(TIFF*, void* context, const char* module, const char* format, std::va_list args) {
  auto* messages = static_cast<Messages*>(context);
  if (messages->error.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    messages->error = text;
    // A message that formats to nothing falls back to the module's name, when there is one.
    if (messages->error.empty() && module) messages->error = module;
  }
  return 1;  // handled: nothing is printed
}

int dropWarning(TIFF*, void*, const char*, const char*, std::va_list) { return 1; }

// Options that keep the library's messages in `messages` and bound its allocations.
struct Options {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  Options(Messages& messages, std::uint64_t largestAllocation) {
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, dropWarning, nullptr);
    // tmsize_t is signed, so the bound is clamped: a limit of UINT64_MAX becomes INT64_MAX.
    TIFFOpenOptionsSetMaxSingleMemAlloc(
        options, static_cast<tmsize_t>(std::min<std::uint64_t>(largestAllocation, INT64_MAX)));
  }
  ~Options() { TIFFOpenOptionsFree(options); }
};

tmsize_t readSource(thandle_t handle, void* out, tmsize_t count) {
  auto* reading = static_cast<Reading*>(handle);
  const std::uint64_t size = reading->source->size();
  // A seek may leave the position past the end; reads there give 0 bytes, as does a count of zero
  // or less.
  if (count <= 0 || reading->position >= size) return 0;
  const auto n = static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(count), size - reading->position));
  try {
    reading->source->readAt(reading->position, out, n);
  } catch (...) {
    // Only the first exception is kept; -1 tells the library the read failed.
    if (!reading->messages.thrown) reading->messages.thrown = std::current_exception();
    return -1;
  }
  reading->position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t refuseWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekIn(std::uint64_t position, std::uint64_t end, toff_t offset, int whence) {
  // SEEK_SET counts from 0. With position 100, SEEK_CUR and an offset of -10 (as toff_t), the wrap
  // gives 90.
  const std::uint64_t base = whence == SEEK_CUR ? position : whence == SEEK_END ? end : 0;
  return base + offset;  // libtiff's offsets are unsigned: a move back wraps, as lseek's does
}

toff_t seekSource(thandle_t handle, toff_t offset, int whence) {
  auto* reading = static_cast<Reading*>(handle);
  reading->position = seekIn(reading->position, reading->source->size(), offset, whence);
  return reading->position;
}

int closeNothing(thandle_t) { return 0; }
toff_t sourceSize(thandle_t handle) { return static_cast<Reading*>(handle)->source->size(); }
// Returning 0 tells the library there is no map, so it reads through readSource.
int mapNothing(thandle_t, void**, toff_t*) { return 0; }

// The held bytes stand as the map; they belong to the Reading, so unmapping frees nothing.
int mapHeld(thandle_t handle, void** base, toff_t* size) {
  auto* reading = static_cast<Reading*>(handle);
  *base = reading->held.data();
  *size = reading->held.size();
  return 1;
}
void unmapNothing(thandle_t, void*, toff_t) {}

tmsize_t writeSink(thandle_t handle, void* bytes, tmsize_t count) {
  return static_cast<Writing*>(handle)->write(bytes, count);
}
toff_t seekSink(thandle_t handle, toff_t offset, int whence) {
  return static_cast<Writing*>(handle)->seek(offset, whence);
}
toff_t sinkSize(thandle_t handle) { return static_cast<Writing*>(handle)->size(); }
tmsize_t readNothing(thandle_t, void*, tmsize_t) { return 0; }

}  // namespace

TiffFile openForReading(Reading& reading, std::uint64_t largestAllocation, bool mapped) {
  Options options(reading.messages, largestAllocation);
  if (mapped) {
    const std::uint64_t size = reading.source->size();
    // The whole file is checked against the bound before it is read: a 3 GB file with a 2 GB bound
    // throws here.
    if (size > largestAllocation) {
      throw EOutOfResources("Not enough memory to read the TIFF file of " + std::to_string(size) +
                            " bytes");
    }
    reading.held = reading.source->readRest(0);
  }
  // "m": the file is never mapped, unless it is held.
  return TiffFile(TIFFClientOpenExt("picture", mapped ? "r" : "rm", &reading, readSource,
                                    refuseWrite, seekSource, closeNothing, sourceSize,
                                    mapped ? mapHeld : mapNothing, unmapNothing, options.options));
}

Writing::Writing(ByteSink& out) : out_(&out) {
  // A sink that cannot write at an offset gets a temporary file; std::tmpfile may give null, which
  // open() reports.
  if (!out.canWriteAt()) temporary_ = std::tmpfile();
}

Writing::~Writing() {
  if (temporary_) std::fclose(temporary_);
}

TiffFile Writing::open(bool bigTiff) {
  if (!out_->canWriteAt() && !temporary_) {
    messages_.error = "no temporary file for a TIFF file written to a stream";
    return nullptr;
  }
  Options options(messages_, INT64_MAX);
  return TiffFile(TIFFClientOpenExt("sheet", bigTiff ? "w8m" : "wm", this, readNothing, writeSink,
                                    seekSink, closeNothing, sinkSize, mapNothing, unmapNothing,
                                    options.options));
}

// Writes `count` bytes at position_ without moving it; write() advances position_ and end_
// afterwards.
void Writing::append(const std::uint8_t* bytes, std::size_t count) {
  if (temporary_) {
    if (std::fseek(temporary_, static_cast<long>(position_), SEEK_SET) != 0 ||
        std::fwrite(bytes, 1, count, temporary_) != count) {
      throw EWriteError(kStreamWriteError, errno);
    }
    return;
  }
  // Bytes past the end go on the end; the zeros of a gap first.
  if (position_ > end_) {
    // With end_ 100 and position_ 120, 20 zero bytes go out and end_ becomes 120.
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(position_ - end_));
    out_->write(zeros.data(), zeros.size());
    end_ = position_;
  }
  // The part over bytes already written is written in place and the rest is appended: position_
  // 90, end_ 100 and count 30 write 10 bytes at 90 and append 20.
  const std::size_t over =
      static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - position_));
  if (over > 0) out_->writeAt(position_, bytes, over);
  if (count > over) out_->write(bytes + over, count - over);
}

void Writing::appendPieces(std::span<const BytePiece> pieces) {
  // At the end of a sink written directly, the pieces go out in one gathered write; write()
  // advances position_ and end_ afterwards.
  if (!temporary_ && position_ == end_) {
    out_->writePieces(pieces);
    return;
  }
  const std::uint64_t start = position_;
  for (const BytePiece& piece : pieces) {
    append(static_cast<const std::uint8_t*>(piece.bytes), piece.count);
    position_ += piece.count;
    end_ = std::max(end_, position_);
  }
  position_ = start;  // write() moves past them all
}

tmsize_t Writing::write(const void* bytes, tmsize_t count) noexcept {
  if (count < 0 || messages_.thrown) return -1;
  try {
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    if (!next_.empty()) {
      // std::exchange clears next_ first, so the pieces serve one write only, even when it throws;
      // the bytes the library passed are not used.
      const std::span<const BytePiece> pieces = std::exchange(next_, {});
      if (static_cast<std::size_t>(count) != nextTotal_) {
        throw EWriteError("TIFF error: the library wrote a strip in parts");
      }
      appendPieces(pieces);
    } else {
      append(at, static_cast<std::size_t>(count));
      if (capture_) capture_->insert(capture_->end(), at, at + count);
    }
  } catch (...) {
    messages_.thrown = std::current_exception();
    return -1;
  }
  position_ += static_cast<std::uint64_t>(count);
  end_ = std::max(end_, position_);
  return count;
}

toff_t Writing::seek(toff_t offset, int whence) noexcept {
  position_ = seekIn(position_, end_, offset, whence);
  return position_;
}

void Writing::finish() {
  // A write that threw makes finish throw it before anything is copied.
  messages_.rethrow();
  if (!temporary_) return;
  std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
  // The stream is flushed and rewound before its end_ bytes are read back in chunks of 1 MiB.
  if (std::fflush(temporary_) != 0 || std::fseek(temporary_, 0, SEEK_SET) != 0) {
    throw EWriteError(kStreamWriteError, errno);
  }
  for (std::uint64_t left = end_; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    if (std::fread(chunk.data(), 1, n, temporary_) != n)
      throw EWriteError(kStreamWriteError, errno);
    out_->write(chunk.data(), n);
    left -= n;
  }
}

}  // namespace picture::tiff_internal
