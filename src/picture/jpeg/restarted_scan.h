// The scan of a JPEG file with a restart marker after every row of MCUs. Each row of MCUs is
// then coded on its own (restarts reset the DC predictors and byte-align the bits), so a run of
// such rows can be compressed as a picture of its own and its coded bytes put in the file's
// scan, their markers renumbered: the file is byte for byte the one libjpeg writes for the
// whole sheet with a restart interval of one MCU row. A band the sheet repeats is thus
// compressed once and its bytes written again for every further copy.
//
//   RestartedScan scan(compressor, shape, out);  // the file's headers
//   scan.addRow(samples);  ...                    // rows as libjpeg takes them
//   scan.finish();                                // the end marker
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "io/byte_sink.h"
#include "jpeg/jpeg_compressor.h"

namespace picture::jpeg_internal {

// Coded rows of MCUs: each begins with a two-byte restart marker, numbered when written.
struct CodedRows {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> markers;  // where each row's marker is in `bytes`

  // Adds the rows of MCUs of a whole JPEG file that libjpeg made with a restart at every row.
  void addFile(std::span<const std::uint8_t> file);
  // Writes the rows as the file's rows of MCUs from `first` on: the marker before a row
  // numbered as its place in the file says, the file's first row without one.
  void writeTo(ByteSink& out, std::uint64_t first);
  // Writes the rows of MCUs of a whole JPEG file as writeTo() would, renumbering its markers
  // where they are.
  static void writeFile(std::vector<std::uint8_t>& file, ByteSink& out, std::uint64_t first);
  std::uint64_t rows() const { return markers.size(); }
  void clear() {
    bytes.clear();
    markers.clear();
  }
};

class RestartedScan {
 public:
  // Writes the headers of the file of `shape` on `c`, which configure() has set up for the
  // sheet, and takes `c` over for the runs of rows.
  RestartedScan(Compressor& c, const SheetShape& shape, ByteSink& out);

  // Takes the next row as libjpeg takes it (grey, or blue, green and red).
  void addRow(const std::uint8_t* samples);
  // True when a band of `rows` rows would begin and end on rows of MCUs.
  bool onMcuRows(std::uint64_t rows) const;
  // True when `band` is the band kept by the last keep(), its bytes unchanged.
  bool holds(std::span<const BytePiece> band) const;
  // Begins a band to keep: the rows added until kept() are compressed into it, while it is
  // small enough.
  void keep(std::span<const BytePiece> band);
  // Ends the band begun by keep(); true when it was kept, written once as the next rows.
  // False when it was too large to keep (its rows went out as they came).
  bool kept();
  // Writes the band kept `times` times over as the next rows.
  void writeKept(std::uint64_t times);
  // After the last row: the rows left and the end of the file.
  void finish();

 private:
  void compressPending();
  std::uint64_t hashOf(std::span<const BytePiece> band) const;

  Compressor& c_;
  ByteSink& out_;
  struct FileBytes : ByteSink {
    std::vector<std::uint8_t> bytes;
    void write(const void* data, std::size_t count) override;
  } file_;                     // what libjpeg made of the last run of rows
  std::size_t rowBytes_ = 0;   // samples of a row
  int mcuHeight_ = 8;
  int runRows_ = 8;            // rows compressed at once: whole rows of MCUs
  std::vector<std::uint8_t> pending_;
  int pendingRows_ = 0;
  std::uint64_t mcuRowsDone_ = 0;  // rows of MCUs in the file so far
  CodedRows band_;                 // the band kept
  std::vector<BytePiece> bandPieces_;
  std::uint64_t bandHash_ = 0;
  bool keeping_ = false;
  bool bandKept_ = false;
};

}  // namespace picture::jpeg_internal
