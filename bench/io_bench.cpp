// Reading and writing BMP files of 4096 by 4096 pixels, page cache warm. Bytes per second
// count the file's bytes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "bench_support.h"
#include "core/bitmap.h"

namespace picture::bench {
namespace {

constexpr int kSide = 4096;

std::string inputFile(PixelFormat format) {
  switch (format) {
    case PixelFormat::Bits1:
      return scratchFile("read1.bmp", makePattern(kSide, kSide, format));
    case PixelFormat::Bits8:
      return scratchFile("read8.bmp", makePattern(kSide, kSide, format));
    default:
      return scratchFile("read24.bmp", makePattern(kSide, kSide, PixelFormat::Bits24));
  }
}

std::string rle8File() {
  std::string path = scratchPath("read_rle8.bmp");
  if (!std::filesystem::exists(path)) {
    std::vector<std::uint8_t> bytes = makeRle8File(kSide, kSide);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  return path;
}

void readFile(benchmark::State& state, const std::string& path) {
  const auto fileBytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
  {
    TBitmap warm;
    warm.loadFromFile(path);
  }  // the page cache holds the file from here on
  for (auto _ : state) {
    TBitmap bitmap;
    bitmap.loadFromFile(path);
    benchmark::DoNotOptimize(bitmap.bits());
  }
  state.SetBytesProcessed(state.iterations() * fileBytes);
}

void BM_Read24(benchmark::State& state) { readFile(state, inputFile(PixelFormat::Bits24)); }
void BM_Read8(benchmark::State& state) { readFile(state, inputFile(PixelFormat::Bits8)); }
void BM_Read1(benchmark::State& state) { readFile(state, inputFile(PixelFormat::Bits1)); }
// Decoded into the display format: 64 MiB of pixels from a file of a few MiB.
void BM_ReadRle8(benchmark::State& state) { readFile(state, rle8File()); }

void BM_Write24(benchmark::State& state) {
  const TBitmap bitmap = makePattern(kSide, kSide, PixelFormat::Bits24);
  const std::string path = scratchPath("write24.bmp");
  timeFreshWrites(state, path, [&] { bitmap.saveToFile(path); });
}

BENCHMARK(BM_Read24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadRle8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Write24)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace picture::bench
