// How the 8-bit strings of metafile records become Unicode. A font record names a character
// set, and the bytes of the text drawn with it are read through that set's Windows code page:
// Windows-1252 for the Western sets, the double-byte pages 932, 936, 949, 950 and 1361 for
// Japanese, Chinese and Korean, and the single-byte pages 874 and 1250 to 1258 for the rest.
// The pages come from the C library's iconv (glibc has Windows' own tables: cp932 holds the
// characters Shift_JIS lacks), each read into a table once, the first time it is needed.
//
//   DecodedText text = decodeText(bytes, kCharsetShiftJis);
//   std::vector<double> steps = characterSpacing(byteSpacing, text);
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace picture::internal {

// The character sets a font record names in its lfCharSet byte; the byte may hold others.
enum Charset : std::uint8_t {
  kCharsetAnsi = 0,
  kCharsetDefault = 1,
  kCharsetSymbol = 2,
  kCharsetShiftJis = 128,
  kCharsetHangul = 129,
  kCharsetJohab = 130,
  kCharsetGb2312 = 134,
  kCharsetChineseBig5 = 136,
  kCharsetGreek = 161,
  kCharsetTurkish = 162,
  kCharsetVietnamese = 163,
  kCharsetHebrew = 177,
  kCharsetArabic = 178,
  kCharsetBaltic = 186,
  kCharsetRussian = 204,
  kCharsetThai = 222,
  kCharsetEastEurope = 238,
};

// A string read from a record's bytes.
struct DecodedText {
  std::u16string chars;
  // For each of `chars`, how many of the bytes it was read from: 2 for a double-byte
  // character, else 1.
  std::vector<std::uint8_t> byteCounts;
};

// `bytes` read through the code page of `charset`; the symbol set gives U+F000 plus each byte,
// as symbol fonts file their signs, and the sets without a page of their own (ANSI, default,
// OEM, Mac) Windows-1252. A byte or pair the page does not define reads as U+FFFD, a lead byte
// at the end of the string alone.
DecodedText decodeText(std::span<const std::uint8_t> bytes, std::uint8_t charset);

// A record's spacing array, one step a byte, as one step a character of `text`: a two-byte
// character steps by the sum of its pair. A shorter array gives the steps it has.
std::vector<double> characterSpacing(std::span<const double> byteSpacing, const DecodedText& text);

// UTF-16 as UTF-8, up to the first NUL; a lone surrogate becomes U+FFFD.
std::string utf8Of(std::u16string_view chars);

// The character set of the Asian faces whose name tells the code page their text was written
// in (MS Gothic: Shift_JIS, SimSun and Microsoft YaHei: GB2312, PMingLiU: Big5, Batang:
// Hangul), by their English or their own names, the case of Latin letters aside; the ANSI
// set for every other face.
std::uint8_t charsetOfFace(std::string_view face);

// The language fontconfig should prefer faces for, for the sets whose script shares its
// characters with others (Han characters look different in Japan, China and Korea); empty for
// the rest.
std::string_view languageOf(std::uint8_t charset);

}  // namespace picture::internal
