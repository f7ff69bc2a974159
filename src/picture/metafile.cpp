#include "metafile.h"

#include "errors.h"

namespace picture {

void TMetafile::loadFromSource(ByteSource&) { throw EInvalidGraphic("Metafile is not valid"); }

void TMetafile::draw(TCanvas&, int, int) const {}

}  // namespace picture
