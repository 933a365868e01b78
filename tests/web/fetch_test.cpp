// The request profiles against the demo market over real HTTP and HTTPS: the header lines each
// profile puts on the wire, cookies, certificates, time-outs, cancellation and the body limit.
#include "web/fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "tools/demo-market/market.h"
#include "web/guarded_fetch.h"
#include "web/shared_cookie_store.h"
#include "base/operation_log.h"
#include "base/platform_process.h"
#include "base/profile_file.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using demo::Fault;
using demo::MarketResponse;
using Clock = std::chrono::steady_clock;

// Peak resident memory of this process in MiB; 0 where the system does not say.
long peakMemoryMiB() { return static_cast<long>(peakResidentBytes() >> 20); }

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class Fetch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    market = new demo::DemoMarket();
    market->start();
    market->addRoute("", "/setcookie", [](const demo::MarketRequest&) {
      MarketResponse response = MarketResponse::bytes("set", "text/plain");
      response.headers.emplace_back("set-cookie", "lower=1");
      response.headers.emplace_back("Set-Cookie", "pathed=2; Path=/");
      response.headers.emplace_back("Set-Cookie", "emptied=; Path=/");
      return response;
    });
    market->addRoute("GET", "/hop", [](const demo::MarketRequest&) {
      MarketResponse response = MarketResponse::bytes("moved", "text/plain");
      response.status = 302;
      response.headers.emplace_back("Set-Cookie", "hop=1; Path=/");
      response.headers.emplace_back("Location", "/echo/cookie");
      return response;
    });
  }
  static void TearDownTestSuite() {
    delete market;
    market = nullptr;
  }
  void SetUp() override {
    market->clearRequests();
    market->clearFaults();
    setSharedCookieStore(store);
    setTrustedCaFile({});
  }
  void TearDown() override {
    setSharedCookieStore(nullptr);
    setTrustedCaFile({});
  }

  std::string url(const std::string& path) const { return market->baseUrl() + path; }
  demo::RecordedRequest onlyRequest() const {
    auto requests = market->requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? demo::RecordedRequest{} : requests.front();
  }

  static demo::DemoMarket* market;
  std::shared_ptr<SharedCookieStore> store = std::make_shared<SharedCookieStore>();
};

demo::DemoMarket* Fetch::market = nullptr;

constexpr const char* kMsie9 = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
constexpr const char* kMsie6 = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr const char* kPictureAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";

TEST_F(Fetch, EachProfileSendsExactlyItsHeaderLines) {
  const std::string page = url("/echo/cookie?x=1");
  const std::string host = "Host: " + market->host();
  store->setFromHeader(page, "stored=1; Path=/");

  struct Case {
    const char* profile;
    std::function<std::string()> fetch;
    const char* version;
    std::vector<std::string> lines;
  } cases[] = {
      {"FetchDirect",
       [&] { FetchOptions o; o.url = page; return FetchDirect(o).body; }, "HTTP/1.1",
       {host, kMsie9, "Accept: */*", "Referer: " + page, "Accept-Language: zh-cn",
        "Content-Type: application/x-www-form-urlencoded", "Cookie: stored=1"}},
      {"FetchTimed",
       [&] { FetchOptions o; o.url = page; return FetchTimed(o).body; }, "HTTP/1.1",
       {host, "Accept: */*", "Referer: " + page, "Accept-Language: zh-cn", kMsie9,
        "Content-Type: application/x-www-form-urlencoded"}},
      {"FetchFallback",
       [&] { FetchOptions o; o.url = page; return FetchFallback(o).body; }, "HTTP/1.1",
       {host, "User-Agent: Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)",
        "Referrer: " + page, kPictureAccept, "Accept-Language: zh-cn",
        "Content-Type: application/x-www-form-urlencoded"}},
      {"FetchPlain", [&] { return FetchPlain(page); }, "HTTP/1.0",
       {host, kMsie6, "Accept: */*", "Connection: Keep-Alive", "Cookie: stored=1"}},
      {"FetchGuarded",
       [&] { FetchOptions o; o.url = page; return FetchGuarded(o).body; }, "HTTP/1.1",
       {host, kMsie6, kPictureAccept, "Referer: " + page, "Accept-Language: zh-cn",
        "Cookie: stored=1"}},
  };
  for (const Case& c : cases) {
    market->clearRequests();
    const std::string body = c.fetch();
    auto request = onlyRequest();
    EXPECT_EQ(request.method, "GET") << c.profile;
    EXPECT_EQ(request.version, c.version) << c.profile;
    EXPECT_EQ(request.headerLines, c.lines) << c.profile;
    EXPECT_EQ(request.body, "") << c.profile;
    // The echo answers with the Cookie line it got: the body came back as sent.
    EXPECT_EQ(body, request.header("Cookie")) << c.profile;
  }
}

TEST_F(Fetch, CompletedHeadersAreWrittenBackAndCallerLinesKept) {
  // FetchDirect takes a User-Agent line in any letter case as its agent; FetchTimed's test is
  // case-sensitive and adds its own line as well; a lower-case content-type does not count.
  FetchOptions direct;
  direct.url = url("/echo/cookie");
  direct.headers = "user-agent: Trellis/1.0\r\ncontent-type: text/plain";
  FetchDirect(direct);
  EXPECT_EQ(direct.headers,
            "user-agent: Trellis/1.0\r\ncontent-type: text/plain\r\nAccept: */*\r\nReferer: " +
                direct.url +
                "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded");
  auto sent = onlyRequest().headerLines;
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "user-agent: Trellis/1.0"), 1);
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                          [](const std::string& l) { return l.rfind("User-Agent", 0) == 0; }),
            0);
  EXPECT_NE(std::find(sent.begin(), sent.end(), "content-type: text/plain"), sent.end());

  market->clearRequests();
  FetchOptions timed;
  timed.url = url("/echo/cookie");
  timed.headers = "user-agent: Trellis/1.0";
  FetchTimed(timed);
  sent = onlyRequest().headerLines;
  EXPECT_NE(std::find(sent.begin(), sent.end(), "user-agent: Trellis/1.0"), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), kMsie9), sent.end());
}

TEST_F(Fetch, SuppliedCookieTextBypassesTheStoreAndCollectsTheAnswer) {
  store->setFromHeader(url("/"), "stored=1; Path=/");
  FetchOptions options;
  options.url = url("/setcookie");
  options.cookies = "";
  FetchResult result = FetchDirect(options);
  EXPECT_EQ(onlyRequest().header("Cookie"), "");
  // The lower-case header name was written "Set-Cookie"; the empty value is kept by this form.
  EXPECT_NE(result.headers.find("Set-Cookie: lower=1\r\n"), std::string::npos);
  EXPECT_EQ(result.cookies, "lower=1; pathed=2; emptied=");
  EXPECT_EQ(options.cookies, "lower=1; pathed=2; emptied=");
  EXPECT_EQ(store->cookieHeaderFor(url("/")), "stored=1");

  // A cookie text goes as a Cookie line and the answer is merged into it.
  market->clearRequests();
  options.cookies = "mine=1; pathed=0";
  FetchDirect(options);
  EXPECT_EQ(onlyRequest().header("Cookie"), "mine=1; pathed=0");
  EXPECT_EQ(options.cookies, "lower=1; pathed=2; emptied=; mine=1");

  // FetchTimed merges always and never touches the store; FetchFallback and FetchGuarded
  // collect the strict form.
  FetchOptions timed;
  timed.url = url("/setcookie");
  EXPECT_EQ(FetchTimed(timed).status, 200);
  EXPECT_EQ(timed.cookies, "lower=1; pathed=2; emptied=");
  FetchOptions fallback;
  fallback.url = url("/setcookie");
  fallback.wantCookies = true;
  EXPECT_EQ(FetchFallback(fallback).cookies, "pathed=2");
  EXPECT_EQ(store->cookieHeaderFor(url("/")), "stored=1");
  FetchOptions guarded;
  guarded.url = url("/setcookie");
  guarded.wantCookies = true;
  EXPECT_EQ(FetchGuarded(guarded).cookies, "pathed=2");
  EXPECT_EQ(store->cookieHeaderFor(url("/")), "stored=1; lower=1; pathed=2; emptied=");
}

TEST_F(Fetch, StoreTravelsAlongRedirects) {
  FetchOptions options;
  options.url = url("/hop");
  FetchResult result = FetchDirect(options);
  EXPECT_EQ(result.body, "hop=1");
  EXPECT_EQ(market->requests().size(), 2u);

  // Not followed when asked.
  market->clearRequests();
  FetchOptions stay;
  stay.url = url("/hop");
  stay.noRedirect = true;
  EXPECT_EQ(FetchDirect(stay).body, "moved");
  EXPECT_EQ(market->requests().size(), 1u);
}

TEST_F(Fetch, HeadSendsItsBodyLikePostButGuardedSendsOnlyGetAndPost) {
  for (auto profile : {&FetchDirect, &FetchTimed}) {
    market->clearRequests();
    FetchOptions options;
    options.url = url("/echo/cookie");
    options.method = "HEAD";
    options.bodyText = "a=中";
    profile(options);
    auto request = onlyRequest();
    EXPECT_EQ(request.method, "HEAD");
    EXPECT_EQ(request.body, "a=\xd6\xd0");  // the GBK bytes of the text
    EXPECT_EQ(request.header("Content-Length"), "4");
  }

  market->clearRequests();
  FetchOptions post;
  post.url = url("/echo/cookie");
  post.method = "post";
  post.bodyText = "a=1";
  FetchGuarded(post);
  auto request = onlyRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, "a=1");
  auto& lines = request.headerLines;
  auto type = std::find(lines.begin(), lines.end(), "Content-Type: application/x-www-form-urlencoded");
  ASSERT_NE(type, lines.end());
  EXPECT_EQ(*(type + 1), "Content-Length: 3");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("Content-Length", 0) == 0; }),
            1);

  market->clearRequests();
  FetchOptions put;
  put.url = url("/echo/cookie");
  put.method = "PUT";
  put.bodyText = "a=1";
  FetchResult nothing = FetchGuarded(put);
  EXPECT_EQ(nothing.body, "");
  EXPECT_TRUE(market->requests().empty());
}

TEST_F(Fetch, CertificatesAreCheckedExceptByFetchTimed) {
  // A market of its own: connections the other tests left open are not counted.
  demo::DemoMarket own;
  own.start();
  const std::string page = own.secureBaseUrl() + "/echo/cookie";
  const auto connections = [&] { return own.traffic(own.httpsPort()).connections; };
  FetchOptions timed;
  timed.url = page;
  EXPECT_EQ(FetchTimed(timed).status, 200);
  // The check was tried once, and the connection made without it is kept.
  EXPECT_EQ(FetchTimed(timed).status, 200);
  EXPECT_EQ(connections(), 2);

  FetchOptions direct;
  direct.url = page;
  EXPECT_EQ(FetchDirect(direct).headers, "");
  EXPECT_EQ(FetchPlain(page), "");
  EXPECT_EQ(own.requestsTo("/echo").size(), 2u);  // only FetchTimed got through

  ASSERT_TRUE(setTrustedCaFile(own.caFile()));
  FetchOptions trusted;
  trusted.url = page;
  EXPECT_NE(FetchDirect(trusted).headers.find("200"), std::string::npos);
  // FetchGuarded takes https addresses as well.
  FetchOptions guarded;
  guarded.url = page;
  guarded.wantHeaders = true;
  EXPECT_NE(FetchGuarded(guarded).headers.find("200"), std::string::npos);
  // Once the certificate passes, FetchTimed goes on the checked requests' connections too.
  const int before = connections();
  EXPECT_EQ(FetchTimed(timed).status, 200);
  EXPECT_EQ(connections(), before);
  EXPECT_EQ(own.requestsTo("/echo").size(), 5u);
  EXPECT_FALSE(setTrustedCaFile(own.caFile().parent_path() / "missing.pem"));
}

// A window stays open while the demo market restarts with a new test authority: the home's
// authority file, written anew in place or named anew in endpoints.ini, is trusted from the next
// request on, without starting the program again.
TEST_F(Fetch, TheHomesAuthorityFileIsFollowedFromTheNextRequestOn) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() /
      ("kestrune-fetch-trust-" + std::to_string(Clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(home / "options");
  const auto fetched = [](const demo::DemoMarket& market) {
    FetchOptions options;
    options.url = market.secureBaseUrl() + "/echo/cookie";
    return FetchDirect(options).error;
  };
  auto first = std::make_unique<demo::DemoMarket>();
  first->start();
  ASSERT_FALSE(first->writeEndpoints(home).has_value());
  configureWebAccess(home);
  EXPECT_EQ(fetched(*first), "");

  // The same file, rewritten with the new market's authority; endpoints.ini stays as it was.
  first.reset();
  demo::DemoMarket second;
  second.start();
  EXPECT_NE(fetched(second), "");
  std::ofstream(demo::DemoMarket::caCopyIn(home), std::ios::binary | std::ios::trunc) << second.caPem();
  EXPECT_EQ(fetched(second), "");

  // endpoints.ini names another file.
  demo::DemoMarket third;
  third.start();
  ProfileFile endpoints = ProfileFile::load(demo::DemoMarket::endpointsFileIn(home));
  endpoints.setValue("tls", "ca", third.caFile().string());
  ASSERT_FALSE(endpoints.save(demo::DemoMarket::endpointsFileIn(home)).has_value());
  EXPECT_EQ(fetched(third), "");

  setSharedCookieStore(store);
  std::filesystem::remove_all(home);
}

TEST_F(Fetch, TimeOutsEndRequestsToAServerThatNeverAnswers) {
  market->setFault("/never", Fault::hanging());
  auto start = Clock::now();
  FetchOptions guarded;
  guarded.url = url("/never");
  guarded.timeoutSeconds = 2;
  EXPECT_EQ(FetchGuarded(guarded).body, "");
  double guardedSeconds = secondsSince(start);
  EXPECT_GE(guardedSeconds, 1.9);
  EXPECT_LT(guardedSeconds, 4.0);

  start = Clock::now();
  FetchOptions timed;
  timed.url = url("/never");
  timed.timeoutSeconds = 1;
  FetchResult result = FetchTimed(timed);
  EXPECT_EQ(result.body, "");
  EXPECT_EQ(result.status, 0);
  double timedSeconds = secondsSince(start);
  EXPECT_GE(timedSeconds, 0.9);
  EXPECT_LT(timedSeconds, 3.5);
}

TEST_F(Fetch, AStopRequestAbandonsARequestAtOnce) {
  market->setFault("/never", Fault::hanging());
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop.request_stop();
  });
  auto start = Clock::now();
  FetchOptions options;
  options.url = url("/never");
  options.cancel = stop.get_token();
  EXPECT_EQ(FetchDirect(options).body, "");
  EXPECT_LT(secondsSince(start), 1.5);
  stopper.join();
}

TEST_F(Fetch, FailedTransfersGiveAnEmptyBody) {
  struct Case {
    const char* what;
    Fault fault;
  } cases[] = {
      {"reset", Fault::resetting()},
      {"truncated", Fault::truncated()},
      {"oversized, declared", Fault::hugeBody(std::size_t{100} << 20, true)},
      {"oversized, undeclared", Fault::hugeBody(std::size_t{100} << 20, false)},
  };
  for (const Case& c : cases) {
    market->setFault("/offer/", c.fault);
    FetchOptions options;
    options.url = url("/offer/" + market->fixtureItemIds().front() + ".html");
    const FetchResult result = FetchDirect(options);
    EXPECT_EQ(result.body, "") << c.what;
    // The reason travels with the failure.
    EXPECT_FALSE(result.error.empty()) << c.what;
    if (std::string(c.what).starts_with("oversized")) {
      EXPECT_EQ(result.error, "body over 64 MiB");
    }
  }
  // Refused as it came: 100 MiB never piled up in memory.
  EXPECT_LT(peakMemoryMiB(), 300);
  // A server error is an answer: its page comes back.
  market->setFault("/offer/", Fault::failing());
  FetchOptions options;
  options.url = url("/offer/x.html");
  const FetchResult answered = FetchTimed(options);
  EXPECT_NE(answered.body, "");
  EXPECT_EQ(answered.status, 500);
  EXPECT_EQ(answered.error, "HTTP 500");
  market->clearFaults();
  options.url = url("/offer/" + market->fixtureItemIds().front() + ".html");
  EXPECT_EQ(FetchDirect(options).error, "");
}

TEST_F(Fetch, ATricklingServerCannotHoldAnyProfilePastTheDeadline) {
  // Sixteen bytes every tenth of a second never stalls, and a detail page would take minutes.
  market->setFault("/offer/", Fault::slowBody(100ms, 16));
  const std::string page = url("/offer/" + market->fixtureItemIds().front() + ".html");
  setRequestDeadline(1s);
  struct Case {
    const char* profile;
    std::function<FetchResult(FetchOptions&)> fetch;
  } cases[] = {
      {"FetchDirect", FetchDirect},
      {"FetchTimed", FetchTimed},
      {"FetchFallback", FetchFallback},
      {"FetchGuarded", FetchGuarded},
      {"FetchPlain",
       [](FetchOptions& options) {
         FetchResult result;
         result.body = FetchPlain(options.url);
         return result;
       }},
  };
  for (const Case& c : cases) {
    FetchOptions options;
    options.url = page;
    options.timeoutSeconds = 60;  // the profiles' own bounds are longer than the deadline
    const auto start = Clock::now();
    const FetchResult result = c.fetch(options);
    EXPECT_EQ(result.body, "") << c.profile;
    EXPECT_LT(secondsSince(start), 3.0) << c.profile;
    if (std::string(c.profile) != "FetchPlain") {
      EXPECT_FALSE(result.error.empty()) << c.profile;
    }
  }
  setRequestDeadline(120s);

  // FetchTimed's own bound: four phases of its time-out.
  FetchOptions timed;
  timed.url = page;
  timed.timeoutSeconds = 1;
  const auto start = Clock::now();
  EXPECT_EQ(FetchTimed(timed).body, "");
  EXPECT_GE(secondsSince(start), 3.5);
  EXPECT_LT(secondsSince(start), 6.0);
}

TEST_F(Fetch, ACookieFloodWritesTheStoreOnceAndAFailedWriteIsLogged) {
  // The store's file cannot be replaced (a folder stands at its name), so every write attempt
  // fails and says so in the log: one line per write.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("kestrune-cookie-flood-" + std::to_string(Clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(folder / "cookies.txt");
  auto failing = std::make_shared<SharedCookieStore>(folder / "cookies.txt");
  auto log = std::make_shared<MemoryLogSink>();
  failing->setLog(log);
  setSharedCookieStore(failing);

  FetchOptions options;
  options.url = url("/hostile/cookie-flood");
  EXPECT_EQ(FetchDirect(options).body, "cookies");
  EXPECT_FALSE(failing->all().empty());
  ASSERT_EQ(log->lines().size(), 1u);
  EXPECT_NE(log->lines()[0].find("cookies.txt"), std::string::npos) << log->lines()[0];
  // The temporary file of the failed write is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

TEST_F(Fetch, RequestsGoOnConnectionsAlreadyOpenExceptThoseThatMayChangeSomething) {
  // A market of its own: connections the other tests left open are not counted.
  demo::DemoMarket own;
  own.start();
  const auto connections = [&] { return own.traffic(own.httpPort()).connections; };
  const auto url = [&](const std::string& path) { return own.baseUrl() + path; };
  for (int i = 0; i < 6; ++i) {
    FetchOptions options;
    options.url = url("/echo/cookie");
    EXPECT_EQ(FetchDirect(options).error, "");
  }
  EXPECT_EQ(connections(), 1);
  // A POST never goes on a connection libcurl might find closed and send it again on; the next
  // read finds one open.
  FetchOptions post;
  post.url = url("/echo/cookie");
  post.method = "POST";
  post.bodyText = "a=1";
  EXPECT_EQ(FetchDirect(post).error, "");
  EXPECT_EQ(connections(), 2);
  FetchOptions again;
  again.url = url("/echo/cookie");
  EXPECT_EQ(FetchTimed(again).status, 200);
  EXPECT_EQ(connections(), 2);
  // The plain profile speaks HTTP/1.0 and asks to keep the connection, so it goes on the open one.
  for (int i = 0; i < 3; ++i) FetchPlain(url("/echo/cookie"));
  EXPECT_EQ(connections(), 2);
  EXPECT_EQ(FetchTimed(again).status, 200);
  EXPECT_EQ(connections(), 2);
  EXPECT_EQ(own.requests().size(), 12u);
}

TEST_F(Fetch, ReadsThatFailOnTheWayAreTriedAgainAndNothingElseIs) {
  struct Case {
    std::string name;
    Fault fault;
    std::string method;
    std::size_t requests;
    int status;
  };
  const auto times = [](Fault fault, int count) {
    fault.times = count;
    return fault;
  };
  for (const Case& c : {Case{"reset twice", times(Fault::resetting(), 2), "GET", 3, 200},
                        Case{"500 twice", times(Fault::failing(), 2), "GET", 3, 200},
                        Case{"500 for ever", Fault::failing(), "GET", 3, 500},
                        Case{"a POST answered 500", times(Fault::failing(), 1), "POST", 1, 500},
                        Case{"a POST reset", times(Fault::resetting(), 1), "POST", 1, 0}}) {
    SCOPED_TRACE(c.name);
    market->clearRequests();
    market->setFault("/echo/", c.fault);
    FetchOptions options;
    options.url = url("/echo/cookie");
    options.method = c.method;
    options.bodyText = c.method == "POST" ? "order=1" : "";
    options.transientRetries = 2;
    EXPECT_EQ(FetchTimed(options).status, c.status);
    EXPECT_EQ(market->requestsTo("/echo/").size(), c.requests);
    market->clearFaults();
  }
}

}  // namespace
}  // namespace kestrune
