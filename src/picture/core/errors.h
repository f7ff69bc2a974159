// The engine's errors. Every failure is an exception derived from `PictureError`, which holds
// the message a user is shown; the class tells what went wrong.
//
//   try { picture.loadFromFile(name); }
//   catch (const picture::PictureError& e) { show(picture::displayText(e.what())); }
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace picture {

class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file that is not a picture of its kind, or a file name of no registered kind.
class EInvalidGraphic : public PictureError {
  using PictureError::PictureError;
};
// A file that cannot be opened for reading (missing, not a regular file, not allowed).
class EFOpenError : public PictureError {
  using PictureError::PictureError;
};
// A file that cannot be created or given its name when a picture is saved.
class EFCreateError : public PictureError {
  using PictureError::PictureError;
};
// A file that ends before its picture does, or that the system fails to read.
class EReadError : public PictureError {
  using PictureError::PictureError;
};
// A save that the file system does not complete, or a picture its file format cannot hold.
// `reason()` is the system's error number where the system gave one (ENOSPC, EPIPE, ...),
// else 0; the message stays the same either way.
class EWriteError : public PictureError {
 public:
  explicit EWriteError(const std::string& message, int reason = 0)
      : PictureError(message), reason_(reason) {}
  int reason() const { return reason_; }

 private:
  int reason_;
};
// Memory that is not there for a picture, or a size outside the 32-bit range.
class EOutOfResources : public PictureError {
  using PictureError::PictureError;
};
// A failure of the operating system itself. The engine throws none: every failure of the system
// it meets is one of the file errors above, carrying the system's text.
class EOSError : public PictureError {
  using PictureError::PictureError;
};
// A JPEG file the library refuses. The message is "JPEG error #N" with the library's message
// number; `reason()` is the library's own text for it, where there is one, else empty.
class EJPEG : public PictureError {
 public:
  explicit EJPEG(const std::string& message, std::string reason = {})
      : PictureError(message), reason_(std::move(reason)) {}
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

inline constexpr const char* kBitmapNotValid = "Bitmap image is not valid";
inline constexpr const char* kStreamReadError = "Stream read error";
inline constexpr const char* kStreamWriteError = "Stream write error";

// "Unknown picture file extension (.txt)"; `extension` without its dot, in the name's case.
std::string unknownExtensionMessage(const std::string& extension);
// `Cannot open file "/abs/name". reason`
std::string cannotOpenMessage(const std::string& absolutePath, const std::string& reason);
// `Cannot create file "/abs/name". reason`
std::string cannotCreateMessage(const std::string& absolutePath, const std::string& reason);
// "Not enough memory for a bitmap of W by H pixels"
std::string notEnoughMemoryMessage(long long width, long long height);

// The text an error box shows for `message`: a full stop is added when the last character
// sorts after "." (letters, digits, most punctuation and every non-ASCII character).
std::string displayText(const std::string& message);

// The system's text for an errno value, without trailing spaces, line breaks and full stops.
std::string systemErrorText(int errorNumber);

}  // namespace picture
