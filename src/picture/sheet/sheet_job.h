// A sheet made from one picture file, step by step, so that a caller sees each step and what
// it is about: the output's limits checked from the file's headers before decoding (where the
// file's format can tell them), the picture decoded once, the sheet planned from it, and the
// rows streamed into the output's sink, opened once where the headers told the shape. Every
// error a step throws is a PictureError that tells which file it is about (FileRole): the
// header shape and the decoding the input's, the other steps the output's.
//
//   SheetJob job(request, *Formats::instance().named("png"));
//   {
//     FileSource input("tile.jpg");   // open only while it is read
//     if (std::optional<SourceShape> header = headerShape(input, jpeg, request)) job.check(*header);
//     job.decode(input, jpeg);
//   }
//   job.plan();
//   Size written = job.write(OutputTarget{"sheet.png"});
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/picture.h"
#include "io/byte_source.h"
#include "io/formats.h"
#include "sheet/plan.h"

namespace picture {

// What the headers of `input`, read by `kind`, tell of the picture before it is decoded; nothing
// where the kind cannot tell, the headers do not read (the decoding reports that), or a BMP file
// is saved as it is (it keeps its own bytes, whatever its pixels would take).
std::optional<SourceShape> headerShape(ByteSource& input, const Format& kind,
                                       const SheetRequest& request);

class SheetJob {
 public:
  SheetJob(const SheetRequest& request, const Format& output);

  const SheetRequest& request() const { return request_; }

  // Plans the sheet of a picture of the headers' `shape` (a picture saved as it is as a sheet of
  // one copy) and opens its sink: throws what the output cannot hold, before anything is decoded.
  void check(const SourceShape& shape);
  // Decodes `input` by `kind`; throws what the reading throws.
  void decode(ByteSource& input, const Format& kind);
  // Plans the sheet of the decoded picture; throws what its size gives.
  void plan();
  // Writes the planned sheet to `target`, through the sink check() opened where it fits the
  // plan's shape; returns the size of what was written.
  Size write(const OutputTarget& target, const Progress& progress = {});

 private:
  SheetRequest request_;
  const Format* output_;
  TPicture working_;
  SourceShape shape_;
  std::optional<SheetPlan> early_;
  std::unique_ptr<FileRowSink> sink_;
  std::optional<SheetPlan> plan_;
};

// The steps for a file by name (the kind chosen by its extension), into `outputName`. Returns
// the size of what was written; throws the first error, leaving `outputName` as it was.
Size writeSheetOfFile(const std::string& inputName, const SheetRequest& request,
                      const Format& format, const std::string& outputName,
                      const Progress& progress = {});

}  // namespace picture
