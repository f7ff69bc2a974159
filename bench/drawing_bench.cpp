// The size change, drawing one copy (same format, and converted), the nearest-neighbour
// stretch, and the memset references the stretch is measured against.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_support.h"
#include "core/bitmap.h"
#include "core/canvas.h"
#include "core/memory.h"
#include "sheet/operations.h"

namespace picture::bench {
namespace {

TBitmap copyOf(const TBitmap& bitmap) {
  TBitmap copy =
      TBitmap::create(bitmap.width(), bitmap.height(), bitmap.topDown(), bitmap.format());
  std::memcpy(copy.bits(), bitmap.bits(), bitmap.imageSize());
  return copy;
}

// setWidth then setHeight on a 2048 by 2048 24-bit bitmap, to 4096 by 4096: the old pixels
// kept at the top left, the rest white.
void BM_SizeChangeGrow(benchmark::State& state) {
  const TBitmap original = makePattern(2048, 2048, PixelFormat::Bits24);
  for (auto _ : state) {
    state.PauseTiming();
    TBitmap bitmap = copyOf(original);
    state.ResumeTiming();
    bitmap.setWidth(4096);
    bitmap.setHeight(4096);
    benchmark::DoNotOptimize(bitmap.bits());
  }
  state.SetBytesProcessed(state.iterations() * 4096 * 4096 * 3);
}

// The size change before tiling, whose copies will cover every pixel: a fresh buffer only.
void BM_SizeChangeForOverwrite(benchmark::State& state) {
  for (auto _ : state) {
    TBitmap bitmap = makePattern(1, 1, PixelFormat::Bits24);
    bitmap.setSizeForOverwrite(4096, 4096);
    benchmark::DoNotOptimize(bitmap.bits());
  }
  state.SetBytesProcessed(state.iterations() * 4096 * 4096 * 3);
}

// One 2048 by 2048 copy drawn onto a bitmap of the same size, from a source of format
// range(0) onto a target of format range(1).
void BM_DrawCopy(benchmark::State& state) {
  const auto from = static_cast<PixelFormat>(state.range(0));
  const auto to = static_cast<PixelFormat>(state.range(1));
  const TBitmap source = makePattern(2048, 2048, from);
  TBitmap target = makePattern(2048, 2048, to);
  TCanvas canvas(target);
  for (auto _ : state) {
    canvas.drawBitmap(0, 0, source);
    benchmark::DoNotOptimize(target.bits());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(target.imageSize()));
}

void drawCopyArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"from", "to"});
  const auto arg = [](PixelFormat f) { return static_cast<std::int64_t>(f); };
  b->Args({arg(PixelFormat::Bits24), arg(PixelFormat::Bits24)});  // same format: row copies
  b->Args({arg(PixelFormat::Bits24), arg(PixelFormat::Device)});  // 24 bits to the display
  b->Args({arg(PixelFormat::Bits8), arg(PixelFormat::Bits24)});   // through the colour table
  b->Args({arg(PixelFormat::Device), arg(PixelFormat::Bits24)});  // the display to 24 bits
  b->Args({arg(PixelFormat::Bits16), arg(PixelFormat::Device)});  // 5-5-5 widened
  b->Args({arg(PixelFormat::Bits24), arg(PixelFormat::Bits8)});   // nearest colour-table entry
}

// stretchBitmap as `--size 10000x10000` runs it on a 1000 by 1000 24-bit picture: the result,
// 400 MB in the display format, is made afresh each time. huge_MiB: the result's memory held
// in transparent huge pages.
void BM_Stretch(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const int target = static_cast<int>(state.range(1));
  const TBitmap original = makePattern(side, side, PixelFormat::Bits24);
  warmUp([&] {
    TBitmap bitmap = copyOf(original);
    stretchBitmap(bitmap, target, target);
  });
  std::uint64_t huge = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TBitmap bitmap = copyOf(original);
    state.ResumeTiming();
    stretchBitmap(bitmap, target, target);
    benchmark::DoNotOptimize(bitmap.bits());
    state.PauseTiming();
    huge = anonHugePageBytes();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{target} * target * 4);
  state.counters["huge_MiB"] = static_cast<double>(huge) / kMiB;
}

// The references for the stretch: a memset of a result of the same size, in a fresh buffer
// from the same allocator (page faults included), and in one already touched.
void BM_MemsetFresh(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  warmUp([&] {
    PixelBuffer buffer(bytes);
    std::memset(buffer.data(), 0xFF, bytes);
  });
  for (auto _ : state) {
    PixelBuffer buffer(bytes);
    std::memset(buffer.data(), 0xFF, bytes);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void BM_MemsetWarm(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  PixelBuffer buffer(bytes);
  std::memset(buffer.data(), 0, bytes);
  for (auto _ : state) {
    std::memset(buffer.data(), 0xFF, bytes);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

BENCHMARK(BM_SizeChangeGrow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SizeChangeForOverwrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawCopy)->Apply(drawCopyArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stretch)
    ->ArgNames({"from", "to"})
    ->Args({1000, 10000})
    ->Args({4096, 1000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MemsetFresh)->Arg(400'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemsetWarm)->Arg(400'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace picture::bench
