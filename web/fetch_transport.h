// The one libcurl exchange under every request profile: exactly the header lines it is given
// (libcurl's own Accept, Expect and Content-Type are held back), cookies of the shared store on
// request, redirects followed hop by hop so that each hop reads and feeds the store, limits that
// keep a hostile server from exhausting memory, cancellation at once through a stop token,
// connections kept open for the next request, each host's pacing, and the retries a caller asks
// for. The profiles decide everything a server can observe; this file only carries it out.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::transport {

struct Request {
  std::string url;
  // "GET", "POST", "HEAD"; a body is sent for POST and HEAD.
  std::string method = "GET";
  std::string body;
  // Header lines in the order they go on the wire, "Name: value" each.
  std::vector<std::string> lines;
  // Sent as the User-Agent line after Host unless `lines` carry one; empty sends none.
  std::string agent;
  // Read the shared store's cookies for every hop and store what every response sets.
  bool useCookieStore = false;
  bool http10 = false;
  bool verifyCertificates = true;
  bool followRedirects = true;
  // "host:port" of an HTTP proxy; empty for a direct connection.
  std::string proxy;
  std::string proxyUser, proxyPassword;
  // Handed to the server when it asks for authentication.
  std::string serverUser, serverPassword;
  // 0 means no limit of that kind. The stall limit gives up when no byte moved for that long.
  // The whole request, redirects included, never takes longer than the request deadline
  // (setRequestDeadline), nor longer than totalTimeoutMs when that is shorter.
  long connectTimeoutMs = 0;
  long stallTimeoutSeconds = 0;
  long totalTimeoutMs = 0;
  // Further tries of a GET (or a HEAD without a body) whose connection was reset or closed before
  // an answer, that ran out of time, or that was answered with a 5xx or 429; each after a longer
  // pause than the last. A request that may change something on the server is never repeated.
  int transientRetries = 0;
  std::stop_token cancel;
};

struct Response {
  std::string body;
  // Status line and header lines of the final response, each ending CR LF, as received.
  std::string rawHeaders;
  int status = 0;
};

// The final answer, whatever its status; or, for every failure (nothing sent, no answer, cut off,
// too large, too slow, cancelled), the reason: libcurl's error text or the program's own words.
std::expected<Response, std::string> perform(const Request& request);

// The longest any one request may take, so a server that trickles its answer cannot hold a
// worker for ever. Two minutes unless set.
void setRequestDeadline(std::chrono::milliseconds deadline);

// Splits a header text at line breaks into wire lines: blank lines go, each line keeps its text
// (with `normalise`, "Name: value" from the trimmed name and value). Lines without a colon go.
std::vector<std::string> headerTextLines(std::string_view headerText, bool normalise);

// Whether any of the lines is the header `name` (letter case ignored).
bool hasHeader(const std::vector<std::string>& lines, std::string_view name);

// The program's own certificate authorities, trusted besides the system's, from a PEM file that
// every request follows: a file written anew (another size or time of writing, or, after a
// certificate that failed the check, other bytes) is read again before the request, so a new
// authority is trusted from the next request on for as long as the program runs. An empty path
// trusts the system's alone. False when the file cannot be read now (the system's alone then).
bool followCaFile(const std::filesystem::path& pemFile);
// The same for the file that "[tls] ca" of a program home's endpoints.ini names: the endpoints
// file is followed as well, so a new authority file named there (or a new request bound under
// [limits]) applies from the next request on.
void followHomeTrust(const std::filesystem::path& home);

}  // namespace kestrune::transport
