// Where the bytes of a save go, so that a failed or interrupted save never damages the file
// that was there.
//
//   internal::SaveTarget target(fileName);  // resolves the name, opens where bytes go
//   write everything to target.fd();
//   target.commit();                         // only now does the target change
//
// The new content is written beside the target (unnamed where the file system offers it, else
// under a short random name) and takes the target's name only once it is complete. The save
// waits for the disk only where a file that was there is at stake: a regular file is replaced
// once the new one is on disk, so that a crash leaves the one or the other whole, and its mode,
// owner and group go to the new file where the saver may, set-id bits never. A new file is
// given its name without waiting (a crash can cost only a file that did not exist before), by a
// rename that replaces nothing; should a file of that name appear meanwhile, it is replaced as
// above. Symbolic links are followed and stay. A file with more than one name, or one in a
// folder that takes no new file, is overwritten in place once the whole new content is complete
// in a temporary file, and synced. Anything else that exists (a device, a pipe) is written to
// directly.
// SIGINT, SIGTERM and SIGHUP during a save remove its temporary file before the program ends.
#pragma once

#include <sys/stat.h>

#include <csignal>

#include <string>

#include "io/byte_sink.h"

namespace picture::internal {

class SaveTarget {
 public:
  // Opens what the bytes go to; throws EFCreateError with the absolute path and the reason.
  // A target's stream is written to as it is, from where it stands.
  explicit SaveTarget(const OutputTarget& target);
  // Without a commit: the temporary file goes, the target stays as it was.
  ~SaveTarget();
  SaveTarget(const SaveTarget&) = delete;
  SaveTarget& operator=(const SaveTarget&) = delete;

  // Where the new content is written, from its first byte on.
  int fd() const { return fd_; }

  // Puts the written content in place; on disk first where it replaces a file that was there.
  // Throws EWriteError when the file system does not complete it, EFCreateError when the new
  // file cannot take the target's name.
  void commit();

 private:
  enum class Mode {
    kDirect,   // not a regular file: written as it is
    kReplace,  // a new file renamed over the target
    kInPlace,  // staged whole, then copied over the target's own bytes
  };

  void ignorePipeSignal();
  int openStaging(int folder, bool unnamedAllowed);
  void discardStaging() noexcept;
  void commitReplace();
  bool takeName(unsigned flags);
  void commitInPlace();

  std::string fileName_;  // as the caller gave it, for messages
  std::string leaf_;      // the target's name inside its folder
  Mode mode_ = Mode::kReplace;
  bool exists_ = false;
  struct stat former_ {};
  int fd_ = -1;            // where the bytes go
  int folder_ = -1;        // the target's folder
  int targetFd_ = -1;      // the target itself, for an in-place write
  int scratch_ = -1;       // the temporary folder, where the target's folder takes no file
  int stagingFolder_ = -1; // the folder of a named temporary file (folder_ or scratch_)
  std::string stagingName_;  // empty for an unnamed temporary file
  bool committed_ = false;
  bool pipeIgnored_ = false;
  struct sigaction formerPipe_ {};
};

// Tests: false makes saves use named temporary files even where unnamed ones are offered.
void setUnnamedTemporaryFiles(bool allowed);

}  // namespace picture::internal
