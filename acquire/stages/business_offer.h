// The offer as a Business Assistant package describes it, in the source marketplace's own terms:
// the feature ids of the item's attributes, asked of the marketplace's offer-posting form (and of
// its level-info service for attributes that cascade), the quantity-price ranges, the SKU map
// rewritten with feature ids, and the pictures of sale values. The row is the package writer's;
// the main pictures are the picture stage's.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "acquire/stage_context.h"
#include "acquire/stages/prices.h"
#include "package/item_record.h"

namespace kestrune {

// The offer-post request body built into the program (data/offer_post_body.txt at build time).
std::string_view builtInOfferPostBody();

// The file in a program home's options folder that replaces the built-in body.
std::filesystem::path offerPostBodyFile(const std::filesystem::path& home);

// The stored offer-post request body: the home's offer_post_body.txt when there is one, else the
// built-in body. Its form is a cookie piece on one line, a blank line, and a form body that holds
// "{cate}" where the category id goes; the result has CR LF line ends whatever the file has. The
// error says why the body cannot be used.
std::expected<std::string, std::string> storedOfferPostBody(const std::filesystem::path& home);

// Reads the offer. Fills sourceCategoryId, categoryFormText and offerAttributes: the entries of the
// offer's attribute list, each with the feature id the form or a level answer gives it. An
// attribute whose feature id is found nowhere is left out; when the form or a level answer cannot
// be had, the log says why.
void readBusinessAttributes(ItemRecord& record, const StageContext& context);

// Reads the offer, offerAttributes and categoryFormText. Fills priceSteps, priceRangeForm, unit,
// singlePrice, quantity and validThru, and builds skuMapJson and skuImagesJson with the JSON
// writer (their texts hold plain double quotes; the package writer doubles them). Makes no request. The rule applies to
// every price of the steps, the single price and the "price" and "discountPrice" of every SKU;
// the result names the prices it left as they stand.
std::vector<PriceLeftAsIs> readBusinessPrices(ItemRecord& record, const PriceRule& rule = {});

}  // namespace kestrune
