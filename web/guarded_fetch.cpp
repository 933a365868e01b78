/*
 * Turns a caller's FetchOptions into one transport request and its answer back into a FetchResult.
 * The method is checked first; then the caller's header text is completed, written back into
 * options.headers and split into wire lines behind an optional Cookie line, and the cookie, proxy,
 * timeout, retry and cancel settings are copied onto the request. After transport::perform, a
 * failure becomes the result's error text, and a success fills the body, an HTTP error text for
 * statuses of 400 and up, and the cookies and raw headers the caller asked for.
 */
#include "web/guarded_fetch.h"

#include "web/cookie_jar.h"
#include "base/encoding.h"
#include "web/fetch_transport.h"
#include "base/text.h"

namespace kestrune {

namespace {

constexpr const char* kAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr int kDefaultTimeoutSeconds = 90;

bool contains(const std::string& text, std::string_view needle) {
  return FindText(text, needle, 0, true) != std::string::npos;
}

}  // namespace

FetchResult FetchGuarded(FetchOptions& options) {
  // Letter case of the method is ignored, so "Post" is sent as POST; a method such as "PUT"
  // returns at once with only the error set and nothing sent.
  std::string method = LowerAscii(options.method);
  if (method.empty() || method == "get") {
    method = "GET";
  } else if (method == "post") {
    method = "POST";
  } else {
    FetchResult refused;
    refused.error = "method " + options.method + " is not sent";
    return refused;
  }

  // Every line ends CR LF; a caller's last line without one would swallow the next.
  std::string headers = options.headers;
  // Looks at the last two characters: "A: b" ends " b" and gets CR LF appended; a one-character
  // text is compared whole.
  if (!headers.empty() && headers.substr(headers.size() > 1 ? headers.size() - 2 : 0) != "\r\n") {
    headers += "\r\n";
  }
  // The searched texts end with a space and ignore letter case.
  if (!contains(headers, "Accept: ")) {
    headers +=
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
        "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
        "application/msword, */*\r\n";
  }
  if (!contains(headers, "Referer: ")) headers += "Referer: " + options.url + "\r\n";
  if (!contains(headers, "Accept-Language: ")) headers += "Accept-Language: zh-cn\r\n";

  transport::Request request;
  request.url = options.url;
  request.method = method;
  if (method == "POST") {
    // Content-Length below counts the bytes after conversion, so it matches the body that goes on
    // the wire.
    request.body = Utf8ToGbk(options.bodyText);
    if (!request.body.empty()) {
      if (!contains(headers, "Content-Type: ")) {
        headers += "Content-Type: application/x-www-form-urlencoded\r\n";
      }
      headers += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    }
  }
  // Written back so the caller can see the header text as it was completed.
  options.headers = headers;

  const std::string cookies = Trim(options.cookies.value_or(std::string()));
  // The Cookie line goes ahead of every caller line.
  if (!cookies.empty()) request.lines.push_back("Cookie: " + cookies);
  for (std::string& line : transport::headerTextLines(headers, false)) {
    request.lines.push_back(std::move(line));
  }
  request.agent = kAgent;
  // The store is used whenever no cookie text was given; with storeCookies it is used alongside a
  // given text as well.
  request.useCookieStore = cookies.empty() || options.storeCookies;
  request.proxy = options.proxy;
  if (!Trim(options.proxyUser).empty() || !Trim(options.proxyPassword).empty()) {
    request.serverUser = options.proxyUser;
    request.serverPassword = options.proxyPassword;
  }
  // For example, a timeoutSeconds of 0 or below gives 90000 ms, and 15 gives 15000 ms.
  request.totalTimeoutMs =
      1000L * (options.timeoutSeconds > 0 ? options.timeoutSeconds : kDefaultTimeoutSeconds);
  request.transientRetries = options.transientRetries;
  request.cancel = options.cancel;

  auto response = transport::perform(request);
  if (!response) {
    FetchResult failed;
    failed.error = std::move(response.error());
    return failed;
  }

  FetchResult result;
  result.body = std::move(response->body);
  // A status of 400 or more still hands back its body, with the error set beside it.
  if (response->status >= 400) result.error = "HTTP " + std::to_string(response->status);
  const bool setsCookies = response->rawHeaders.find("Set-Cookie:") != std::string::npos;
  if (options.wantCookies && setsCookies) {
    result.cookies = CollectSetCookies(response->rawHeaders, CookieForm::Strict);
  }
  if (options.storeCookies && setsCookies) StoreSetCookies(response->rawHeaders, UrlHost(options.url));
  if (options.wantHeaders) result.headers = std::move(response->rawHeaders);
  return result;
}

}  // namespace kestrune
