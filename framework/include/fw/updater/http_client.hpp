#pragma once
// HTTP GET for the updater (libcurl): check requests and streamed downloads.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fw/result.hpp"

namespace fw::updater {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct TlsOptions {
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  std::string ca_file;  // extra trust anchors; empty: the system's store only
};

struct HttpRequest {
  std::string url;
  Headers headers;
  // The whole exchange, from the first connection to the last byte; none: no limit.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
  // Until the connection (TLS included) stands; none: the client's own (5 minutes).
  std::optional<std::chrono::milliseconds> connect_timeout;
  // How long the body may go without a byte once asked for; none: no limit.
  std::optional<std::chrono::milliseconds> stall_timeout;
  // At least `bytes` of the body in every `window` from the start; none: no floor.
  struct MinRate {
    std::uint64_t bytes;
    std::chrono::milliseconds window;
  };
  std::optional<MinRate> min_rate;
  // Schemes the request and every redirect it follows may use ("https", "http,https").
  std::string protocols = "http,https";
  // Bodies larger than this fail the exchange; none: no limit (streamed bodies).
  std::optional<std::uint64_t> max_body;
};

struct HttpResponse {
  long status = 0;
  std::optional<std::uint64_t> content_length;
  std::string body;  // empty when the body went to a chunk handler
};

// Called once with the status and length before the first chunk; return false to stop.
using HeadHandler = std::function<bool(long status, std::optional<std::uint64_t> content_length)>;
// Sees each piece of the body; return false to stop the transfer.
using ChunkHandler = std::function<bool(std::string_view chunk)>;

class HttpClient {
 public:
  explicit HttpClient(TlsOptions tls) : tls_(std::move(tls)) {}

  // A failed exchange (no response) is an error; any status is a response. A limit of
  // the request that was reached ends the exchange with a text that says which.
  Result<HttpResponse> get(const HttpRequest& req) const;
  // Streams the body; `on_head` sees the status first and may refuse it.
  Result<HttpResponse> get_streamed(const HttpRequest& req, const HeadHandler& on_head,
                                    const ChunkHandler& on_chunk) const;

 private:
  TlsOptions tls_;
};

// "404 Not Found"; the code alone when the phrase is not known.
std::string status_text(long status);

}  // namespace fw::updater
