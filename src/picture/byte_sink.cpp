#include "byte_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "byte_source.h"
#include "errors.h"

namespace picture {
namespace {

class FileSink : public ByteSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  void write(const void* bytes, std::size_t count) override {
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
      ssize_t done = ::write(fd_, at, count);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) throw EWriteError(kStreamWriteError);
      at += done;
      count -= static_cast<std::size_t>(done);
    }
  }

  void writePieces(std::span<const BytePiece> pieces) override {
    std::array<iovec, kBatch> batch;
    for (std::size_t start = 0; start < pieces.size(); start += kBatch) {
      const std::size_t n = std::min(kBatch, pieces.size() - start);
      std::size_t total = 0;
      for (std::size_t i = 0; i < n; ++i) {
        batch[i] = {const_cast<void*>(pieces[start + i].bytes), pieces[start + i].count};
        total += pieces[start + i].count;
      }
      ssize_t done = ::writev(fd_, batch.data(), static_cast<int>(n));
      if (done < 0 && errno != EINTR) throw EWriteError(kStreamWriteError);
      if (done >= 0 && static_cast<std::size_t>(done) == total) continue;
      // Cut short (or interrupted): the rest of the batch goes through write().
      std::size_t skip = done > 0 ? static_cast<std::size_t>(done) : 0;
      for (std::size_t i = 0; i < n; ++i) {
        const BytePiece& piece = pieces[start + i];
        if (skip >= piece.count) {
          skip -= piece.count;
          continue;
        }
        write(static_cast<const std::uint8_t*>(piece.bytes) + skip, piece.count - skip);
        skip = 0;
      }
    }
  }

 private:
  static constexpr std::size_t kBatch = 1024;  // IOV_MAX on Linux
  int fd_;
};

[[noreturn]] void cannotCreate(const std::string& fileName, int errorNumber) {
  throw EFCreateError(cannotCreateMessage(absolutePath(fileName), systemErrorText(errorNumber)));
}

mode_t defaultFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// Writes the whole file through `fd` and closes it; on failure closes it and rethrows.
void produceInto(int fd, const std::function<void(ByteSink&)>& produce) {
  try {
    FileSink sink(fd);
    produce(sink);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throw EWriteError(kStreamWriteError);
}

}  // namespace

void ByteSink::writePieces(std::span<const BytePiece> pieces) {
  for (const BytePiece& piece : pieces) write(piece.bytes, piece.count);
}

void MemorySink::write(const void* bytes, std::size_t count) {
  const auto* at = static_cast<const std::uint8_t*>(bytes);
  bytes_.insert(bytes_.end(), at, at + count);
}

void writeFileReplacing(const std::string& fileName,
                        const std::function<void(ByteSink&)>& produce) {
  // A link is followed, so that the file it names is the one replaced.
  std::string target = fileName;
  std::error_code error;
  if (std::filesystem::is_symlink(fileName, error)) {
    auto resolved = std::filesystem::weakly_canonical(fileName, error);
    if (!error) target = resolved.string();
  }

  // An existing file must be one we may write: a read-only file or a folder is refused here,
  // as a direct write would refuse it.
  struct stat existing {};
  bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists) {
    int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) cannotCreate(fileName, errno);
    ::close(probe);
  }

  std::filesystem::path path(target);
  std::string folder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
  std::string temporary = folder + "/." + path.filename().string() + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    int reason = errno;
    if (!exists && reason == ENOENT) cannotCreate(fileName, reason);  // no such folder
    // The folder takes no new file: write the target itself.
    fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) cannotCreate(fileName, errno);
    produceInto(fd, produce);
    return;
  }

  ::fchmod(fd, exists ? (existing.st_mode & 07777) : defaultFileMode());
  try {
    produceInto(fd, produce);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    int reason = errno;
    ::unlink(temporary.c_str());
    cannotCreate(fileName, reason);
  }
}

}  // namespace picture
