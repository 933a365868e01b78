#include "acquire/stages/business_offer.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "acquire/stages/prices.h"
#include "base/encoding.h"
#include "base/patterns.h"
#include "base/program_home.h"
#include "base/text.h"
#include "package/record_lists.h"
#include "web/cookie_jar.h"
#include "web/fetch.h"

namespace kestrune {

namespace {

constexpr std::string_view FormPath = "/offer/post/fill_product_info.htm";
constexpr std::string_view LevelInfoPath = "/spu/ajax/getLevelInfoByPath.htm";
constexpr std::string_view LevelInfoCallback = "jQuery172097093808716732_1472268712951";
constexpr std::string_view FormAgent =
    "Mozilla/5.0 (Windows NT 6.3; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/31.0.1650.63 Safari/537.36 TheWorld 6";
constexpr std::string_view CategoryPlace = "{cate}";
// Cascades are two levels deep, so a real item asks a few times; a hostile form whose every
// feature cascades may not turn one item into thousands of requests.
constexpr int MaxLevelRequests = 40;

struct AttributePair {
  std::string text;  // name:value as the summary holds it
  std::string name;
  std::string value;
};

// One entry of the page's attribute summary on its way to a member of the offer's attributes.
struct SummaryEntry {
  enum class State { Open, Matched, Dropped };
  AttributePair pair;  // empty for an entry the summary left empty
  State state = State::Open;
  std::string featureId;
};

// Names and values come from pages and go into patterns: every character a pattern reads
// specially is escaped, so each matches itself. (RegexEscape escapes fewer, as the texts it was
// given for need: "?", "^", "$", "{", "}" and "\" keep their meaning there.)
std::string patternLiteral(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size() + 8);
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}/").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

void logItem(const ItemRecord& record, const StageContext& context, std::string_view message) {
  context.logItem(record.itemNumber, message);
}

// The offer's attribute summary, with commas inside values turned into the "|" that separates
// several values of one attribute.
std::string summaryMembers(const Offer& offer) {
  std::string summary = attributeSummaryOf(offer);
  // Only the entity whose ';' the summary turned full-width: the form and the SKU map keep
  // "&amp;" as it stands, and a value must read the same in all three.
  summary = ReplaceAll(summary, "&amp；", "&");
  summary = ReplaceAll(summary, "&le;", "≤");
  return ReplaceAll(summary, ",", "|");
}

AttributePair attributePair(std::string text) {
  AttributePair pair;
  const std::size_t colon = text.find(':');
  pair.name = text.substr(0, colon);
  if (colon != std::string::npos) {
    const std::size_t second = text.find(':', colon + 1);
    pair.value = text.substr(colon + 1, second == std::string::npos ? std::string::npos
                                                                    : second - colon - 1);
  }
  pair.text = std::move(text);
  return pair;
}

// Every entry of the summary between its "，", the empty ones included.
std::vector<SummaryEntry> summaryEntries(std::string_view summary) {
  std::vector<SummaryEntry> entries;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = summary.find("，", start);
    SummaryEntry entry;
    const std::string_view text = summary.substr(start, end - start);
    if (!text.empty()) entry.pair = attributePair(std::string(text));
    entries.push_back(std::move(entry));
    if (end == std::string_view::npos) return entries;
    start = end + std::string_view("，").size();
  }
}

// The entries as the cascade reads them: those with a feature id as their member, the others as
// the summary words them, each between "，".
std::string entriesText(const std::vector<SummaryEntry>& entries) {
  std::string text = "，";
  for (const SummaryEntry& entry : entries) {
    if (entry.state == SummaryEntry::State::Dropped) continue;
    text += entry.state == SummaryEntry::State::Matched
                ? "\"" + entry.featureId + "\":\"" + entry.pair.value + "\""
                : entry.pair.text;
    text += "，";
  }
  return text;
}

// Gives every open entry that reads `text` the feature id `fid`, or drops it without one.
void settle(std::vector<SummaryEntry>& entries, const std::string& text, const std::string& fid) {
  for (SummaryEntry& entry : entries) {
    if (entry.state != SummaryEntry::State::Open || entry.pair.text != text) continue;
    entry.state = fid.empty() ? SummaryEntry::State::Dropped : SummaryEntry::State::Matched;
    entry.featureId = fid;
  }
}

std::expected<std::string, std::string> bodyOfText(std::string_view text) {
  std::string lines = ReplaceAll(text, "\r\n", "\n");
  const std::size_t blank = lines.find("\n\n");
  if (blank == std::string::npos) return std::unexpected("没有分隔cookie与表单的空行");
  const std::string cookies = lines.substr(0, blank);
  std::string form = lines.substr(blank + 2);
  while (!form.empty() && form.back() == '\n') form.pop_back();
  if (cookies.find('\n') != std::string::npos || form.find('\n') != std::string::npos) {
    return std::unexpected("cookie与表单都应只占一行");
  }
  if (form.find(CategoryPlace) == std::string::npos) return std::unexpected("表单中没有{cate}");
  return cookies + "\r\n\r\n" + form;
}

// The form page of the item's category, as text; empty with the reason when there is none.
std::string requestCategoryForm(const ItemRecord& record, const StageContext& context,
                                std::string& problem) {
  const std::expected<std::string, std::string> body = storedOfferPostBody(context.home);
  if (!body) {
    problem = "商机助理属性表单请求体不能用（" + body.error() + "）";
    return {};
  }
  const std::string& host = context.endpoints->offerPostFormUrl;
  FetchOptions options;
  options.url = "https://" + host + std::string(FormPath);
  options.method = "POST";
  // The id comes from the page; encoded, it can add no field to the form.
  options.bodyText = ReplaceAll(*body, CategoryPlace, PercentEncode(record.sourceCategoryId, true));
  options.headers = "User-Agent: " + std::string(FormAgent) +
                    "\r\ncontent-type: application/x-www-form-urlencoded\r\nReferer: http://" +
                    host + "/offer/post/choose_category.htm?operator=new&fromWhere=normal";
  // The sign-in of the login window, HttpOnly cookies included; the answer's cookies are merged
  // into this text and go no further.
  options.cookies = BrowserCookies(host + std::string(FormPath));
  options.cancel = context.cancel;
  std::string form = GbkToUtf8(FetchDirect(options).body);
  if (form.empty()) {
    problem = "没有取到商机助理属性表单";
  } else if (form.find("fid&quot;:") == std::string::npos) {
    problem = "商机助理属性表单中没有属性编号（请先登录）";
  }
  return form;
}

class LevelRequests {
 public:
  LevelRequests(ItemRecord& record, const StageContext& context) : record_(record), context_(context) {}

  // Asks the level-info service for the level below `pathValues` and appends the answer to
  // categoryFormText, on a line of its own: the second pass looks for a feature id on the line
  // that names the attribute, which must not be the line of another answer.
  std::string fetch(const std::string& pathValues, std::string_view attribute) {
    if (requests_ == MaxLevelRequests) {
      logItem(record_, context_, "下级属性请求已达" + std::to_string(MaxLevelRequests) +
                                     "次，其余下级属性没有编号");
    }
    if (requests_++ >= MaxLevelRequests || !context_.proceed()) return {};
    FetchOptions options;
    options.url = "https://" + context_.endpoints->spuLevelInfoUrl + std::string(LevelInfoPath) +
                  "?callback=" + std::string(LevelInfoCallback) +
                  "&catId=" + PercentEncode(record_.sourceCategoryId, true) +
                  "&pathValues=" + pathValues;
    options.cancel = context_.cancel;
    const std::string answer = GbkToUtf8(FetchDirect(options).body);
    if (answer.empty()) {
      logItem(record_, context_, "没有取到属性“" + std::string(attribute) + "”的下级属性，下级属性没有编号");
      return {};
    }
    record_.categoryFormText += "\n" + answer;
    return answer;
  }

 private:
  ItemRecord& record_;
  const StageContext& context_;
  int requests_ = 0;
};

// Follows a cascading attribute two levels down, so that the second pass finds the feature ids
// of the attributes below it in the answers.
void followCascade(ItemRecord& record, const StageContext& context, LevelRequests& levels,
                   const std::vector<SummaryEntry>& entries, const std::string& fid,
                   const AttributePair& pair) {
  const std::string vid =
      FindAll(PatternFamily::Page, patternLiteral(pair.value) + R"re(&quot;,&quot;vid&quot;:(\d*?)})re",
              record.categoryFormText)
          .group(0, 1);
  std::string path = fid + "%3A" + vid;
  const std::string level = levels.fetch(path, pair.name);
  if (level.empty()) return;
  const PatternMatches child = FindAll(
      PatternFamily::Page, R"re(:(\d*?),.*?name":"(.*?)",.*?childrenFids":\[(|.[^\]]*?)\])re", level);
  if (child.empty()) {
    logItem(record, context, "属性“" + pair.name + "”的下级属性回答无法识别，下级属性没有编号");
    return;
  }
  if (child.group(0, 3).empty()) return;
  const std::string childValue = TextBetween(entriesText(entries), child.group(0, 2) + ":", "，");
  const std::string childVid = TextBetween(level, childValue + "\",\"vid\":", "},");
  path += "%3E" + child.group(0, 1) + "%3A" + PercentEncode(childVid, true);
  levels.fetch(path, child.group(0, 2));
}

// A number the page wrote as one stays a number in the SKU array; anything else is a text.
nlohmann::ordered_json numberOrText(const std::string& text) {
  if (text.empty() || text.size() > 18 || !allDigits(text) || (text.size() > 1 && text[0] == '0')) return text;
  return std::stoull(text);
}

std::string jsonText(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The feature id of the sale property named `property` in the category's form.
std::string formFeatureOf(const ItemRecord& record, const std::string& property) {
  if (property.empty()) return {};
  return FindAll(PatternFamily::Page, R"re(fid&quot;:(\d*?),.[^\]]*?)re" + patternLiteral(property),
                 record.categoryFormText)
      .group(0, 1);
}

}  // namespace

std::filesystem::path offerPostBodyFile(const std::filesystem::path& home) {
  return optionsFolder(home) / "offer_post_body.txt";
}

std::expected<std::string, std::string> storedOfferPostBody(const std::filesystem::path& home) {
  const std::filesystem::path file = offerPostBodyFile(home);
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return bodyOfText(builtInOfferPostBody());
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in && !in.eof()) return std::unexpected("options/offer_post_body.txt 读不出");
  auto body = bodyOfText(GbkToUtf8(bytes));
  if (!body) return std::unexpected("options/offer_post_body.txt " + body.error());
  return body;
}

void readBusinessAttributes(ItemRecord& record, const StageContext& context) {
  record.sourceCategoryId = record.offer.sourceCategoryId;
  record.categoryFormText.clear();
  std::vector<SummaryEntry> entries = summaryEntries(summaryMembers(record.offer));
  const bool anyPair = std::ranges::any_of(entries, [](const SummaryEntry& e) { return !e.pair.text.empty(); });

  // An item without a title gets no row, so its form is not worth a request.
  if (!record.title.empty() && context.proceed()) {
    std::string problem;
    record.categoryFormText = requestCategoryForm(record, context, problem);
    if (!problem.empty() && anyPair) logItem(record, context, problem + "，宝贝属性没有编号");
  }

  // First pass: the features the form names; those that cascade are followed down, so that the
  // second pass also finds the features below them.
  LevelRequests levels(record, context);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const AttributePair pair = entries[i].pair;
    if (pair.text.empty()) continue;
    const PatternMatches feature = FindAll(
        PatternFamily::Page,
        R"re(childrenFids&quot;:\[(|.[^\]]*?)\].[^h]*?fid&quot;:(\d*?),.[^\]]*?)re" + patternLiteral(pair.name),
        record.categoryFormText);
    const std::string fid = feature.group(0, 2);
    if (fid.empty()) continue;
    settle(entries, pair.text, fid);
    if (!feature.group(0, 1).empty()) followCascade(record, context, levels, entries, fid, pair);
  }

  // Second pass: what the first missed, looked up in the level answers too; what is found
  // nowhere leaves the attributes.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].state != SummaryEntry::State::Open || entries[i].pair.text.empty()) continue;
    const AttributePair pair = entries[i].pair;
    settle(entries, pair.text,
           FindAll(PatternFamily::Page, R"re(:(\d*?),.*?)re" + patternLiteral(pair.name), record.categoryFormText)
               .group(0, 1));
  }
  record.offerAttributes.clear();
  for (const SummaryEntry& entry : entries) {
    if (entry.state == SummaryEntry::State::Matched) {
      record.offerAttributes.push_back({entry.featureId, entry.pair.value});
    } else if (entry.pair.text.empty()) {
      record.offerAttributes.emplace_back();
    }
  }
}

std::vector<PriceLeftAsIs> readBusinessPrices(ItemRecord& record, const PriceRule& rule) {
  const Offer& offer = record.offer;
  std::vector<PriceLeftAsIs> left;
  const auto ruled = [&](std::string_view text) { return ruledPrice(rule, text, left); };

  record.priceRangeForm = offer.rangeList ? PriceRangeForm::RangeList : PriceRangeForm::SingleMinimum;
  record.priceSteps = offer.priceSteps;
  if (!rule.changesNothing()) {
    for (PriceStep& step : record.priceSteps) {
      if (step.price) step.price = ruled(*step.price);
    }
  }
  record.unit = offer.unit;
  record.singlePrice = ruled(offer.singlePrice);

  // Each sale value gets the feature id of its property where the page gives one; else that of
  // the first attribute member whose value holds it, looked for as the import tool reads the
  // members (the price, unit and single-price members among them); else that of its property in
  // the category's form.
  const std::string attributes = offerAttributesText(record);
  const auto featureOf = [&](const std::string& value, std::size_t place) {
    const std::string property = place < offer.saleProperties.size() ? offer.saleProperties[place].name : "";
    if (place < offer.saleProperties.size() && !offer.saleProperties[place].featureId.empty()) {
      return offer.saleProperties[place].featureId;
    }
    for (const OfferAttributeEntry& entry : offer.attributes) {
      if (entry.featureId.empty() || !entry.value) continue;
      for (const std::string& listed : SplitText(*entry.value, ",")) {
        if (listed == value) return entry.featureId;
      }
    }
    std::string fid = FindAll(PatternFamily::Page,
                              R"re("(\d*?)":"(|.[^,]*?))re" + patternLiteral(value) + R"re(.*?")re", attributes)
                          .group(0, 1);
    return fid.empty() ? formFeatureOf(record, property) : fid;
  };

  // The SKUs as the import tool takes them: the values under their feature ids, then the members
  // the page gives, stock as "amountOnSale". Every text goes through the JSON writer, so any
  // value (quotes, backslashes, "&gt;" or ";" inside a name) leaves the array valid.
  record.skuMapJson.clear();
  if (!offer.skus.empty()) {
    std::string array = "[";
    for (const OfferSku& sku : offer.skus) {
      if (array.size() > 1) array += ',';
      // Two values may share a feature id (neither found one): both stay, as members of their own.
      array += "{\"specAttributes\":{";
      for (std::size_t i = 0; i < sku.values.size(); ++i) {
        if (sku.values.size() == 1 && sku.values[i].empty()) continue;
        if (i > 0) array += ',';
        array += jsonText(featureOf(sku.values[i], i)) + ":" + jsonText(sku.values[i]);
      }
      array += "},\"amountOnSale\":" + jsonText(numberOrText(sku.stock));
      if (!sku.discountPrice.empty()) array += ",\"discountPrice\":" + jsonText(ruled(sku.discountPrice));
      if (sku.listedPrice) array += ",\"price\":" + jsonText(ruled(*sku.listedPrice));
      if (sku.saleCount) array += ",\"saleCount\":" + jsonText(numberOrText(*sku.saleCount));
      if (sku.skuId) array += ",\"skuId\":" + jsonText(numberOrText(*sku.skuId));
      if (sku.specId) array += ",\"specId\":" + jsonText(*sku.specId);
      array += '}';
    }
    record.skuMapJson = array + "]";
  }

  // The pictures of the sale values, under the feature id of the first sale property. The import
  // tool finds a picture by its path on the marketplace's picture hosts, from "img" on.
  record.skuImagesJson.clear();
  if (!offer.valuePictures.empty()) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (auto picture = offer.valuePictures.rbegin(); picture != offer.valuePictures.rend(); ++picture) {
      const std::size_t img = picture->picture.find("img");
      nlohmann::ordered_json entry = nlohmann::ordered_json::object();
      entry[picture->name] = img == std::string::npos ? picture->picture : picture->picture.substr(img);
      list.push_back(std::move(entry));
    }
    const OfferSaleProperty* first = offer.saleProperties.empty() ? nullptr : &offer.saleProperties.front();
    std::string fid = first ? first->featureId : "";
    if (fid.empty() && first) fid = formFeatureOf(record, first->name);
    nlohmann::ordered_json images = nlohmann::ordered_json::object();
    images[fid] = std::move(list);
    record.skuImagesJson = jsonText(images);
  }

  readQuantity(record);
  record.validThru = "180";
  return left;
}

}  // namespace kestrune
