#include "io/byte_source.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/errors.h"
#include "core/graphic.h"

namespace picture {

std::vector<std::uint8_t> ByteSource::readRest(std::uint64_t offset) {
  std::uint64_t total = size();
  if (offset >= total) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(total - offset));
  readAt(offset, bytes.data(), bytes.size());
  return bytes;
}

void MemorySource::readAt(std::uint64_t offset, void* out, std::size_t count) {
  if (offset > bytes_.size() || count > bytes_.size() - offset) throw EReadError(kStreamReadError);
  if (count != 0) std::memcpy(out, bytes_.data() + offset, count);
}

std::string absolutePath(const std::string& fileName) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(fileName, error);
  if (error) return fileName;
  return path.lexically_normal().string();
}

bool fileExists(const std::string& fileName) {
  if (fileName.empty()) return false;
  struct stat info {};
  return ::stat(fileName.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

namespace {

// What a name that is not a regular file is, for the message that refuses it.
const char* notRegularText(mode_t mode) {
  if (S_ISDIR(mode)) return nullptr;  // the system's own text for EISDIR says it
  if (S_ISFIFO(mode)) return "Is a named pipe";
  if (S_ISSOCK(mode)) return "Is a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "Is a device";
  return "Is not a regular file";
}

std::atomic<bool> readLeases{true};

// The error that refuses reading the file open at `fd` now, or 0. A read lease is refused
// while any process has the file open for writing, which is the one refusal here: where no
// lease can be had at all (a file of another owner, a file system without leases) the file
// is read as it is. A lease that is granted keeps new writers waiting until the file is
// closed, which the source does once it has been read; the kernel tells the holder of such
// a wait with SIGIO, which would end the program unless it is ignored.
int readLeaseRefusal(int fd) {
  if (!readLeases) return 0;
  static const bool leaseBreaksIgnored = [] {
    struct sigaction current {};
    if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      ::signal(SIGIO, SIG_IGN);
    }
    return true;
  }();
  (void)leaseBreaksIgnored;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return 0;
  return errno == EAGAIN ? EAGAIN : 0;
}

}  // namespace

void setReadLeases(bool on) { readLeases = on; }

// Every graphic loads a file by name from the file opened here; the core reads only sources.
void TGraphic::loadFromFile(const std::string& fileName) {
  FileSource source(fileName);
  loadFromSource(source);
}

FileSource::FileSource(const std::string& fileName) {
  // Opened without blocking, so that a named pipe with no writer or a device answers at once;
  // only a regular file is read. The flag stays: a regular file reads as before, and one of
  // the kernel's that would wait for data (such as /proc/kmsg) fails to read instead.
  int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  auto refuse = [&](int error, const char* text) {
    if (fd >= 0) ::close(fd);
    const std::string reason = text ? std::string(text) : systemErrorText(error);
    throw EFOpenError(cannotOpenMessage(absolutePath(fileName), reason));
  };
  if (fd < 0) refuse(errno, nullptr);
  struct stat info {};
  if (::fstat(fd, &info) != 0) refuse(errno, nullptr);
  if (!S_ISREG(info.st_mode)) refuse(EISDIR, notRegularText(info.st_mode));
  // Others may read the file while it is read here, but not write it.
  if (int refusal = readLeaseRefusal(fd)) refuse(refusal, nullptr);
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(info.st_size);
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

void FileSource::readAt(std::uint64_t offset, void* out, std::size_t count) {
  auto* dst = static_cast<std::uint8_t*>(out);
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
