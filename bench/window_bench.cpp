// The window's handler path on Qt's offscreen platform: a change of "Extend y:" from the change
// event to the painted window, at 1, 10 and 100 copies of a 300 by 200 24-bit picture each way,
// and typing 100 into "Extend y:" (1, 10, then 100) with "Extend x:" at 100: a 1.8 GB sheet.
//
//   build/bench/quiltora-window-bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QString>
#include <algorithm>
#include <memory>

#include "PMain.h"
#include "bench_support.h"
#include "dialogs.h"
#include "image_view.h"
#include "spin_edit.h"

namespace picture::bench {
namespace {

// Dialogs answered at once, errors counted.
class BenchSeam : public UiSeam {
 public:
  QString openAnswer;
  int errors = 0;
  bool executeOpen(TOpenPictureDialog& dialog, QWidget*) override {
    dialog.fileName = openAnswer;
    return true;
  }
  bool executeSave(TSaveDialog&, QWidget*) override { return false; }
  void showError(const QString&, const QString&, QWidget*) override { ++errors; }
};

struct Window {
  BenchSeam seam;
  std::unique_ptr<TForm1> form;

  Window() {
    const std::string file =
        scratchFile("window300.bmp", makePattern(300, 200, PixelFormat::Bits24));
    seam.openAnswer = QString::fromStdString(file);
    form = std::make_unique<TForm1>(&seam);
    form->show();
    form->Button1->click();  // "Load..."
  }
  // Types `text` into a spin edit (a change event) and paints the window at once.
  void type(TSpinEdit* spin, int value) {
    spin->editor()->setText(QString::number(value));
    form->repaint();
  }
};

// range(0) copies across and down; the timed change takes "Extend y:" from range(0) - 1 to
// range(0) (an Up step; from 2 at 1 copy), or, with range(1) = 1, from range(0) to
// range(0) - 1 (a Down step).
void BM_WindowExtendYStep(benchmark::State& state) {
  const int copies = static_cast<int>(state.range(0));
  const bool down = state.range(1) == 1;
  Window window;
  window.type(window.form->SpinEdit1, copies);
  // At 1 copy the only step that lands there comes from 2.
  const int from = down ? copies : std::max(copies - 1, copies == 1 ? 2 : 1);
  const int to = down ? copies - 1 : copies;
  window.type(window.form->SpinEdit2, copies);  // the first run, untimed
  for (auto _ : state) {
    state.PauseTiming();
    window.type(window.form->SpinEdit2, from);
    state.ResumeTiming();
    window.type(window.form->SpinEdit2, to);
  }
  state.counters["errors"] = window.seam.errors;
  state.SetLabel(window.form->Label6->text().toStdString());
}

// Typing "100" into "Extend y:" (three change events: 1, 10, 100) with "Extend x:" at 100.
void BM_WindowTypeExtendY100(benchmark::State& state) {
  Window window;
  window.type(window.form->SpinEdit1, 100);
  window.type(window.form->SpinEdit2, 100);
  for (auto _ : state) {
    state.PauseTiming();
    window.type(window.form->SpinEdit2, 1);
    state.ResumeTiming();
    window.type(window.form->SpinEdit2, 1);
    window.type(window.form->SpinEdit2, 10);
    window.type(window.form->SpinEdit2, 100);
  }
  state.counters["errors"] = window.seam.errors;
  state.SetLabel(window.form->Label6->text().toStdString());
}

BENCHMARK(BM_WindowExtendYStep)
    ->ArgNames({"copies", "down"})
    ->Args({1, 0})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_WindowTypeExtendY100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace picture::bench

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  picture::bench::removeScratch();
  return 0;
}
