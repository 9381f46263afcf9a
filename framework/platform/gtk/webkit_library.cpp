#include "webkit_library.hpp"

#include <dlfcn.h>

#include <string>

#include "fw/test_hooks.hpp"

namespace fw::platform::gtk {
namespace {

WebKitLibrary g_library;
bool g_loaded = false;
// Test builds may point the loader elsewhere, to see a missing engine reported.
std::string g_library_file = kWebKitLibrary;

}  // namespace

Result<void> load_webkit() {
  if (g_loaded) return {};
  void* handle = ::dlopen(g_library_file.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return err(why ? why : g_library_file + ": cannot be loaded");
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
  if (!missing.empty()) return err(g_library_file + " lacks " + missing);
  g_library = library;
  g_loaded = true;
  return {};
}

const WebKitLibrary& webkit() { return g_library; }

}  // namespace fw::platform::gtk

namespace fw::test_hooks {

void load_web_engine_from(std::string library_file) { platform::gtk::g_library_file = std::move(library_file); }

}  // namespace fw::test_hooks
