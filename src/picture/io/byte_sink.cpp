/*
 * Provides the byte sinks that producers write into: a file sink over a POSIX descriptor, a memory
 * sink, and ByteSink's default behaviour. FileSink retries writes interrupted by signals and turns
 * other failures, including zero-byte writes, into EWriteError. writePieces groups pieces into
 * writev batches and finishes with write() whatever a batch leaves unwritten. writeFileReplacing
 * gives the producer a FileSink on a SaveTarget's descriptor and commits only after the producer
 * returns, so an exception skips the commit.
 */
#include "io/byte_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "io/save_target.h"

namespace picture {
namespace {

class FileSink : public ByteSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {
    // Written over only where offsets from the sink's first byte are the file's own.
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    // Positioned writes need a regular file opened without O_APPEND whose offset is still 0, so
    // that offset 0 in the sink is byte 0 of the file.
    overwritable_ = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flags >= 0 &&
                    (flags & O_APPEND) == 0 && ::lseek(fd, 0, SEEK_CUR) == 0;
  }

  bool canWriteAt() const override { return overwritable_; }

  void writeAt(std::uint64_t offset, const void* bytes, std::size_t count) override {
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
      ssize_t done = ::pwrite(fd_, at, count, static_cast<off_t>(offset));
      if (done < 0 && errno == EINTR) continue;
      // A write that reports 0 bytes counts as a failure with error 0, so the loop cannot spin
      // forever.
      if (done <= 0) throw EWriteError(kStreamWriteError, done < 0 ? errno : 0);
      at += done;
      offset += static_cast<std::uint64_t>(done);
      count -= static_cast<std::size_t>(done);
    }
  }
  void write(const void* bytes, std::size_t count) override {
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
      ssize_t done = ::write(fd_, at, count);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) throw EWriteError(kStreamWriteError, done < 0 ? errno : 0);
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
      if (done < 0 && errno != EINTR) throw EWriteError(kStreamWriteError, errno);
      // The whole batch went out, so the loop moves to the next one.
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
  bool overwritable_ = false;
};

}  // namespace

void ByteSink::writePieces(std::span<const BytePiece> pieces) {
  for (const BytePiece& piece : pieces) write(piece.bytes, piece.count);
}

// Sinks that cannot write in place throw on any positioned write.
void ByteSink::writeAt(std::uint64_t, const void*, std::size_t) {
  throw EWriteError(kStreamWriteError);
}

void MemorySink::writeAt(std::uint64_t offset, const void* bytes, std::size_t count) {
  // Only bytes already written can be overwritten; the test is arranged so that offset + count
  // cannot overflow.
  if (offset > bytes_.size() || count > bytes_.size() - offset)
    throw EWriteError(kStreamWriteError);
  std::memcpy(bytes_.data() + offset, bytes, count);
}

void MemorySink::write(const void* bytes, std::size_t count) {
  const auto* at = static_cast<const std::uint8_t*>(bytes);
  bytes_.insert(bytes_.end(), at, at + count);
}

void writeFileReplacing(const OutputTarget& target,
                        const std::function<void(ByteSink&)>& produce) {
  internal::SaveTarget save(target);
  FileSink sink(save.fd());
  produce(sink);
  save.commit();
}

void writeFileReplacing(const std::string& fileName,
                        const std::function<void(ByteSink&)>& produce) {
  writeFileReplacing(OutputTarget{fileName}, produce);
}

}  // namespace picture
