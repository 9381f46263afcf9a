/*
 * Checks with libcurl's URL parser that a text is an absolute URL, and returns its scheme together
 * with the text exactly as it was given.
 */
#include "fw/updater/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace fw::updater {

Result<ParsedUrl> parse_absolute_url(std::string_view text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return err("out of memory");
  // libcurl reads up to a terminating zero, which a string_view does not promise.
  std::string copy(text);
  if (auto rc = curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
    return err("invalid URL \"" + copy + "\": " + curl_url_strerror(rc));
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme)
    return err("invalid URL \"" + copy + "\": no scheme");
  ParsedUrl out{scheme, std::move(copy)};
  curl_free(scheme);
  return out;
}

}  // namespace fw::updater
