/*
 * Spells the record's SKUs, pictures, offer attributes and price steps as the list texts of a
 * package row. Each function walks one typed list in a fixed order and joins the entries with the
 * separators the import tool reads. Seller words pass through listValueText, so their own ';' and
 * ':' do not split entries.
 */
#include "package/record_lists.h"

#include "base/text.h"
#include "package/taobao_package.h"

namespace kestrune {

namespace {

// When matched() holds, the value gives "propertyId:valueId"; otherwise it gives its word, with
// ';' and ':' made full-width.
std::string valueText(const SaleValue& value) {
  return value.matched() ? value.propertyId + ":" + value.valueId : listValueText(value.text);
}

}  // namespace

std::string skuPropsText(const ItemRecord& record) {
  std::string text;
  for (auto sku = record.skus.rbegin(); sku != record.skus.rend(); ++sku) {
    if (sku->leftOut) continue;
    // A SKU priced 18.45 with 10 in stock and the values 白色 then M, neither matched, gives
    // "18.45:10::M;白色;".
    text += sku->price + ":" + sku->quantity + "::";
    // The import tool reads a two-value SKU with its second value first.
    for (auto value = sku->values.rbegin(); value != sku->values.rend(); ++value) {
      text += valueText(*value) + ";";
    }
  }
  return text;
}

std::string pictureListText(const ItemRecord& record) {
  std::string text;
  for (auto picture = record.pictures.rbegin(); picture != record.pictures.rend(); ++picture) {
    if (picture->role != PictureRole::Main || picture->state != PictureState::Stored) continue;
    text += picture->fileName + ":1:" + std::to_string(picture->position) + ":|;";
  }
  for (const PictureEntry& picture : record.pictures) {
    if (picture.role != PictureRole::SaleProperty || picture.state != PictureState::Stored) continue;
    const bool matched = !picture.propertyId.empty() && !picture.valueId.empty();
    text += picture.fileName + ":2:0:" +
            (matched ? picture.propertyId + ":" + picture.valueId : listValueText(picture.value)) +
            "|;";
  }
  return text;
}

std::string offerAttributesText(const ItemRecord& record) {
  std::string members;
  for (const OfferAttribute& attribute : record.offerAttributes) {
    if (!attribute.featureId.empty() || !attribute.value.empty()) {
      members += "\"" + attribute.featureId + "\":\"" + attribute.value + "\"";
    }
    // The comma follows every entry, empty or not. This keeps each entry in its place and already
    // parts the last one from the "4341" member.
    members += ',';
  }
  std::string steps;
  for (const PriceStep& step : record.priceSteps) {
    // Comparing each step's address with the first step's puts a ';' before every step but the
    // first.
    if (&step != &record.priceSteps.front()) steps += ';';
    steps += step.quantity;
    if (step.price) steps += ",," + ReplaceAll(*step.price, ":", ",,");
  }
  members += "\"4341\":\"" + steps + "\",\"1459\":\"" + record.unit + "\",\"8021\":\"" +
             record.singlePrice + "\"";
  // The import tool parts members at every comma, a full-width one in the page's unit or price
  // included.
  return "{" + ReplaceAll(members, "，", ",") + "}";
}

std::string priceRangesText(const ItemRecord& record) {
  std::string text;
  for (const PriceStep& step : record.priceSteps) {
    if (&step != &record.priceSteps.front()) text += '`';
    text += step.quantity;
    if (step.price) text += ":" + *step.price;
  }
  return text;
}

std::string priceRangeFormText(const ItemRecord& record) {
  return record.priceRangeForm == PriceRangeForm::RangeList ? "0" : "1";
}

}  // namespace kestrune
