#include "io/output_formats.h"

#include "core/file_formats.h"
#include "core/registry.h"

namespace picture {

void registerBmpOutput(OutputFormats& formats);  // in bmp/, which the registry always holds

OutputFormats& OutputFormats::instance() { return registryOf<OutputFormats, registerBmpOutput>(); }

void OutputFormats::add(const OutputFormat& format) {
  for (OutputFormat& known : formats_) {
    if (known.name == format.name) {
      known = format;
      return;
    }
  }
  formats_.push_back(format);
}

void OutputFormats::addExtension(std::string_view name, std::string_view extension) {
  moreExtensions_.emplace_back(lowerAscii(extension), lowerAscii(name));
}

const OutputFormat* OutputFormats::find(std::string_view name) const {
  const std::string lower = lowerAscii(name);
  for (const OutputFormat& format : formats_) {
    if (format.name == lower) return &format;
  }
  return nullptr;
}

const OutputFormat* OutputFormats::forFileName(const std::string& fileName) const {
  const std::string extension = lowerAscii(extractFileExt(fileName));
  for (const OutputFormat& format : formats_) {
    if (format.extension == extension) return &format;
  }
  for (const auto& [more, name] : moreExtensions_) {
    if (more == extension) return find(name);
  }
  return nullptr;
}

std::vector<std::string> OutputFormats::names() const {
  std::vector<std::string> names;
  for (const OutputFormat& format : formats_) names.push_back(format.name);
  return names;
}

}  // namespace picture
