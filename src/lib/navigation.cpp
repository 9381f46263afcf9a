/*
 * Decides whether the web view may follow an address, handing refused web addresses to a callback.
 */
#include "lib/navigation.hpp"

#include "fw/ipc.hpp"

namespace ov {

bool is_local_host(const fw::Url& url) {
  const std::string& host = url.host;
  if (host.empty()) return false;
  if (host == "127.0.0.1" || host == "localhost") return true;
  const std::string private_host(fw::kPrivateHostName);
  if (host == private_host) return true;
  const std::string suffix = "." + private_host;
  // The leading dot and the strict size test matter: a host that merely ends in the same letters
  // is not a sub-domain.
  return host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool navigation_guard(const fw::Url& url, const OpenInBrowser& open_in_browser) {
  if (url.scheme != "http" && url.scheme != "https") return true;
  if (is_local_host(url)) return true;
  if (open_in_browser) open_in_browser(url.text());
  return false;
}

}  // namespace ov
