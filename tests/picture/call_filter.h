// Runs test code in a child process in which some system calls are answered by a seccomp filter
// instead of the kernel: failed with EIO, as a failing disk would, or ending the process at
// once. Tests see through it whether and where a save waits for the disk. The filter is
// inherited by the programs the child starts.
//
//   auto status = runWithCallsAnswered(kDiskWaits, CallAnswer::kEndProcess, [] { ...EXPECT_...; });
//   if (!status) GTEST_SKIP() << kNoCallFilter;
//   EXPECT_EQ(*status, 0);
#pragma once

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace picture::testing {

inline constexpr const char* kNoCallFilter =
    "this machine allows no seccomp filter of system calls";

// The child's exit status when the filter is refused.
inline constexpr int kFilterRefused = 78;

// Every call by which a process waits for the disk.
inline const std::vector<int> kDiskWaits = {SYS_fsync, SYS_fdatasync, SYS_syncfs, SYS_sync,
                                            SYS_sync_file_range};

#if defined(__x86_64__)
inline constexpr std::uint32_t kFilterArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr std::uint32_t kFilterArch = AUDIT_ARCH_AARCH64;
#else
inline constexpr std::uint32_t kFilterArch = 0;  // not known here: no filter
#endif

enum class CallAnswer {
  kFailWithEio,  // the call does nothing and fails with EIO
  kEndProcess,   // the process ends with SIGSYS
};

// Runs `body` in a forked child whose `calls` get `answer`. Returns the child's exit status (0
// when `body` raised no test failure, 128 + the signal that ended it), or nothing when the
// machine refuses the filter.
inline std::optional<int> runWithCallsAnswered(const std::vector<int>& calls, CallAnswer answer,
                                               const std::function<void()>& body) {
  if (kFilterArch == 0) return std::nullopt;
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    // Calls of another architecture pass; each listed call jumps to the answer at the end.
    const auto n = static_cast<unsigned char>(calls.size());
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kFilterArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (unsigned char i = 0; i < n; ++i) {
      program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(calls[i]),
                                 static_cast<unsigned char>(n - i), 0));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, answer == CallAnswer::kFailWithEio
                                                    ? SECCOMP_RET_ERRNO | EIO
                                                    : SECCOMP_RET_KILL_PROCESS));
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
      ::_exit(kFilterRefused);
    }
    body();
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kFilterRefused) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace picture::testing
