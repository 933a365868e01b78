// How long property matching takes for one item of a large category: 30 attributes and 24 SKUs
// against a catalogue of about 300 KB with thousands of values, on one line as the target
// marketplace sends it. Every item of a run repeats this on its worker.
#include <benchmark/benchmark.h>

#include <string>

#include "acquire/stages/catalogue_index.h"
#include "acquire/stages/property_matching.h"

namespace {

// Builds one entry of the item_props array as JSON text, each ending in a comma. A colour property
// is also marked as an input property; a sale property is marked multi and not an item property.
std::string property(int pid, const std::string& name, bool sale, bool colour) {
  return std::string("{\"is_color_prop\":") + (colour ? "true" : "false") +
         ",\"is_enum_prop\":true,\"is_input_prop\":" + (colour ? "true" : "false") +
         ",\"is_item_prop\":" + (sale ? "false" : "true") +
         ",\"is_key_prop\":false,\"is_sale_prop\":" + (sale ? "true" : "false") +
         ",\"multi\":" + (sale ? "true" : "false") + ",\"must\":false,\"name\":\"" + name +
         "\",\"parent_pid\":0,\"parent_vid\":0,\"pid\":" + std::to_string(pid) +
         ",\"sort_order\":1,\"status\":\"normal\"},";
}

// Builds one entry of the prop_values array, tying value `vid` to property `pid` under the display
// name `name`.
std::string value(int pid, const std::string& propertyName, const std::string& name, int vid) {
  return "{\"name_alias\":\"" + name + "\",\"pid\":" + std::to_string(pid) + ",\"prop_name\":\"" +
         propertyName + "\",\"sort_order\":0,\"status\":\"normal\",\"vid\":" + std::to_string(vid) +
         "},";
}

// Built once and reused by every iteration. It holds three named properties (brand, colour, size)
// and forty numbered ones, 20 colours and 6 sizes, then brand values until the two arrays together
// reach 300,000 bytes.
const std::string& largeCatalogue() {
  static const std::string text = [] {
    std::string props = "{\"item_props\":[";
    std::string values = "\"prop_values\":[";
    props += property(20000, "品牌", false, false);
    props += property(1627207, "颜色分类", true, true);
    props += property(20509, "尺码", true, false);
    for (int p = 0; p < 40; ++p) props += property(30000 + p, "属性" + std::to_string(p), false, false);
    for (int v = 0; v < 20; ++v) values += value(1627207, "颜色分类", "颜色" + std::to_string(v), 28300 + v);
    for (int v = 0; v < 6; ++v) values += value(20509, "尺码", "码" + std::to_string(v), 28400 + v);
    int vid = 100000;
    // Brands make up the bulk of a real catalogue.
    for (int v = 0; props.size() + values.size() < 300'000; ++v) {
      // Value ids count up from 100001. For example, v = 0 gives brand 品牌名0 with vid 100001, then
      // 值0 for 属性0 with vid 100002. Every tenth v adds one such value to property v % 40.
      values += value(20000, "品牌", "品牌名" + std::to_string(v), ++vid);
      if (v % 10 == 0) values += value(30000 + v % 40, "属性" + std::to_string(v % 40), "值" + std::to_string(v), ++vid);
    }
    return props + "]," + values + "]}";
  }();
  return text;
}

void MatchOneItemOfALargeCategory(benchmark::State& state) {
  kestrune::ItemRecord item;
  item.propertyCatalogue = largeCatalogue();
  item.attributeText = "品牌:品牌名2500;型号:X1;";
  for (int a = 0; a < 20; ++a) {
    item.attributeText += "属性" + std::to_string(a) + ":值" + std::to_string(a * 10) + ";";
  }
  for (int c = 0; c < 4; ++c) item.attributeText += "颜色分类:颜色" + std::to_string(c) + ";";
  // 咖啡色 is not among the 20 colours of the catalogue, and 码9 is not among its six sizes 码0 to 码5.
  item.attributeText += "颜色分类:咖啡色;尺码:码1;尺码:码2;尺码:码9;";
  // The first 20 SKUs cycle through 颜色0 to 颜色3 and the last four use 咖啡色. Sizes follow s % 3: 0
  // gives 码1, 1 gives 码2, 2 gives 码9. Inserting at the front reverses the order.
  for (int s = 0; s < 24; ++s) {
    kestrune::Sku sku;
    sku.price = "5.00";
    sku.quantity = "10";
    sku.values = {{s < 20 ? "颜色" + std::to_string(s % 4) : std::string("咖啡色"), {}, {}, {}},
                  {"码" + std::to_string(s % 3 == 2 ? 9 : s % 3 + 1), {}, {}, {}}};
    item.skus.insert(item.skus.begin(), sku);
  }
  kestrune::SettingsSnapshot settings;
  kestrune::CatalogueIndexes catalogues;  // as a run holds them: each category parsed once
  kestrune::StageContext context;
  context.settings = &settings;
  context.catalogues = &catalogues;
  for (auto _ : state) {
    // Copied on each iteration because matching changes the record, so every pass starts from the
    // unmatched item.
    kestrune::ItemRecord record = item;
    kestrune::matchProperties(record, context);
    benchmark::DoNotOptimize(record.cateProps.size());
  }
}
BENCHMARK(MatchOneItemOfALargeCategory)->Unit(benchmark::kMillisecond);

}  // namespace
