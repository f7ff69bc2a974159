// Where a writer puts its bytes: a file being written, or memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace picture {

// `count` bytes at `bytes`: one of the pieces of a gathered write.
struct BytePiece {
  const void* bytes = nullptr;
  std::size_t count = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends `count` bytes; throws EWriteError when the file system does not take them all.
  virtual void write(const void* bytes, std::size_t count) = 0;
  // Appends the pieces in order, as a write() of each would; a file takes many pieces in one
  // system call, so repeated bytes need not be copied together first.
  virtual void writePieces(std::span<const BytePiece> pieces);
  // True when bytes already written can be written over (writeAt): a regular file written from
  // its start, or memory; not a pipe or a device.
  virtual bool canWriteAt() const { return false; }
  // Writes `count` bytes over those written from `offset` on, which must all have been written;
  // only where canWriteAt(). Throws EWriteError as write() does.
  virtual void writeAt(std::uint64_t offset, const void* bytes, std::size_t count);
};

class MemorySink : public ByteSink {
 public:
  void write(const void* bytes, std::size_t count) override;
  bool canWriteAt() const override { return true; }
  void writeAt(std::uint64_t offset, const void* bytes, std::size_t count) override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Where a save goes: a file by its name, or a stream the program already holds (standard
// output), written to as it is.
struct OutputTarget {
  std::string fileName;  // the file, and how messages name the target
  int fd = -1;           // the stream, where one is given
};

// Creates `fileName` and lets `produce` write it. A regular file is replaced only once the new
// one is complete and on disk, so a failure or an interruption leaves the former file as it was
// and no partial file behind; a new file is named once complete, without waiting for the disk;
// a device or pipe is written to directly (save_target.h has the rules). Throws EFCreateError
// when the file cannot be created, EWriteError when a write is not completed, and whatever
// `produce` throws.
void writeFileReplacing(const std::string& fileName, const std::function<void(ByteSink&)>& produce);
// The same to a target: a stream it holds is written to directly.
void writeFileReplacing(const OutputTarget& target, const std::function<void(ByteSink&)>& produce);

}  // namespace picture
