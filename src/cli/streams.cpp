#include "streams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>

#include "core/errors.h"
#include "core/file_formats.h"
#include "io/formats.h"
#include "core/memory.h"
#include "io/provided_streams.h"
#include "messages.h"

namespace cli {
namespace {

constexpr std::size_t kReadStep = std::size_t{4} << 20;  // bytes checked against memory at once

[[noreturn]] void outOfMemory(std::size_t read) {
  throw picture::EOutOfResources("Not enough memory to read more than " + std::to_string(read) +
                                 " bytes");
}

// Standard input, read to its end. The bytes stay for the rest of the run.
std::span<const std::uint8_t> readStandardInput() {
  static picture::PixelBuffer held;
  std::size_t used = 0;
  std::size_t checked = 0;  // bytes known to fit in memory
  for (;;) {
    if (used == checked) {
      // The next step of bytes becomes resident as it arrives: it must fit in memory.
      if (kReadStep > picture::availableMemory()) outOfMemory(used);
      checked = used + kReadStep;
    }
    if (held.size() < checked) {
      try {
        held.resize(std::max(checked, held.size() * 2));
      } catch (const std::bad_alloc&) {
        outOfMemory(used);
      }
    }
    ssize_t got = ::read(STDIN_FILENO, held.data() + used, checked - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw picture::EReadError(picture::kStreamReadError);
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  return std::span<const std::uint8_t>(held.data(), used);
}

}  // namespace

std::string kindOfContent(std::span<const std::uint8_t> bytes) {
  const picture::Format* format = picture::Formats::instance().ofContent(bytes);
  return format ? format->extensions.front() : "";
}

void prepareInput(Options& options) {
  if (options.input != kStandardStream) {
    if (!picture::Formats::instance().readerForFileName(options.input)) {
      std::string extension = picture::extractFileExt(options.input);
      if (!extension.empty()) extension.erase(0, 1);
      throw picture::EInvalidGraphic(picture::unknownExtensionMessage(extension) + ". " +
                                     kindsSentence());
    }
    struct stat info {};
    if (::stat(options.input.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) {
      throw InputFailure("the picture is empty");
    }
    return;
  }
  const std::span<const std::uint8_t> bytes = readStandardInput();
  if (bytes.empty()) throw InputFailure("the picture is empty");
  std::string kind = options.inputFormat.empty() ? kindOfContent(bytes) : options.inputFormat;
  if (kind.empty()) {
    throw InputFailure("no picture of a kind it reads (" + extensionList(", ") +
                       "); name its kind with --input-format");
  }
  options.input = std::string(kStandardStream) + "." + kind;
  picture::provideInputBytes(options.input, bytes);
}

void prepareOutput(const Options& options) {
  if (options.output == kStandardStream) {
    picture::provideOutputDescriptor(options.output, STDOUT_FILENO);
  }
}

}  // namespace cli
