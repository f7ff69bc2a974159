#include "streams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/errors.h"
#include "core/file_formats.h"
#include "core/memory.h"
#include "io/byte_source.h"
#include "io/formats.h"
#include "messages.h"

namespace cli {
namespace {

constexpr std::size_t kReadStep = std::size_t{4} << 20;  // bytes checked against memory at once

[[noreturn]] void outOfMemory(std::size_t read) {
  throw picture::EOutOfResources(
      "Not enough memory to read more than " + std::to_string(read) + " bytes",
      picture::FileRole::Input);
}

// Bytes read from a stream, held for as long as they are read.
class HeldSource : public picture::ByteSource {
 public:
  HeldSource(picture::PixelBuffer held, std::size_t used)
      : held_(std::move(held)), view_(std::span<const std::uint8_t>(held_.data(), used)) {}
  std::uint64_t size() const override { return view_.size(); }
  void readAt(std::uint64_t offset, void* out, std::size_t count) override {
    view_.readAt(offset, out, count);
  }
  std::span<const std::uint8_t> bytes() const { return {held_.data(), view_.size()}; }

 private:
  picture::PixelBuffer held_;
  picture::MemorySource view_;
};

// Standard input, read to its end.
std::unique_ptr<HeldSource> readStandardInput() {
  picture::PixelBuffer held;
  std::size_t used = 0;
  std::size_t checked = 0;  // bytes known to fit in memory
  for (;;) {
    if (used == checked) {
      // The next step of bytes becomes resident as it arrives: it must fit in memory.
      checked = used + kReadStep;
      picture::checkedAllocation(kReadStep, [used] { outOfMemory(used); }, [&] {
        if (held.size() < checked) held.resize(std::max(checked, held.size() * 2));
      });
    }
    ssize_t got = ::read(STDIN_FILENO, held.data() + used, checked - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw picture::EReadError(picture::kStreamReadError);
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  return std::make_unique<HeldSource>(std::move(held), used);
}

// Standard input and the format it is read by: --input-format, or its first bytes.
Input standardInput(const Options& options) {
  std::unique_ptr<HeldSource> bytes = readStandardInput();
  if (bytes->size() == 0) throw InputFailure("the picture is empty");
  const picture::Formats& formats = picture::Formats::instance();
  const picture::Format* format = options.inputFormat.empty()
                                      ? formats.ofContent(bytes->bytes())
                                      : formats.reading(options.inputFormat);
  if (!format) {
    throw InputFailure("no picture of a kind it reads (" + extensionList(", ") +
                       "); name its kind with --input-format");
  }
  return Input{std::move(bytes), format};
}

// INPUT opened, its kind decided; every failure is about INPUT.
Input openedInput(const Options& options) {
  if (options.input == kStandardStream) return standardInput(options);
  struct stat info {};
  const bool found = ::stat(options.input.c_str(), &info) == 0;
  // A folder is refused as what it is (opening it says so), whatever its name's extension.
  if (found && S_ISDIR(info.st_mode)) picture::FileSource{options.input};
  const picture::Format* format = picture::Formats::instance().readerForFileName(options.input);
  if (!format) {
    std::string extension = picture::extractFileExt(options.input);
    if (!extension.empty()) extension.erase(0, 1);
    throw picture::EInvalidGraphic(picture::unknownExtensionMessage(extension) + ". " +
                                   kindsSentence());
  }
  if (found && S_ISREG(info.st_mode) && info.st_size == 0) {
    throw InputFailure("the picture is empty");
  }
  return Input{std::make_unique<picture::FileSource>(options.input), format};
}

}  // namespace

Input openInput(const Options& options) {
  return picture::attributed(picture::FileRole::Input, [&] { return openedInput(options); });
}

picture::OutputTarget outputTarget(const Options& options) {
  if (options.output == kStandardStream) return {options.output, STDOUT_FILENO};
  return {options.output};
}

}  // namespace cli
