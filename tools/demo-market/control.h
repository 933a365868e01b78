// Markets for test programs that cannot run one themselves: the Windows test programs, under
// Wine, ask the demo-market program of the build machine (started with --control) for a market
// of their own per test, and steer its faults and read its recorded requests over plain HTTP on
// 127.0.0.1. remote_market.cpp is the other end. A route a test adds travels as its answer.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/demo-market/market.h"

namespace kestrune::demo {

// Serves the control routes on 127.0.0.1:port (0: any free port), calling onListening with the
// port once it listens, until `stop` turns true. Throws std::runtime_error when it cannot bind.
void serveControl(int port, const std::atomic<bool>& stop, const std::function<void(int)>& onListening);

// The wire format of both ends: "key=value" lines whose values have "%", CR, LF and NUL
// percent-encoded; a record ends at an empty line.
using WireRecord = std::multimap<std::string, std::string>;
std::string wireText(const std::vector<WireRecord>& records);
std::vector<WireRecord> wireRecords(std::string_view text);

WireRecord faultRecord(const std::string& prefix, const Fault& fault);
Fault faultOf(const WireRecord& record);
WireRecord routeRecord(const std::string& method, const std::string& pattern, const MarketResponse& response);
// The route's method and pattern, and its answer.
std::pair<std::pair<std::string, std::string>, MarketResponse> routeOf(const WireRecord& record);
WireRecord requestRecord(const RecordedRequest& request);
RecordedRequest requestOf(const WireRecord& record);

}  // namespace kestrune::demo
