#include "fw/updater/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

namespace fw::updater {
namespace {

void ensure_curl() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)ready;
}

struct Transfer {
  const HeadHandler* on_head = nullptr;
  const ChunkHandler* on_chunk = nullptr;
  CURL* curl = nullptr;
  std::optional<std::uint64_t> max_body;
  HttpResponse response;
  std::uint64_t received = 0;
  bool head_seen = false;
  bool refused = false;
  bool too_large = false;
};

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  // A new status line starts the headers of the next response of a redirect chain.
  if (line.starts_with("HTTP/")) t->response.content_length.reset();
  auto colon = line.find(':');
  if (colon != std::string_view::npos && lower(line.substr(0, colon)) == "content-length") {
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
    std::uint64_t len = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), len);
    if (ec == std::errc() && p == value.data() + value.size() && !value.empty()) t->response.content_length = len;
  }
  // A declared length over the limit ends the exchange before any of the body is read.
  // Redirect answers are not judged: their bodies are never read.
  if (line == "\r\n" && t->max_body && t->response.content_length && *t->response.content_length > *t->max_body) {
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code < 300 || code > 399) {
      t->too_large = true;
      return 0;
    }
  }
  return size * n;
}

bool deliver_head(Transfer* t) {
  if (t->head_seen) return !t->refused;
  t->head_seen = true;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->response.status);
  if (t->on_head && !(*t->on_head)(t->response.status, t->response.content_length)) t->refused = true;
  return !t->refused;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!deliver_head(t)) return 0;  // stops the transfer
  t->received += size * n;
  if (t->max_body && t->received > *t->max_body) {
    t->too_large = true;
    return 0;
  }
  if (t->on_chunk) {
    if (!(*t->on_chunk)(std::string_view(data, size * n))) return 0;
  } else
    t->response.body.append(data, size * n);
  return size * n;
}

Result<HttpResponse> perform(const TlsOptions& tls, const HttpRequest& req, const HeadHandler* on_head,
                             const ChunkHandler* on_chunk) {
  ensure_curl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return err("failed to create an HTTP client");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : req.headers) {
    if (name.find_first_of(":\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
      return err("invalid HTTP header `" + name + "`");
    std::string line = name + (value.empty() ? ";" : ": " + value);
    list.reset(curl_slist_append(list.release(), line.c_str()));
    if (!list) return err("out of memory");
  }
  Transfer t{on_head, on_chunk, curl.get(), req.max_body};
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  // Only web transfers, and of those only the schemes the caller allows, on the first
  // request and on every redirect: a manifest or a redirect must not make us read local
  // files, talk other protocols, or leave https where https is required.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, req.protocols.c_str());
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, req.protocols.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, tls.accept_invalid_certs ? 0L : 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, tls.accept_invalid_hostnames ? 0L : 2L);
  if (!tls.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, tls.ca_file.c_str());
  if (req.timeout) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout->count()));
  if (req.proxy) curl_easy_setopt(c, CURLOPT_PROXY, req.proxy->c_str());

  CURLcode rc = curl_easy_perform(c);
  if (t.too_large)
    return err("error sending request for url (" + req.url + "): the response is larger than " +
               std::to_string(*req.max_body) + " bytes");
  if (t.refused) return t.response;  // the caller judged the status
  if (rc != CURLE_OK) {
    std::string text = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    return err("error sending request for url (" + req.url + "): " + text);
  }
  deliver_head(&t);  // a response without a body still has its status judged
  return t.response;
}

}  // namespace

Result<HttpResponse> HttpClient::get(const HttpRequest& req) const { return perform(tls_, req, nullptr, nullptr); }

Result<HttpResponse> HttpClient::get_streamed(const HttpRequest& req, const HeadHandler& on_head,
                                              const ChunkHandler& on_chunk) const {
  return perform(tls_, req, &on_head, &on_chunk);
}

std::string status_text(long status) {
  static const std::pair<long, const char*> phrases[] = {
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
      {204, "No Content"}, {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"},
      {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {412, "Precondition Failed"}, {413, "Payload Too Large"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {429, "Too Many Requests"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"},
  };
  for (const auto& [code, phrase] : phrases)
    if (code == status) return std::to_string(status) + " " + phrase;
  return std::to_string(status);
}

}  // namespace fw::updater
