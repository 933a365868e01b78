// What the guards against hostile pages and files cost: reading a listing page far larger than
// any real one (the row bound ends the search early), a list file of a thousand rows through
// write and read, and a package written whole to disk (new file, flush to disk, rename).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/atomic_file.h"
#include "items/item_list_file.h"
#include "items/listing.h"

namespace {

// A listing page of about 8 MB in the form a browser writes pages out.
const std::string& floodPage() {
  static const std::string page = [] {
    std::string text = "<html><body>\n";
    for (long long n = 0; text.size() < (std::size_t{8} << 20); ++n) {
      text += "<div class=\"title\"><a href=\"http://shop.example/offer/" + std::to_string(700000000000LL + n) +
              ".html\" target=\"_blank\">宝贝 " + std::to_string(n) +
              "</A></div>\n<DIV class=\"attributes\"></DIV>\n<span>￥</span> <em>12.50</em>\n";
    }
    return text + "</body></html>";
  }();
  return page;
}

void ListingPageFlood(benchmark::State& state) {
  const std::string& page = floodPage();
  std::size_t rows = 0;
  for (auto _ : state) {
    kestrune::ListingPageItems items = kestrune::ReadListingPage(page);
    rows = items.rows.size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(ListingPageFlood)->Unit(benchmark::kMillisecond);

void ItemListFileThousandRows(benchmark::State& state) {
  std::vector<kestrune::ItemRow> rows;
  for (int n = 0; n < 1000; ++n) {
    rows.push_back({"夏季新款纯棉短袖T恤 男士宽松||半袖 " + std::to_string(n), "12.50",
                    "https://detail.1688.com/offer/" + std::to_string(520000000000LL + n) + ".html",
                    std::to_string(520000000000LL + n)});
  }
  for (auto _ : state) {
    auto back = kestrune::parseItemListFile(kestrune::itemListFileBytes(rows));
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(ItemListFileThousandRows)->Unit(benchmark::kMicrosecond);

void PackageWrittenWhole(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("kestrune-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(folder);
  const std::string bytes(static_cast<std::size_t>(state.range(0)) << 20, 'x');
  for (auto _ : state) {
    auto written = kestrune::writeFileAtomically(folder / "pkg.csv", bytes);
    if (!written) state.SkipWithError(written.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  std::filesystem::remove_all(folder);
}
BENCHMARK(PackageWrittenWhole)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
