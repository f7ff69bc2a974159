// Names that stand for streams the program already holds instead of files on disk, for a
// command line's "-": the bytes read from standard input, and standard output. Once a name is
// provided, FileSource and fileExists() of that name take the bytes, and a save to it writes to
// the descriptor as it is, as a save to a pipe does.
//
//   provideInputBytes("-.png", bytesReadFromStandardInput);
//   provideOutputDescriptor("-", STDOUT_FILENO);
//   picture.loadFromFile("-.png");  // reads the bytes; saveToFile("-") writes to fd 1
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace picture {

// From now on `fileName` reads as `bytes`, which must stay valid as long as it is read.
void provideInputBytes(const std::string& fileName, std::span<const std::uint8_t> bytes);

// From now on a save to `fileName` writes to the open descriptor `fd` directly.
void provideOutputDescriptor(const std::string& fileName, int fd);

namespace internal {

// The bytes provided for `fileName`, or null.
const std::span<const std::uint8_t>* providedInput(const std::string& fileName);

// The descriptor provided for `fileName`, or -1.
int providedOutput(const std::string& fileName);

}  // namespace internal
}  // namespace picture
