#include "acquire/stages/business_offer.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>
#include <vector>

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

// The page's attribute summary, with commas inside values turned into the "|" that separates
// several values of one attribute.
std::string summaryMembers(std::string_view pageText) {
  std::string summary = TextBetween(pageText, "详细页面。", "。我们还为");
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

// The steps of the page's range list, which reads "quantity:price`quantity:price" once its
// brackets are gone, each parted at its first ':'.
std::vector<PriceStep> priceStepsOf(std::string_view ranges) {
  std::vector<PriceStep> steps;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = ranges.find('`', start);
    const std::string_view range = ranges.substr(start, end - start);
    const std::size_t colon = range.find(':');
    if (colon == std::string_view::npos) {
      steps.push_back({std::string(range), std::nullopt});
    } else {
      steps.push_back({std::string(range.substr(0, colon)), std::string(range.substr(colon + 1))});
    }
    if (end == std::string_view::npos) return steps;
    start = end + 1;
  }
}

// The page's SKU map with the quoted value of every "price" and "discountPrice" member ruled.
std::string ruledSkuPrices(std::string_view map,
                           const std::function<std::string(std::string_view)>& ruled) {
  constexpr std::string_view Markers[] = {"\"price\":\"", "\"discountPrice\":\""};
  std::string result;
  std::size_t at = 0;
  while (true) {
    std::size_t valueStart = std::string_view::npos;
    for (std::string_view marker : Markers) {
      const std::size_t found = map.find(marker, at);
      if (found != std::string_view::npos) valueStart = std::min(valueStart, found + marker.size());
    }
    if (valueStart == std::string_view::npos) break;
    const std::size_t valueEnd = map.find('"', valueStart);
    if (valueEnd == std::string_view::npos) break;
    result.append(map.substr(at, valueStart - at));
    result += ruled(map.substr(valueStart, valueEnd - valueStart));
    at = valueEnd;
  }
  result.append(map.substr(at));
  return result;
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
  record.sourceCategoryId = TextBetween(record.pageText, "catid':'", "'");
  record.categoryFormText.clear();
  std::vector<SummaryEntry> entries = summaryEntries(summaryMembers(record.pageText));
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

PagePriceRanges readPriceRanges(std::string_view page) {
  // The page's range list ("[[1, 10.5], [100, 9.8]]"), or its single minimum-quantity form.
  std::string ranges = TextBetween(page, "#引号priceRange#引号:[[", "]],");
  ranges = ReplaceAll(ReplaceAll(ranges, "], [", "`"), ", ", ":");
  if (!ranges.empty()) return {priceStepsOf(ranges), PriceRangeForm::RangeList};
  const std::string minimum = TextBetween(page, "&ge;", "</span>");
  const std::string price = TextBetween(page, "&yen;</span>\r\n    <span class=#引号value#引号>", "</span>");
  // A page priced per SKU has neither: its SKUs carry the prices, and a step made of two empty
  // texts would be one the import refuses.
  if (minimum.empty() && price.empty()) return {{}, PriceRangeForm::SingleMinimum};
  return {priceStepsOf(minimum + ":" + price), PriceRangeForm::SingleMinimum};
}

std::vector<PriceLeftAsIs> readBusinessPrices(ItemRecord& record, const PriceRule& rule) {
  const std::string& page = record.pageText;
  std::vector<PriceLeftAsIs> left;
  const std::function<std::string(std::string_view)> ruled = [&](std::string_view text) {
    return ruledPrice(rule, text, left);
  };

  const PagePriceRanges ranges = readPriceRanges(page);
  record.priceRangeForm = ranges.form;
  record.priceSteps = ranges.steps;
  if (!rule.changesNothing()) {
    for (PriceStep& step : record.priceSteps) {
      if (step.price) step.price = ruled(*step.price);
    }
  }
  record.unit = TextBetween(page, "unit':'", "'");
  record.singlePrice = ruled(TextBetween(page, "<td class=#引号de-value#引号>&yen;", "</td>"));

  record.skuMapJson.clear();
  std::string map = TextBetween(page, "skuMap#引号:{", "}}");
  if (!rule.changesNothing()) map = ruledSkuPrices(map, ruled);
  if (!map.empty()) {
    // Each SKU object becomes an array element that names its key in "specAttributes".
    std::string sku = "\"}," + ReplaceAll(map + "}", "canBookCount", "amountOnSale");
    sku = ReplaceAll(ReplaceAll(sku, "\"},\"", "#1#"), "\":{\"", "#2#");
    sku = ReplaceAll(ReplaceAll(sku, "#1#", "\"},{\"specAttributes\":{\""), "#2#", "\"},\"");
    sku = "[" + sku.substr(3) + "]";

    // Each sale value gets the feature id of the first attribute member whose value holds it,
    // looked for as the import tool reads the members (the price, unit and single-price members
    // among them).
    const std::string attributes = offerAttributesText(record);
    auto featureOf = [&](std::string_view value) {
      return FindAll(PatternFamily::Page,
                     R"re("(\d*?)":"(|.[^,]*?))re" + patternLiteral(value) + R"re(.*?")re", attributes)
          .group(0, 1);
    };
    const PatternMatches keys = FindAll(PatternFamily::Page, R"re(butes":{"(.*?)"})re", sku);
    for (std::size_t k = 0; k < keys.count(); ++k) {
      const std::string key = keys.group(k, 1);
      const std::size_t split = key.find("&gt;");
      if (split == std::string::npos) {
        if (key.empty()) continue;
        sku = ReplaceAll(sku, "\"" + key + "\"", "\"" + featureOf(key) + "\":\"" + key + "\"");
        continue;
      }
      const std::string first = key.substr(0, split);
      std::string second = key.substr(split + 4);
      second = second.substr(0, second.find("&gt;"));
      sku = ReplaceAll(sku, "\"" + first + "&gt", "\"" + featureOf(first) + "\":\"" + first + "\",");
      sku = ReplaceAll(sku, ";" + second + "\"", "\"" + featureOf(second) + "\":\"" + second + "\"");
    }
    record.skuMapJson = sku;
  }

  // The pictures of the first sale property's values, under that property's feature id.
  record.skuImagesJson.clear();
  const PatternMatches pictures = FindAll(PatternFamily::Page, R"re((img.*?)","name":"(.*?)"})re", page);
  if (!pictures.empty()) {
    std::string list;
    for (std::size_t p = 0; p < pictures.count(); ++p) {
      list = "{\"" + pictures.group(p, 2) + "\":\"" + pictures.group(p, 1) + "\"}," + list;
    }
    const std::string property = TextBetween(page, "skuProps#引号:[{#引号prop#引号:#引号", "\"");
    const std::string fid =
        FindAll(PatternFamily::Page, R"re(fid&quot;:(\d*?),.[^\]]*?)re" + patternLiteral(property),
                record.categoryFormText)
            .group(0, 1);
    record.skuImagesJson = "{\"" + fid + "\":[" + list + "]}";
  }

  readQuantity(record);
  record.validThru = "180";
  return left;
}

}  // namespace kestrune
