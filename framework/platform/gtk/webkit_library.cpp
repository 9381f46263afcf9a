#include "webkit_library.hpp"

#include <dlfcn.h>

#include <string>

namespace fw::platform::gtk {
namespace {

// The library of the WebKitGTK 4.1 API; its dependencies (JavaScriptCore among them)
// come with it.
constexpr const char* kLibrary = "libwebkit2gtk-4.1.so.0";

WebKitLibrary g_library;
bool g_loaded = false;

}  // namespace

Result<void> load_webkit() {
  if (g_loaded) return {};
  void* handle = ::dlopen(kLibrary, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return err(std::string("cannot load the web engine: ") + (why ? why : kLibrary));
  }
  WebKitLibrary library;
  std::string missing;
#define OVFW_WEBKIT_RESOLVE(name)                                                  \
  library.name = reinterpret_cast<decltype(library.name)>(::dlsym(handle, #name)); \
  if (!library.name) missing += std::string(missing.empty() ? "" : ", ") + #name;
  OVFW_WEBKIT_ENTRY_POINTS(OVFW_WEBKIT_RESOLVE)
#undef OVFW_WEBKIT_RESOLVE
  // The handle stays open for the life of the process either way: an engine that
  // was partly used cannot be taken out again.
  if (!missing.empty()) return err("the web engine lacks " + missing);
  g_library = library;
  g_loaded = true;
  return {};
}

const WebKitLibrary& webkit() { return g_library; }

}  // namespace fw::platform::gtk
