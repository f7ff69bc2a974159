// Metafiles drawn at their own size: the Office and EMF+ test files whose EMF+ records draw
// them, each from its bytes in memory to the finished bitmap.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/picture.h"
#include "io/byte_source.h"
#include "metafile/metafile.h"

namespace picture::bench {
namespace {

const char* const kFiles[] = {
    "office-metafiles/19af45be25.emf",
    "emfplus/test-075.emf",
    "emfplus/EA-test-file-020.emf",
    "emfplus/test-162.emf",
};

void BM_DrawMetafile(benchmark::State& state) {
  const std::string path = std::string(QUILTORA_TESTDATA) + "/" + kFiles[state.range(0)];
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.empty()) {
    state.SkipWithError("the test file is not there");
    return;
  }
  state.SetLabel(kFiles[state.range(0)]);
  for (auto _ : state) {
    MemorySource source(bytes);
    TMetafile metafile;
    metafile.loadFromSource(source);
    TBitmap view = renderToBitmap(metafile);
    benchmark::DoNotOptimize(view.bits());
  }
}

BENCHMARK(BM_DrawMetafile)->DenseRange(0, std::size(kFiles) - 1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace picture::bench
