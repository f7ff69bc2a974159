#include "bench_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "bmp/bmp_format.h"

namespace picture::bench {

TBitmap makePattern(int width, int height, PixelFormat format) {
  BitmapFormat f;
  f.pixelFormat = format;
  const int bits = bitsPerPixel(format);
  if (bits <= 8) {
    for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i) {
      auto level = static_cast<std::uint8_t>(i * 255 / ((std::size_t{1} << bits) - 1));
      f.colorTable.push_back(RgbQuad{level, static_cast<std::uint8_t>(255 - level),
                                     static_cast<std::uint8_t>(level ^ 0x5A), 0});
    }
  }
  TBitmap bitmap = TBitmap::create(width, height, false, std::move(f));
  // A cheap hash per byte gives every row its own bytes; padding stays 0 as a writer leaves it.
  const std::size_t used = static_cast<std::size_t>(
      (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bits) + 7) / 8);
  std::uint32_t state = 0x9E3779B9u;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap.scanLine(y);
    for (std::size_t i = 0; i < used; ++i) {
      state = state * 1664525u + 1013904223u;
      row[i] = static_cast<std::uint8_t>(state >> 24);
    }
  }
  return bitmap;
}

std::vector<std::uint8_t> makeRle8File(int width, int height) {
  std::vector<std::uint8_t> data;
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t limit) {
    state = state * 1664525u + 1013904223u;
    return (state >> 16) % limit;
  };
  for (int y = 0; y < height; ++y) {
    int x = 0;
    while (x < width) {
      int left = width - x;
      if (next(8) == 0 && left >= 3) {  // an absolute run of 3 to 20 indexes
        int count = std::min<int>(left, 3 + static_cast<int>(next(18)));
        data.push_back(0);
        data.push_back(static_cast<std::uint8_t>(count));
        for (int i = 0; i < count; ++i) data.push_back(static_cast<std::uint8_t>(next(256)));
        if (count & 1) data.push_back(0);
        x += count;
      } else {
        int count = std::min<int>(left, 1 + static_cast<int>(next(24)));
        data.push_back(static_cast<std::uint8_t>(count));
        data.push_back(static_cast<std::uint8_t>(next(256)));
        x += count;
      }
    }
    data.push_back(0);
    data.push_back(y + 1 == height ? 1 : 0);  // end of line, end of bitmap after the last
  }

  std::vector<std::uint8_t> file;
  auto u16 = [&file](std::uint32_t v) {
    file.push_back(static_cast<std::uint8_t>(v));
    file.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto u32 = [&u16](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const std::uint32_t offBits = bmp::kFileHeaderSize + bmp::kInfoHeaderSize + 256 * 4;
  u16(0x4D42);
  u32(offBits + static_cast<std::uint32_t>(data.size()));
  u32(0);
  u32(offBits);
  u32(bmp::kInfoHeaderSize);
  u32(static_cast<std::uint32_t>(width));
  u32(static_cast<std::uint32_t>(height));
  u16(1);
  u16(8);
  u32(bmp::kCompressionRle8);
  u32(static_cast<std::uint32_t>(data.size()));
  u32(0);
  u32(0);
  u32(0);
  u32(0);
  for (std::uint32_t i = 0; i < 256; ++i) u32((i << 16) | ((255 - i) << 8) | (i ^ 0x5A));
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

const std::string& scratchDir() {
  static const std::string dir = [] {
    const char* chosen = std::getenv("QUILTORA_BENCH_DIR");
    std::filesystem::path base =
        chosen && *chosen ? std::filesystem::path(chosen) : std::filesystem::temp_directory_path();
    std::filesystem::path path = base / ("quiltora-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return dir;
}

std::string scratchPath(const std::string& name) { return scratchDir() + "/" + name; }

void removeScratch() {
  std::error_code error;
  std::filesystem::remove_all(scratchDir(), error);
}

std::string scratchFile(const std::string& name, const TBitmap& bitmap) {
  std::string path = scratchPath(name);
  if (!std::filesystem::exists(path)) bitmap.saveToFile(path);
  return path;
}

void timeFreshWrites(benchmark::State& state, const std::string& path,
                     const std::function<void()>& write) {
  std::int64_t fileBytes = 0;
  for (auto _ : state) {
    write();
    state.PauseTiming();
    fileBytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
    ::unlink(path.c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * fileBytes);
}

std::uint64_t anonHugePageBytes() {
  std::ifstream smaps("/proc/self/smaps_rollup");
  std::string key;
  std::uint64_t kib = 0;
  while (smaps >> key) {
    if (key == "AnonHugePages:") {
      smaps >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

namespace {

std::uint64_t statusField(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == name) {
      std::uint64_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

}  // namespace

std::uint64_t residentBytes() { return statusField("VmRSS:"); }
std::uint64_t peakResidentBytes() { return statusField("VmHWM:"); }

void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace picture::bench
