// URL parsing and the navigation guard's table of addresses.
#include <gtest/gtest.h>

#include "fw/url.hpp"
#include "lib/navigation.hpp"

namespace {

// Runs two tables: one of address texts through fw::Url::parse, one of parsed addresses through
// ov::navigation_guard. The parser lower-cases scheme and host, drops a default port and writes
// the address back as text. The guard takes such a parsed value, returns whether the window may
// load it, and passes a refused one to a callback. It therefore judges, and hands out, the
// normalised form and not the raw input.
TEST(UrlParse, NormalisesWebAddressesLikeTheUrlStandard) {
  struct Case {
    const char* in;
    const char* scheme;
    const char* host;
    int port;  // -1: none
    const char* text;
  } cases[] = {
      {"HTTP://LocalHost:3100/a?b#c", "http", "localhost", 3100, "http://localhost:3100/a?b#c"},
      {"https://example.com:443", "https", "example.com", -1, "https://example.com/"},
      {"http://[::1]:8080/", "http", "[::1]", 8080, "http://[::1]:8080/"},
      {"http://user:pw@Host.Example/p", "http", "host.example", -1, "http://user:pw@host.example/p"},
      {"ovfw://localhost/index.html", "ovfw", "localhost", -1, "ovfw://localhost/index.html"},
      {"about:blank", "about", "", -1, "about:blank"},
      {"data:text/html,<b>x</b>", "data", "", -1, "data:text/html,<b>x</b>"},
      {"blob:ovfw://localhost/1234", "blob", "", -1, "blob:ovfw://localhost/1234"},
      {"https:\\\\evil.example\\x", "https", "evil.example", -1, "https://evil.example/x"},
  };
  for (const auto& c : cases) {
    auto url = fw::Url::parse(c.in);
    ASSERT_TRUE(url.ok()) << c.in << ": " << url.error();
    EXPECT_EQ(url->scheme, c.scheme) << c.in;
    EXPECT_EQ(url->host, c.host) << c.in;
    // A port equal to the scheme's default counts as none: https with :443 gives -1 here and loses
    // the port in text().
    EXPECT_EQ(url->port.value_or(-1), c.port) << c.in;
    EXPECT_EQ(url->text(), c.text) << c.in;
  }
  // In turn: empty, no scheme, no host, a port above 65535, an unclosed bracket, and a scheme that
  // starts with a digit.
  for (const char* bad : {"", "/relative", "http://", "http://host:99999/", "http://[::1/", "1http://x"}) {
    EXPECT_FALSE(fw::Url::parse(bad).ok()) << bad;
  }
}

// Web addresses are judged by host, whatever the port. Names must match whole or, for the private
// host, end in a dot plus that name; a mere prefix or suffix match would let the look-alike hosts
// below stay in the window.
TEST(NavigationGuard, KeepsLocalAndNonWebAddressesAndSendsTheRestToTheBrowser) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"ovfw://localhost/index.html", true},            // the embedded page
      {"http://ovfw.localhost/index.html", true},       // its private host
      {"https://assets.ovfw.localhost/x", true},        // a sub-domain of it
      {"http://127.0.0.1:3100/api/media?path=a", true}, // the back end
      {"http://127.0.0.1:5173/", true},                 // any loopback port
      {"http://localhost:8080/", true},
      {"HTTP://LOCALHOST/", true},
      {"about:blank", true},
      {"data:text/html,hi", true},
      {"blob:ovfw://localhost/5f0c", true},
      {"mailto:someone@example.com", true},             // not a web scheme
      {"https://example.com/", false},
      {"http://evilovfw.localhost/", false},            // ends with the name, no dot
      {"http://ovfw.localhost.evil.com/", false},
      {"http://127.0.0.1.evil.com/", false},
      {"http://[::1]:3100/", false},                    // IPv6 loopback is not local
      {"https://localhost.example.com/", false},
      {"http://127.0.0.2/", false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> opened;
    auto url = fw::Url::parse(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    // The callback stands in for the browser and records what it would be asked to open.
    bool allowed = ov::navigation_guard(*url, [&](const std::string& u) { opened.push_back(u); });
    EXPECT_EQ(allowed, c.allowed) << c.url;
    if (c.allowed) {
      EXPECT_TRUE(opened.empty()) << c.url;
    } else {
      // Exactly one call, with the normalised text; an allowed address must cause none.
      EXPECT_EQ(opened, std::vector<std::string>{url->text()}) << c.url;
    }
  }
}

// A file address parses well but has an empty host, so parsing successfully must not be taken as
// being local.
TEST(NavigationGuard, AUrlWithoutHostIsNotLocal) {
  auto url = fw::Url::parse("file:///etc/passwd");
  ASSERT_TRUE(url.ok());
  EXPECT_FALSE(ov::is_local_host(*url));
}

}  // namespace
