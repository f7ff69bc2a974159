// The progress line on standard error: "quiltora-tile: tiling 42%", or "quiltora-tile: tiling,
// 5 s" while the work tells no fraction. It shows only on a terminal and only once a run has
// taken a second (QUILTORA_TILE_PROGRESS_DELAY, in milliseconds, sets another delay), so quick
// runs, redirected output and --quiet stay quiet. A thread of its own keeps it up to date,
// so it moves also during work that reports nothing.
//
//   ProgressLine progress(!options.quiet, "tiling");
//   progress.start();
//   engine work calling progress.report(done, total);
//   progress.clear();  // before anything else is written to standard error
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace cli {

class ProgressLine {
 public:
  // `wanted`: false for --quiet. `work`: what the line says is going on, such as "tiling".
  ProgressLine(bool wanted, std::string work);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Begins to time the run and to keep the line.
  void start();
  // `done` of `total` units of the work; may be called from any thread.
  void report(std::uint64_t done, std::uint64_t total);
  // Stops the line and blanks it; does nothing when it never showed.
  void clear();

 private:
  void keep();
  void show();

  const bool enabled_;
  const std::string work_;
  std::chrono::milliseconds delay_{1000};
  std::chrono::steady_clock::time_point start_;
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
  std::string shown_;  // the text on the line now; empty when none
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace cli
