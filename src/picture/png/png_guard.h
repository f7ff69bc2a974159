// Running libpng calls that may fail. libpng reports an error by a long jump back to the frame
// that called setjmp; runGuarded is that frame, and it holds no C++ object, so the jump skips
// no destructor. Callers pass plain functions (captureless lambdas) that hold none either.
//
//   png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr,
//                                            jumpOnPngError, ignorePngWarning);
//   bool ok = runGuarded(png, [](png_structp p, void* info) {
//     png_read_info(p, static_cast<png_infop>(info));
//   }, info);
#pragma once

#include <png.h>

namespace picture::internal {

// Runs `step(png, data)`; false when libpng reported an error while it ran.
bool runGuarded(png_structp png, void (*step)(png_structp, void*), void* data);

// The error handler for runGuarded: jumps back to it.
void jumpOnPngError(png_structp png, png_const_charp message);
// Warnings are of no use to the engine's callers.
void ignorePngWarning(png_structp png, png_const_charp message);

}  // namespace picture::internal
