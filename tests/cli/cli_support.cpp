#include "cli_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace cli_test {

const std::string kProgram = QUILTORA_TILE_PATH;

// ---- Files and folders --------------------------------------------------------------------

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// ---- Running the program ------------------------------------------------------------------

namespace {

// The reading end of a pseudo-terminal that passes bytes as they are (no line discipline), and
// the name of its other end, `columns` wide (0: it does not say); -1 when the machine has none.
int openTerminal(std::string& otherEnd, unsigned short columns) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  termios raw{};
  const char* name = nullptr;
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || !(name = ::ptsname(master)) ||
      ::tcgetattr(master, &raw) != 0) {
    ::close(master);
    return -1;
  }
  ::cfmakeraw(&raw);
  ::tcsetattr(master, TCSANOW, &raw);
  winsize size{};
  size.ws_col = columns;
  ::ioctl(master, TIOCSWINSZ, &size);
  otherEnd = name;
  return master;
}

}  // namespace

Outcome runTile(const std::vector<std::string>& args, const fs::path& cwd, const RunSetup& setup) {
  std::vector<std::string> words{kProgram};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = setup.environment;
  const std::string folder = cwd.string();

  Outcome run;
  int outPipe[2];
  int errPipe[2] = {-1, -1};
  int inPipe[2] = {-1, -1};
  std::string terminalName;
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || (setup.input && ::pipe2(inPipe, O_CLOEXEC) != 0)) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    return run;
  }
  if (setup.closeOutput) {
    // Closed before the program starts, so that its very first write finds no reader.
    ::close(outPipe[0]);
    outPipe[0] = -1;
  }
  if (setup.terminal) {
    errPipe[0] = openTerminal(terminalName, setup.columns);
    if (errPipe[0] < 0) {
      ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
      return run;
    }
  } else if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    return run;
  }
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    for (std::string& setting : environment) ::putenv(setting.data());
    int in = setup.input ? inPipe[0] : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int err = setup.terminal ? ::open(terminalName.c_str(), O_WRONLY | O_NOCTTY) : errPipe[1];
    if (in < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(outPipe[1], 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(folder.c_str()) != 0) {
      ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  if (errPipe[1] >= 0) ::close(errPipe[1]);
  if (inPipe[0] >= 0) ::close(inPipe[0]);
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    for (int fd : {outPipe[0], errPipe[0], inPipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return run;
  }

  // The pipes are served together, so that a full one cannot stall the program; standard
  // input is fed as the program takes it.
  struct sigaction ignore {};
  struct sigaction former {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &former);  // a program that stops reading ends the feeding
  if (inPipe[1] >= 0) ::fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
  pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {inPipe[1], POLLOUT, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  std::size_t fed = 0;
  auto stop = [&](int i) {
    ::close(fds[i].fd);
    fds[i].fd = -1;
  };
  if (inPipe[1] >= 0 && setup.input->empty()) stop(2);
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      break;
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      ssize_t done = ::write(fds[2].fd, setup.input->data() + fed, setup.input->size() - fed);
      if (done > 0) fed += static_cast<std::size_t>(done);
      if ((done < 0 && errno != EINTR && errno != EAGAIN) || fed == setup.input->size()) stop(2);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        stop(i);  // the end, or EIO once a terminal's other end is closed
      }
    }
  }
  if (fds[2].fd >= 0) stop(2);
  ::sigaction(SIGPIPE, &former, nullptr);

  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

namespace {

std::string describe(const Rgb& c) {
  std::ostringstream text;
  text << "(" << int{c.red} << ", " << int{c.green} << ", " << int{c.blue} << ")";
  return text.str();
}

}  // namespace

// Compares two pictures and names the first pixel that differs.
::testing::AssertionResult samePicture(const Image& actual, const Image& expected) {
  if (actual.width != expected.width || actual.height != expected.height) {
    return ::testing::AssertionFailure()
           << "size " << actual.width << "x" << actual.height << ", expected " << expected.width
           << "x" << expected.height;
  }
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      if (!(actual.at(x, y) == expected.at(x, y))) {
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << describe(actual.at(x, y))
               << ", expected " << describe(expected.at(x, y));
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Small pictures are written as rows of letters, one colour each.
Rgb colorOf(char letter) {
  switch (letter) {
    case 'R':
      return {255, 0, 0};
    case 'G':
      return {0, 255, 0};
    case 'B':
      return {0, 0, 255};
    case 'W':
      return {255, 255, 255};
    case 'Y':
      return {255, 255, 0};
    default:
      return {0, 0, 0};
  }
}

Image fromLetters(const std::vector<std::string>& rows) {
  Image image;
  image.height = static_cast<int>(rows.size());
  image.width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  for (const std::string& row : rows) {
    for (char letter : row) image.pixels.push_back(colorOf(letter));
  }
  return image;
}

// The picture repeated `across` times side by side and `down` times one above the other.
Image tiled(const Image& tile, int across, int down) {
  Image sheet;
  sheet.width = tile.width * across;
  sheet.height = tile.height * down;
  for (int y = 0; y < sheet.height; ++y) {
    for (int x = 0; x < sheet.width; ++x) {
      sheet.pixels.push_back(tile.at(x % tile.width, y % tile.height));
    }
  }
  return sheet;
}

std::uint32_t u16At(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t u32At(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
void putU16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void putU32(Bytes& b, std::uint32_t v) {
  putU16(b, v & 0xFFFF);
  putU16(b, v >> 16);
}

// A bottom-up 24-bit BMP file with a 40-byte header.
Bytes bmp24(const Image& image) {
  const std::uint32_t stride = (static_cast<std::uint32_t>(image.width) * 3 + 3) / 4 * 4;
  const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(image.height);
  Bytes file;
  putU16(file, 0x4D42);
  putU32(file, 54 + imageSize);
  putU32(file, 0);
  putU32(file, 54);
  putU32(file, 40);
  putU32(file, static_cast<std::uint32_t>(image.width));
  putU32(file, static_cast<std::uint32_t>(image.height));
  putU16(file, 1);
  putU16(file, 24);
  for (int i = 0; i < 6; ++i) putU32(file, 0);  // no compression, sizes and colour counts
  for (int y = image.height - 1; y >= 0; --y) {
    for (int x = 0; x < image.width; ++x) {
      Rgb c = image.at(x, y);
      file.insert(file.end(), {c.blue, c.green, c.red});
    }
    file.resize(file.size() + (stride - static_cast<std::uint32_t>(image.width) * 3));
  }
  return file;
}

namespace {

// One colour channel of a 16- or 32-bit pixel, widened to 8 bits by repeating its bits (5-bit
// 10011 becomes 10011100), as the suite's reference pictures widen them.
std::uint8_t channel(std::uint32_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int width = std::popcount(mask);
  const std::uint32_t level = (value & mask) >> shift;
  std::uint32_t wide = 0;
  for (int free = 8; free > 0; free -= width) {
    wide |= width >= free ? level >> (width - free) : level << (free - width);
  }
  return static_cast<std::uint8_t>(wide);
}

}  // namespace

// Decodes an uncompressed or bit-field BMP file (12-byte core header or a header of 40 bytes
// or more) and checks that its fields agree with each other and with the file's length.
::testing::AssertionResult decodeBmp(const Bytes& f, Image& image) {
  auto bad = [] { return ::testing::AssertionFailure() << "not a sound BMP file: "; };
  if (f.size() < 26) return bad() << "only " << f.size() << " bytes";
  if (f[0] != 'B' || f[1] != 'M') return bad() << "no \"BM\" at the start";
  if (u32At(f, 2) != f.size()) {
    return bad() << "file size field " << u32At(f, 2) << " for " << f.size() << " bytes";
  }
  const std::uint32_t offBits = u32At(f, 10);
  const std::uint32_t headerSize = u32At(f, 14);
  const bool core = headerSize == 12;
  if ((!core && headerSize < 40) || 14 + std::uint64_t{headerSize} > f.size()) {
    return bad() << "header size " << headerSize;
  }

  std::int64_t width;
  std::int64_t height;
  std::uint32_t planes;
  std::uint32_t bits;
  std::uint32_t compression = 0;
  std::uint32_t sizeImage = 0;
  std::uint32_t colorsUsed = 0;
  if (core) {
    width = u16At(f, 18);
    height = u16At(f, 20);
    planes = u16At(f, 22);
    bits = u16At(f, 24);
  } else {
    width = static_cast<std::int32_t>(u32At(f, 18));
    height = static_cast<std::int32_t>(u32At(f, 22));
    planes = u16At(f, 26);
    bits = u16At(f, 28);
    compression = u32At(f, 30);
    sizeImage = u32At(f, 34);
    colorsUsed = u32At(f, 46);
  }
  if (planes != 1) return bad() << planes << " planes";
  if (width <= 0 || height == 0) return bad() << "size " << width << "x" << height;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return bad() << bits << " bits per pixel";
  }

  std::uint64_t at = 14 + std::uint64_t{headerSize};
  std::uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
  if (bits == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x3E0;
    masks[2] = 0x1F;
  }
  if (compression == 3 && (bits == 16 || bits == 32)) {
    std::uint64_t maskAt = headerSize == 40 ? at : 54;
    if (maskAt + 12 > f.size()) return bad() << "cut off in the colour masks";
    for (int i = 0; i < 3; ++i) masks[i] = u32At(f, static_cast<std::size_t>(maskAt) + 4 * i);
    if (headerSize == 40) at += 12;
  } else if (compression != 0) {
    return bad() << "compression " << compression;
  }

  std::vector<Rgb> table;
  if (bits <= 8) {
    const std::uint32_t entries = colorsUsed != 0 ? colorsUsed : 1u << bits;
    const std::uint32_t entrySize = core ? 3 : 4;
    if (entries > (1u << bits) || at + std::uint64_t{entries} * entrySize > f.size()) {
      return bad() << entries << " colour table entries";
    }
    for (std::uint32_t i = 0; i < entries; ++i) {
      std::size_t e = static_cast<std::size_t>(at) + i * entrySize;
      table.push_back(Rgb{f[e + 2], f[e + 1], f[e]});
    }
    at += std::uint64_t{entries} * entrySize;
  }
  if (offBits < at) return bad() << "pixel data at " << offBits << " overlap the headers";

  const std::uint64_t rows = height < 0 ? -height : height;
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  if (sizeImage != 0 && sizeImage != stride * rows) return bad() << "image size " << sizeImage;
  if (offBits + stride * rows > f.size()) return bad() << "pixel data cut off";

  image = Image{static_cast<int>(width), static_cast<int>(rows), {}};
  for (std::uint64_t y = 0; y < rows; ++y) {
    const std::uint64_t fileRow = height < 0 ? y : rows - 1 - y;
    const std::size_t row = static_cast<std::size_t>(offBits + fileRow * stride);
    for (std::int64_t x = 0; x < width; ++x) {
      const std::size_t px = static_cast<std::size_t>(x);
      Rgb c;
      if (bits <= 8) {
        std::uint32_t bitAt = static_cast<std::uint32_t>(px * bits);
        std::uint32_t index = (f[row + bitAt / 8] >> (8 - bits - bitAt % 8)) & ((1u << bits) - 1);
        if (index >= table.size()) return bad() << "colour index " << index << " past the table";
        c = table[index];
      } else if (bits == 24) {
        c = Rgb{f[row + px * 3 + 2], f[row + px * 3 + 1], f[row + px * 3]};
      } else {
        std::uint32_t value = bits == 16 ? u16At(f, row + px * 2) : u32At(f, row + px * 4);
        c = Rgb{channel(value, masks[0]), channel(value, masks[1]), channel(value, masks[2])};
      }
      image.pixels.push_back(c);
    }
  }
  return ::testing::AssertionSuccess();
}

// A binary PPM file (P6, 8 bits a channel) as the suite's reference pictures are.
::testing::AssertionResult readPpm(const fs::path& path, Image& image) {
  Bytes f = readFile(path);
  std::size_t at = 0;
  auto number = [&]() -> long {
    while (at < f.size() && (std::isspace(f[at]) || f[at] == '#')) {
      if (f[at] == '#') {
        while (at < f.size() && f[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
    long value = -1;
    while (at < f.size() && f[at] >= '0' && f[at] <= '9') {
      value = (value < 0 ? 0 : value * 10) + (f[at++] - '0');
    }
    return value;
  };
  if (f.size() < 2 || f[0] != 'P' || f[1] != '6') {
    return ::testing::AssertionFailure() << path << " is not a binary PPM file";
  }
  at = 2;
  long width = number();
  long height = number();
  long maxValue = number();
  ++at;  // the one whitespace character before the samples
  if (width <= 0 || height <= 0 || maxValue != 255 ||
      f.size() - std::min(at, f.size()) < static_cast<std::size_t>(width * height * 3)) {
    return ::testing::AssertionFailure() << path << " has a header this reader does not take";
  }
  image = Image{static_cast<int>(width), static_cast<int>(height), {}};
  for (long i = 0; i < width * height; ++i, at += 3) {
    image.pixels.push_back(Rgb{f[at], f[at + 1], f[at + 2]});
  }
  return ::testing::AssertionSuccess();
}

// The 2 by 2 picture most tests start from: red, green over blue, white.
const Image kTile = fromLetters({"RG", "BW"});

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// ---- PNG ----------------------------------------------------------------------------------

bool haveTool(const std::string& name) {
  return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}
bool havePngTools() { return haveTool("convert") && haveTool("pngtopam") && haveTool("pamdepth"); }

// The output of a shell command; empty when it fails.
std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (::pclose(pipe) != 0) out.clear();
  return out;
}

namespace {

// `pam` holds a PAM file of 1 to 4 samples a pixel (grey, grey and alpha, RGB, RGBA).
bool rgbaOfPam(const std::string& pam, Rgba& out) {
  const std::size_t end = pam.find("ENDHDR\n");
  if (!pam.starts_with("P7\n") || end == std::string::npos) return false;
  std::istringstream header(pam.substr(3, end - 3));
  int depth = 0, maxval = 0;
  for (std::string name; header >> name;) {
    if (name == "WIDTH") header >> out.width;
    else if (name == "HEIGHT") header >> out.height;
    else if (name == "DEPTH") header >> depth;
    else if (name == "MAXVAL") header >> maxval;
    else header.ignore(1 << 20, '\n');
  }
  const std::size_t count = static_cast<std::size_t>(out.width) * out.height;
  const std::size_t start = end + 7;
  if (maxval != 255 || depth < 1 || depth > 4 || pam.size() - start != count * depth) return false;
  out.bytes.assign(count * 4, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(pam.data() + start + i * depth);
    const bool grey = depth <= 2;
    out.bytes[4 * i] = in[0];
    out.bytes[4 * i + 1] = grey ? in[0] : in[1];
    out.bytes[4 * i + 2] = grey ? in[0] : in[2];
    out.bytes[4 * i + 3] = depth == 2 ? in[1] : depth == 4 ? in[3] : 255;
  }
  return true;
}

}  // namespace

bool readPng(const fs::path& file, Rgba& out) {
  return rgbaOfPam(
      commandOutput("pngtopam -alphapam '" + file.string() + "' 2>/dev/null | pamdepth 255"), out);
}

// Any picture ImageMagick reads, as 8-bit RGBA.
bool readWithMagick(const fs::path& file, Rgba& out) {
  return rgbaOfPam(commandOutput("convert '" + file.string() + "' -depth 8 pam:-"), out);
}

Rgba tiledRgba(const Rgba& tile, int across, int down) {
  Rgba sheet{tile.width * across, tile.height * down, {}};
  for (int y = 0; y < sheet.height; ++y) {
    for (int x = 0; x < sheet.width; ++x) {
      const std::size_t from =
          4 * (static_cast<std::size_t>(y % tile.height) * tile.width + x % tile.width);
      sheet.bytes.insert(sheet.bytes.end(), tile.bytes.begin() + from,
                         tile.bytes.begin() + from + 4);
    }
  }
  return sheet;
}

// Compares RGBA pictures (alpha included when `withAlpha`) and names the first pixel that
// differs.
::testing::AssertionResult sameRgba(const Rgba& actual, const Rgba& expected, bool withAlpha) {
  if (actual.width != expected.width || actual.height != expected.height) {
    return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height
                                         << ", expected " << expected.width << "x"
                                         << expected.height;
  }
  const std::size_t channels = withAlpha ? 4 : 3;
  for (std::size_t i = 0; i < actual.bytes.size(); i += 4) {
    if (!std::equal(actual.bytes.begin() + i, actual.bytes.begin() + i + channels,
                    expected.bytes.begin() + i)) {
      const std::size_t pixel = i / 4;
      return ::testing::AssertionFailure()
             << "pixel (" << pixel % actual.width << ", " << pixel / actual.width << ") differs";
    }
  }
  return ::testing::AssertionSuccess();
}

PngHeader pngHeader(const Bytes& png) {
  PngHeader header;
  if (png.size() < 33 || png[1] != 'P' || png[2] != 'N' || png[3] != 'G') return header;
  header.depth = png[24];
  header.colorType = png[25];
  header.interlaced = png[28] != 0;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = (std::uint32_t{png[at]} << 24) | (png[at + 1] << 16) |
                                 (png[at + 2] << 8) | png[at + 3];
    if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "tRNS") header.transparency = true;
    at += 12 + std::uint64_t{length};
  }
  return header;
}

// A placeable Windows metafile whose frame is `side` by `side` pixels, with a few records.
Bytes wmfDeclaring(int side) {
  Bytes b;
  putU32(b, 0x9AC6CDD7);
  putU16(b, 0);
  for (int v : {0, 0, side, side}) putU16(b, static_cast<std::uint32_t>(v));
  putU16(b, 96);
  putU32(b, 0);
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < 20; i += 2) sum ^= static_cast<std::uint16_t>(b[i] | (b[i + 1] << 8));
  putU16(b, sum);
  Bytes records;
  for (int i = 0; i < 40; ++i) {  // rectangles
    putU32(records, 7);
    putU16(records, 0x041B);
    for (int v : {i * 100 + 50, i * 100 + 50, i * 100, i * 100}) putU16(records, v);
  }
  putU32(records, 3);
  putU16(records, 0);
  putU16(b, 1);
  putU16(b, 9);
  putU16(b, 0x0300);
  putU32(b, static_cast<std::uint32_t>((18 + records.size()) / 2));
  putU16(b, 8);
  putU32(b, 0);
  putU16(b, 0);
  b.insert(b.end(), records.begin(), records.end());
  return b;
}

}  // namespace cli_test
