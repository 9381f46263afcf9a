/*
 * Splits an absolute URL into its parts and puts them together again as text or as an origin.
 * Parsing takes the scheme from the front, cuts fragment and query from the end, and then divides
 * the middle into authority and path. The schemes in is_web_scheme get a browser's leniency and a
 * lower-case host; others keep theirs as written. Nothing is percent-decoded and ".." segments
 * stay, so code that compares paths sees the raw text.
 */
#include "fw/url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace fw {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// plain char can hold.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string_view trim_c0_and_space(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

}  // namespace

Result<Url> Url::parse(std::string_view input) {
  std::string text;
  // Tabs and line breaks go from the middle too, so a scheme split by one is judged as the joined
  // word.
  for (char c : trim_c0_and_space(input)) {
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);  // as browsers do
  }
  std::string_view s = text;

  auto colon = s.find(':');
  // Refusing a colon at position 0 also ensures that s[0] exists in the next check.
  if (colon == std::string_view::npos || colon == 0) return err("relative URL without a base");
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return err("invalid scheme");
  for (char c : s.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return err("invalid scheme");
    }
  }
  Url url;
  url.scheme = lower(s.substr(0, colon));
  s.remove_prefix(colon + 1);
  const bool web = is_web_scheme(url.scheme);

  // Moves what follows the first separator into `out` and shortens s to what precedes it. The flag
  // tells "x?" with an empty query from "x" with none.
  auto cut = [&](char sep, std::string& out, bool& flag) {
    auto pos = s.find(sep);
    if (pos != std::string_view::npos) {
      out = std::string(s.substr(pos + 1));
      flag = true;
      s = s.substr(0, pos);
    }
  };
  // The fragment goes first, since a '?' after '#' belongs to it: "a#b?c" has the fragment "b?c"
  // and no query.
  cut('#', url.fragment, url.has_fragment);
  cut('?', url.query, url.has_query);

  // Web URLs treat '\' like '/' and tolerate any number of slashes before the host.
  std::string rest(s);
  if (web) std::replace(rest.begin(), rest.end(), '\\', '/');
  std::string_view r = rest;

  bool authority = false;
  if (web && url.scheme != "file") {
    while (!r.empty() && r.front() == '/') {
      r.remove_prefix(1);
      authority = true;
    }
    if (!authority) authority = true;  // "http:example.com" still names a host
  } else if (r.substr(0, 2) == "//") {
    r.remove_prefix(2);
    authority = true;
  }

  if (authority) {
    url.has_authority = true;
    auto end = r.find('/');
    std::string_view auth = r.substr(0, end);
    r = end == std::string_view::npos ? std::string_view{} : r.substr(end);

    auto at = auth.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view user = auth.substr(0, at);
      auto pc = user.find(':');
      url.username = std::string(user.substr(0, pc));
      if (pc != std::string_view::npos) url.password = std::string(user.substr(pc + 1));
      auth.remove_prefix(at + 1);
    }

    std::string_view host = auth;
    std::string_view port;
    // An IPv6 address holds colons itself, so the port is looked for only after the bracket:
    // "[::1]:8080" gives the host "[::1]", brackets kept, and port 8080.
    if (!auth.empty() && auth.front() == '[') {
      auto close = auth.find(']');
      if (close == std::string_view::npos) return err("invalid IPv6 host");
      host = auth.substr(0, close + 1);
      std::string_view after = auth.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return err("invalid host");
        port = after.substr(1);
      }
    } else {
      auto pc = auth.rfind(':');
      if (pc != std::string_view::npos) {
        host = auth.substr(0, pc);
        port = auth.substr(pc + 1);
      }
    }
    for (char c : host) {
      if (c == ' ' || c == '<' || c == '>' || c == '^' || c == '|') {
        return err("invalid host");
      }
    }
    url.host = web ? lower(host) : std::string(host);
    if (web && url.scheme != "file" && url.host.empty()) return err("empty host");
    if (!port.empty()) {
      int value = 0;
      auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
      // from_chars stops at the first non-digit, so the pointer check is what refuses "80x"; it
      // also accepts a minus sign, hence the lower bound.
      if (ec != std::errc() || p != port.data() + port.size() || value < 0 || value > 65535) {
        return err("invalid port");
      }
      if (default_port(url.scheme) != value) url.port = value;
    }
  }
  url.path = std::string(r);
  if (web && url.path.empty()) url.path = "/";
  return url;
}

std::string Url::text() const {
  std::string out = scheme + ":";
  if (has_authority) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (has_query) out += "?" + query;
  if (has_fragment) out += "#" + fragment;
  return out;
}

std::string Url::origin() const {
  if (!has_authority || host.empty()) return "null";
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

}  // namespace fw
