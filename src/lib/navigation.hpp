#pragma once
// The web view's navigation guard: the page stays on the embedded front-end and local
// addresses; every other web address opens in the system's default browser.
#include <functional>
#include <string>

#include "fw/url.hpp"

namespace ov {

// Opens an address outside the window; its result is not used.
using OpenInBrowser = std::function<void(const std::string& url)>;

// True when the host is exactly "127.0.0.1" or "localhost", is the framework's
// private host name, or is a sub-domain of it. The IPv6 loopback is not local.
bool is_local_host(const fw::Url& url);

// Allows every non-web scheme and local web addresses (any port); sends any other web
// address to `open_in_browser` and refuses it.
bool navigation_guard(const fw::Url& url, const OpenInBrowser& open_in_browser);

}  // namespace ov
