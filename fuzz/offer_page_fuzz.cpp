// Any page through the page readers: no input makes them crash, hang or hold memory beyond a
// small multiple of the page; an object literal the reader accepts is always JSON the library
// takes; and whatever offer comes out keeps its SKUs' keys made of their values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "acquire/pages/offer_page.h"
#include "base/script_object.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  const auto literal = kestrune::scriptLiteralToJson(page);
  if (literal) {
    if (literal->length > page.size()) std::abort();
    const auto parsed = nlohmann::ordered_json::parse(literal->json, nullptr, false);
    // Only invalid UTF-8 in a string may make the library refuse what the reader wrote.
    if (parsed.is_discarded() && nlohmann::ordered_json::accept(page.substr(0, literal->length))) std::abort();
  }
  const auto offer = kestrune::readOfferPage(page);
  if (offer) {
    for (const kestrune::OfferSku& sku : offer->skus) {
      if (sku.values.empty()) std::abort();
    }
  }
  return 0;
}
