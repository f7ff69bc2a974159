// The symbol faces of Windows documents as Unicode. Symbol, Wingdings, Wingdings 2, Wingdings
// 3 and Webdings file their signs under the codes 0x20 to 0xFF (as U+F020 to U+F0FF in the
// face itself); where the face is not installed, the text is drawn with the Unicode characters
// those signs stand for, found in whichever installed face has them.
//
//   SymbolFace face = symbolFaceOf("Wingdings");
//   char32_t c = symbolToUnicode(face, 0x6C);  // U+25CF BLACK CIRCLE
#pragma once

#include <cstdint>
#include <string_view>

namespace picture::internal {

enum class SymbolFace : std::uint8_t { None, Symbol, Wingdings, Wingdings2, Wingdings3, Webdings };

// The symbol face a record's face name asks for (the case of the name does not matter); None
// for every other face.
SymbolFace symbolFaceOf(std::string_view faceName);

// The Unicode character of code `code` in `face`; 0 where the face has no sign there (and for
// None).
char32_t symbolToUnicode(SymbolFace face, std::uint8_t code);

}  // namespace picture::internal
