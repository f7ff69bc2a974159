#include "io/save_target.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <vector>

#include "io/byte_source.h"
#include "core/errors.h"

namespace picture::internal {
namespace {

std::atomic<bool> unnamedTemporaryFiles{true};

constexpr int kMaxLinks = 40;  // as many links as the kernel follows in one name
constexpr mode_t kPermissionBits = 0777;  // set-user-id, set-group-id and sticky bits dropped

[[noreturn]] void cannotCreate(const std::string& fileName, int errorNumber) {
  throw EFCreateError(cannotCreateMessage(absolutePath(fileName), systemErrorText(errorNumber)));
}

// `reason`: the errno of the call that failed, or 0 where the system gave none.
[[noreturn]] void writeFailed(int reason) { throw EWriteError(kStreamWriteError, reason); }

std::string folderOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string leafOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// --- Removing a named temporary file when the program is ended by a signal -------------------

constexpr std::array<int, 3> kEndingSignals = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t pendingArmed = 0;
int pendingFolder = -1;
char pendingName[64] = {};
struct sigaction formerActions[kEndingSignals.size()];
bool handlerInstalled[kEndingSignals.size()] = {};

std::size_t signalSlot(int signal) {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (kEndingSignals[i] == signal) return i;
  }
  return 0;
}

// Runs on the signal: removes the temporary file, then does what the signal did before.
void onEndingSignal(int signal, siginfo_t* info, void* context) {
  if (pendingArmed) {
    ::unlinkat(pendingFolder, pendingName, 0);
    pendingArmed = 0;
  }
  const struct sigaction& former = formerActions[signalSlot(signal)];
  if (former.sa_flags & SA_SIGINFO) {
    former.sa_sigaction(signal, info, context);
  } else if (former.sa_handler == SIG_DFL) {
    // Ends the program as the signal would have: delivered once this handler returns.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  } else if (former.sa_handler != SIG_IGN) {
    former.sa_handler(signal);
  }
}

// Blocks the ending signals for its lifetime; one that arrives meanwhile is delivered after.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndingSignals) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &former_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &former_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t former_;
};

void installHandlers() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    struct sigaction current {};
    ::sigaction(kEndingSignals[i], nullptr, &current);
    // An ignored signal stays ignored; our own handler is never recorded as the former one.
    if (current.sa_handler == SIG_IGN || handlerInstalled[i]) continue;
    struct sigaction ours {};
    ours.sa_sigaction = onEndingSignal;
    ours.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    for (int s : kEndingSignals) sigaddset(&ours.sa_mask, s);
    formerActions[i] = current;
    if (::sigaction(kEndingSignals[i], &ours, nullptr) == 0) handlerInstalled[i] = true;
  }
}

void restoreHandlers() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (!handlerInstalled[i]) continue;
    ::sigaction(kEndingSignals[i], &formerActions[i], nullptr);
    handlerInstalled[i] = false;
  }
}

// Called with the ending signals held.
void armPending(int folder, const std::string& name) {
  pendingFolder = folder;
  std::memcpy(pendingName, name.c_str(), name.size() + 1);
  pendingArmed = 1;
}

void disarmPending() { pendingArmed = 0; }

// --- Temporary names -------------------------------------------------------------------------

// ".quiltora-" and ten random letters and digits: 20 bytes, within every folder's name limit.
std::string randomName() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, 10> noise{};
  if (::getrandom(noise.data(), noise.size(), GRND_NONBLOCK) != static_cast<ssize_t>(noise.size())) {
    // No entropy yet: time and process id still make a collision unlikely, and O_EXCL catches it.
    std::uint64_t seed = static_cast<std::uint64_t>(std::time(nullptr)) ^
                         (static_cast<std::uint64_t>(::getpid()) << 32) ^
                         static_cast<std::uint64_t>(std::clock());
    for (auto& byte : noise) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      byte = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string name = ".quiltora-";
  for (unsigned char byte : noise) name += kAlphabet[byte % (sizeof kAlphabet - 1)];
  return name;
}

// Creates a new file under a fresh random name in `folder`, with the ending signals held so
// that the name is recorded for removal the moment it exists. Returns -1 with errno set.
int createNamed(int folder, std::string& name) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string candidate = randomName();
    SignalsHeld held;
    int fd = ::openat(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                      0666);
    if (fd >= 0) {
      armPending(folder, candidate);
      name = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// --- Resolving the name ----------------------------------------------------------------------

struct Resolved {
  std::string path;
  bool exists = false;
  struct stat info {};
};

// Follows symbolic links to what they name: an existing regular file by its real path, a
// device or pipe by the name given (the kernel opens what it stands for), and a dangling link
// as the name it points to, which the save then creates.
Resolved resolveTarget(const std::string& fileName) {
  std::string path = fileName;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) {
      if (errno == ENOENT) return {path, false, {}};
      cannotCreate(fileName, errno);
    }
    if (!S_ISLNK(entry.st_mode)) return {path, true, entry};

    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
      if (!S_ISREG(info.st_mode)) return {path, true, info};
      char* real = ::realpath(path.c_str(), nullptr);
      if (!real) cannotCreate(fileName, errno);
      Resolved resolved{real, true, info};
      std::free(real);
      return resolved;
    }
    if (errno != ENOENT) cannotCreate(fileName, errno);  // a loop of links among them

    // A dangling link: one step further along it.
    std::vector<char> text(static_cast<std::size_t>(entry.st_size > 0 ? entry.st_size : 255) + 2);
    ssize_t length = ::readlink(path.c_str(), text.data(), text.size() - 1);
    if (length < 0) cannotCreate(fileName, errno);
    std::string next(text.data(), static_cast<std::size_t>(length));
    path = (!next.empty() && next[0] == '/') ? next : folderOf(path) + "/" + next;
  }
  cannotCreate(fileName, ELOOP);
}

// Writes all of `count` bytes at `offset`; false with errno set when the file system refuses.
bool writeAllAt(int fd, const std::uint8_t* bytes, std::size_t count, off_t offset) {
  while (count > 0) {
    ssize_t done = ::pwrite(fd, bytes, count, offset);
    if (done < 0 && errno == EINTR) continue;
    if (done == 0) errno = 0;  // nothing written, and no reason given
    if (done <= 0) return false;
    bytes += done;
    count -= static_cast<std::size_t>(done);
    offset += done;
  }
  return true;
}

// fsync, where the kind of file knows it at all.
bool flushToDisk(int fd) {
  if (::fsync(fd) == 0) return true;
  return errno == EINVAL || errno == EROFS;
}

void closeQuietly(int& fd) noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

void setUnnamedTemporaryFiles(bool allowed) { unnamedTemporaryFiles.store(allowed); }

SaveTarget::SaveTarget(const OutputTarget& output) : fileName_(output.fileName) {
  const std::string& fileName = output.fileName;
  if (output.fd >= 0) {
    // A stream the program holds (standard output): written as it is, from where it stands.
    mode_ = Mode::kDirect;
    fd_ = ::fcntl(output.fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) cannotCreate(fileName, errno);
    ignorePipeSignal();
    return;
  }
  Resolved target = resolveTarget(fileName);
  exists_ = target.exists;
  former_ = target.info;
  leaf_ = leafOf(target.path);

  if (exists_ && S_ISDIR(former_.st_mode)) cannotCreate(fileName, EISDIR);
  if (exists_ && !S_ISREG(former_.st_mode)) {
    // A device, pipe or socket takes the bytes as they come. Opening does not wait for a pipe's
    // reader: a pipe nobody reads is an error at once, not a hang.
    mode_ = Mode::kDirect;
    fd_ = ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) cannotCreate(fileName, errno);
    int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    ignorePipeSignal();
    return;
  }
  if (leaf_.empty() || leaf_ == "." || leaf_ == "..") cannotCreate(fileName, EISDIR);

  if (exists_) {
    // The target must be one we may write, as a direct write would require.
    targetFd_ = ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (targetFd_ < 0) cannotCreate(fileName, errno);
  }
  folder_ = ::open(folderOf(target.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) {
    int reason = errno;
    closeQuietly(targetFd_);
    cannotCreate(fileName, reason);
  }

  installHandlers();
  const bool unnamed = unnamedTemporaryFiles.load();
  mode_ = (exists_ && former_.st_nlink > 1) ? Mode::kInPlace : Mode::kReplace;
  int reason = openStaging(folder_, unnamed);
  if (reason == 0) return;
  // Only a folder that takes no new file lets an existing target be written in place; its new
  // content is then staged in the temporary folder first.
  if (!exists_ || (reason != EACCES && reason != EPERM)) {
    restoreHandlers();
    closeQuietly(targetFd_);
    closeQuietly(folder_);
    cannotCreate(fileName, reason);
  }
  mode_ = Mode::kInPlace;
  const char* tmp = std::getenv("TMPDIR");
  scratch_ = ::open(tmp && *tmp ? tmp : "/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scratch_ >= 0 && openStaging(scratch_, unnamed) == 0) return;
  // Nowhere to stage: the target itself is written, as the last resort.
  mode_ = Mode::kDirect;
  if (::ftruncate(targetFd_, 0) != 0) {
    reason = errno;
    restoreHandlers();
    closeQuietly(targetFd_);
    closeQuietly(folder_);
    closeQuietly(scratch_);
    cannotCreate(fileName, reason);
  }
  fd_ = targetFd_;
  targetFd_ = -1;
}

void SaveTarget::ignorePipeSignal() {
  // A reader that goes away makes the write fail with an error instead of ending the program.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  pipeIgnored_ = ::sigaction(SIGPIPE, &ignore, &formerPipe_) == 0;
}

// Opens an unnamed file in `folder` where offered, else a named one. Returns 0, or the errno
// of the failure.
int SaveTarget::openStaging(int folder, bool unnamedAllowed) {
  const mode_t mode = exists_ ? 0600 : 0666;  // a new file gets 0666 less the umask
  if (unnamedAllowed) {
    fd_ = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd_ >= 0) return 0;
    // These mean the file system has no unnamed files; anything else is the folder's answer.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return errno;
  }
  fd_ = createNamed(folder, stagingName_);
  if (fd_ < 0) return errno;
  stagingFolder_ = folder;
  if (!exists_) {
    // A named file is made 0666 less the umask as well, like any new file.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
  }
  return 0;
}

void SaveTarget::discardStaging() noexcept {
  if (!stagingName_.empty()) {
    SignalsHeld held;
    ::unlinkat(stagingFolder_, stagingName_.c_str(), 0);
    disarmPending();
    stagingName_.clear();
  }
}

SaveTarget::~SaveTarget() {
  if (!committed_) discardStaging();
  closeQuietly(fd_);
  closeQuietly(targetFd_);
  closeQuietly(scratch_);
  closeQuietly(folder_);
  restoreHandlers();
  if (pipeIgnored_) ::sigaction(SIGPIPE, &formerPipe_, nullptr);
}

void SaveTarget::commit() {
  switch (mode_) {
    case Mode::kDirect:
      if (!flushToDisk(fd_)) writeFailed(errno);
      break;
    case Mode::kReplace:
      commitReplace();
      break;
    case Mode::kInPlace:
      commitInPlace();
      break;
  }
  committed_ = true;
  int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0 && mode_ == Mode::kDirect) writeFailed(errno);
}

void SaveTarget::commitReplace() {
  if (exists_) {
    // Owner and group first (a change of owner clears set-id bits), then the permissions.
    if (::fchown(fd_, former_.st_uid, former_.st_gid) != 0) {
      (void)::fchown(fd_, static_cast<uid_t>(-1), former_.st_gid);
    }
    ::fchmod(fd_, former_.st_mode & kPermissionBits);
    // The former file is at stake: the new one is on disk before it takes the name, so that a
    // crash leaves one of the two whole. A new name puts nothing at stake and waits for nothing.
    if (!flushToDisk(fd_)) writeFailed(errno);
  }

  if (stagingName_.empty()) {
    // The unnamed file gets a name for the moment of the rename.
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 64 && stagingName_.empty(); ++attempt) {
      std::string candidate = randomName();
      SignalsHeld held;
      if (::linkat(AT_FDCWD, procPath.c_str(), folder_, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
          ::linkat(fd_, "", folder_, candidate.c_str(), AT_EMPTY_PATH) == 0) {
        armPending(folder_, candidate);
        stagingName_ = candidate;
        stagingFolder_ = folder_;
      } else if (errno != EEXIST) {
        cannotCreate(fileName_, errno);
      }
    }
    if (stagingName_.empty()) cannotCreate(fileName_, EEXIST);
  }

  if (!exists_) {
    // Without a sync, a write the file system could not complete (a network file system's) is
    // reported by the close at the latest: before the name is given.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) writeFailed(errno);
    if (takeName(RENAME_NOREPLACE)) return;
    // A file of the name has appeared since the save began, or the file system has no rename
    // that refuses to replace: the target is treated as one that was there.
    fd_ = ::openat(folder_, stagingName_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0 || !flushToDisk(fd_)) writeFailed(errno);
  }
  takeName(0);
  // The rename itself reaches the disk with the folder.
  (void)flushToDisk(folder_);
}

// Renames the staging file to the target's name. With RENAME_NOREPLACE a refusal returns false
// and keeps the staging file; a plain rename that fails removes it and throws.
bool SaveTarget::takeName(unsigned flags) {
  SignalsHeld held;
  if (::renameat2(folder_, stagingName_.c_str(), folder_, leaf_.c_str(), flags) == 0) {
    disarmPending();
    stagingName_.clear();
    return true;
  }
  if (flags & RENAME_NOREPLACE) return false;
  const int reason = errno;
  ::unlinkat(folder_, stagingName_.c_str(), 0);
  disarmPending();
  stagingName_.clear();
  cannotCreate(fileName_, reason);
}

void SaveTarget::commitInPlace() {
  struct stat staged {};
  if (::fstat(fd_, &staged) != 0) writeFailed(errno);
  const off_t newSize = staged.st_size;
  struct stat current {};
  if (::fstat(targetFd_, &current) != 0) writeFailed(errno);
  const off_t oldSize = current.st_size;

  // No signal stops the copy half way.
  SignalsHeld held;
  if (newSize > oldSize) {
    // Room for the new content is taken first; without it the former bytes stay untouched.
    if (::fallocate(targetFd_, 0, oldSize, newSize - oldSize) != 0 && errno != EOPNOTSUPP) {
      const int reason = errno;
      (void)::ftruncate(targetFd_, oldSize);
      writeFailed(reason);
    }
  }
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  for (off_t at = 0; at < newSize;) {
    ssize_t got = ::pread(fd_, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) writeFailed(got < 0 ? errno : 0);
    if (!writeAllAt(targetFd_, buffer.data(), static_cast<std::size_t>(got), at)) {
      writeFailed(errno);
    }
    at += got;
  }
  if (newSize < oldSize && ::ftruncate(targetFd_, newSize) != 0) writeFailed(errno);
  if (!flushToDisk(targetFd_)) writeFailed(errno);
  discardStaging();
}

}  // namespace picture::internal
