// Runs test code in a child process whose mounts are its own, so that file systems made for a
// test (a small tmpfs that fills up, a read-only mount, a private /dev) never reach the machine.
//
//   auto status = runWithPrivateMounts([] { ...EXPECT_...; });
//   if (!status) GTEST_SKIP() << kNoPrivateMounts;
//   EXPECT_EQ(*status, 0);
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace picture::testing {

inline constexpr const char* kNoPrivateMounts =
    "this machine allows no private mount namespace (unshare -m) or tmpfs mount";

// The child's exit status when it may not unshare or mount.
inline constexpr int kMountsRefused = 77;

// Folders the child has mounted on, removed when it ends.
inline std::vector<std::string>& privateMountFolders() {
  static std::vector<std::string> folders;
  return folders;
}

// Runs `body` in a forked child with a private mount namespace. Returns the child's exit
// status (0 when `body` raised no test failure), or nothing when no private mount is allowed.
inline std::optional<int> runWithPrivateMounts(const std::function<void()>& body) {
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(kMountsRefused);
    // Nothing mounted from here on propagates back to the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(kMountsRefused);
    body();
    for (const std::string& folder : privateMountFolders()) {
      ::umount2(folder.c_str(), MNT_DETACH);
      ::rmdir(folder.c_str());
    }
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kMountsRefused) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Inside runWithPrivateMounts: mounts a fresh tmpfs of `bytes` on a new folder and returns the
// folder, or exits the child as refused.
inline std::string mountSmallTmpfs(std::size_t bytes) {
  char folder[] = "/tmp/quiltora-mount-XXXXXX";
  if (!::mkdtemp(folder)) ::_exit(kMountsRefused);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", folder, "tmpfs", 0, options.c_str()) != 0) {
    ::rmdir(folder);
    ::_exit(kMountsRefused);
  }
  privateMountFolders().push_back(folder);
  // Only a private tmpfs may be used: make sure that is what the folder now is.
  struct statfs info {};
  constexpr long kTmpfsMagic = 0x01021994;
  if (::statfs(folder, &info) != 0 || info.f_type != kTmpfsMagic) ::_exit(kMountsRefused);
  return folder;
}

}  // namespace picture::testing
