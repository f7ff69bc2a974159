#include "streams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>

#include "core/errors.h"
#include "core/file_formats.h"
#include "core/memory.h"
#include "io/provided_streams.h"
#include "messages.h"

namespace cli {
namespace {

constexpr std::size_t kReadStep = std::size_t{4} << 20;  // bytes checked against memory at once

std::uint32_t u16At(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}
std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t at) {
  return u16At(b, at) | (u16At(b, at + 2) << 16);
}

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

std::string kindOfContent(std::span<const std::uint8_t> b) {
  auto starts = [&](std::initializer_list<std::uint8_t> head) {
    return b.size() >= head.size() && std::equal(head.begin(), head.end(), b.begin());
  };
  std::string kind;
  if (starts({'B', 'M'})) {
    kind = "bmp";
  } else if (starts({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) {
    kind = "png";
  } else if (starts({0xFF, 0xD8, 0xFF})) {
    kind = "jpg";
  } else if (starts({0, 0, 1, 0})) {
    kind = "ico";
  } else if (starts({0xD7, 0xCD, 0xC6, 0x9A}) ||
             (b.size() >= 6 && (u16At(b, 0) == 1 || u16At(b, 0) == 2) && u16At(b, 2) == 9 &&
              (u16At(b, 4) == 0x0100 || u16At(b, 4) == 0x0300))) {
    kind = "wmf";  // placeable, or a plain Windows metafile header in memory or on disk
  } else if (b.size() >= 44 && u32At(b, 0) == 1 && u32At(b, 40) == 0x464D4520) {
    kind = "emf";  // the header record, with " EMF" at byte 40
  }
  return picture::TFileFormatsList::instance().find(kind) ? kind : "";
}

void prepareInput(Options& options) {
  if (options.input != kStandardStream) {
    try {
      picture::TFileFormatsList::instance().classForFileName(options.input);
    } catch (const picture::EInvalidGraphic& e) {
      throw picture::EInvalidGraphic(std::string(e.what()) + ". " + kindsSentence());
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
