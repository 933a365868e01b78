/*
 * Turns an ItemRecord into CBOR bytes and back. recordBytes writes the item number, the 26 texts
 * of Texts, and arrays of SKUs, pictures, offer attributes and price steps, each through its own
 * *Json helper. recordFromBytes reads the same keys back through the matching *Of helpers. Both
 * directions share the key names and the Texts table, so a key changed on one side must change on
 * the other, or every stored record reads back as none.
 */
#include "package/record_bytes.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

namespace kestrune {

namespace {

using Json = nlohmann::json;

// The record's texts the bytes hold, each under its own key. What the stages read to fill them
// (the page, its attribute summary, the category form, the catalogue) is left out: it is the
// bulk of a record and no row is made from it.
constexpr std::array<std::pair<std::string_view, std::string ItemRecord::*>, 26> Texts{{
    {"offerId", &ItemRecord::offerId},
    {"listName", &ItemRecord::listName},
    {"outerId", &ItemRecord::outerId},
    {"title", &ItemRecord::title},
    {"failureReason", &ItemRecord::failureReason},
    {"sourceCategoryId", &ItemRecord::sourceCategoryId},
    {"province", &ItemRecord::province},
    {"city", &ItemRecord::city},
    {"attributeText", &ItemRecord::attributeText},
    {"price", &ItemRecord::price},
    {"quantity", &ItemRecord::quantity},
    {"validThru", &ItemRecord::validThru},
    {"unit", &ItemRecord::unit},
    {"singlePrice", &ItemRecord::singlePrice},
    {"skuMapJson", &ItemRecord::skuMapJson},
    {"skuImagesJson", &ItemRecord::skuImagesJson},
    {"sourceCategoryName", &ItemRecord::sourceCategoryName},
    {"targetCategoryId", &ItemRecord::targetCategoryId},
    {"foodParams", &ItemRecord::foodParams},
    {"cateProps", &ItemRecord::cateProps},
    {"inputPids", &ItemRecord::inputPids},
    {"inputValues", &ItemRecord::inputValues},
    {"propAlias", &ItemRecord::propAlias},
    {"inputCustomCpv", &ItemRecord::inputCustomCpv},
    {"brandValue", &ItemRecord::brandValue},
    {"description", &ItemRecord::description},
}};

Json saleValueJson(const SaleValue& value) {
  return {{"text", value.text},
          {"propertyName", value.propertyName},
          {"propertyId", value.propertyId},
          {"valueId", value.valueId}};
}

// The four texts go in by position, text first, so this order must stay the one SaleValue takes
// them in. A missing key or a value that is not text makes at or get throw, and recordFromBytes
// turns that into no record.
SaleValue saleValueOf(const Json& json) {
  return {json.at("text").get<std::string>(), json.at("propertyName").get<std::string>(),
          json.at("propertyId").get<std::string>(), json.at("valueId").get<std::string>()};
}

// The leftOut flag is kept in the bytes, so a SKU the package does not sell still round-trips;
// skuPropsText skips it when the row is written.
Json skuJson(const Sku& sku) {
  Json values = Json::array();
  for (const SaleValue& value : sku.values) values.push_back(saleValueJson(value));
  return {{"key", sku.key},
          {"values", std::move(values)},
          {"price", sku.price},
          {"quantity", sku.quantity},
          {"leftOut", sku.leftOut}};
}

Sku skuOf(const Json& json) {
  Sku sku;
  sku.key = json.at("key").get<std::string>();
  for (const Json& value : json.at("values")) sku.values.push_back(saleValueOf(value));
  sku.price = json.at("price").get<std::string>();
  sku.quantity = json.at("quantity").get<std::string>();
  sku.leftOut = json.at("leftOut").get<bool>();
  return sku;
}

// Role and state are written as words rather than enum numbers, so the bytes do not depend on the
// order of the enums.
Json pictureJson(const PictureEntry& picture) {
  return {{"address", picture.address},
          {"role", picture.role == PictureRole::Main ? "main" : "saleProperty"},
          {"state", picture.state == PictureState::Stored ? "stored" : "missing"},
          {"fileName", picture.fileName},
          {"position", picture.position},
          {"value", picture.value},
          {"propertyId", picture.propertyId},
          {"valueId", picture.valueId}};
}

// Any role word but "main" reads back as SaleProperty, and any state word but "stored" reads back
// as Missing. Position must be a number that fits an int, or get throws.
PictureEntry pictureOf(const Json& json) {
  PictureEntry picture;
  picture.address = json.at("address").get<std::string>();
  picture.role = json.at("role").get<std::string>() == "main" ? PictureRole::Main : PictureRole::SaleProperty;
  picture.state = json.at("state").get<std::string>() == "stored" ? PictureState::Stored : PictureState::Missing;
  picture.fileName = json.at("fileName").get<std::string>();
  picture.position = json.at("position").get<int>();
  picture.value = json.at("value").get<std::string>();
  picture.propertyId = json.at("propertyId").get<std::string>();
  picture.valueId = json.at("valueId").get<std::string>();
  return picture;
}

Json offerAttributeJson(const OfferAttribute& attribute) {
  return {{"featureId", attribute.featureId}, {"value", attribute.value}};
}

OfferAttribute offerAttributeOf(const Json& json) {
  return {json.at("featureId").get<std::string>(), json.at("value").get<std::string>()};
}

// A step without a price holds null for it.
Json priceStepJson(const PriceStep& step) {
  // priceStepOf reads a null back as nullopt, so a step with no price and a step with an empty
  // price text stay apart.
  return {{"quantity", step.quantity}, {"price", step.price ? Json(*step.price) : Json(nullptr)}};
}

PriceStep priceStepOf(const Json& json) {
  const Json& price = json.at("price");
  return {json.at("quantity").get<std::string>(),
          price.is_null() ? std::nullopt : std::optional<std::string>(price.get<std::string>())};
}

}  // namespace

// nlohmann's default object keeps its keys sorted, so the order the keys are set in here does not
// matter and one record always gives the same bytes.
std::string recordBytes(const ItemRecord& record) {
  Json json = Json::object();
  json["itemNumber"] = record.itemNumber;
  for (const auto& [key, member] : Texts) {
    json[std::string(key)] = record.*member;
  }
  Json skus = Json::array();
  for (const Sku& sku : record.skus) skus.push_back(skuJson(sku));
  json["skus"] = std::move(skus);
  json["skusLeftOut"] = record.skusLeftOut;
  Json pictures = Json::array();
  for (const PictureEntry& picture : record.pictures) pictures.push_back(pictureJson(picture));
  json["pictures"] = std::move(pictures);
  Json attributes = Json::array();
  for (const OfferAttribute& attribute : record.offerAttributes) attributes.push_back(offerAttributeJson(attribute));
  json["offerAttributes"] = std::move(attributes);
  Json steps = Json::array();
  for (const PriceStep& step : record.priceSteps) steps.push_back(priceStepJson(step));
  json["priceSteps"] = std::move(steps);
  // Only RangeList is written as "rangeList"; every other form becomes "singleMinimum", and the
  // reader maps the words back the same way.
  json["priceRangeForm"] = record.priceRangeForm == PriceRangeForm::RangeList ? "rangeList" : "singleMinimum";
  // CBOR keeps a text's bytes as they are, so a page's stray byte that is not UTF-8 survives.
  const std::vector<std::uint8_t> bytes = Json::to_cbor(json);
  return std::string(bytes.begin(), bytes.end());
}

std::optional<ItemRecord> recordFromBytes(std::string_view bytes) {
  // With exceptions off, from_cbor gives a discarded value for bytes that are not well-formed
  // CBOR, and strict mode also refuses bytes left over after the first value. A discarded value,
  // like any value that is not a map, fails the check below.
  const Json json = Json::from_cbor(bytes.begin(), bytes.end(), true, false);
  if (!json.is_object()) return std::nullopt;
  // Every key is read with at, so a missing key throws out_of_range and a value of the wrong type
  // throws type_error. Both are Json::exception, so a partly read record never leaves this
  // function.
  try {
    ItemRecord record;
    record.itemNumber = json.at("itemNumber").get<std::int32_t>();
    for (const auto& [key, member] : Texts) {
      record.*member = json.at(std::string(key)).get<std::string>();
    }
    for (const Json& sku : json.at("skus")) record.skus.push_back(skuOf(sku));
    record.skusLeftOut = json.at("skusLeftOut").get<std::int32_t>();
    for (const Json& picture : json.at("pictures")) record.pictures.push_back(pictureOf(picture));
    for (const Json& attribute : json.at("offerAttributes")) {
      record.offerAttributes.push_back(offerAttributeOf(attribute));
    }
    for (const Json& step : json.at("priceSteps")) record.priceSteps.push_back(priceStepOf(step));
    record.priceRangeForm = json.at("priceRangeForm").get<std::string>() == "rangeList"
                                ? PriceRangeForm::RangeList
                                : PriceRangeForm::SingleMinimum;
    return record;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace kestrune
