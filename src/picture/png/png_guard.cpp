/*
 * Sets libpng's jump point, runs one step under it, and gives false when libpng's error handler
 * jumps back.
 */
#include "png/png_guard.h"

#include <csetjmp>

namespace picture::internal {

bool runGuarded(png_structp png, void (*step)(png_structp, void*), void* data) {
  if (setjmp(png_jmpbuf(png))) return false;
  step(png, data);
  return true;
}

void jumpOnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void ignorePngWarning(png_structp, png_const_charp) {}

}  // namespace picture::internal
