/*
 * Runs a local imitation of a marketplace for tests. A State object holds the route table, fault
 * rules, recorded requests and switches, guarded by one mutex. The constructor registers the
 * built-in routes. start loads the catalog, writes a throwaway CA file and binds an httplib server
 * on a free loopback port. It then puts a Front before that server on four ports, two of them with
 * TLS. Every request reaching the internal server goes through State::serve, which builds a
 * MarketRequest, runs the newest matching route and copies its MarketResponse back. Front reads
 * faults, latency and delay and records requests through hooks into the same State; stop undoes
 * start in reverse order and can run more than once.
 */
#include "tools/demo-market/market.h"

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "tools/demo-market/catalog.h"
#include "tools/demo-market/catalogue_services.h"
#include "tools/demo-market/offer_post_services.h"
#include "tools/demo-market/front.h"
#include "tools/demo-market/hostile.h"
#include "tools/demo-market/test_certificate.h"
#include "base/encoding.h"
#include "base/profile_file.h"
#include "base/program_home.h"

namespace kestrune::demo {
namespace {

// Lengths must match before any byte is compared. Each byte goes through unsigned char before
// tolower, so bytes above 127 never reach it as negative values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Keeps letters, digits and "-_.~" as they are and writes every other byte as %XX in upper-case
// hex. A multi-byte UTF-8 character therefore becomes several escapes, one per byte.
std::string percentEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // High nibble first: ':' is 0x3A, 0x3A >> 4 is 3 and 0x3A & 15 is 10, giving "%3A".
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The number after the last "pageNum=" of a listing address; 1 when there is none.
int pageNumberOf(std::string_view target) {
  auto at = target.rfind("pageNum=");
  if (at == std::string_view::npos) return 1;
  // Reading stops at the first non-digit, so "pageNum=12&x=1" gives 12, while "pageNum=" followed
  // by no digit gives 0 rather than 1. The number < 100000 guard stops after at most six
  // significant digits, so the result stays at or below 999999 and the int cannot overflow.
  int number = 0;
  for (size_t i = at + 8; i < target.size() && target[i] >= '0' && target[i] <= '9' && number < 100000; ++i) {
    number = number * 10 + (target[i] - '0');
  }
  return number;
}

// A listing key such as "plain-3" names the layout and the page count of that listing, so one
// market serves every layout side by side; other keys get the market's default listing.
ListingSetup listingSetupFor(std::string_view target, ListingSetup setup) {
  // Matched anywhere in the target, query included; this only ever turns filling by script on,
  // never off.
  if (target.find("scripted") != std::string_view::npos) setup.filledByScript = true;
  const std::pair<std::string_view, ListingLayout> names[] = {{"plain", ListingLayout::Plain},
                                                              {"wangpu", ListingLayout::Wangpu},
                                                              {"shopstreet", ListingLayout::ShopStreet},
                                                              {"newtmall", ListingLayout::NewTmall}};
  // Names are tried in this order and the first found wins, with no check of what surrounds it:
  // "search.htm?scid=plain-3" sets Plain and 3 pages.
  for (const auto& [name, layout] : names) {
    auto at = target.find(name);
    if (at == std::string_view::npos) continue;
    setup.layout = layout;
    size_t digits = at + name.size();
    // Without a dash, or with no digit after it, the page count of the incoming setup stays and
    // only the layout changes.
    if (digits < target.size() && target[digits] == '-') {
      int pages = 0;
      bool any = false;
      // The pages < 10000 guard keeps the count to at most five significant digits, so it cannot
      // overflow.
      for (size_t i = digits + 1; i < target.size() && target[i] >= '0' && target[i] <= '9' && pages < 10000; ++i) {
        pages = pages * 10 + (target[i] - '0');
        any = true;
      }
      if (any) setup.pages = pages;
    }
    break;
  }
  return setup;
}

// Everything before the first '?'; with no '?' the whole target, since substr with npos runs to
// the end.
std::string pathOf(std::string_view target) {
  auto query = target.find('?');
  return std::string(target.substr(0, query));
}

// Builds a server context from the PEM certificate and key held in memory and refuses protocol
// versions below TLS 1.2. The caller either gets a working context, which it must free, or an
// exception; on failure the context is freed before throwing.
SSL_CTX* makeTlsContext(const TestCertificate& certificate) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context) throw std::runtime_error("demo market: cannot create a TLS context");
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  BIO* certificateBio = BIO_new_mem_buf(certificate.serverCertificatePem.data(),
                                        static_cast<int>(certificate.serverCertificatePem.size()));
  X509* x509 = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
  BIO_free(certificateBio);
  BIO* keyBio = BIO_new_mem_buf(certificate.serverKeyPem.data(), static_cast<int>(certificate.serverKeyPem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
  BIO_free(keyBio);
  // Short-circuits, so a certificate or key that failed to parse is never handed to OpenSSL. The
  // local references are freed right after because the context keeps its own, and the free
  // functions accept null.
  bool ok = x509 && key && SSL_CTX_use_certificate(context, x509) == 1 && SSL_CTX_use_PrivateKey(context, key) == 1;
  X509_free(x509);
  EVP_PKEY_free(key);
  if (!ok) {
    SSL_CTX_free(context);
    throw std::runtime_error("demo market: cannot load the test certificate");
  }
  return context;
}

}  // namespace

// Everything shared by the owning thread, the internal server thread and Front's hooks. The fields
// from mutex down are read and written only under mutex; the ones above it are set by the
// constructor, start, stop and fixtureItemIds without locking.
struct DemoMarket::State {
  // An empty method matches every method. A pattern ending in '*' matches every path that starts
  // with the part before the star; other patterns match only the exact path.
  struct Route {
    std::string method;
    std::string pattern;
    RouteHandler handler;
  };

  std::filesystem::path fixtures;
  std::unique_ptr<Catalog> catalog;
  std::unique_ptr<httplib::Server> server;
  std::thread serverThread;
  std::unique_ptr<Front> front;
  SSL_CTX* tls = nullptr;
  TestCertificate certificate;
  std::filesystem::path temporaryFolder;
  // Zero until start has listened on each port, so hosts() and the pages built from it carry port
  // 0 before that.
  int httpPort = 0;
  int httpsPort = 0;
  int securityPort = 0;
  int picturesPort = 0;

  mutable std::mutex mutex;
  std::vector<RecordedRequest> recorded;
  std::map<std::string, Fault> faults;
  std::chrono::milliseconds latency{0};
  std::chrono::milliseconds connectionDelay{0};
  bool securityCheck = false;
  ListingSetup listing;
  DetailLayout detailLayout = DetailLayout::Classic;
  std::vector<Route> routes;
  // Only grows, one step per sign-in, so each session token differs even for the same login.
  unsigned sessions = 0;
  // Fixture offers their supplier has changed since the market started (/demo/change-item), and
  // offers taken away altogether (answered 404).
  std::map<std::string, std::map<std::string, std::string>> changedItems;
  std::set<std::string> missingItems;

  // Loopback "host:port" strings in the order http, https, pictures, as the catalog writes them
  // into pages.
  MarketHosts hosts() const {
    return {"127.0.0.1:" + std::to_string(httpPort), "127.0.0.1:" + std::to_string(httpsPort),
            "127.0.0.1:" + std::to_string(picturesPort)};
  }

  // Walks the routes newest first, so a route added later overrides an earlier one for the same
  // path. Returns an empty handler when nothing matches, which serve turns into 404. The handler
  // is returned by value, so it runs after the lock is released.
  RouteHandler findRoute(const std::string& method, const std::string& path) const {
    std::lock_guard lock(mutex);
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
      // HEAD is answered as GET without the body (the server drops it).
      if (!it->method.empty() && it->method != method && !(method == "HEAD" && it->method == "GET")) continue;
      const std::string& pattern = it->pattern;
      bool matches = !pattern.empty() && pattern.back() == '*'
                         ? path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0
                         : path == pattern;
      if (matches) return it->handler;
    }
    return {};
  }

  // Picks the rule with the longest prefix of the target, so a rule for "/offer/1" beats one for
  // "/offer/". A rule with times above zero is used up by one per call and erased when it reaches
  // zero; a rule with times of zero or less never runs out. The copy returned holds the count from
  // before the decrement: times 2 is returned as 2, then as 1, then the rule is gone.
  std::optional<Fault> takeFault(const std::string& target) {
    std::lock_guard lock(mutex);
    auto best = faults.end();
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      if (target.compare(0, it->first.size(), it->first) == 0 &&
          (best == faults.end() || it->first.size() > best->first.size())) {
        best = it;
      }
    }
    if (best == faults.end()) return std::nullopt;
    Fault fault = best->second;
    if (best->second.times > 0 && --best->second.times == 0) faults.erase(best);
    return fault;
  }

  // Parameters keep every value of a repeated key in httplib's order. request.secure is true only
  // when X-Demo-Market-Secure is exactly "1". That header and httplib's REMOTE_/LOCAL_ address
  // entries stay out of the headers handlers see.
  void serve(const httplib::Request& in, httplib::Response& out) {
    MarketRequest request;
    request.method = in.method;
    request.target = in.target;
    request.path = pathOf(in.target);
    request.body = in.body;
    for (const auto& [key, value] : in.params) request.params.emplace_back(key, value);
    for (const auto& [key, value] : in.headers) {
      if (key == "X-Demo-Market-Secure") {
        request.secure = value == "1";
      } else if (key != "REMOTE_ADDR" && key != "REMOTE_PORT" && key != "LOCAL_ADDR" && key != "LOCAL_PORT") {
        request.headers.emplace_back(key, value);
      }
    }
    RouteHandler handler = findRoute(request.method, request.path);
    MarketResponse response = handler ? handler(request) : MarketResponse::notFound();
    out.status = response.status;
    for (const auto& [name, value] : response.headers) out.set_header(name.c_str(), value);
    out.set_content(response.body, response.contentType.c_str());
  }
};

// An empty fixtures path falls back to DEMO_MARKET_FIXTURES. Handlers capture the State by
// reference, so they stay valid as long as state_ does. They rely on the catalog that start
// creates.
DemoMarket::DemoMarket(std::filesystem::path fixtures) : state_(std::make_unique<State>()) {
  state_->fixtures = fixtures.empty() ? std::filesystem::path(DEMO_MARKET_FIXTURES) : std::move(fixtures);
  State& s = *state_;

  addRoute("GET", "/offer/*", [&s](const MarketRequest& request) {
    // "/offer/<id>.html"
    std::string rest = request.path.substr(7);
    auto dot = rest.find(".html");
    if (dot == std::string::npos || rest.find('/') != std::string::npos) return MarketResponse::notFound();
    const std::string offerId = rest.substr(0, dot);
    std::optional<std::map<std::string, std::string>> changes;
    DetailLayout layout = DetailLayout::Classic;
    {
      std::lock_guard lock(s.mutex);
      if (s.missingItems.contains(offerId)) return MarketResponse::notFound();
      if (auto found = s.changedItems.find(offerId); found != s.changedItems.end()) changes = found->second;
      layout = s.detailLayout;
    }
    auto page = changes ? s.catalog->changedDetailPage(offerId, *changes, s.hosts(), layout)
                        : s.catalog->detailPage(offerId, s.hosts(), layout);
    // Covers ids the catalog does not know, after the missing-offer check above.
    if (!page) return MarketResponse::notFound();
    // The newer layouts come as UTF-8, as the marketplace sends them; the classic page stays GBK.
    if (page->layout == DetailLayout::Classic) return MarketResponse::gbkPage(page->text);
    return MarketResponse::bytes(std::move(page->text), "text/html; charset=utf-8");
  });

  // The layout of the detail pages from now on, for a market that runs as a program of its own:
  // /demo/detail-layout?layout=classic|component|current|mixed
  addRoute("GET", "/demo/detail-layout", [&s](const MarketRequest& request) {
    const std::string name = request.param("layout");
    const std::optional<DetailLayout> layout = detailLayoutNamed(name);
    // An unknown name leaves the current layout in place and answers 400.
    if (!layout) return MarketResponse::gbkPage("no detail layout named '" + name + "'", 400);
    std::lock_guard lock(s.mutex);
    s.detailLayout = *layout;
    return MarketResponse::gbkPage("detail layout " + name);
  });

  // The supplier changes an offer, as a test or a person trying the daily round wants it:
  // /demo/change-item?id=<offer>&price=<reference price>&quantity=<total stock>
  //   &sku=<values joined by ">">&sku-quantity=<stock>&sku-price=<own price>
  //   &remove=1 (taken down: the page names the offer but shows nothing) or remove=404 (gone)
  //   &reset=1 (as the fixture has it again). Changes add up until reset.
  addRoute("GET", "/demo/change-item", [&s](const MarketRequest& request) {
    const std::string offerId = request.param("id");
    if (offerId.empty()) return MarketResponse::gbkPage("id missing", 400);
    std::lock_guard lock(s.mutex);
    // The reset runs before the other parameters are read, so "reset=1&price=5" starts again from
    // the fixture and then applies the new price.
    if (request.hasParam("reset")) {
      s.changedItems.erase(offerId);
      s.missingItems.erase(offerId);
    }
    // Indexing creates an empty change set for the id. If no parameter fills it, it is erased
    // again below, so the page keeps coming from the plain fixture.
    std::map<std::string, std::string>& changes = s.changedItems[offerId];
    if (request.hasParam("price")) changes["refPrice"] = request.param("price");
    if (request.hasParam("quantity")) changes["quantity"] = request.param("quantity");
    const std::string sku = request.param("sku");
    // SKU changes are keyed by the joined values: sku=red>M with sku-quantity=0 stores
    // "sku-quantity:red>M" as "0". Without sku, both SKU parameters are ignored.
    if (!sku.empty() && request.hasParam("sku-quantity")) changes["sku-quantity:" + sku] = request.param("sku-quantity");
    if (!sku.empty() && request.hasParam("sku-price")) changes["sku-price:" + sku] = request.param("sku-price");
    // remove=404 makes the offer answer 404 until reset and leaves its change set alone. Any other
    // remove value marks the offer as removed in its page.
    if (request.param("remove") == "404") s.missingItems.insert(offerId);
    else if (request.hasParam("remove")) changes["removed"] = "yes";
    if (changes.empty()) s.changedItems.erase(offerId);
    return MarketResponse::gbkPage("changed " + offerId);
  });

  addRoute("GET", "/desc/*", [&s](const MarketRequest& request) {
    std::string rest = request.path.substr(6);
    auto dot = rest.find(".js");
    // The id is what precedes the first ".js". The script is converted from UTF-8 to GBK to match
    // the content type it is sent with.
    auto script = dot == std::string::npos ? std::nullopt : s.catalog->descriptionScript(rest.substr(0, dot), s.hosts());
    if (!script) return MarketResponse::notFound();
    return MarketResponse::bytes(Utf8ToGbk(*script), "application/javascript; charset=GBK");
  });

  addRoute("GET", "/img/*", [](const MarketRequest& request) {
    auto slash = request.path.rfind('/');
    // The last path segment names the picture. The answer's status replaces the one bytes() gives.
    PictureAnswer answer = Catalog::picture(request.path.substr(slash + 1));
    MarketResponse response = MarketResponse::bytes(answer.body, answer.contentType);
    response.status = answer.status;
    return response;
  });

  // One handler shared by five listing paths. The stored setup and the security-check switch are
  // read together under one lock.
  RouteHandler listing = [&s](const MarketRequest& request) {
    ListingSetup setup;
    bool blocked;
    {
      std::lock_guard lock(s.mutex);
      setup = s.listing;
      blocked = s.securityCheck;
    }
    if (blocked) {
      // As the marketplace does: listings send the browser on to the security-check host.
      std::string scheme = request.secure ? "https://" : "http://";
      std::string original = scheme + request.header("Host") + request.target;
      MarketResponse response = MarketResponse::gbkPage("<html><body>302 Found</body></html>", 302);
      response.headers.emplace_back("Location", "http://127.0.0.1:" + std::to_string(s.securityPort) +
                                                    "/query.htm?smApp=offerlist&smPolicy=offerlist-anti_Spider&smReturn=" +
                                                    percentEncode(original));
      return response;
    }
    // Layout and page count come from the target on each request; the stored setup only supplies
    // what the target does not name. A target without pageNum shows page 1.
    setup = listingSetupFor(request.target, setup);
    return MarketResponse::gbkPage(s.catalog->listingPage(setup, pageNumberOf(request.target), s.hosts()));
  };
  // The starred patterns let names such as "/page/category-shopstreet-2.htm" reach this handler,
  // which reads layout and page count from the name.
  for (const char* path : {"/page/offerlist.htm", "/page/offerlist_*", "/page/category-*", "/search.htm",
                           "/offer_search.htm"}) {
    addRoute("GET", path, listing);
  }

  addRoute("GET", "/query.htm", [&s](const MarketRequest&) {
    return MarketResponse::gbkPage(s.catalog->page("security-check", {}));
  });

  addRoute("GET", "/member/signin.htm", [&s](const MarketRequest&) {
    return MarketResponse::gbkPage(s.catalog->page("signin", {}));
  });
  addRoute("POST", "/member/signin.htm", [&s](const MarketRequest& request) {
    std::string loginId;
    // Only letters, digits, '-', '_' and '.' are kept, so the value can go into the _nk_ cookie
    // and the page as it is; an empty result becomes "demo-buyer".
    for (char c : request.param("loginId")) {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') loginId += c;
    }
    if (loginId.empty()) loginId = "demo-buyer";
    unsigned session;
    {
      std::lock_guard lock(s.mutex);
      session = ++s.sessions;
    }
    char token[32];
    // Sixteen hex digits: the login id's hash cut to unsigned, then the session counter, so
    // session 5 ends in "00000005". The 32-byte buffer holds both and the terminator.
    std::snprintf(token, sizeof token, "%08x%08x", static_cast<unsigned>(std::hash<std::string>{}(loginId)), session);
    MarketResponse response = MarketResponse::gbkPage(s.catalog->page("signed-in", {{"loginId", loginId}}));
    // A session cookie, a session cookie that scripts may not read, and a lasting one.
    response.headers.emplace_back("Set-Cookie", "__cn_logon__=true; Path=/");
    response.headers.emplace_back("Set-Cookie", std::string("cookie2=") + token + "; Path=/; HttpOnly");
    // 2592000 seconds is 30 days.
    response.headers.emplace_back("Set-Cookie", "_nk_=" + loginId + "; Path=/; Max-Age=2592000");
    return response;
  });

  // The empty method answers every method. All Cookie header values are joined with "; " in the
  // order they arrived; with none, the body is empty.
  addRoute("", "/echo/cookie", [](const MarketRequest& request) {
    std::string cookies;
    for (const auto& [name, value] : request.headers) {
      if (equalsIgnoringCase(name, "Cookie")) cookies += (cookies.empty() ? "" : "; ") + value;
    }
    return MarketResponse::bytes(cookies, "text/plain; charset=utf-8");
  });

  addRoute("GET", "/vendor/news.html", [&s](const MarketRequest&) {
    return MarketResponse::gbkPage(s.catalog->page("news", {{"http", s.hosts().http}}));
  });
  addRoute("GET", "/vendor/help.html", [&s](const MarketRequest&) {
    return MarketResponse::gbkPage(s.catalog->page("help", {{"http", s.hosts().http}}));
  });

  // Index page listing a link to each fixture offer on the https host, plus sample listing
  // addresses whose names choose layout and pages.
  addRoute("GET", "/", [&s](const MarketRequest&) {
    MarketHosts hosts = s.hosts();
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>演示市场</title></head><body>"
                       "<h2>演示市场（本机）</h2><h3>商品</h3><ul>";
    for (const auto& id : s.catalog->itemIds()) {
      std::string url = "https://" + hosts.https + "/offer/" + id + ".html";
      html += "<li><a href=\"" + url + "\">" + url + "</a></li>";
    }
    html += "</ul><h3>店铺与分类</h3><ul><li>店铺：http://" + hosts.http + "/</li>"
            "<li>分类：http://" + hosts.http + "/search.htm?search=y&amp;scid=plain-3&amp;viewType=grid</li>"
            "<li>分类：http://" + hosts.http + "/page/category-shopstreet-2.htm</li>"
            "<li>列表：http://" + hosts.http + "/page/offerlist_newtmall-2.htm</li></ul></body></html>";
    return MarketResponse::gbkPage(html);
  });

  // Registered after the built-in routes, so any route these add for the same path wins in
  // findRoute.
  addCatalogueServices(*this);
  addOfferPostServices(*this);
  addHostileRoutes(*this);
}

DemoMarket::~DemoMarket() { stop(); }

void DemoMarket::start(MarketPorts ports) {
  State& s = *state_;
  // A set front marks a running market. The catalog is created once and kept across stop and
  // start.
  if (s.front) throw std::runtime_error("demo market: already started");
  if (!s.catalog) s.catalog = std::make_unique<Catalog>(s.fixtures);

  // Each start makes a fresh certificate and a randomly named temporary folder holding its CA in
  // ca.pem.
  s.certificate = makeTestCertificate();
  std::random_device random;
  s.temporaryFolder = std::filesystem::temp_directory_path() /
                      ("kestrune-demo-market-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(s.temporaryFolder);
  std::ofstream(s.temporaryFolder / "ca.pem", std::ios::binary) << s.certificate.caCertificatePem;
  s.tls = makeTlsContext(s.certificate);

  s.server = std::make_unique<httplib::Server>();
  // The internal server handles one request per connection.
  s.server->set_keep_alive_max_count(1);
  auto serve = [&s](const httplib::Request& in, httplib::Response& out) { s.serve(in, out); };
  s.server->Get(".*", serve);
  s.server->Post(".*", serve);
  s.server->Put(".*", serve);
  s.server->Delete(".*", serve);
  s.server->Options(".*", serve);
  s.server->Patch(".*", serve);
  // Binds a free port on loopback. On failure, stop removes the folder and frees the TLS context
  // made above before the throw.
  int backendPort = s.server->bind_to_any_port("127.0.0.1");
  if (backendPort <= 0) {
    stop();
    throw std::runtime_error("demo market: cannot bind the internal server");
  }
  // listen_after_bind blocks this thread until stop calls server->stop.
  s.serverThread = std::thread([&s] { s.server->listen_after_bind(); });

  Front::Hooks hooks;
  hooks.record = [&s](RecordedRequest request) {
    std::lock_guard lock(s.mutex);
    s.recorded.push_back(std::move(request));
  };
  hooks.takeFault = [&s](const std::string& target) { return s.takeFault(target); };
  hooks.latency = [&s] {
    std::lock_guard lock(s.mutex);
    return s.latency;
  };
  hooks.connectionDelay = [&s] {
    std::lock_guard lock(s.mutex);
    return s.connectionDelay;
  };
  // Front forwards to backendPort. Each listen takes the wanted port and returns the one in use;
  // https and pictures get the TLS context.
  s.front = std::make_unique<Front>(backendPort, std::move(hooks));
  try {
    s.httpPort = s.front->listen(ports.http, nullptr);
    s.httpsPort = s.front->listen(ports.https, s.tls);
    s.securityPort = s.front->listen(ports.security, nullptr);
    s.picturesPort = s.front->listen(ports.pictures, s.tls);
  } catch (...) {
    stop();
    throw;
  }
  // Front starts serving only after all four ports are stored, so hosts() is complete by the time
  // the first request arrives.
  s.front->start();
}

// Front goes first because it uses the TLS context freed later; then the server and its thread,
// the context, and the folder. Each step checks and resets its own field, so stop after a failed
// start, a second stop and the destructor do nothing more.
void DemoMarket::stop() {
  State& s = *state_;
  if (s.front) {
    s.front->stop();
    s.front.reset();
  }
  if (s.server) {
    s.server->stop();
    if (s.serverThread.joinable()) s.serverThread.join();
    s.server.reset();
  }
  if (s.tls) {
    SSL_CTX_free(s.tls);
    s.tls = nullptr;
  }
  if (!s.temporaryFolder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(s.temporaryFolder, ignored);
    s.temporaryFolder.clear();
  }
}

int DemoMarket::httpPort() const { return state_->httpPort; }
int DemoMarket::httpsPort() const { return state_->httpsPort; }
int DemoMarket::securityPort() const { return state_->securityPort; }
int DemoMarket::picturesPort() const { return state_->picturesPort; }
// Meaningful only between start and stop; once the folder is cleared this yields just "ca.pem".
std::filesystem::path DemoMarket::caFile() const { return state_->temporaryFolder / "ca.pem"; }
std::string DemoMarket::caPem() const { return state_->certificate.caCertificatePem; }

// Returns a copy made under the lock, so the caller can read it while traffic goes on.
std::vector<RecordedRequest> DemoMarket::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->recorded;
}

// Plain prefix match on the target, so "/offer/" matches "/offer/1.html?x=1"; an empty prefix
// matches every request.
std::vector<RecordedRequest> DemoMarket::requestsTo(std::string_view targetPrefix) const {
  std::lock_guard lock(state_->mutex);
  std::vector<RecordedRequest> matching;
  for (const auto& request : state_->recorded) {
    if (request.target.compare(0, targetPrefix.size(), targetPrefix) == 0) matching.push_back(request);
  }
  return matching;
}

// Before start only the records are cleared, since there is no Front to hold traffic.
void DemoMarket::clearRequests() {
  {
    std::lock_guard lock(state_->mutex);
    state_->recorded.clear();
  }
  if (state_->front) state_->front->clearTraffic();
}

PortTraffic DemoMarket::traffic(int port) const {
  // Empty counts when the market is not running.
  return state_->front ? state_->front->traffic(port) : PortTraffic{};
}

void DemoMarket::setFault(std::string targetPrefix, Fault fault) {
  std::lock_guard lock(state_->mutex);
  // One rule per prefix: setting the same prefix again replaces the rule, its remaining times
  // included.
  state_->faults[std::move(targetPrefix)] = fault;
}

void DemoMarket::clearFaults() {
  std::lock_guard lock(state_->mutex);
  state_->faults.clear();
}

void DemoMarket::setLatency(std::chrono::milliseconds latency) {
  std::lock_guard lock(state_->mutex);
  state_->latency = latency;
}

void DemoMarket::setConnectionDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(state_->mutex);
  state_->connectionDelay = delay;
}

void DemoMarket::setSecurityCheck(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->securityCheck = on;
}

void DemoMarket::setListing(ListingSetup setup) {
  std::lock_guard lock(state_->mutex);
  state_->listing = setup;
}

void DemoMarket::setDetailLayout(DetailLayout layout) {
  std::lock_guard lock(state_->mutex);
  state_->detailLayout = layout;
}

// Can be called while serving, because findRoute takes the same lock; later routes take
// precedence.
void DemoMarket::addRoute(std::string method, std::string pathPattern, RouteHandler handler) {
  std::lock_guard lock(state_->mutex);
  state_->routes.push_back({std::move(method), std::move(pathPattern), std::move(handler)});
}

std::vector<std::string> DemoMarket::fixtureItemIds() const {
  // Loads the catalog on first use, so ids can be listed before start, and start then reuses it.
  if (!state_->catalog) state_->catalog = std::make_unique<Catalog>(state_->fixtures);
  return state_->catalog->itemIds();
}


}  // namespace kestrune::demo
