#pragma once
// Owning handles for what GLib hands out: a GObject reference, a string to g_free, a
// GError, a GUri. Each releases its object once, on every road out of the scope.
#include <glib-object.h>

#include <memory>

namespace fw::platform::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
// A full reference to a GObject (not a floating one: a widget given to a container is
// owned by the container).
template <typename T>
using GRef = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GStr = std::unique_ptr<char, GFree>;

struct GErrorFree {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GUriUnref {
  void operator()(GUri* uri) const {
    if (uri) g_uri_unref(uri);
  }
};
using GUriRef = std::unique_ptr<GUri, GUriUnref>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const {
    if (bytes) g_bytes_unref(bytes);
  }
};
using GBytesRef = std::unique_ptr<GBytes, GBytesUnref>;

}  // namespace fw::platform::gtk
