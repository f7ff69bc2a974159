// The registry of picture kinds: which graphic class reads a file, chosen by the extension of
// its name, and the filter text that file dialogs show.
//
//   const GraphicClass& kind = TFileFormatsList::instance().classForFileName("a.BMP");
//   std::unique_ptr<TGraphic> graphic = kind.make();
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/graphic.h"

namespace picture {

// A graphic class with its base, so that kinds can be taken "of this class or derived".
struct GraphicClass {
  const char* name;
  const GraphicClass* base;
  std::unique_ptr<TGraphic> (*make)();  // null for the abstract base

  bool inheritsFrom(const GraphicClass& other) const;
};

extern const GraphicClass kGraphicClass;  // TGraphic, the base of all
extern const GraphicClass kMetafileClass;
extern const GraphicClass kIconClass;
extern const GraphicClass kBitmapClass;
extern const GraphicClass kJpegClass;

class TFileFormatsList {
 public:
  struct Kind {
    std::string extension;  // lower-case, without the dot
    std::string description;
    const GraphicClass* graphicClass;
  };

  // The one registry: wmf, emf, ico, bmp, then jpeg and jpg.
  static TFileFormatsList& instance();

  void add(std::string_view extension, std::string description, const GraphicClass& cls);
  // The class of the last registered kind with this extension (compared lower-cased), or null.
  const GraphicClass* find(std::string_view extension) const;
  // The text for a file dialog's filter, from every kind of `base` or a class derived from it.
  std::string filterText(const GraphicClass& base) const;
  // Every registered kind, in the order of registration.
  const std::vector<Kind>& kinds() const { return kinds_; }
  // The class for a file name's extension; throws EInvalidGraphic for none or an unknown one.
  const GraphicClass& classForFileName(const std::string& fileName) const;

 private:
  std::vector<Kind> kinds_;
};

// The extension of a file name with its dot (".bmp"), or "" when the last ".", "\", ":" or "/"
// of the name is not a dot.
std::string extractFileExt(const std::string& fileName);

}  // namespace picture
