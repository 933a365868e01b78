// What an item's detail page says of the offer, as the page's reader took it out: the stages take
// their facts from here and never from the page's text. Every layout the marketplace serves has a
// reader of its own (acquire/pages/); each fills what its page carries and leaves the rest empty.
//
// Numbers stay text, as the page writes them ("12.50", "9999"); an absent fact is the empty text
// or the empty list.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The page layouts a reader exists for.
enum class PageLayout {
  Classic,    // iDetailConfig / iDetailData scripts and markup
  Component,  // window.__INIT_DATA: components and their shared globalData
  Current,    // window.context: one script object
};

// One value of a sale property, with the picture the page shows for it (empty when none).
struct OfferSaleValue {
  std::string name;
  std::string picture;
};

// One sale property of the page's SKU selector ("skuProps"), in page order.
struct OfferSaleProperty {
  std::string name;
  std::string featureId;  // the page's own "fid"; empty when the page gives none
  std::vector<OfferSaleValue> values;
};

// One SKU the page sells, in page order.
struct OfferSku {
  std::string key;                  // its values parted by "&gt;", as the classic SKU map keys them
  std::vector<std::string> values;  // the key's values, in its order (one or two)
  std::string stock;                // "canBookCount"
  std::string discountPrice;        // the price it sells at now, where the page gives one
  // The price the SKU sells at without a discount, where the layout states one per SKU (the
  // classic SKU map lists a struck-through price instead, which is not sold at: empty there).
  std::string price;
  // The SKU map's members as the page writes them, which the Business Assistant SKU array
  // carries on: the listed price, sales, ids. Each absent when the page has none.
  std::optional<std::string> listedPrice;
  std::optional<std::string> saleCount;  // a number
  std::optional<std::string> skuId;      // a number
  std::optional<std::string> specId;     // a text
};

// One entry of the offer's attribute list: a name and its value text, several values parted by
// ",". The classic summary sentence may hold an entry without ':' (value absent) or an empty one.
struct OfferAttributeEntry {
  std::string name;
  std::optional<std::string> value;
  std::string featureId;  // the page's own "fid"; empty when the page gives none
};

// One quantity-price step of the page: from `quantity` pieces on, `price` each (Business Assistant
// takes it after the shop's price rule). A step the page gave without a price has none.
struct PriceStep {
  std::string quantity;
  std::optional<std::string> price;
};

struct Offer {
  PageLayout layout = PageLayout::Classic;
  std::string offerId;
  std::string title;  // plain text, entities decoded
  std::string sourceCategoryId;
  std::string unit;
  std::string stock;  // the offer's total
  std::string referencePrice;
  // The single price the page shows beside its price steps (Business Assistant's 单价).
  std::string singlePrice;
  // Quantity prices: a list of steps, or (rangeList false) one price from a minimum quantity; a
  // page priced per SKU may have no step at all.
  bool rangeList = false;
  std::vector<PriceStep> priceSteps;
  std::vector<OfferSaleProperty> saleProperties;
  // Pictures of sale values, as the page pairs them: value name and address, in page order.
  std::vector<OfferSaleValue> valuePictures;
  std::vector<OfferSku> skus;
  std::vector<std::string> mainPictures;  // original addresses, in page order
  std::vector<OfferAttributeEntry> attributes;
  std::string descriptionAddress;
  std::string province;
  std::string city;
};

// The attribute list as one summary sentence: "name:value" entries parted by "，", the form the
// classic page's description sentence has and the attribute stages read.
inline std::string attributeSummaryOf(const Offer& offer) {
  std::string summary;
  for (std::size_t i = 0; i < offer.attributes.size(); ++i) {
    if (i > 0) summary += "，";
    summary += offer.attributes[i].name;
    if (offer.attributes[i].value) summary += ":" + *offer.attributes[i].value;
  }
  return summary;
}

}  // namespace kestrune
