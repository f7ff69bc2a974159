#include "metafile/code_pages.h"

#include <iconv.h>

#include <array>
#include <bitset>
#include <cerrno>
#include <cstddef>
#include <mutex>

namespace picture::internal {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Windows-1252's characters at 0x80 to 0x9F; the unassigned five stay as C1 controls.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A code page as tables: each byte's character, which bytes lead a two-byte character, and
// (for the double-byte pages) the character of each lead and trail pair, 0 where undefined.
struct CodePage {
  std::array<char16_t, 256> single{};
  std::bitset<256> lead;
  std::vector<char16_t> pairs;
};

// The pages read through iconv, by the name glibc gives them.
enum Page : std::uint8_t {
  kCp932,
  kCp936,
  kCp949,
  kCp950,
  kCp1361,
  kCp874,
  kCp1250,
  kCp1251,
  kCp1253,
  kCp1254,
  kCp1255,
  kCp1256,
  kCp1257,
  kCp1258,
  kPageCount
};
constexpr std::array<const char*, kPageCount> kPageNames = {
    "CP932",  "CP936",  "CP949",  "CP950",  "CP1361", "CP874",  "CP1250",
    "CP1251", "CP1253", "CP1254", "CP1255", "CP1256", "CP1257", "CP1258"};

// What converting a byte or two gave.
enum class Outcome : std::uint8_t { Character, Incomplete, Undefined };

// Converts `count` bytes to one character with `cd`, from a fresh state. Anything but exactly
// one character in the Basic Multilingual Plane counts as undefined.
Outcome convert(iconv_t cd, const unsigned char* bytes, std::size_t count, char16_t& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
  std::size_t inLeft = count;
  std::array<unsigned char, 8> buffer{};
  char* outAt = reinterpret_cast<char*>(buffer.data());
  std::size_t outLeft = buffer.size();
  if (iconv(cd, &in, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
    return errno == EINVAL ? Outcome::Incomplete : Outcome::Undefined;
  }
  // A page that holds a character back until it knows what follows (glibc's 1258 composes
  // accents) gives it up now.
  iconv(cd, nullptr, nullptr, &outAt, &outLeft);
  if (inLeft != 0 || buffer.size() - outLeft != 4) return Outcome::Undefined;
  const char32_t c = buffer[0] | (char32_t{buffer[1]} << 8) | (char32_t{buffer[2]} << 16) |
                     (char32_t{buffer[3]} << 24);
  if (c == 0 && bytes[0] != 0) return Outcome::Undefined;
  if (c > 0xFFFF || (c >= 0xD800 && c < 0xE000)) return Outcome::Undefined;
  out = static_cast<char16_t>(c);
  return Outcome::Character;
}

CodePage windows1252() {
  CodePage page;
  for (unsigned b = 0; b < 256; ++b) {
    page.single[b] = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
  }
  return page;
}

// Reads a page from iconv; Windows-1252 stands in where the C library lacks it.
CodePage readPage(Page which) {
  const iconv_t cd = iconv_open("UTF-32LE", kPageNames[which]);
  if (cd == reinterpret_cast<iconv_t>(-1)) return windows1252();
  CodePage page;
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    char16_t c = kReplacement;
    const Outcome outcome = convert(cd, &byte, 1, c);
    page.single[b] = outcome == Outcome::Character ? c : kReplacement;
    if (outcome == Outcome::Incomplete) page.lead.set(b);
  }
  if (page.lead.any()) {
    page.pairs.assign(256 * 256, 0);
    for (unsigned lead = 0; lead < 256; ++lead) {
      if (!page.lead.test(lead)) continue;
      for (unsigned trail = 0; trail < 256; ++trail) {
        const std::array<unsigned char, 2> pair = {static_cast<unsigned char>(lead),
                                                   static_cast<unsigned char>(trail)};
        char16_t c = 0;
        if (convert(cd, pair.data(), 2, c) == Outcome::Character)
          page.pairs[lead * 256 + trail] = c;
      }
    }
  }
  iconv_close(cd);
  return page;
}

// The page of a character set, read the first time it is asked for.
const CodePage& pageOf(std::uint8_t charset) {
  static const CodePage western = windows1252();
  Page which = kPageCount;
  switch (charset) {
    case kCharsetShiftJis:
      which = kCp932;
      break;
    case kCharsetGb2312:
      which = kCp936;
      break;
    case kCharsetHangul:
      which = kCp949;
      break;
    case kCharsetChineseBig5:
      which = kCp950;
      break;
    case kCharsetJohab:
      which = kCp1361;
      break;
    case kCharsetThai:
      which = kCp874;
      break;
    case kCharsetEastEurope:
      which = kCp1250;
      break;
    case kCharsetRussian:
      which = kCp1251;
      break;
    case kCharsetGreek:
      which = kCp1253;
      break;
    case kCharsetTurkish:
      which = kCp1254;
      break;
    case kCharsetHebrew:
      which = kCp1255;
      break;
    case kCharsetArabic:
      which = kCp1256;
      break;
    case kCharsetBaltic:
      which = kCp1257;
      break;
    case kCharsetVietnamese:
      which = kCp1258;
      break;
    default:
      return western;
  }
  static std::array<std::once_flag, kPageCount> once;
  static std::array<CodePage, kPageCount> pages;
  std::call_once(once[which], [which] { pages[which] = readPage(which); });
  return pages[which];
}

// The lowest byte that may follow a lead byte in any of the double-byte pages: a lead byte
// before a lower one (a control, a space, a digit) stands alone.
constexpr std::uint8_t kLowestTrail = 0x40;

}  // namespace

DecodedText decodeText(std::span<const std::uint8_t> bytes, std::uint8_t charset) {
  DecodedText text;
  text.chars.reserve(bytes.size());
  text.byteCounts.reserve(bytes.size());
  const auto add = [&](char16_t c, std::uint8_t count) {
    text.chars.push_back(c);
    text.byteCounts.push_back(count);
  };
  if (charset == kCharsetSymbol) {
    for (std::uint8_t b : bytes) add(static_cast<char16_t>(0xF000 + b), 1);
    return text;
  }
  const CodePage& page = pageOf(charset);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    if (!page.lead.test(b)) {
      add(page.single[b], 1);
      continue;
    }
    if (i + 1 < bytes.size()) {
      const std::uint8_t trail = bytes[i + 1];
      const char16_t c = page.pairs[b * 256 + trail];
      if (c != 0 || trail >= kLowestTrail) {
        add(c != 0 ? c : kReplacement, 2);
        ++i;
        continue;
      }
    }
    add(kReplacement, 1);
  }
  return text;
}

std::vector<double> characterSpacing(std::span<const double> byteSpacing, const DecodedText& text) {
  std::vector<double> out;
  out.reserve(text.byteCounts.size());
  std::size_t at = 0;
  for (std::uint8_t count : text.byteCounts) {
    if (count > byteSpacing.size() - at) break;
    double step = 0;
    for (std::size_t k = 0; k < count; ++k) step += byteSpacing[at + k];
    out.push_back(step);
    at += count;
  }
  return out;
}

std::string utf8Of(std::u16string_view chars) {
  std::string out;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < chars.size() && chars[i + 1] >= 0xDC00 &&
        chars[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(chars[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string_view languageOf(std::uint8_t charset) {
  switch (charset) {
    case kCharsetShiftJis:
      return "ja";
    case kCharsetHangul:
    case kCharsetJohab:
      return "ko";
    case kCharsetGb2312:
      return "zh-cn";
    case kCharsetChineseBig5:
      return "zh-tw";
    default:
      return {};
  }
}

std::uint8_t charsetOfFace(std::string_view face) {
  struct Face {
    std::string_view name;
    std::uint8_t charset;
  };
  static constexpr Face kFaces[] = {
      {"ms gothic", kCharsetShiftJis}, {"ms pgothic", kCharsetShiftJis},
      {"ms ui gothic", kCharsetShiftJis}, {"ms mincho", kCharsetShiftJis},
      {"ms pmincho", kCharsetShiftJis}, {"meiryo", kCharsetShiftJis},
      {"meiryo ui", kCharsetShiftJis}, {"yu gothic", kCharsetShiftJis},
      {"yu mincho", kCharsetShiftJis}, {"\uff2d\uff33 \u30b4\u30b7\u30c3\u30af", kCharsetShiftJis},
      {"simsun", kCharsetGb2312}, {"nsimsun", kCharsetGb2312}, {"simhei", kCharsetGb2312},
      {"microsoft yahei", kCharsetGb2312}, {"kaiti", kCharsetGb2312},
      {"fangsong", kCharsetGb2312}, {"dengxian", kCharsetGb2312},
      {"\u5b8b\u4f53", kCharsetGb2312}, {"\u9ed1\u4f53", kCharsetGb2312},
      {"\u5fae\u8f6f\u96c5\u9ed1", kCharsetGb2312},
      {"pmingliu", kCharsetChineseBig5}, {"mingliu", kCharsetChineseBig5},
      {"microsoft jhenghei", kCharsetChineseBig5}, {"dfkai-sb", kCharsetChineseBig5},
      {"\u65b0\u7d30\u660e\u9ad4", kCharsetChineseBig5},
      {"batang", kCharsetHangul}, {"batangche", kCharsetHangul}, {"gulim", kCharsetHangul},
      {"gulimche", kCharsetHangul}, {"dotum", kCharsetHangul}, {"gungsuh", kCharsetHangul},
      {"malgun gothic", kCharsetHangul}, {"\ubc14\ud0d5", kCharsetHangul},
      {"\uad74\ub9bc", kCharsetHangul}, {"\ub9d1\uc740 \uace0\ub515", kCharsetHangul},
  };
  std::string lower(face);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const Face& f : kFaces) {
    if (lower == f.name) return f.charset;
  }
  return kCharsetAnsi;
}

}  // namespace picture::internal
