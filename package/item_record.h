// Everything one worker of a generation run knows about the item it is copying: what the detail
// page said, what the category mapping and property matching made of it, and the values the
// package writers make the item's row from. Each worker owns one record and clears it for every
// item; records are never shared, so nothing here needs a lock. A finished item's record goes on
// as bytes (package/record_bytes.h) into the run journal and the run's finished records.
//
// All texts are the program's UTF-8 text. Numbers read from pages (prices, quantities, category,
// property and value ids) stay text from page to package; an absent value is the empty text.
// SKUs, pictures, the offer's attributes and its price steps are values that stages hand each
// other; the lists the package columns hold are written from them by the package writers alone
// (package/record_lists.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/offer.h"

namespace kestrune {

// One sale value of a SKU: the page's word, and the ids property matching found for it.
struct SaleValue {
  std::string text;  // as the page's SKU key holds it
  // Filled by property matching when the catalogue (or a custom or standard value) gives the
  // value ids: the property it was matched under, by name and id, and the value's id.
  std::string propertyName;
  std::string propertyId;
  std::string valueId;

  bool matched() const { return !propertyId.empty() && !valueId.empty(); }
};

// One SKU of the page's SKU map, in page order.
struct Sku {
  std::string key;                // the map's key, two values parted by "&gt;"
  std::vector<SaleValue> values;  // in the key's order
  std::string price;              // after the shop's price rule
  std::string quantity;
  // Set by property matching for a SKU the package cannot sell as the page does (a value
  // without ids, or the same ids as another SKU); the log names each.
  bool leftOut = false;
};

enum class PictureRole { Main, SaleProperty };
enum class PictureState { Stored, Missing };

// One main or sale-property picture of the item.
struct PictureEntry {
  std::string address;  // where the page has it
  PictureRole role = PictureRole::Main;
  PictureState state = PictureState::Stored;
  std::string fileName;  // the stored file's name without its extension; empty when missing
  // Main pictures: the place among those stored, from 0 (the item's main picture).
  int position = 0;
  // Sale-property pictures: the value the picture shows, as the page names it, and the ids
  // property matching gave that value (empty until then, or when it found none).
  std::string value;
  std::string propertyId;
  std::string valueId;
};

// One member of the offer's attribute list (Business Assistant): the feature id the category's
// form gave an entry of the page's attribute summary, and the entry's value. An entry the summary
// left empty keeps its place as a member with neither (a summary without entries has one).
struct OfferAttribute {
  std::string featureId;
  std::string value;
};

// How the page states its quantity prices: a list of steps, or one price from a minimum quantity.
enum class PriceRangeForm { RangeList, SingleMinimum };

struct ItemRecord {
  // Identity, set when the worker takes the item.
  std::int32_t itemNumber = 0;  // 1-based; the item is list row itemNumber - 1
  std::string offerId;          // list column "ID"
  std::string listName;         // list column "名称", shown in the item's first log line
  // The 商家编码 column: empty, or the offer id when the shop wants orders to lead back to it.
  std::string outerId;

  // Detail page and basic facts.
  std::string pageText;  // the whole detail page as UTF-8, decoded once
  // Working: what the page says of the offer, read by the reader of its layout; the stages take
  // their facts from here.
  Offer offer;
  // The item title with its HTML entities decoded to plain text ("&quot;" is one '"'); empty when
  // the page was not read or had no title marker, which makes the item a failure.
  std::string title;
  // Why the item makes no package row, in the user's words; empty otherwise. An item fails when
  // its page could not be read or had no title, and when what an import of its row needs could
  // not be had: the target category, its catalogue, or any main picture.
  std::string failureReason;
  std::string sourceCategoryId;
  std::string province;
  std::string city;
  // The page's attribute summary: name:value pairs separated by "，", one "，" appended, every ';'
  // turned into "；" so that ';' in attributeText always closes a pair.
  std::string attributeSourceText;
  // name:value; pairs, a name once per value.
  std::string attributeText;

  // Prices, stock and SKUs.
  std::string price;
  std::string quantity;
  // The page's SKUs in page order (Taobao Assistant output).
  std::vector<Sku> skus;
  // Working: the names of the page's sale properties ("skuProps"), in the order a SKU key holds
  // their values; a page may name fewer than its keys hold, or none.
  std::vector<std::string> salePropertyNames;
  std::string validThru;

  // Business Assistant output only.
  // Working: the category's offer-posting form and the level answers, where feature ids are found.
  std::string categoryFormText;
  // The summary's entries in its order, each with the feature id found for it; an entry found
  // nowhere is left out.
  std::vector<OfferAttribute> offerAttributes;
  std::vector<PriceStep> priceSteps;
  PriceRangeForm priceRangeForm = PriceRangeForm::RangeList;
  std::string unit;         // the page's unit of sale
  std::string singlePrice;  // the page's single price, after the shop's price rule
  // The page's SKU map and its sale-value pictures as the JSON documents the import tool takes,
  // rewritten with feature ids (plain double quotes; the row writer doubles them).
  std::string skuMapJson;
  std::string skuImagesJson;

  // Category mapping and property catalogue.
  std::string sourceCategoryName;
  std::string targetCategoryId;
  std::string propertyCatalogue;

  // Food-safety key string; empty for items that are not food.
  std::string foodParams;

  // Property matching results.
  std::string cateProps;
  std::string inputPids;
  std::string inputValues;
  std::string propAlias;
  std::string inputCustomCpv;
  std::string brandValue;
  // SKUs of the page that the package cannot sell as the page does (a value without ids, or the
  // same ids as another SKU); the matching names each in the log and leaves it out.
  std::int32_t skusLeftOut = 0;

  // The description HTML as plain text: the description stage hands it over with its double
  // quotes as they stand (not doubled); the row writer does the CSV quote doubling.
  std::string description;
  // Main and sale-property pictures, in the order their stages met them.
  std::vector<PictureEntry> pictures;
  // Picture files the item's stages stored in the run's picture folder (sale-property, main and
  // description pictures); each picture stage adds one per file it writes. The item's outcome
  // reports it.
  std::int32_t picturesStored = 0;
  // Those files themselves, so that a run journal can keep them with the item.
  std::vector<std::filesystem::path> storedPictureFiles;
  // Working: the millisecond time in the item's latest picture name. Each later name takes a
  // later time, so two pictures of one item never share a name (and a file).
  std::int64_t pictureClock = 0;

  // Addresses of main pictures that could not be had, retries included; the outcome names them.
  std::vector<std::string> missingMainPictures() const {
    std::vector<std::string> missing;
    for (const PictureEntry& picture : pictures) {
      if (picture.role == PictureRole::Main && picture.state == PictureState::Missing) {
        missing.push_back(picture.address);
      }
    }
    return missing;
  }

  // Whether the item makes a package row.
  bool importable() const { return !title.empty() && failureReason.empty(); }
  // Adds a reason why the item cannot be imported as its page sells it.
  void fail(std::string_view reason) {
    if (!failureReason.empty()) failureReason += "；";
    failureReason += reason;
  }

  // Back to the empty record a worker starts each item with.
  void clear() { *this = ItemRecord{}; }
};

}  // namespace kestrune
