#include "web/fetch_transport.h"

#include <curl/curl.h>
#if KESTRUNE_CURL_OPENSSL_STORE
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "web/endpoints.h"
#include "web/request_pacing.h"
#include "web/shared_cookie_store.h"
#include "base/platform_environment.h"
#include "base/text.h"
#include "base/utf8_path.h"

namespace kestrune::transport {

namespace {

// A hostile or broken server cannot make the program hold more than this of one answer.
constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;
constexpr std::size_t kMaxHeaderBytes = std::size_t{1} << 20;
constexpr std::size_t kMostBodyReservedAhead = std::size_t{4} << 20;
constexpr int kMaxRedirects = 20;

std::atomic<long> requestDeadlineMs{120000};

std::once_flag globalInit;

// The authorities of verified requests: the system's and the program's own, parsed once into one
// certificate store that every connection shares. Handing libcurl the same authorities as a PEM
// text would have each new connection parse the whole system bundle again, which cost more
// processor time than everything else a request does.
#if KESTRUNE_CURL_OPENSSL_STORE
struct StoreDeleter {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using SharedStore = std::shared_ptr<X509_STORE>;
#else
// libcurl on another TLS library (Schannel on Windows) takes the authorities as PEM text only.
using SharedStore = std::shared_ptr<void>;
#endif

std::mutex caMutex;
SharedStore caStore;  // null: libcurl's own default authorities
// Where libcurl is built on another TLS library, the same authorities as one PEM text.
std::shared_ptr<const std::string> caBundle;
// Destinations whose certificate did not pass a check that a request without checks tried first;
// their requests go without one at once. Forgotten when the authorities change.
std::set<std::string> uncheckableDestinations;

// The system's own authorities as one PEM text where the program must hand them over itself
// (Schannel), else null. Schannel left to check a certificate on its own does so as the system
// does on Windows, but not at all under Wine; given the authorities, libcurl checks the chain
// itself, the same way everywhere.
std::shared_ptr<const std::string> systemBundle() {
  static const std::shared_ptr<const std::string> bundle = [] {
    std::string pem = systemAuthoritiesPem();
    return pem.empty() ? nullptr : std::make_shared<const std::string>(std::move(pem));
  }();
  return bundle;
}

bool curlUsesOpenSsl() {
#if KESTRUNE_CURL_OPENSSL_STORE
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info && info->ssl_version && std::string_view(info->ssl_version).starts_with("OpenSSL");
#else
  return false;
#endif
}

#if KESTRUNE_CURL_OPENSSL_STORE

// Adds every certificate of a PEM text to `store`; false when none could be read.
bool addPemCertificates(X509_STORE* store, std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> input(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  if (!input) return false;
  int added = 0;
  while (X509* certificate = PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, certificate) == 1) ++added;
    X509_free(certificate);
  }
  ERR_clear_error();
  return added > 0;
}

CURLcode useSharedStore(CURL*, void* sslContext, void* store) {
  // The context takes its own reference; the store outlives every connection that uses it.
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}
#endif

// TLS sessions and name lookups are shared by every request of the process: the next request to
// a host resumes the session of the last handshake with it instead of paying for a full one,
// which with five workers fetching from one host is most of a request's set-up time. libcurl
// only resumes a session for a request with the same certificate settings.
std::mutex shareLocks[CURL_LOCK_DATA_LAST];

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) { shareLocks[data].lock(); }
void unlockShare(CURL*, curl_lock_data data, void*) { shareLocks[data].unlock(); }

// Lives as long as the process; created after curl_global_init.
CURLSH* sharedSessions() {
  static CURLSH* share = [] {
    CURLSH* created = curl_share_init();
    if (created) {
      curl_share_setopt(created, CURLSHOPT_LOCKFUNC, lockShare);
      curl_share_setopt(created, CURLSHOPT_UNLOCKFUNC, unlockShare);
      curl_share_setopt(created, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
      curl_share_setopt(created, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    return created;
  }();
  return share;
}

struct Transfer {
  std::string body;
  std::string headers;
  bool tooLarge = false;
  bool headersTooLarge = false;
  // A HEAD that carries a body goes out as a custom method, for which libcurl would wait for an
  // answer body that never comes: the transfer ends when the final answer's headers are in.
  bool endAfterHeaders = false;
  bool headersDone = false;
  int lastStatus = 0;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  if (transfer->body.size() + bytes > kMaxBodyBytes) {
    transfer->tooLarge = true;
    return 0;  // makes libcurl stop with a write error
  }
  transfer->body.append(data, bytes);
  return bytes;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  std::string_view line(data, bytes);
  // Interim answers (100 Continue and the like) are forgotten when the next one begins.
  if (line.substr(0, 5) == "HTTP/") {
    transfer->headers.clear();
    std::size_t space = line.find(' ');
    transfer->lastStatus = space == std::string_view::npos ? 0 : std::atoi(line.data() + space + 1);
  }
  if (transfer->headers.size() + bytes > kMaxHeaderBytes) {
    transfer->tooLarge = true;
    transfer->headersTooLarge = true;
    return 0;
  }
  transfer->headers.append(line);
  // The body's room is taken once, as the answer announces it, instead of growing by doubling
  // (a 300 KB page would otherwise be copied five times over as it comes in). A server cannot
  // make the program take more than a picture's worth in advance.
  std::string_view field = line;
  while (!field.empty() && (field.back() == '\n' || field.back() == '\r')) field.remove_suffix(1);
  if (transfer->body.empty() && LowerAscii(HeaderName(field)) == "content-length") {
    const std::string value = HeaderValue(field);
    char* end = nullptr;
    const unsigned long long announced = std::strtoull(value.c_str(), &end, 10);
    if (!value.empty() && end && *end == '\0' && announced <= kMostBodyReservedAhead) {
      transfer->body.reserve(static_cast<std::size_t>(announced));
    }
  }
  if (transfer->endAfterHeaders && line == "\r\n" && transfer->lastStatus >= 200) {
    transfer->headersDone = true;
    return 0;
  }
  return bytes;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Connections stay open between requests. A lane is a multi handle, whose connection cache keeps
// what its requests opened, with the one easy handle it sends every hop on. A request takes a
// free lane that last went where it goes, or else one that still holds a connection there, or
// else a new one, so a host sees as many connections as requests went to it at once, each opened
// once, and requests to it go on connections already open (where the server keeps them). Which
// connection carries a request is all that changes: what it sends is set anew for every hop.
struct Lane {
  std::unique_ptr<CURLM, MultiDeleter> multi;
  std::unique_ptr<CURL, EasyDeleter> easy;
  // Where its connections go, the latest first; as many as its connection cache keeps.
  std::vector<std::string> destinations;
};

// Free lanes kept; more than this many requests at once only happen in bursts, after which the
// surplus lanes close their connections.
constexpr std::size_t kMostFreeLanes = 64;
// Connections one lane keeps open: enough for the few hosts one request goes through.
constexpr long kConnectionsPerLane = 8;

std::mutex laneMutex;
std::vector<std::unique_ptr<Lane>> freeLanes;

std::unique_ptr<Lane> takeLane(const std::string& destination) {
  {
    std::lock_guard lock(laneMutex);
    auto found = std::find_if(freeLanes.rbegin(), freeLanes.rend(), [&](const auto& lane) {
      return !lane->destinations.empty() && lane->destinations.front() == destination;
    });
    if (found == freeLanes.rend()) {
      found = std::find_if(freeLanes.rbegin(), freeLanes.rend(), [&](const auto& lane) {
        return std::ranges::find(lane->destinations, destination) != lane->destinations.end();
      });
    }
    // Else a lane that holds no connection: one holding others' would leave them unused while it
    // is away, and their next request would open yet another.
    if (found == freeLanes.rend()) {
      found = std::find_if(freeLanes.rbegin(), freeLanes.rend(),
                           [](const auto& lane) { return lane->destinations.empty(); });
    }
    if (found != freeLanes.rend()) {
      std::unique_ptr<Lane> lane = std::move(*found);
      freeLanes.erase(std::next(found).base());
      return lane;
    }
  }
  auto lane = std::make_unique<Lane>();
  lane->multi.reset(curl_multi_init());
  lane->easy.reset(curl_easy_init());
  if (lane->multi) curl_multi_setopt(lane->multi.get(), CURLMOPT_MAXCONNECTS, kConnectionsPerLane);
  return lane;
}

void returnLane(std::unique_ptr<Lane> lane) {
  std::lock_guard lock(laneMutex);
  if (freeLanes.size() < kMostFreeLanes) freeLanes.push_back(std::move(lane));
}

// Host, port and scheme: a redirect that leaves them drops the caller's credentials.
std::string origin(std::string_view url) {
  return LowerAscii(url.substr(0, 5)) + "|" + UrlHost(url, true);
}

bool isCredentialLine(std::string_view line) {
  std::string name = LowerAscii(HeaderName(line));
  return name == "cookie" || name == "authorization";
}

struct Hop {
  std::string url;
  std::string method;
  bool sendBody = false;
  std::vector<std::string> lines;
};

struct HopResult {
  CURLcode code = CURLE_OK;
  char errorText[CURL_ERROR_SIZE] = {};
  bool cancelled = false;
  Transfer transfer;
  int status = 0;
  std::string redirect;
};

// The lane a hop goes out on: where it connects, through which proxy, and whether it checks the
// server's certificate. libcurl never lets a request that checks certificates go on a connection
// opened without the check (nor the other way round), so a lane of the other kind would only
// open a second connection to the same host.
bool secureUrl(std::string_view url) { return LowerAscii(url.substr(0, 6)) == "https:"; }

// `checked`: whether this hop checks the server's certificate, which a request that does without
// the check may still try (see pacedHop).
std::string destinationOf(const Request& request, const std::string& url, bool checked) {
  // Certificate checking parts connections over TLS only; plain ones serve either kind.
  return origin(url) + "|" + Trim(request.proxy) +
         (!secureUrl(url) ? "" : checked ? "|checked" : "|unchecked");
}

HopResult performHop(const Request& request, const Hop& hop, bool checked, long totalTimeoutMs,
                     Lane& lane) {
  HopResult result;
  if (!lane.easy || !lane.multi) {
    result.code = CURLE_FAILED_INIT;
    return result;
  }
  const std::string destination = destinationOf(request, hop.url, checked);
  std::erase(lane.destinations, destination);
  lane.destinations.insert(lane.destinations.begin(), destination);
  if (lane.destinations.size() > static_cast<std::size_t>(kConnectionsPerLane)) {
    lane.destinations.pop_back();
  }
  CURL* e = lane.easy.get();
  curl_easy_reset(e);
  curl_easy_setopt(e, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, result.errorText);
  if (CURLSH* share = sharedSessions()) curl_easy_setopt(e, CURLOPT_SHARE, share);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION,
                   request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &result.transfer);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &result.transfer);
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));

  // An empty proxy string also keeps libcurl from taking one from the environment.
  const std::string proxy = Trim(request.proxy).empty() ? std::string() : "http://" + Trim(request.proxy);
  curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
  if (!proxy.empty() && !request.proxyUser.empty()) {
    curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
    curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
  }
  if (!request.serverUser.empty()) {
    // Probe first and answer a challenge, as a browser does, instead of sending the password
    // to every server unasked.
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    curl_easy_setopt(e, CURLOPT_USERNAME, request.serverUser.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, request.serverPassword.c_str());
  }

  SharedStore store;
  std::shared_ptr<const std::string> bundle;
  if (checked) {
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // A lane's multi handle would otherwise keep the authorities of its first verified connection
    // for a day, past a change of the program's own.
    curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
#endif
    {
      std::lock_guard lock(caMutex);
      store = caStore;
      bundle = caBundle;
    }
    if (!bundle && !store) bundle = systemBundle();
    if (bundle) {
      curl_blob blob{const_cast<char*>(bundle->data()), bundle->size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    }
#if KESTRUNE_CURL_OPENSSL_STORE
    else if (store) {
      curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
      curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
      curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &useSharedStore);
      curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, store.get());
    }
#endif
  } else {
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
  }

  if (request.connectTimeoutMs > 0) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
  if (request.stallTimeoutSeconds > 0) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, request.stallTimeoutSeconds);
  }
  if (totalTimeoutMs > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, totalTimeoutMs);
  // libcurl sends a request again by itself when a reused connection turns out closed; a request
  // that may change something on the server goes on a connection of its own, where it never does.
  if (hop.method != "GET" && !(hop.method == "HEAD" && !hop.sendBody)) {
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  }

  if (hop.method == "HEAD" && (!hop.sendBody || request.body.empty())) {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (hop.method == "HEAD") {
    result.transfer.endAfterHeaders = true;
  }
  if (hop.sendBody && !(hop.method == "HEAD" && request.body.empty())) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
  } else if (hop.method != "HEAD") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  if (hop.method != "GET" && hop.method != "POST") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }

  std::vector<std::string> lines = hop.lines;
  if (request.useCookieStore) {
    std::string cookies = sharedCookieStore()->cookieHeaderFor(hop.url);
    if (!cookies.empty()) lines.push_back("Cookie: " + cookies);
  }
  if (!request.agent.empty() && !hasHeader(lines, "User-Agent")) {
    curl_easy_setopt(e, CURLOPT_USERAGENT, request.agent.c_str());
  }
  std::vector<std::string> wire;
  for (const std::string& line : lines) {
    // libcurl reads "Name:" as "drop your own Name header"; an empty header line is sent by
    // writing it "Name;".
    wire.push_back(HeaderValue(line).empty() ? HeaderName(line) + ";" : line);
  }
  // libcurl adds these of its own unless told not to; the profile's lines are all that go.
  for (std::string_view own : {"Accept", "Expect", "Content-Type"}) {
    if (!hasHeader(lines, own)) wire.push_back(std::string(own) + ":");
  }
  std::unique_ptr<curl_slist, ListDeleter> list;
  for (const std::string& entry : wire) {
    curl_slist* grown = curl_slist_append(list.get(), entry.c_str());
    if (!grown) {
      result.code = CURLE_OUT_OF_MEMORY;
      return result;
    }
    (void)list.release();
    list.reset(grown);
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list.get());

  CURLM* const multi = lane.multi.get();
  curl_multi_add_handle(multi, e);
  {
    int running = 1;
    const int pollMs = static_cast<int>(pacing::StopCheckInterval.count());
    while (running) {
      if (request.cancel.stop_requested()) {
        result.cancelled = true;
        break;
      }
      if (curl_multi_perform(multi, &running) != CURLM_OK) break;
      if (running) curl_multi_poll(multi, nullptr, 0, pollMs, nullptr);
    }
  }
  int left = 0;
  result.code = CURLE_RECV_ERROR;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE) result.code = message->data.result;
  }
  if (result.code == CURLE_WRITE_ERROR && result.transfer.headersDone) result.code = CURLE_OK;
  curl_multi_remove_handle(multi, e);

  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  result.status = static_cast<int>(status);
  char* location = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
    result.redirect = location;
  }
  // The handle waits for the next hop without pointers into this one's buffers.
  curl_easy_reset(e);
  return result;
}

void storeResponseCookies(const std::string& url, std::string_view rawHeaders) {
  std::vector<std::string> values;
  for (const std::string& line : SplitText(rawHeaders, "\r\n")) {
    if (LowerAscii(HeaderName(line)) == "set-cookie") values.push_back(HeaderValue(line));
  }
  if (!values.empty()) sharedCookieStore()->setFromHeaders(url, values);
}

}  // namespace

std::vector<std::string> headerTextLines(std::string_view headerText, bool normalise) {
  std::vector<std::string> lines;
  for (std::string line : SplitText(headerText, "\n")) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A bare CR inside a line would end the header on the wire: nothing may smuggle one in.
    if (line.find('\r') != std::string::npos || line.find('\0') != std::string::npos) continue;
    if (line.find(':') == std::string::npos || HeaderName(line).empty()) continue;
    lines.push_back(normalise ? HeaderName(line) + ": " + HeaderValue(line) : line);
  }
  return lines;
}

bool hasHeader(const std::vector<std::string>& lines, std::string_view name) {
  const std::string wanted = LowerAscii(name);
  for (const std::string& line : lines) {
    if (LowerAscii(HeaderName(line)) == wanted) return true;
  }
  return false;
}

namespace {

// The authorities of verified requests from now on: the system's and `pem`'s.
void setExtraCaPem(std::string pem) {
  SharedStore store;
  std::shared_ptr<const std::string> bundle;
  // The store is worth having without an authority of the program's own too: it spares every
  // connection the parsing of the system bundle. The PEM text of other TLS libraries is not.
  if (!pem.empty() || curlUsesOpenSsl()) {
    // Either form replaces libcurl's default authorities, so the system's go in with the
    // program's.
    std::unique_ptr<CURL, EasyDeleter> probe(curl_easy_init());
    char* systemBundle = nullptr;
    // Schannel, given authorities of the program's own, trusts those alone: the system's store
    // is handed over with them.
    std::string system = systemAuthoritiesPem();
    if (system.empty() && probe &&
        curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &systemBundle) == CURLE_OK && systemBundle) {
      std::ifstream in(systemBundle, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      system = text.str();
    }
#if KESTRUNE_CURL_OPENSSL_STORE
    if (curlUsesOpenSsl()) {
      store = SharedStore(X509_STORE_new(), StoreDeleter{});
      addPemCertificates(store.get(), system);
      char* systemFolder = nullptr;
      if (probe && curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &systemFolder) == CURLE_OK &&
          systemFolder) {
        X509_STORE_load_path(store.get(), systemFolder);
      }
      if (!pem.empty()) addPemCertificates(store.get(), pem);
    } else
#endif
    {
      bundle = std::make_shared<const std::string>(system + "\n" + pem);
    }
  }
  {
    std::lock_guard lock(caMutex);
    caStore = std::move(store);
    caBundle = std::move(bundle);
    uncheckableDestinations.clear();
  }
  // Connections opened under the earlier authorities are not taken for checked ones again.
  std::vector<std::unique_ptr<Lane>> closing;
  std::lock_guard lock(laneMutex);
  closing.swap(freeLanes);
}

// A file as far as a look at it tells, without reading it.
struct FileStamp {
  bool exists = false;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type written{};
  bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::filesystem::path& file) {
  FileStamp stamp;
  if (file.empty()) return stamp;
  std::error_code error;
  stamp.size = std::filesystem::file_size(file, error);
  if (error) return {};
  stamp.written = std::filesystem::last_write_time(file, error);
  if (error) return {};
  stamp.exists = true;
  return stamp;
}

std::optional<std::string> fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Where the program's own authorities come from and what was read from there last. A request
// takes a look at the files (two stats) before it goes: far less than the request itself.
struct TrustSource {
  std::filesystem::path home;  // whose endpoints file names the PEM file; empty: a file of its own
  FileStamp endpointsStamp;
  std::filesystem::path pemFile;
  FileStamp pemStamp;
  std::optional<std::string> pem;  // as last read and trusted; empty when it could not be read
  bool readable = true;
};

std::mutex trustMutex;
TrustSource trust;

enum class Recheck { Stamps, Bytes };

// Reads the source again where it changed; with Recheck::Bytes the PEM file's bytes are compared
// even when its stamp is the same (a file rewritten within the file system's clock tick, at the
// same size). Returns whether the trusted authorities changed. Holds trustMutex, then caMutex.
bool refreshTrust(Recheck recheck) {
  std::lock_guard lock(trustMutex);
  std::filesystem::path pemFile = trust.pemFile;
  if (!trust.home.empty()) {
    const FileStamp stamp = stampOf(endpointsFile(trust.home));
    if (!(stamp == trust.endpointsStamp)) {
      trust.endpointsStamp = stamp;
      const Endpoints endpoints = loadEndpoints(trust.home);
      pemFile = pathFromUtf8(endpoints.tlsCaFile);
      setRequestDeadline(std::chrono::seconds(endpoints.requestSeconds));
    }
  }
  const FileStamp stamp = stampOf(pemFile);
  if (pemFile == trust.pemFile && stamp == trust.pemStamp && recheck == Recheck::Stamps) return false;
  trust.pemFile = pemFile;
  trust.pemStamp = stamp;
  std::optional<std::string> bytes =
      pemFile.empty() ? std::optional<std::string>(std::string()) : fileBytes(pemFile);
  trust.readable = bytes.has_value();
  if (!bytes) bytes.emplace();
  if (trust.pem && *bytes == *trust.pem) return false;
  trust.pem = std::move(*bytes);
  setExtraCaPem(*trust.pem);
  return true;
}

// Starts following a source from scratch: what it holds now is read and trusted at once.
bool followSource(std::filesystem::path home, std::filesystem::path pemFile) {
  {
    std::lock_guard lock(trustMutex);
    trust = TrustSource{};
    trust.home = std::move(home);
    trust.pemFile = std::move(pemFile);
    // Unlike any stamp a file can have, so that the first look reads the endpoints file.
    trust.endpointsStamp.exists = true;
    trust.endpointsStamp.size = static_cast<std::uintmax_t>(-1);
  }
  // Nothing is trusted yet (pem is empty), so this sets the authorities whatever the file holds.
  refreshTrust(Recheck::Bytes);
  std::lock_guard lock(trustMutex);
  return trust.readable;
}

}  // namespace

bool followCaFile(const std::filesystem::path& pemFile) { return followSource({}, pemFile); }

void followHomeTrust(const std::filesystem::path& home) { followSource(home, {}); }

namespace {

// Why a hop failed, in words a log line can carry.
std::string failureText(const HopResult& result) {
  if (result.cancelled) return "stopped";
  if (result.transfer.headersTooLarge) return "headers over 1 MiB";
  if (result.transfer.tooLarge || result.code == CURLE_FILESIZE_EXCEEDED) return "body over 64 MiB";
  std::string text = curl_easy_strerror(result.code);
  if (result.errorText[0] != '\0') text += ": " + std::string(result.errorText);
  return text;
}

}  // namespace

void setRequestDeadline(std::chrono::milliseconds deadline) {
  requestDeadlineMs = static_cast<long>(std::max<long long>(1, deadline.count()));
}

namespace {

struct Failure {
  std::string text;
  // Worth another try: the connection was reset or closed before an answer, or time ran out.
  bool transient = false;
};

bool transientCode(CURLcode code) {
  return code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR || code == CURLE_GOT_NOTHING ||
         code == CURLE_OPERATION_TIMEDOUT;
}

std::string headerOf(std::string_view rawHeaders, std::string_view name) {
  const std::string wanted = LowerAscii(name);
  for (const std::string& line : SplitText(rawHeaders, "\r\n")) {
    if (LowerAscii(HeaderName(line)) == wanted) return HeaderValue(line);
  }
  return {};
}

// A TLS handshake that ended before any request went out: the certificate failed the check (or,
// with some TLS libraries, the handshake failed for it without saying so).
bool handshakeRefused(CURLcode code) {
  return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR;
}

// One hop on a lane of its destination, inside the pacing of its host.
std::expected<HopResult, Failure> pacedHop(const Request& request, const Hop& hop, long remainingMs) {
  const std::string host = UrlHost(hop.url, true);
  if (!pacing::enter(host, request.cancel)) return std::unexpected(Failure{"stopped"});
  // A request that does without a certificate check still tries with one first, so that it can
  // go on the connections the host's checked requests keep open (libcurl never lets the two
  // share one). Only a certificate that fails the check sends it, and its destination's later
  // requests, without one; nothing reached the server then, so nothing is sent twice.
  HopResult result;
  const std::string destination = destinationOf(request, hop.url, request.verifyCertificates);
  bool tryChecked = false;
  if (!request.verifyCertificates && secureUrl(hop.url)) {
    std::lock_guard lock(caMutex);
    tryChecked = !uncheckableDestinations.contains(destination);
  }
  if (tryChecked) {
    std::unique_ptr<Lane> lane = takeLane(destinationOf(request, hop.url, true));
    result = performHop(request, hop, true, remainingMs, *lane);
    returnLane(std::move(lane));
    if (handshakeRefused(result.code)) {
      std::lock_guard lock(caMutex);
      if (uncheckableDestinations.size() >= 256) uncheckableDestinations.clear();
      uncheckableDestinations.insert(destination);
    }
  }
  if (!tryChecked || handshakeRefused(result.code)) {
    std::unique_ptr<Lane> lane = takeLane(destination);
    result = performHop(request, hop, request.verifyCertificates, remainingMs, *lane);
    // The authority file may have been written anew too quickly for its stamp to tell: a refused
    // certificate is worth one more try when the file's bytes turn out to have changed.
    if (request.verifyCertificates && secureUrl(hop.url) && handshakeRefused(result.code) &&
        refreshTrust(Recheck::Bytes)) {
      result = performHop(request, hop, true, remainingMs, *lane);
    }
    returnLane(std::move(lane));
  }
  pacing::leave(host, result.code == CURLE_OK ? result.status : 0,
                headerOf(result.transfer.headers, "Retry-After"));
  return result;
}

std::expected<Response, Failure> performOnce(const Request& request) {
  const long limitMs = request.totalTimeoutMs > 0 ? std::min(request.totalTimeoutMs, requestDeadlineMs.load())
                                                  : requestDeadlineMs.load();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);

  Hop hop{request.url, request.method.empty() ? "GET" : request.method,
          request.method == "POST" || request.method == "HEAD", request.lines};
  for (int redirects = 0;; ++redirects) {
    const long remainingMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   deadline - std::chrono::steady_clock::now())
                                                   .count());
    if (remainingMs <= 0) {
      return std::unexpected(
          Failure{"no complete answer within " + std::to_string(limitMs / 1000) + " s", true});
    }
    auto paced = pacedHop(request, hop, remainingMs);
    if (!paced) return std::unexpected(std::move(paced.error()));
    HopResult& result = *paced;
    if (result.cancelled || result.code != CURLE_OK || result.transfer.tooLarge) {
      return std::unexpected(Failure{failureText(result), !result.cancelled &&
                                                              !result.transfer.tooLarge &&
                                                              transientCode(result.code)});
    }
    if (request.useCookieStore) storeResponseCookies(hop.url, result.transfer.headers);

    const int status = result.status;
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 ||
                          status == 308;
    if (!request.followRedirects || !redirect || result.redirect.empty()) {
      Response response;
      response.body = std::move(result.transfer.body);
      response.rawHeaders = std::move(result.transfer.headers);
      response.status = status;
      return response;
    }
    if (redirects == kMaxRedirects) {
      return std::unexpected(Failure{"more than " + std::to_string(kMaxRedirects) + " redirects"});
    }

    // Browsers turn a redirected POST into a GET (303 turns every method but HEAD into one).
    if ((status == 303 && hop.method != "HEAD") ||
        ((status == 301 || status == 302) && hop.method == "POST")) {
      hop.method = "GET";
      hop.sendBody = false;
    }
    if (origin(result.redirect) != origin(hop.url)) {
      std::erase_if(hop.lines, [](const std::string& line) { return isCredentialLine(line); });
    }
    hop.url = std::move(result.redirect);
  }
}

// Waits `pause` unless the request is stopped first; false when it was.
bool restUnlessStopped(std::chrono::milliseconds pause, const std::stop_token& cancel) {
  const auto until = std::chrono::steady_clock::now() + pause;
  while (!cancel.stop_requested()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, pacing::StopCheckInterval));
  }
  return false;
}

}  // namespace

std::expected<Response, std::string> perform(const Request& request) {
  std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  refreshTrust(Recheck::Stamps);
  // Only a request that reads may go twice: one that may change something on the server never
  // does, whatever happened to it.
  const bool repeatable = request.method.empty() || request.method == "GET" ||
                          (request.method == "HEAD" && request.body.empty());
  const int retries = repeatable ? std::max(0, request.transientRetries) : 0;
  for (int attempt = 0;; ++attempt) {
    auto result = performOnce(request);
    const bool overwhelmed = result && (result->status == 429 || result->status >= 500);
    if (attempt >= retries || !(overwhelmed || (!result && result.error().transient))) {
      if (result) return std::move(*result);
      return std::unexpected(std::move(result.error().text));
    }
    // Half a second, then a second: longer when the server names a longer wait.
    auto pause = std::chrono::milliseconds(500L << attempt);
    if (result) {
      const int named = pacing::retryAfterSeconds(headerOf(result->rawHeaders, "Retry-After"));
      if (named > 0) pause = std::max(pause, std::chrono::milliseconds(std::min(named, 30) * 1000));
    }
    if (!restUnlessStopped(pause, request.cancel)) return std::unexpected(std::string("stopped"));
  }
}

}  // namespace kestrune::transport
