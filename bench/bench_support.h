// Inputs for the benchmarks: pictures of each kind built in memory and written once into a
// scratch folder, and what the memory of the process looks like while a benchmark runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/bitmap.h"

namespace picture::bench {

// A bitmap of `format` whose pixels vary from place to place (no two neighbouring rows alike),
// so that nothing in a benchmark can take a shortcut on uniform data.
TBitmap makePattern(int width, int height, PixelFormat format);

// The same pattern as a 256-colour bitmap whose file is run-length encoded: runs of 1 to 24
// pixels, with an absolute run now and then.
std::vector<std::uint8_t> makeRle8File(int width, int height);

// The scratch folder, made on first use and removed by removeScratch().
const std::string& scratchDir();
std::string scratchPath(const std::string& name);
void removeScratch();

// Writes `bitmap` to scratchPath(name) once and returns the path.
std::string scratchFile(const std::string& name, const TBitmap& bitmap);

// Times `write`, which writes the file `path`, once an iteration. The file is removed after each
// (untimed), so that every write makes a new file, as a first save does: replacing a file adds
// the file system's flush of the name replaced. Counts the file's bytes as processed.
void timeFreshWrites(benchmark::State& state, const std::string& path,
                     const std::function<void()>& write);

// Bytes of the process's anonymous memory that sit in transparent huge pages now.
std::uint64_t anonHugePageBytes();
// The resident set of the process now, and its peak since the last resetPeakResident(), in
// bytes (VmRSS and VmHWM of /proc/self/status).
std::uint64_t residentBytes();
std::uint64_t peakResidentBytes();
void resetPeakResident();

// Runs `work` once, untimed, before a benchmark of large buffers. On a virtual machine, memory
// the process has never had comes from the host at its first touch, far more slowly than memory
// given back and taken again; the timed runs then show the steady state, and bench/compare.sh
// shows whole runs of fresh processes.
inline void warmUp(const std::function<void()>& work) { work(); }

inline constexpr double kMiB = 1024.0 * 1024.0;

}  // namespace picture::bench
