#include "core/file_formats.h"

#include "core/errors.h"
#include "core/registry.h"

namespace picture {
std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

namespace {

std::unique_ptr<TGraphic> makeBitmap() { return std::make_unique<TBitmap>(); }

}  // namespace

const GraphicClass kGraphicClass{"TGraphic", nullptr, nullptr};
const GraphicClass kBitmapClass{"TBitmap", &kGraphicClass, &makeBitmap};

bool GraphicClass::inheritsFrom(const GraphicClass& other) const {
  for (const GraphicClass* cls = this; cls; cls = cls->base) {
    if (cls == &other) return true;
  }
  return false;
}

TFileFormatsList& TFileFormatsList::instance() {
  return registryOf<TFileFormatsList, registerBuiltInKinds>();
}

void TFileFormatsList::add(std::string_view extension, std::string description,
                           const GraphicClass& cls, SignatureTest signature) {
  kinds_.push_back(Kind{lowerAscii(extension), std::move(description), &cls, signature});
}

const TFileFormatsList::Kind* TFileFormatsList::kindOfContent(
    std::span<const std::uint8_t> head) const {
  for (auto kind = kinds_.rbegin(); kind != kinds_.rend(); ++kind) {
    if (kind->signature && kind->signature(head)) return &*kind;
  }
  return nullptr;
}

const GraphicClass* TFileFormatsList::find(std::string_view extension) const {
  std::string lower = lowerAscii(extension);
  for (auto kind = kinds_.rbegin(); kind != kinds_.rend(); ++kind) {
    if (kind->extension == lower) return kind->graphicClass;
  }
  return nullptr;
}

std::string TFileFormatsList::filterText(const GraphicClass& base) const {
  std::string descriptions;
  std::string patterns;
  int taken = 0;
  for (auto kind = kinds_.rbegin(); kind != kinds_.rend(); ++kind) {
    if (kind->extension.empty() || !kind->graphicClass->inheritsFrom(base)) continue;
    if (taken > 0) {
      descriptions += '|';
      patterns += ';';
    }
    descriptions += kind->description + " (*." + kind->extension + ")|*." + kind->extension;
    patterns += "*." + kind->extension;
    ++taken;
  }
  if (taken > 1) return "All (" + patterns + ")|" + patterns + "|" + descriptions;
  return descriptions;
}

std::string extractFileExt(const std::string& fileName) {
  std::size_t last = fileName.find_last_of(".\\:/");
  if (last == std::string::npos || fileName[last] != '.') return {};
  return fileName.substr(last);
}

const GraphicClass* TFileFormatsList::findForFileName(const std::string& fileName) const {
  const std::string extension = extractFileExt(fileName);
  return extension.empty() ? nullptr : find(std::string_view(extension).substr(1));
}

const GraphicClass& TFileFormatsList::classForFileName(const std::string& fileName) const {
  if (const GraphicClass* cls = findForFileName(fileName)) return *cls;
  std::string extension = extractFileExt(fileName);
  if (!extension.empty()) extension.erase(0, 1);
  throw EInvalidGraphic(unknownExtensionMessage(extension));
}

}  // namespace picture
