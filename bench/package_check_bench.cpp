// What opening a large package costs before any picture is shown: a Taobao Assistant package of
// a thousand items, each with a description of about 20 KB, five main pictures and twenty SKUs,
// read back from its bytes and every row checked against the import rules, picture files
// included. The package viewer does this once when it opens a package.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "acquire/row_import_check.h"
#include "package/package_file.h"
#include "package/taobao_package.h"

namespace {

namespace fs = std::filesystem;

struct ThousandItemPackage {
  fs::path folder;
  fs::path file;

  ThousandItemPackage() {
    folder = fs::temp_directory_path() /
             ("kestrune-bench-check-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    file = folder / "thousand.csv";
    const fs::path pictures = kestrune::packagePictureFolder(file);
    fs::create_directories(pictures);
    std::string description;
    while (description.size() < 20000) description += "<p>纯棉面料，透气舒适，夏季新款 \"宽松\" 百搭</p>";
    std::vector<std::string> rows;
    for (int n = 0; n < 1000; ++n) {
      kestrune::ItemRecord record;
      record.title = "夏季新款纯棉短袖T恤 男士宽松半袖 " + std::to_string(n);
      record.targetCategoryId = "50000671";
      record.price = "12.50";
      record.quantity = "3000";
      record.description = description;
      for (int p = 0; p < 5; ++p) {
        const std::string name = "p" + std::to_string(n) + "-" + std::to_string(p);
        kestrune::PictureEntry picture;
        picture.fileName = name;
        picture.position = p;
        record.pictures.push_back(picture);
        std::ofstream(pictures / (name + ".tbi"), std::ios::binary) << std::string("\xFF\xD8\xFF\xE0", 4) << "jpeg";
      }
      for (int s = 0; s < 20; ++s) {
        kestrune::Sku sku;
        sku.values = {kestrune::SaleValue{"色" + std::to_string(s), "颜色分类", "1627207", std::to_string(28320 + s)}};
        sku.price = "12.50";
        sku.quantity = "150";
        record.skus.insert(record.skus.begin(), sku);
      }
      rows.push_back(kestrune::buildTaobaoRow(record));
    }
    (void)kestrune::writeTaobaoPackage(file, {rows.size(), [&](std::size_t index) { return rows[index]; }});
  }
  ~ThousandItemPackage() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

void ThousandItemPackageReadAndChecked(benchmark::State& state) {
  const ThousandItemPackage package;
  std::size_t findings = 0;
  for (auto _ : state) {
    const auto read = kestrune::readPackageFile(package.file);
    if (!read) {
      state.SkipWithError(read.error().c_str());
      return;
    }
    findings = 0;
    for (const auto& row : kestrune::checkPackageRows(*read, package.file)) findings += row.size();
    benchmark::DoNotOptimize(findings);
  }
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(ThousandItemPackageReadAndChecked)->Unit(benchmark::kMillisecond);

}  // namespace
