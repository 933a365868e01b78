// The demo market the run benchmarks download from: started once per benchmark process, on free
// ports, and left running until the process ends (benchmarks of one process share it).
#pragma once

#include "tools/demo-market/market.h"

namespace kestrune {

inline demo::DemoMarket& benchMarket() {
  static demo::DemoMarket* market = [] {
    auto* started = new demo::DemoMarket();
    started->start();
    return started;
  }();
  return *market;
}

}  // namespace kestrune
