// The lines quiltora-tile writes on standard error: control characters in them escaped, and
// every failure of a run naming the file it is about, as "photo.bmp: Bitmap image is not
// valid." (INPUT and OUTPUT as given; "-" as "standard input" or "standard output").
//
//   catch (const picture::PictureError& e) {
//     printLine(failureMessage(e, options.input, options.output));
//   }
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

namespace cli {

inline constexpr const char* kProgram = "quiltora-tile";
// INPUT or OUTPUT "-": standard input or standard output.
inline constexpr std::string_view kStandardStream = "-";

// A failure the command line finds itself, about INPUT; its text is shown as it is.
class InputFailure : public picture::PictureError {
 public:
  explicit InputFailure(const std::string& text)
      : PictureError(text, picture::FileRole::Input) {}
  std::string detailedText() const override { return what(); }
};

// `text` with every control character shown escaped: \n, \t, \r, others as \xHH.
std::string escaped(std::string_view text);

// How a message names INPUT and OUTPUT.
std::string inputName(std::string_view input);
std::string outputName(std::string_view output);

// The message for a failed run, without the program's name and escaped, such as
// "photo.bmp: Bitmap image is not valid." or "out.bmp: Stream write error. No space left on
// device.": the file the error is about (INPUT where it does not know), then its detailed
// text. A message that names its file itself (a file that cannot be opened or created) stays
// as it is.
std::string failureMessage(const picture::PictureError& error, std::string_view input,
                           std::string_view output);

// "It reads .bmp, .emf, ... and .wmf files": every registered extension, for the message on a
// name of no known kind.
std::string kindsSentence();

// Every extension of a format that is read, lower-case and sorted: "bmp", "emf", ...; the last
// two joined by `last`.
std::string extensionList(std::string_view separator, std::string_view last);
std::string extensionList(std::string_view separator);

// `items` joined by `separator`, the last two by `last`: "bmp, png or tiff".
std::string listed(const std::vector<std::string>& items, std::string_view separator,
                   std::string_view last);

// Writes "quiltora-tile: `message`" and a line break on standard error.
void printLine(const std::string& message);

}  // namespace cli
