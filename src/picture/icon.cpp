/*
 * Loading a TIcon always throws EInvalidGraphic, and drawing one leaves the canvas untouched.
 */
#include "icon.h"

#include "errors.h"

namespace picture {

void TIcon::loadFromSource(ByteSource&) { throw EInvalidGraphic("Icon image is not valid"); }

void TIcon::draw(TCanvas&, int, int) const {}

}  // namespace picture
