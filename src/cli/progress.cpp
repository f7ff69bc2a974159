#include "progress.h"

#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "messages.h"

namespace cli {
namespace {

constexpr std::chrono::milliseconds kTick{250};

std::chrono::milliseconds delayFromEnvironment(std::chrono::milliseconds fallback) {
  const char* text = std::getenv("QUILTORA_TILE_PROGRESS_DELAY");
  if (!text || !*text) return fallback;
  long value = 0;
  const char* end = text + std::char_traits<char>::length(text);
  auto [at, error] = std::from_chars(text, end, value);
  if (error != std::errc() || at != end || value < 0) return fallback;
  return std::chrono::milliseconds(value);
}

// The columns of the terminal on standard error now (it may be resized during a run); 0 when
// it does not say.
std::size_t terminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// `text` made to fit `columns` less one, so that the cursor never reaches the last column and
// the terminal never wraps the line (a wrapped line is not overwritten by the next one, and
// fills the screen): the program's name (`prefix` characters) goes first; a terminal too narrow
// for the rest shows nothing. 0 columns: the terminal does not say, and the text stays.
std::string fitted(std::string text, std::size_t prefix, std::size_t columns) {
  if (columns == 0 || text.size() < columns) return text;
  text.erase(0, prefix);
  if (text.size() >= columns) text.clear();
  return text;
}

}  // namespace

ProgressLine::ProgressLine(bool wanted, std::string work)
    : enabled_(wanted && ::isatty(STDERR_FILENO) == 1), work_(std::move(work)) {
  delay_ = delayFromEnvironment(delay_);
}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::start() {
  if (!enabled_ || thread_.joinable()) return;
  start_ = std::chrono::steady_clock::now();
  if (delay_.count() == 0) show();  // at once, however short the run
  // The thread takes no signals: they stay with the work, whose saves hold them off while a
  // file is being put in place.
  sigset_t all;
  sigset_t former;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &former);
  thread_ = std::thread([this] { keep(); });
  ::pthread_sigmask(SIG_SETMASK, &former, nullptr);
}

void ProgressLine::report(std::uint64_t done, std::uint64_t total) {
  done_.store(done, std::memory_order_relaxed);
  total_.store(total, std::memory_order_relaxed);
}

void ProgressLine::keep() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, kTick, [this] { return stopping_; })) {
    if (std::chrono::steady_clock::now() - start_ >= delay_) show();
  }
}

// Called with the mutex held, or before the thread starts.
void ProgressLine::show() {
  const std::uint64_t total = total_.load(std::memory_order_relaxed);
  const std::string prefix = std::string(kProgram) + ": ";
  std::string text = prefix + work_;
  if (total > 0) {
    const std::uint64_t done = std::min(done_.load(std::memory_order_relaxed), total);
    text += " " + std::to_string(done * 100 / total) + "%";
  } else {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_);
    text += ", " + std::to_string(seconds.count()) + " s";
  }
  text = fitted(std::move(text), prefix.size(), terminalColumns());
  if (text == shown_) return;
  // The new text over the old one, blanks where it is shorter.
  const std::size_t blanks = shown_.size() > text.size() ? shown_.size() - text.size() : 0;
  std::fprintf(stderr, "\r%s%*s", text.c_str(), static_cast<int>(blanks), "");
  if (blanks > 0) std::fprintf(stderr, "\r%s", text.c_str());
  std::fflush(stderr);
  shown_ = text;
}

void ProgressLine::clear() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  if (shown_.empty()) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_.size()), "");
  std::fflush(stderr);
  shown_.clear();
}

}  // namespace cli
