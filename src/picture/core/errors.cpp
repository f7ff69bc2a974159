#include "core/errors.h"

#include <cstring>

namespace picture {

std::string unknownExtensionMessage(const std::string& extension) {
  return "Unknown picture file extension (." + extension + ")";
}

std::string cannotOpenMessage(const std::string& absolutePath, const std::string& reason) {
  return "Cannot open file \"" + absolutePath + "\". " + reason;
}

std::string cannotCreateMessage(const std::string& absolutePath, const std::string& reason) {
  return "Cannot create file \"" + absolutePath + "\". " + reason;
}

std::string notEnoughMemoryMessage(long long width, long long height) {
  return "Not enough memory for a bitmap of " + std::to_string(width) + " by " +
         std::to_string(height) + " pixels";
}

std::string PictureError::detailedText() const { return displayText(what()); }

std::string EWriteError::detailedText() const {
  std::string text = what();
  if (reason_ != 0) text += ". " + systemErrorText(reason_);
  return displayText(text);
}

std::string EJPEG::detailedText() const {
  // The number alone tells a user nothing: the library's reason goes beside it.
  std::string text = what();
  if (!reason_.empty()) text += " (" + reason_ + ")";
  return displayText(text);
}

std::string displayText(const std::string& message) {
  if (message.empty()) return message;
  // Only the lead byte of a multi-byte character matters, and it is always above ".".
  std::size_t last = message.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(message[last]) & 0xC0) == 0x80) --last;
  if (static_cast<unsigned char>(message[last]) > static_cast<unsigned char>('.')) {
    return message + ".";
  }
  return message;
}

std::string systemErrorText(int errorNumber) {
  std::string text = std::strerror(errorNumber);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace picture
