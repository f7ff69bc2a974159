/*
 * Reads bytes at any offset from memory or from an open file, and supplies the path helpers used
 * in open and create messages. Each source checks offset and count against its size before
 * reading. A FileSource fixes its size when it is opened, and later reads keep to that size.
 */
#include "byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "errors.h"

namespace picture {

// Empty when offset is at or past the end; otherwise every remaining byte is read in one call.
std::vector<std::uint8_t> ByteSource::readRest(std::uint64_t offset) {
  std::uint64_t total = size();
  if (offset >= total) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(total - offset));
  readAt(offset, bytes.data(), bytes.size());
  return bytes;
}

void MemorySource::readAt(std::uint64_t offset, void* out, std::size_t count) {
  // The count is compared with the bytes left, so offset + count is never formed and cannot
  // overflow.
  if (offset > bytes_.size() || count > bytes_.size() - offset) throw EReadError(kStreamReadError);
  if (count != 0) std::memcpy(out, bytes_.data() + offset, count);
}

std::string absolutePath(const std::string& fileName) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(fileName, error);
  // If the absolute path cannot be formed, the name is used as given.
  if (error) return fileName;
  return path.lexically_normal().string();
}

bool fileExists(const std::string& fileName) {
  if (fileName.empty()) return false;
  struct stat info {};
  return ::stat(fileName.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

FileSource::FileSource(const std::string& fileName) {
  int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  // errno is restored after close, so the open-error message names the fstat failure.
  if (fd >= 0 && ::fstat(fd, &info) != 0) {
    int saved = errno;
    ::close(fd);
    fd = -1;
    errno = saved;
  }
  if (fd >= 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    fd = -1;
    errno = EISDIR;
  }
  if (fd < 0) {
    throw EFOpenError(cannotOpenMessage(absolutePath(fileName), systemErrorText(errno)));
  }
  fd_ = fd;
  // A pipe or device gets size 0, so any read of one or more bytes from it throws.
  size_ = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

void FileSource::readAt(std::uint64_t offset, void* out, std::size_t count) {
  auto* dst = static_cast<std::uint8_t*>(out);
  // The range is checked against the size recorded at open time, not the current file length.
  if (offset > size_ || count > size_ - offset) throw EReadError(kStreamReadError);
  while (count > 0) {
    ssize_t got = ::pread(fd_, dst, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) {
      // The file was cut short after it was opened: it reads as far as it was then, the bytes
      // gone since as zeros.
      std::memset(dst, 0, count);
      return;
    }
    if (got < 0) throw EReadError(kStreamReadError);  // failed underneath
    dst += got;
    offset += static_cast<std::uint64_t>(got);
    count -= static_cast<std::size_t>(got);
  }
}

}  // namespace picture
