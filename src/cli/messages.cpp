#include "messages.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "io/formats.h"

namespace cli {

std::string escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string inputName(std::string_view input) {
  return input == kStandardStream ? "standard input" : std::string(input);
}

std::string outputName(std::string_view output) {
  return output == kStandardStream ? "standard output" : std::string(output);
}

namespace {

std::set<std::string> registeredExtensions() {
  std::set<std::string> extensions;
  for (const picture::Format& format : picture::Formats::instance().all()) {
    if (format.reads()) extensions.insert(format.extensions.begin(), format.extensions.end());
  }
  return extensions;
}

}  // namespace

std::string failureMessage(const picture::PictureError& error, std::string_view input,
                           std::string_view output) {
  if (error.namesItsFile()) return escaped(error.detailedText());
  const std::string file =
      error.about() == picture::FileRole::Output ? outputName(output) : inputName(input);
  return escaped(file + ": " + error.detailedText());
}

std::string listed(const std::vector<std::string>& items, std::string_view separator,
                   std::string_view last) {
  std::string list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) list += i + 1 == items.size() ? last : separator;
    list += items[i];
  }
  return list;
}

std::string extensionList(std::string_view separator, std::string_view last) {
  const std::set<std::string> extensions = registeredExtensions();
  return listed(std::vector<std::string>(extensions.begin(), extensions.end()), separator, last);
}

std::string extensionList(std::string_view separator) {
  return extensionList(separator, separator);
}

std::string kindsSentence() {
  const std::set<std::string> extensions = registeredExtensions();
  std::string sentence = "It reads";
  std::size_t left = extensions.size();
  for (const std::string& extension : extensions) {
    --left;
    sentence += " ." + extension + (left > 1 ? "," : left == 1 ? " and" : " files");
  }
  return sentence;
}

void printLine(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

}  // namespace cli
