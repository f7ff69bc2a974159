// The registry of picture kinds: which graphic class reads a file, chosen by the extension of
// its name, and the filter text that file dialogs show.
//
//   const GraphicClass& kind = TFileFormatsList::instance().classForFileName("a.BMP");
//   std::unique_ptr<TGraphic> graphic = kind.make();
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bitmap.h"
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
extern const GraphicClass kBitmapClass;   // TBitmap, read by the BMP reading rules

// Whether a file's first bytes are those of a kind; `head` may be shorter than the file.
using SignatureTest = bool (*)(std::span<const std::uint8_t> head);

class TFileFormatsList {
 public:
  struct Kind {
    std::string extension;  // lower-case, without the dot
    std::string description;
    const GraphicClass* graphicClass;
    SignatureTest signature = nullptr;  // null: the kind is told by its name alone
  };

  // The one list of the window's picture kinds (wmf, emf, ico, bmp, then jpeg and jpg), taken
  // from the registry of formats from outside the core.
  static TFileFormatsList& instance();

  void add(std::string_view extension, std::string description, const GraphicClass& cls,
           SignatureTest signature = nullptr);
  // The class of the last registered kind with this extension (compared lower-cased), or null.
  const GraphicClass* find(std::string_view extension) const;
  // The text for a file dialog's filter, from every kind of `base` or a class derived from it.
  std::string filterText(const GraphicClass& base) const;
  // The class for a file name's extension, or null for none or an unknown one.
  const GraphicClass* findForFileName(const std::string& fileName) const;
  // The kind whose signature test takes a file's first bytes (the last registered of those
  // that do), or null for none.
  const Kind* kindOfContent(std::span<const std::uint8_t> head) const;
  // Every registered kind, in the order of registration.
  const std::vector<Kind>& kinds() const { return kinds_; }
  // The class for a file name's extension; throws EInvalidGraphic for none or an unknown one.
  const GraphicClass& classForFileName(const std::string& fileName) const;

 private:
  std::vector<Kind> kinds_;
};

// Fills a new list with the window's kinds; defined beside the list of formats (kinds.cpp).
void registerBuiltInKinds(TFileFormatsList& kinds);

// The extension of a file name with its dot (".bmp"), or "" when the last ".", "\", ":" or "/"
// of the name is not a dot.
std::string extractFileExt(const std::string& fileName);

// `text` with A to Z made lower-case; other bytes as they are.
std::string lowerAscii(std::string_view text);

}  // namespace picture
