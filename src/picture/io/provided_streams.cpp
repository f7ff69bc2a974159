#include "io/provided_streams.h"

#include <optional>
#include <utility>

namespace picture {
namespace {

// One of each is all a command line has.
struct Provided {
  std::optional<std::pair<std::string, std::span<const std::uint8_t>>> input;
  std::optional<std::pair<std::string, int>> output;
};

Provided& provided() {
  static Provided streams;
  return streams;
}

}  // namespace

void provideInputBytes(const std::string& fileName, std::span<const std::uint8_t> bytes) {
  provided().input.emplace(fileName, bytes);
}

void provideOutputDescriptor(const std::string& fileName, int fd) {
  provided().output.emplace(fileName, fd);
}

namespace internal {

const std::span<const std::uint8_t>* providedInput(const std::string& fileName) {
  const auto& input = provided().input;
  return input && input->first == fileName ? &input->second : nullptr;
}

int providedOutput(const std::string& fileName) {
  const auto& output = provided().output;
  return output && output->first == fileName ? output->second : -1;
}

}  // namespace internal
}  // namespace picture
