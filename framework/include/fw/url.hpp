#pragma once
// A parsed absolute URL, normalised the way web URLs are: scheme in lower case, and for
// the web schemes (http, https, ws, wss, ftp, file) the host in lower case and the
// scheme's default port dropped.
#include <optional>
#include <string>
#include <string_view>

#include "fw/result.hpp"

namespace fw {

struct Url {
  std::string scheme;    // "https"
  std::string username;  // before '@', may be empty
  std::string password;
  std::string host;      // "example.com", "127.0.0.1", "[::1]"; empty without authority
  std::optional<int> port;
  std::string path;      // "/a/b"
  std::string query;     // without '?'
  std::string fragment;  // without '#'
  bool has_authority = false;
  bool has_query = false;
  bool has_fragment = false;

  static Result<Url> parse(std::string_view text);

  // The URL written out again in full.
  std::string text() const;
  // "scheme://host[:port]" for URLs with a host, "null" otherwise.
  std::string origin() const;
};

}  // namespace fw
