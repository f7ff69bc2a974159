// Tiling: the window's step of "Extend x:" to 100 over a 256 by 256 picture and its steps at the
// size of a 1.8 GB sheet, a 20 by 20 sheet built in memory, and the same sheet written row by row
// straight into a file.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "io/formats.h"
#include "sheet/operations.h"
#include "sheet/sheet_job.h"
#include "core/picture.h"

namespace picture::bench {
namespace {

bool tile(const std::string& file, TPicture& picture, int across, int down) {
  return tileImage(
      file, picture, [across] { return across; }, [down] { return down; });
}

// From the change event to the finished bitmap: the file is read and decoded, the sheet of 99
// copies grows to 100 and the copies are drawn.
void BM_TileWindowStep(benchmark::State& state) {
  const std::string file = scratchFile("tile256.bmp", makePattern(256, 256, PixelFormat::Bits24));
  TPicture picture;
  picture.loadFromFile(file);
  for (auto _ : state) {
    state.PauseTiming();
    tile(file, picture, 99, 1);
    state.ResumeTiming();
    tile(file, picture, 100, 1);
    benchmark::DoNotOptimize(picture.bitmap().bits());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(picture.bitmap().imageSize()));
}

// The sheet of `--across 20 --down 20 --size ...` before the size change: 20 by 20 copies of a
// 512 by 512 24-bit picture, 315 MB, in memory. peak_over_result: the rise of the resident set
// during the run, over the sheet's size (the source's and the former picture's share included).
void BM_TileSheet(benchmark::State& state) {
  const std::string file = scratchFile("tile512.bmp", makePattern(512, 512, PixelFormat::Bits24));
  warmUp([&] {
    TPicture picture;
    tile(file, picture, 20, 20);
  });
  double peakShare = 0;
  std::int64_t sheetBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TPicture picture;
    picture.loadFromFile(file);
    resetPeakResident();
    const std::uint64_t before = residentBytes();
    state.ResumeTiming();
    tile(file, picture, 20, 20);
    benchmark::DoNotOptimize(picture.bitmap().bits());
    state.PauseTiming();
    sheetBytes = static_cast<std::int64_t>(picture.bitmap().imageSize());
    peakShare = static_cast<double>(peakResidentBytes() - before) / static_cast<double>(sheetBytes);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * sheetBytes);
  state.counters["peak_over_result"] = peakShare;
}

// The plain grid as quiltora-tile runs it without --size: the same 315 MB sheet goes into a
// new file without being held.
void BM_WriteTiledSheet(benchmark::State& state) {
  const std::string file = scratchFile("tile512.bmp", makePattern(512, 512, PixelFormat::Bits24));
  const std::string out = scratchPath("sheet.bmp");
  SheetRequest request;
  request.tiling = true;
  request.layout.across = 20;
  request.layout.down = 20;
  const Format& bmp = *Formats::instance().named("bmp");
  timeFreshWrites(state, out, [&] { writeSheetOfFile(file, request, bmp, out); });
}

// The window's steps at the size of a 100 by 100 sheet of a 300 by 200 24-bit picture (1.8 GB),
// from the change event to the finished bitmap. range(0) picks the step:
//   0: "Extend y:" typed as 100 over 100 by 1, the way typing does it: 1, 10, then 100;
//   1: one Up step of "Extend y:", 99 to 100;
//   2: one Down step of "Extend y:", 100 to 99;
//   3: one Up step of "Extend x:", 99 to 100 across, 100 down.
void BM_TileWindowLargeStep(benchmark::State& state) {
  const std::string file = scratchFile("tile300.bmp", makePattern(300, 200, PixelFormat::Bits24));
  const int step = static_cast<int>(state.range(0));
  struct Counts {
    int across, down;
  };
  // Where the picture stands before the timed change, and the changes timed.
  const Counts before[] = {{100, 1}, {100, 99}, {100, 100}, {99, 100}};
  const std::vector<std::vector<Counts>> timed = {
      {{100, 1}, {100, 10}, {100, 100}}, {{100, 100}}, {{100, 99}}, {{100, 100}}};
  TPicture picture;
  picture.loadFromFile(file);
  warmUp([&] { tile(file, picture, 100, 100); });
  for (auto _ : state) {
    state.PauseTiming();
    tile(file, picture, before[step].across, before[step].down);
    state.ResumeTiming();
    for (const Counts& c : timed[static_cast<std::size_t>(step)]) tile(file, picture, c.across, c.down);
    benchmark::DoNotOptimize(picture.bitmap().bits());
  }
  state.SetLabel(std::to_string(picture.bitmap().width()) + "x" +
                 std::to_string(picture.bitmap().height()));
}

// The command line's in-memory tiling of the same 1.8 GB sheet, into a picture that has just
// been loaded: what the window's steps are measured against.
void BM_TileSheetLarge(benchmark::State& state) {
  const std::string file = scratchFile("tile300.bmp", makePattern(300, 200, PixelFormat::Bits24));
  warmUp([&] {
    TPicture picture;
    tile(file, picture, 100, 100);
  });
  for (auto _ : state) {
    state.PauseTiming();
    auto picture = std::make_unique<TPicture>();
    picture->loadFromFile(file);
    state.ResumeTiming();
    tile(file, *picture, 100, 100);
    benchmark::DoNotOptimize(picture->bitmap().bits());
    state.PauseTiming();
    picture.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_TileWindowStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TileSheet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteTiledSheet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TileWindowLargeStep)
    ->ArgName("step")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_TileSheetLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace picture::bench
