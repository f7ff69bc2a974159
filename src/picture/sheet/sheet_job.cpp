#include "sheet/sheet_job.h"

#include <utility>

#include "core/errors.h"

namespace picture {
namespace {

// The format that reads `fileName`, by its extension; throws EInvalidGraphic for none.
const Format& readerOf(const std::string& fileName) {
  if (const Format* format = Formats::instance().readerForFileName(fileName)) return *format;
  std::string extension = extractFileExt(fileName);
  if (!extension.empty()) extension.erase(0, 1);
  throw EInvalidGraphic(unknownExtensionMessage(extension));
}

bool savedAsItIs(const SheetRequest& request) { return !request.tiling && !request.size; }

bool streams(const SheetPlan& plan) {
  return plan.kind() != SheetPlan::Kind::AsItIs && plan.kind() != SheetPlan::Kind::Empty;
}

}  // namespace

std::optional<SourceShape> headerShape(ByteSource& input, const Format& kind,
                                       const SheetRequest& request) {
  if (!kind.describe || (savedAsItIs(request) && kind.reader == &kBitmapClass)) {
    return std::nullopt;
  }
  return attributed(FileRole::Input, [&]() -> std::optional<SourceShape> {
    try {
      return kind.describe(input);
    } catch (const PictureError&) {
      return std::nullopt;  // left for the decoding to report
    }
  });
}

SheetJob::SheetJob(const SheetRequest& request, const Format& output)
    : request_(request), output_(&output) {}

void SheetJob::check(const SourceShape& shape) {
  attributed(FileRole::Output, [&] {
    // The output's settings count for its limits (a lossless WebP file needs more memory).
    SheetRequest oneCopy{true, false, SheetLayout{}, std::nullopt, request_.settings};
    oneCopy.layout.background = request_.layout.background;
    early_.emplace(shape, savedAsItIs(request_) ? oneCopy : request_, *output_);
    if (early_->kind() != SheetPlan::Kind::Empty) sink_ = early_->openSink();
  });
}

void SheetJob::decode(ByteSource& input, const Format& kind) {
  attributed(FileRole::Input, [&] {
    working_.loadFromSource(input, *kind.reader);
    // What the file said beside its pixels, before a graphic of another kind becomes a bitmap.
    ImageFacts facts = working_.graphic() ? working_.graphic()->facts() : ImageFacts{};
    shape_ = describe(working_.bitmap());
    shape_.facts = std::move(facts);
  });
}

void SheetJob::plan() {
  attributed(FileRole::Output, [&] {
    plan_.emplace(shape_, request_, *output_);
    plan_->attach(working_.bitmap());
    // The sink opened from the headers serves where it was made for this very kind and shape.
    if (early_ && !(streams(*plan_) && early_->kind() == plan_->kind() &&
                    early_->shape() == plan_->shape())) {
      sink_.reset();
    }
    early_.reset();
  });
}

Size SheetJob::write(const OutputTarget& target, const Progress& progress) {
  return attributed(FileRole::Output, [&] {
    writeSheetFile(*plan_, target, progress, std::move(sink_));
    return plan_->resultSize();
  });
}

Size writeSheetOfFile(const std::string& inputName, const SheetRequest& request,
                      const Format& format, const std::string& outputName,
                      const Progress& progress) {
  const Format& kind = readerOf(inputName);
  SheetJob job(request, format);
  {
    // The input is open only while it is read: the output may be the same file.
    FileSource input(inputName);
    if (std::optional<SourceShape> header = headerShape(input, kind, job.request())) {
      job.check(*header);
    }
    job.decode(input, kind);
  }
  job.plan();
  return job.write(OutputTarget{outputName}, progress);
}

}  // namespace picture
