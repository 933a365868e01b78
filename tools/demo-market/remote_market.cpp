// The demo market as a Windows test program sees it: each DemoMarket is a market that the
// demo-market program of the build machine runs for it (started with --control, its address in
// KESTRUNE_DEMO_MARKET_CONTROL). Faults, settings and the recorded requests travel over plain
// HTTP on 127.0.0.1, and so do the answers of the routes a test adds.
#include <curl/curl.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>

#include "tools/demo-market/catalog.h"
#include "tools/demo-market/control.h"
#include "tools/demo-market/market.h"

namespace kestrune::demo {
namespace {

// libcurl write callback: appends each chunk to the std::string given as WRITEDATA. Returning the
// whole byte count tells libcurl the chunk was taken; any other count would end the transfer with
// an error.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// One control request; the answer's body. Throws std::runtime_error naming what failed.
std::string control(const std::string& method, const std::string& path, const std::string& body = {}) {
  // The variable is read on every request, so it must be set before the first market starts.
  const char* address = std::getenv("KESTRUNE_DEMO_MARKET_CONTROL");
  if (address == nullptr || *address == '\0') {
    throw std::runtime_error(
        "demo market: KESTRUNE_DEMO_MARKET_CONTROL names no demo-market --control to ask for a market");
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw std::runtime_error("demo market: cannot make a control request");
  const std::string url = std::string("http://") + address + path;
  std::string answer;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // An empty proxy string makes libcurl use no proxy, even if proxy variables are set, so loopback
  // requests go straight to the control server.
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
  // The verb is sent as given. For anything but GET, the POSTFIELDS below supply the body.
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  // Sent as plain text: a form body would meet the control server's small limit for forms.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: text/plain"), &curl_slist_free_all);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  if (method != "GET") {
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    // The size is given explicitly, so libcurl does not measure the body with strlen.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  // Bounds each control request to 60 seconds, so a hung control server fails the test instead of
  // stalling it.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
  const CURLcode code = curl_easy_perform(curl.get());
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // Any status other than 200 counts as a failure. The message carries libcurl's error text or the
  // status together with the answer's body.
  if (code != CURLE_OK || status != 200) {
    throw std::runtime_error("demo market: control request " + method + " " + path + " failed: " +
                             (code != CURLE_OK ? curl_easy_strerror(code) : std::to_string(status) + " " + answer));
  }
  return answer;
}

}  // namespace

// Filled from the control server's answer in start; ports stay 0 and id stays empty before then.
struct DemoMarket::State {
  std::string id;  // empty while not started
  int httpPort = 0;
  int httpsPort = 0;
  int securityPort = 0;
  int picturesPort = 0;
  std::string caPem;
  std::vector<std::string> fixtureIds;
  std::filesystem::path temporaryFolder;
};

// The path argument is not used, since the remote program owns the market's files.
DemoMarket::DemoMarket(std::filesystem::path) : state_(std::make_unique<State>()) {}

// A destructor must not throw, so a failing DELETE is swallowed here.
DemoMarket::~DemoMarket() {
  try {
    stop();
  } catch (const std::exception&) {
    // A market the build machine has lost already is stopped as far as the test is concerned.
  }
}

// The requested ports are ignored; the control server picks them and reports them in its answer.
void DemoMarket::start(MarketPorts) {
  State& s = *state_;
  if (!s.id.empty()) throw std::runtime_error("demo market: already started");
  // Only the first record is read. A missing key reads as an empty string, and atoi turns that
  // into port 0.
  const auto records = wireRecords(control("POST", "/markets"));
  if (records.empty()) throw std::runtime_error("demo market: the control answer holds no market");
  const WireRecord& market = records.front();
  auto value = [&market](const std::string& key) {
    auto found = market.find(key);
    return found == market.end() ? std::string() : found->second;
  };
  s.id = value("id");
  s.httpPort = std::atoi(value("http").c_str());
  s.httpsPort = std::atoi(value("https").c_str());
  s.securityPort = std::atoi(value("security").c_str());
  s.picturesPort = std::atoi(value("pictures").c_str());
  s.caPem = value("ca");
  s.fixtureIds.clear();
  // Takes every entry under the key "fixture", one per fixture item id, in record order.
  auto [from, to] = market.equal_range("fixture");
  for (auto it = from; it != to; ++it) s.fixtureIds.push_back(it->second);

  // Two random_device draws name the folder, so markets that start at the same time get separate
  // folders.
  std::random_device random;
  s.temporaryFolder = std::filesystem::temp_directory_path() /
                      ("kestrune-demo-market-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(s.temporaryFolder);
  // Written in binary mode so the PEM bytes land as received; caFile points at this file.
  std::ofstream(s.temporaryFolder / "ca.pem", std::ios::binary) << s.caPem;
}

// The folder is removed whether or not a market id is held, so cleanup also follows a start that
// failed midway.
void DemoMarket::stop() {
  State& s = *state_;
  if (!s.temporaryFolder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(s.temporaryFolder, ignored);
    s.temporaryFolder.clear();
  }
  if (s.id.empty()) return;
  // The id is cleared before the DELETE, so if it throws, a later stop, such as the destructor's,
  // does nothing more.
  const std::string id = std::move(s.id);
  s.id.clear();
  control("DELETE", "/markets/" + id);
}

int DemoMarket::httpPort() const { return state_->httpPort; }
int DemoMarket::httpsPort() const { return state_->httpsPort; }
int DemoMarket::securityPort() const { return state_->securityPort; }
int DemoMarket::picturesPort() const { return state_->picturesPort; }
std::filesystem::path DemoMarket::caFile() const { return state_->temporaryFolder / "ca.pem"; }
std::string DemoMarket::caPem() const { return state_->caPem; }

std::vector<RecordedRequest> DemoMarket::requests() const {
  std::vector<RecordedRequest> requests;
  // Every call asks the control server again, so the list includes requests made since the last
  // call.
  for (const auto& record : wireRecords(control("GET", "/markets/" + state_->id + "/requests"))) {
    requests.push_back(requestOf(record));
  }
  return requests;
}

std::vector<RecordedRequest> DemoMarket::requestsTo(std::string_view targetPrefix) const {
  std::vector<RecordedRequest> matching;
  for (auto& request : requests()) {
    // A prefix test: a target shorter than the prefix compares unequal and is left out.
    if (request.target.compare(0, targetPrefix.size(), targetPrefix) == 0) matching.push_back(std::move(request));
  }
  return matching;
}

PortTraffic DemoMarket::traffic(int port) const {
  const auto records = wireRecords(control("GET", "/markets/" + state_->id + "/traffic/" + std::to_string(port)));
  PortTraffic traffic;
  // With no record or a missing key, the counts stay 0.
  if (records.empty()) return traffic;
  auto number = [&records](const char* key) {
    auto found = records.front().find(key);
    return found == records.front().end() ? 0 : std::atoi(found->second.c_str());
  };
  traffic.connections = number("connections");
  traffic.peakRequestsAtOnce = number("peakRequestsAtOnce");
  return traffic;
}

void DemoMarket::clearRequests() { control("POST", "/markets/" + state_->id + "/clear-requests"); }

void DemoMarket::setFault(std::string targetPrefix, Fault fault) {
  // The fault travels as a single wire record naming its target prefix.
  control("POST", "/markets/" + state_->id + "/faults", wireText({faultRecord(targetPrefix, fault)}));
}

void DemoMarket::clearFaults() { control("POST", "/markets/" + state_->id + "/clear-faults"); }

void DemoMarket::setLatency(std::chrono::milliseconds latency) {
  // Each setting is one record with one key; durations travel as whole milliseconds.
  control("POST", "/markets/" + state_->id + "/settings",
          wireText({{{"latency", std::to_string(latency.count())}}}));
}

void DemoMarket::setConnectionDelay(std::chrono::milliseconds delay) {
  control("POST", "/markets/" + state_->id + "/settings",
          wireText({{{"connectionDelay", std::to_string(delay.count())}}}));
}

void DemoMarket::setSecurityCheck(bool on) {
  control("POST", "/markets/" + state_->id + "/settings", wireText({{{"securityCheck", on ? "1" : "0"}}}));
}

void DemoMarket::setListing(ListingSetup setup) {
  control("POST", "/markets/" + state_->id + "/settings",
          wireText({{{"layout", std::to_string(static_cast<int>(setup.layout))},
                     {"pages", std::to_string(setup.pages)},
                     {"itemsPerPage", std::to_string(setup.itemsPerPage)}}}));
}

void DemoMarket::setDetailLayout(DetailLayout layout) {
  control("POST", "/markets/" + state_->id + "/settings",
          wireText({{{"detailLayout", std::string(detailLayoutName(layout))}}}));
}

void DemoMarket::addRoute(std::string method, std::string pathPattern, RouteHandler handler) {
  // The handler is code of the test and cannot travel; its answer can. The tests' own routes
  // answer every request alike, so the answer to a request for the route's own path is sent once
  // and given to every request that the route matches.
  MarketRequest request;
  // The handler is called only once, with a request whose path and target are the pattern itself.
  // An empty method is shown to the handler as GET, but routeRecord still receives the method as
  // given.
  request.method = method.empty() ? "GET" : method;
  request.path = request.target = pathPattern;
  const MarketResponse response = handler(request);
  control("POST", "/markets/" + state_->id + "/routes",
          wireText({routeRecord(method, pathPattern, response)}));
}

std::vector<std::string> DemoMarket::fixtureItemIds() const { return state_->fixtureIds; }

}  // namespace kestrune::demo
