// Where a reader takes its bytes from: a file opened for reading, or bytes already in memory.
// A reader asks for exact ranges, so the pixel data of a large file can go straight into a
// bitmap's storage without a copy of the whole file in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace picture {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The number of bytes from the first to the last.
  virtual std::uint64_t size() const = 0;
  // Copies `count` bytes from `offset` on into `out`; throws EReadError when fewer are there.
  virtual void readAt(std::uint64_t offset, void* out, std::size_t count) = 0;

  // All bytes from `offset` to the end.
  std::vector<std::uint8_t> readRest(std::uint64_t offset);
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  void readAt(std::uint64_t offset, void* out, std::size_t count) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// A file open for reading; closed when the source goes. While it is open, others may read
// the file but not write it.
class FileSource : public ByteSource {
 public:
  // Opens `fileName`; throws EFOpenError with the absolute path and the system's text, at
  // once and without reading, when it is not a regular file (a folder, named pipe, socket or
  // device), and when another open of it is for writing where the system can tell (a read
  // lease on the file is refused).
  explicit FileSource(const std::string& fileName);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t size() const override { return size_; }
  void readAt(std::uint64_t offset, void* out, std::size_t count) override;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Whether a FileSource takes a read lease on its file (on unless turned off). Tests turn it
// off to change a file while it is read, which a lease would hold off until it is read.
void setReadLeases(bool on);

// The name as an absolute path, the way messages show it.
std::string absolutePath(const std::string& fileName);

// True when an entry of that name exists and is not a folder.
bool fileExists(const std::string& fileName);

}  // namespace picture
