// The GLib and GDK plumbing the GTK backend's files stand on: objects and
// text GLib allocated, owned the C++ way, and a colour of ours as GDK takes it.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <memory>

namespace vontrel::shell {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
// Text GLib allocated for us, freed with g_free.
using GText = std::unique_ptr<char, GFree>;

// 0xRRGGBBAA, as the window settings give it.
inline GdkRGBA to_gdk(std::uint32_t rgba) {
  return {((rgba >> 24) & 0xff) / 255.0, ((rgba >> 16) & 0xff) / 255.0, ((rgba >> 8) & 0xff) / 255.0,
          (rgba & 0xff) / 255.0};
}

}  // namespace vontrel::shell
