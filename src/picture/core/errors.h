// The engine's errors. Every failure is an exception derived from `PictureError`, which holds
// the message a user is shown; the class tells what went wrong. Where a job has two files, the
// picture read and the file written, an error also tells which of them it is about: a reading
// or writing error from where it is raised, any other failure from the step that reads the
// input or makes the output (`attributed`).
//
//   try { picture.loadFromFile(name); }
//   catch (const picture::PictureError& e) { show(picture::displayText(e.what())); }
//
//   Size written = attributed(FileRole::Output, [&] { return job.write(target); });
#pragma once

#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace picture {

// The file a failure is about: the picture read, the file written, or not known (yet).
enum class FileRole { Unknown, Input, Output };

class PictureError : public std::runtime_error {
 public:
  explicit PictureError(const std::string& message, FileRole about = FileRole::Unknown)
      : std::runtime_error(message), about_(about) {}

  FileRole about() const { return about_; }
  // Gives an error that does not know its file the file `about`; a known one keeps its own.
  void attribute(FileRole about) {
    if (about_ == FileRole::Unknown) about_ = about;
  }
  // True for an error whose message names its file itself (one that cannot be opened or made).
  virtual bool namesItsFile() const { return false; }
  // The message as a line of text shows it: what() with its full stop (displayText), and the
  // system's or the library's reason where the error carries one.
  virtual std::string detailedText() const;

 private:
  FileRole about_;
};

// A file that is not a picture of its kind, or a file name of no registered kind.
class EInvalidGraphic : public PictureError {
 public:
  explicit EInvalidGraphic(const std::string& message) : PictureError(message, FileRole::Input) {}
};
// A file that cannot be opened for reading (missing, not a regular file, not allowed).
class EFOpenError : public PictureError {
 public:
  explicit EFOpenError(const std::string& message) : PictureError(message, FileRole::Input) {}
  bool namesItsFile() const override { return true; }
};
// A file that cannot be created or given its name when a picture is saved.
class EFCreateError : public PictureError {
 public:
  explicit EFCreateError(const std::string& message) : PictureError(message, FileRole::Output) {}
  bool namesItsFile() const override { return true; }
};
// A file that ends before its picture does, or that the system fails to read.
class EReadError : public PictureError {
 public:
  explicit EReadError(const std::string& message) : PictureError(message, FileRole::Input) {}
};
// A save that the file system does not complete, or a picture its file format cannot hold.
// `reason()` is the system's error number where the system gave one (ENOSPC, EPIPE, ...),
// else 0; the message stays the same either way.
class EWriteError : public PictureError {
 public:
  explicit EWriteError(const std::string& message, int reason = 0)
      : PictureError(message, FileRole::Output), reason_(reason) {}
  int reason() const { return reason_; }
  std::string detailedText() const override;

 private:
  int reason_;
};
// Memory that is not there for a picture, or a size outside the 32-bit range. Which file it is
// about depends on the step: reading the picture, or making the sheet.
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
      : PictureError(message, FileRole::Input), reason_(std::move(reason)) {}
  const std::string& reason() const { return reason_; }
  std::string detailedText() const override;

 private:
  std::string reason_;
};

inline constexpr const char* kOutOfSystemResources = "Out of system resources";

// Runs `step` and returns what it returns; a failure of it that does not know its file is about
// the file `about`. Memory the system refuses (std::bad_alloc) becomes EOutOfResources
// "Out of system resources", any other exception a PictureError of its text.
template <class Step>
decltype(auto) attributed(FileRole about, Step&& step) {
  try {
    return step();
  } catch (PictureError& error) {
    error.attribute(about);
    throw;
  } catch (const std::bad_alloc&) {
    throw EOutOfResources(kOutOfSystemResources, about);
  } catch (const std::exception& error) {
    throw PictureError(error.what(), about);
  }
}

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
