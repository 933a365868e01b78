// demo-market: serves the local stand-in for the marketplaces until stopped, and points a
// program home at it (DIR/options/endpoints.ini), so that kestrune --home DIR uses it. With
// --until-input-closes it also ends when its standard input ends: a program that starts it for a
// demo holds the other end of a pipe, and the system closes that end when the program dies.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "tools/demo-market/control.h"
#include "tools/demo-market/market.h"

namespace {

// Set by the signal handler or the standard-input thread, and polled by the main loop and by
// serveControl. It is atomic because those writers run apart from the reader.
std::atomic<bool> stopRequested{false};

// Only stores the flag; all the stopping happens on the main thread.
void onSignal(int) { stopRequested = true; }

// Prints the usage text to standard error and returns 2, the exit status for any bad command line.
int usage() {
  std::cerr << "usage: demo-market --home DIR [--http-port N] [--https-port N] [--security-port N]\n"
               "                   [--pictures-port N] [--latency MS] [--connection-delay MS]\n"
               "                   [--layout classic|component|current|mixed] [--until-input-closes]\n"
               "       demo-market --control PORT\n"
               "  Serves the demo market on 127.0.0.1 and writes DIR/options/endpoints.ini\n"
               "  pointing every endpoint at it. --latency delays every answer and\n"
               "  --connection-delay every new connection (twice for HTTPS), as a network\n"
               "  where round trips cost time would. --layout lays out the detail pages as the\n"
               "  marketplace's old GBK page (classic, the default), its component or current\n"
               "  UTF-8 page, or each offer in one of the three drawn from its id (mixed); an\n"
               "  item file's \"layout:\" line overrides it. Stop it with Ctrl+C, or (with\n"
               "  --until-input-closes) by closing its standard input.\n"
               "  With --control it starts markets on request instead, one for each test of a test\n"
               "  program that cannot start its own (PORT 0: any free port, printed).\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string home;
  int controlPort = -1;
  kestrune::demo::MarketPorts ports;
  int latencyMs = 0;
  int connectionDelayMs = 0;
  bool untilInputCloses = false;
  kestrune::demo::DetailLayout layout = kestrune::demo::DetailLayout::Classic;
  // Each value option takes the next argument through next(). An option missing its value falls to
  // the final else and prints usage, as does any unknown argument. Numbers go through atoi, so a
  // non-numeric value becomes 0.
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* value = nullptr;
    if (argument == "--home" && (value = next())) {
      home = value;
    } else if (argument == "--control" && (value = next())) {
      controlPort = std::atoi(value);
    } else if (argument == "--http-port" && (value = next())) {
      ports.http = std::atoi(value);
    } else if (argument == "--https-port" && (value = next())) {
      ports.https = std::atoi(value);
    } else if (argument == "--security-port" && (value = next())) {
      ports.security = std::atoi(value);
    } else if (argument == "--pictures-port" && (value = next())) {
      ports.pictures = std::atoi(value);
    } else if (argument == "--latency" && (value = next())) {
      latencyMs = std::atoi(value);
    } else if (argument == "--connection-delay" && (value = next())) {
      connectionDelayMs = std::atoi(value);
    } else if (argument == "--layout" && (value = next())) {
      // An unknown layout name is a usage error.
      const auto named = kestrune::demo::detailLayoutNamed(value);
      if (!named) return usage();
      layout = *named;
    } else if (argument == "--until-input-closes") {
      untilInputCloses = true;
    } else {
      return usage();
    }
  }
  // --control takes precedence over every other option, including a missing --home, and writes no
  // endpoints. The callback prints the port it is given, which is how the free port for PORT 0 is
  // reported.
  if (controlPort >= 0) {
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
      kestrune::demo::serveControl(controlPort, stopRequested, [](int port) {
        std::cout << "demo-market: control on 127.0.0.1:" << port << std::endl;
      });
    } catch (const std::exception& error) {
      std::cerr << "demo-market: " << error.what() << "\n";
      return 1;
    }
    return 0;
  }
  // Outside control mode, a home directory is required.
  if (home.empty()) return usage();

  kestrune::demo::DemoMarket market;
  try {
    // If start throws, the program exits with status 1 before the endpoints file is written.
    market.start(ports);
  } catch (const std::exception& error) {
    std::cerr << "demo-market: " << error.what() << "\n";
    return 1;
  }
  market.setLatency(std::chrono::milliseconds(latencyMs));
  market.setConnectionDelay(std::chrono::milliseconds(connectionDelayMs));
  market.setDetailLayout(layout);
  // writeEndpoints returns an error text on failure and an empty optional on success.
  if (auto error = market.writeEndpoints(home)) {
    std::cerr << "demo-market: " << *error << "\n";
    return 1;
  }
  // Handlers go in only now, so an interrupt during start-up still ends the process the default
  // way.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  if (untilInputCloses) {
    // Detached: the thread blocks in fgetc until standard input ends, and EOF or a read error both
    // set the stop flag.
    std::thread([] {
      while (std::fgetc(stdin) != EOF) {
      }
      stopRequested = true;
    }).detach();
  }

  // Suggests the first fixture item, or synthetic item 1 when there is none.
  auto ids = market.fixtureItemIds();
  std::cout << "demo-market: serving on 127.0.0.1\n"
            << "  http      " << market.baseUrl() << "/\n"
            << "  https     " << market.secureBaseUrl() << "/  (test CA: "
            << kestrune::demo::DemoMarket::caCopyIn(home).string() << ")\n"
            << "  security  http://" << market.securityHost() << "/query.htm\n"
            << "  endpoints written to " << kestrune::demo::DemoMarket::endpointsFileIn(home).string() << "\n"
            << "Try:\n"
            << "  item  " << market.itemUrl(ids.empty() ? market.syntheticItemId(1) : ids.front()) << "\n"
            << "  shop  " << market.baseUrl() << "/\n"
            << "  list  " << market.baseUrl() << "/search.htm?search=y&scid=plain-3&viewType=grid\n"
            << "  detail pages  " << kestrune::demo::detailLayoutName(layout) << " layout\n"
            << "Run kestrune --home " << home << " (or kestrune-cli --home " << home << ") to use it. Ctrl+C stops.\n"
            << std::flush;
  while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The summary is printed before market.stop(). It covers the http, https and pictures ports but
  // not the security port.
  std::cout << "demo-market: requests " << market.requests().size();
  for (auto [name, port] : {std::pair{"http", market.httpPort()}, std::pair{"https", market.httpsPort()},
                            std::pair{"pictures", market.picturesPort()}}) {
    const kestrune::demo::PortTraffic traffic = market.traffic(port);
    std::cout << ", " << name << " connections " << traffic.connections << " (at most "
              << traffic.peakRequestsAtOnce << " requests at once)";
  }
  std::cout << "\n";
  market.stop();
  std::cout << "demo-market: stopped\n";
  return 0;
}
