// The one instance of a registry, made and filled on first use and never destroyed, so that it
// outlives every static object that may still ask it during exit.
//
//   Formats& Formats::instance() { return registryOf<Formats, registerBuiltInFormats>(); }
#pragma once

namespace picture {

template <class Registry, void (*Fill)(Registry&)>
Registry& registryOf() {
  static Registry* const made = [] {
    auto* registry = new Registry;
    Fill(*registry);
    return registry;
  }();
  return *made;
}

}  // namespace picture
