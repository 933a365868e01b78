#include "tools/demo-market/control.h"

#include <httplib.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kestrune::demo {

void serveControl(int port, const std::atomic<bool>& stop, const std::function<void(int)>& onListening) {
  // Guards both `markets` and `lastId`; handlers run on the server's threads.
  std::mutex mutex;
  std::map<int, std::unique_ptr<DemoMarket>> markets;
  int lastId = 0;

  // The market a request names, or null (answered 404) when it is not running.
  auto marketOf = [&](const httplib::Request& in) -> DemoMarket* {
    std::lock_guard lock(mutex);
    auto found = markets.find(std::atoi(in.matches[1].str().c_str()));
    return found == markets.end() ? nullptr : found->second.get();
  };
  // Wraps an action that returns the body text, so each market route shares the 404 answer and the
  // plain-text reply.
  auto withMarket = [&](auto action) {
    return [&, action](const httplib::Request& in, httplib::Response& out) {
      DemoMarket* market = marketOf(in);
      if (market == nullptr) {
        out.status = 404;
        return;
      }
      out.set_content(action(*market, in), "text/plain");
    };
  };

  httplib::Server server;
  server.Post("/markets", [&](const httplib::Request&, httplib::Response& out) {
    auto market = std::make_unique<DemoMarket>();
    try {
      // A market that fails to start is dropped here with its unique_ptr, and the client gets the
      // exception text with a 500.
      market->start();
    } catch (const std::exception& error) {
      out.status = 500;
      out.set_content(error.what(), "text/plain");
      return;
    }
    WireRecord record{{"http", std::to_string(market->httpPort())},
                      {"https", std::to_string(market->httpsPort())},
                      {"security", std::to_string(market->securityPort())},
                      {"pictures", std::to_string(market->picturesPort())},
                      {"ca", market->caPem()}};
    // The record is a multimap, so each fixture id becomes its own "fixture" line.
    for (const auto& id : market->fixtureItemIds()) record.emplace("fixture", id);
    // The lock is taken only after start() returns, so a slow start does not hold up requests for
    // other markets.
    std::lock_guard lock(mutex);
    // Ids start at 1 and are never reused, even after a DELETE.
    record.emplace("id", std::to_string(++lastId));
    markets.emplace(lastId, std::move(market));
    out.set_content(wireText({record}), "text/plain");
  });
  server.Delete(R"(/markets/(\d+))", [&](const httplib::Request& in, httplib::Response&) {
    std::unique_ptr<DemoMarket> market;
    {
      std::lock_guard lock(mutex);
      auto found = markets.find(std::atoi(in.matches[1].str().c_str()));
      // An unknown id is answered without a 404, so deleting twice is harmless.
      if (found == markets.end()) return;
      market = std::move(found->second);
      markets.erase(found);
    }
    // Stopping happens after the lock is released, so other requests do not wait while the market
    // shuts down.
    market->stop();
  });
  server.Get(R"(/markets/(\d+)/requests)", withMarket([](DemoMarket& market, const httplib::Request&) {
    std::vector<WireRecord> records;
    for (const auto& request : market.requests()) records.push_back(requestRecord(request));
    return wireText(records);
  }));
  server.Get(R"(/markets/(\d+)/traffic/(\d+))", withMarket([](DemoMarket& market, const httplib::Request& in) {
    // The second capture is a port number of this market.
    const PortTraffic traffic = market.traffic(std::atoi(in.matches[2].str().c_str()));
    return wireText({{{"connections", std::to_string(traffic.connections)},
                      {"peakRequestsAtOnce", std::to_string(traffic.peakRequestsAtOnce)}}});
  }));
  server.Post(R"(/markets/(\d+)/clear-requests)", withMarket([](DemoMarket& market, const httplib::Request&) {
    market.clearRequests();
    return std::string();
  }));
  server.Post(R"(/markets/(\d+)/faults)", withMarket([](DemoMarket& market, const httplib::Request& in) {
    for (const auto& record : wireRecords(in.body)) {
      // A record without "prefix" sets the fault for the empty prefix.
      market.setFault(record.find("prefix") == record.end() ? "" : record.find("prefix")->second, faultOf(record));
    }
    return std::string();
  }));
  server.Post(R"(/markets/(\d+)/routes)", withMarket([](DemoMarket& market, const httplib::Request& in) {
    for (const auto& record : wireRecords(in.body)) {
      auto [route, response] = routeOf(record);
      // The added handler gives every matching request the same fixed answer from the record.
      market.addRoute(route.first, route.second, [response](const MarketRequest&) { return response; });
    }
    return std::string();
  }));
  server.Post(R"(/markets/(\d+)/clear-faults)", withMarket([](DemoMarket& market, const httplib::Request&) {
    market.clearFaults();
    return std::string();
  }));
  server.Post(R"(/markets/(\d+)/settings)", withMarket([](DemoMarket& market, const httplib::Request& in) {
    for (const auto& record : wireRecords(in.body)) {
      // Each key is optional, and several may share one record; absent ones leave that setting
      // unchanged.
      if (auto at = record.find("latency"); at != record.end()) {
        market.setLatency(std::chrono::milliseconds(std::atoll(at->second.c_str())));
      }
      if (auto at = record.find("connectionDelay"); at != record.end()) {
        market.setConnectionDelay(std::chrono::milliseconds(std::atoll(at->second.c_str())));
      }
      // Only the text "1" turns the check on; any other value turns it off.
      if (auto at = record.find("securityCheck"); at != record.end()) market.setSecurityCheck(at->second == "1");
      if (auto at = record.find("detailLayout"); at != record.end()) {
        // A layout name that is not known falls back to Classic.
        market.setDetailLayout(detailLayoutNamed(at->second).value_or(DetailLayout::Classic));
      }
      if (auto at = record.find("layout"); at != record.end()) {
        ListingSetup setup;
        // The layout travels as the enum's integer value, with its page count and items per page
        // in the same record.
        setup.layout = static_cast<ListingLayout>(std::atoi(at->second.c_str()));
        setup.pages = std::atoi(record.find("pages")->second.c_str());
        setup.itemsPerPage = std::atoi(record.find("itemsPerPage")->second.c_str());
        market.setListing(setup);
      }
    }
    return std::string();
  }));

  // With port 0, bind_to_any_port returns the chosen port or -1; otherwise the requested port
  // stands in for true and -1 for false.
  const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) throw std::runtime_error("cannot listen for control on 127.0.0.1:" + std::to_string(port));
  // The socket is already bound, so the port handed to onListening is held before any client uses
  // it.
  std::thread listener([&server] { server.listen_after_bind(); });
  onListening(bound);
  while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // stop() makes listen_after_bind return, so the join below does not block.
  server.stop();
  listener.join();
  std::lock_guard lock(mutex);
  // Markets never deleted by a client are stopped here before their unique_ptrs are destroyed with
  // the map.
  for (auto& [id, market] : markets) market->stop();
}

}  // namespace kestrune::demo
