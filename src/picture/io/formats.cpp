#include "io/formats.h"

#include <algorithm>

#include "core/registry.h"

namespace picture {

const FormatOption* Format::option(std::string_view optionName) const {
  for (const FormatOption& known : options) {
    if (known.name == optionName) return &known;
  }
  return nullptr;
}

std::string Format::flagOf(const FormatOption& known) const {
  return known.flag.empty() ? "--" + name + "-" + known.name : known.flag;
}

const FormatOption* Format::optionFlagged(std::string_view flag) const {
  for (const FormatOption& known : options) {
    if (flagOf(known) == flag) return &known;
  }
  return nullptr;
}

bool Format::hasExtension(std::string_view extension) const {
  return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

Format readFormat(std::string name, std::string title, std::string description,
                  std::vector<std::string> extensions, const GraphicClass& reader,
                  SignatureTest signature) {
  Format format;
  format.name = std::move(name);
  format.title = std::move(title);
  format.description = std::move(description);
  format.extensions = std::move(extensions);
  format.reader = &reader;
  format.signature = signature;
  return format;
}

Formats& Formats::instance() { return registryOf<Formats, registerBuiltInFormats>(); }

void Formats::add(Format format) {
  for (Format& known : formats_) {
    if (known.name == format.name) {
      known = std::move(format);
      return;
    }
  }
  formats_.push_back(std::move(format));
}

const Format* Formats::named(std::string_view name) const {
  const std::string lower = lowerAscii(name);
  for (const Format& format : formats_) {
    if (format.name == lower) return &format;
  }
  return nullptr;
}

const Format* Formats::reading(std::string_view extension) const {
  const std::string lower = lowerAscii(extension);
  for (auto format = formats_.rbegin(); format != formats_.rend(); ++format) {
    if (format->reads() && format->hasExtension(lower)) return &*format;
  }
  return nullptr;
}

const Format* Formats::readerForFileName(const std::string& fileName) const {
  const std::string extension = extractFileExt(fileName);
  return extension.empty() ? nullptr : reading(std::string_view(extension).substr(1));
}

const Format* Formats::writerForFileName(const std::string& fileName) const {
  const std::string extension = lowerAscii(extractFileExt(fileName));
  if (extension.empty()) return nullptr;
  for (const Format& format : formats_) {
    if (format.writes() && format.hasExtension(std::string_view(extension).substr(1))) {
      return &format;
    }
  }
  return nullptr;
}

const Format& Formats::defaultWriter() const {
  return *std::find_if(formats_.begin(), formats_.end(),
                       [](const Format& format) { return format.writes(); });
}

const Format* Formats::ofContent(std::span<const std::uint8_t> head) const {
  for (auto format = formats_.rbegin(); format != formats_.rend(); ++format) {
    if (format->reads() && format->signature && format->signature(head)) return &*format;
  }
  return nullptr;
}

}  // namespace picture
