#include "fw/updater/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <memory>

namespace fw::updater {
namespace {

void ensure_curl() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)ready;
}

using Clock = std::chrono::steady_clock;

struct Transfer {
  const HeadHandler* on_head = nullptr;
  const ChunkHandler* on_chunk = nullptr;
  CURL* curl = nullptr;
  std::optional<std::uint64_t> max_body;
  std::optional<std::chrono::milliseconds> stall_timeout;
  std::optional<HttpRequest::MinRate> min_rate;
  HttpResponse response;
  std::uint64_t received = 0;
  bool head_seen = false;
  bool refused = false;
  bool too_large = false;
  bool stalled = false;
  bool too_slow = false;
  // A request has gone out on the connection in use (TLS, where used, done): from then on
  // only the exchange's own time limit can end it.
  bool connected = false;
  curl_off_t last_count = 0;
  Clock::time_point last_data = Clock::now();
  curl_off_t window_count = 0;
  Clock::time_point window_start = Clock::now();
};

// "30 秒", "1500 毫秒".
std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " 秒";
  return std::to_string(d.count()) + " 毫秒";
}

// "1 GiB", "4 MiB", "64 KiB", "1000 字节".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1u << 10, kMiB = 1u << 20, kGiB = 1u << 30;
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " 字节";
}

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

// Ends a transfer whose body has gone without a byte for longer than its stall limit, or
// brought less than its floor in one of its windows. Called about once a second even
// while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t now_count, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = Clock::now();
  if (now_count != t->last_count) {
    t->last_count = now_count;
    t->last_data = now;
  } else if (t->stall_timeout && now - t->last_data >= *t->stall_timeout) {
    t->stalled = true;
    return 1;
  }
  if (t->min_rate && now - t->window_start >= t->min_rate->window) {
    if (static_cast<std::uint64_t>(now_count - t->window_count) < t->min_rate->bytes) {
      t->too_slow = true;
      return 1;
    }
    t->window_start = now;
    t->window_count = now_count;
  }
  return 0;
}

// A new connection is being made (or one of several tried): not connected until a request
// goes out on it.
int on_socket(void* user, curl_socket_t, curlsocktype) {
  static_cast<Transfer*>(user)->connected = false;
  return CURL_SOCKOPT_OK;
}

int on_request_ready(void* user, char*, char*, int, int) {
  static_cast<Transfer*>(user)->connected = true;
  return CURL_PREREQFUNC_OK;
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
  Transfer t{on_head, on_chunk, curl.get(), req.max_body, req.stall_timeout, req.min_rate};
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
  curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, on_socket);
  curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, &t);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, on_request_ready);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, tls.accept_invalid_certs ? 0L : 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, tls.accept_invalid_hostnames ? 0L : 2L);
  if (!tls.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, tls.ca_file.c_str());
  // To libcurl 0 means no limit; to the caller it is the shortest one.
  auto ms = [](std::chrono::milliseconds d) { return std::max<long>(1, static_cast<long>(d.count())); };
  if (req.timeout) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms(*req.timeout));
  if (req.connect_timeout) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ms(*req.connect_timeout));
  if (req.stall_timeout || req.min_rate) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  if (req.proxy) curl_easy_setopt(c, CURLOPT_PROXY, req.proxy->c_str());

  t.last_data = t.window_start = Clock::now();
  CURLcode rc = curl_easy_perform(c);
  // The limits say in the user's words which one ended the exchange: these texts reach
  // the update dialog as they are.
  const std::string where = "（" + req.url + "）";
  if (t.too_large) return err("更新文件过大：超过 " + size_text(*req.max_body) + " 的上限，已停止下载" + where);
  if (t.stalled) return err("下载停滞：更新服务器 " + duration_text(*req.stall_timeout) + "没有传来数据" + where);
  if (t.too_slow)
    return err("下载过慢：更新服务器 " + duration_text(req.min_rate->window) + "内传来的数据不足 " +
               size_text(req.min_rate->bytes) + "，已停止下载" + where);
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    // While connecting the shorter of the two limits holds; once connected, only the
    // exchange's own.
    if (t.connected && req.timeout)
      return err("更新服务器答复超时：" + duration_text(*req.timeout) + "内没有答完" + where);
    std::optional<std::chrono::milliseconds> bound = req.connect_timeout;
    if (req.timeout && (!bound || *req.timeout < *bound)) bound = req.timeout;
    if (!t.connected && bound) return err("连接更新服务器超时：" + duration_text(*bound) + "内没有连上" + where);
  }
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
