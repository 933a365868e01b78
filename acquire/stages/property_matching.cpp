#include "acquire/stages/property_matching.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <vector>

#include "base/patterns.h"
#include "base/text.h"
#include "package/taobao_package.h"

namespace kestrune {
namespace {

// The brand's property id: its input entry collects the unmatched model, series and product name.
constexpr std::string_view kBrandPid = "20000";
// The value id the import tool expects beside an input property in cateProps.
constexpr std::string_view kInputValueId = ":573570674";
// Marks a SKU value that belongs to an input property; such values leave skuProps at the end.
constexpr std::string_view kRemovedSkuValue = "aaaa";
// Custom value ids and stand-in property ids are drawn from this range.
constexpr int kCustomIdFirst = 99900000;
constexpr int kCustomIdLast = 99999999;
// Unmatched values of these names go into the brand's input entry instead of their own.
constexpr std::array<std::string_view, 3> kBrandDetailNames = {"型号", "系列", "品名"};
// Catalogues without a weight property of this name carry the weight as net content.
constexpr std::string_view kWeightName = "重量(g)";
constexpr std::string_view kNetContentName = "净含量";
// Never resolved through parent properties.
constexpr std::string_view kBookTitleName = "书名";
constexpr std::string_view kMappingArrow = "==";

// A name or value taken from the page stands for itself inside a catalogue pattern. Besides what
// RegexEscapeJson covers, the remaining pattern characters are escaped as well, so that a value
// such as "S?" or "{大}" neither matches another value nor breaks the pattern.
std::string literal(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (std::string_view("\\?^${}").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return RegexEscapeJson(escaped);
}

// The catalogue writes a slash inside a text as "\/".
std::string catalogueText(std::string_view text) { return ReplaceAll(text, "/", "\\/"); }

PatternMatches searchCatalogue(const CheckedText& catalogue, const std::string& pattern) {
  return FindAll(PatternFamily::Page, pattern, catalogue);
}

// Value entries of the catalogue: "name_alias", "pid", "prop_name", "sort_order", "status" and
// "vid", in this order. The vid group keeps its leading colon.
std::string valueOfNamedPropertyPattern(std::string_view value, std::string_view propertyName) {
  return "name_alias\":\"" + literal(value) + "\",\"pid\":(\\d*?),\"prop_name\":\"" +
         literal(propertyName) + "\",\"sort_order\":.*?,\"status\":\".*?\",\"vid\"(:\\d*?)}";
}
std::string valueOfPropertyPattern(std::string_view value, std::string_view pid) {
  return "name_alias\":\"" + literal(value) + "\",\"pid\":(" + std::string(pid) +
         "),\"prop_name\":\".*?\",\"sort_order\":.*?,\"status\":\".*?\",\"vid\"(:\\d*?)}";
}
// The values of a property in catalogue order, each with its name.
std::string namedValuesOfPropertyPattern(std::string_view pid) {
  return "name_alias\":\"([^\"]*)\",\"pid\":" + std::string(pid) +
         ",\"prop_name\":\".*?\",\"sort_order\":.*?,\"status\":\".*?\",\"vid\"(:\\d*?)}";
}

// Property entries: "name", "parent_pid", "parent_vid" and "pid", in this order.
std::string propertyPattern(std::string_view name) {
  return "name\":\"" + literal(name) + "\",\"parent_pid\":\\d*?,\"parent_vid\":\\d*?,\"pid\":(\\d*?),";
}
std::string parentPidPattern(std::string_view name) {
  return "name\":\"" + literal(name) + "\",\"parent_pid\":(\\d*?),";
}
std::string dependentPropertyPattern(std::string_view name, std::string_view parentPid,
                                     std::string_view parentVid) {
  return "name\":\"" + literal(name) + "\",\"parent_pid\":" + std::string(parentPid) +
         ",\"parent_vid\":" + std::string(parentVid) + ",\"pid\":(\\d*?),";
}

enum class SaleKind { Plain, Colour };

struct SaleKinds {
  bool plain = false;
  bool colour = false;
};

// Whether the category sells the item by this property (a SKU dimension), plain or colour: the
// flags that stand right before the property's name say an enumerated sale property with many
// values, neither key nor item property, input and required either way.
SaleKinds saleKindsOf(std::string_view catalogue, std::string_view name) {
  const std::string namePart = "\"name\":\"" + catalogueText(name) + "\"";
  std::vector<std::string> flagTexts[2];
  for (std::string_view colour : {"false", "true"}) {
    for (std::string_view input : {"true", "false"}) {
      for (std::string_view must : {"false", "true"}) {
        flagTexts[colour == "true"].push_back(
            "\"is_color_prop\":" + std::string(colour) + ",\"is_enum_prop\":true,\"is_input_prop\":" +
            std::string(input) +
            ",\"is_item_prop\":false,\"is_key_prop\":false,\"is_sale_prop\":true,\"multi\":true,"
            "\"must\":" + std::string(must) + ",");
      }
    }
  }
  // One pass over the catalogue for the name, then a look at what precedes each occurrence: the
  // flags are long and begin with a quote, which a plain search would try at every quote.
  SaleKinds kinds;
  const std::boyer_moore_horspool_searcher searcher(namePart.begin(), namePart.end());
  for (auto at = catalogue.begin();
       (at = std::search(at, catalogue.end(), searcher)) != catalogue.end(); ++at) {
    const std::string_view before = catalogue.substr(0, at - catalogue.begin());
    for (int colour = 0; colour < 2; ++colour) {
      for (const std::string& flags : flagTexts[colour]) {
        if (before.ends_with(flags)) (colour ? kinds.colour : kinds.plain) = true;
      }
    }
  }
  return kinds;
}

bool allDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The target of the first mapping line "name==target"; none when no line begins with the name
// and "==". Lines end with CR LF as the settings page writes them; a last line without its break
// or a line typed with a bare LF counts as well.
std::optional<std::string> mappingTarget(std::string_view list, std::string_view name) {
  const std::string head = std::string(name) + std::string(kMappingArrow);
  for (std::string_view line : SplitText(list, "\n")) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(head)) return std::string(line.substr(head.size()));
  }
  return std::nullopt;
}

// As ReplaceAll, with ASCII letters matched regardless of case.
std::string replaceCaseless(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at; (at = FindText(text, from, copied, true)) != std::string_view::npos;
       copied = at + from.size()) {
    out.append(text.substr(copied, at - copied));
    out.append(to);
  }
  out.append(text.substr(copied));
  return out;
}

// A sale-property picture entry ends with ":2:0:", the value as the list holds it, and "|".
void replacePictureValue(std::string& pictureList, std::string_view value,
                         std::string_view replacement) {
  pictureList = replaceCaseless(pictureList, ":" + listValueText(value) + "|",
                                ":" + std::string(replacement) + "|");
}

// The SKU list as entries: a head (price ":" quantity "::") and the values each closed by ';'.
// Values are rewritten slot by slot, whichever slot they stand in: a page whose keys put the size
// first has its sizes in the second slot, and they need ids as much as the first ones.
struct SkuEntry {
  std::string head;
  std::vector<std::string> values;
  std::vector<std::string> pageValues;  // as the page wrote them, for the log
  // Per slot: the attribute name whose value left the slot because it is no sale property.
  std::vector<std::string> removedBy;
  // Why the entry cannot be read as one SKU; empty when it can.
  std::string unreadable;
};

// None when the text is not such a list (a value before the first head, or text after the
// last ';'). The prices stage writes every value's own ';' and ':' full-width, so in each piece
// only the first "::" can end a head; a head that is not price ":" quantity, or a value that
// still holds a ':', makes its entry unreadable rather than a SKU at another price.
std::optional<std::vector<SkuEntry>> skuEntries(std::string_view skuProps) {
  std::vector<SkuEntry> entries;
  const std::vector<std::string> pieces = SplitText(std::string(skuProps) + "#", ";");
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    std::string_view piece = pieces[p];
    const bool last = p + 1 == pieces.size();
    if (last) piece.remove_suffix(1);  // the "#" that kept a final empty piece
    if (const std::size_t mark = piece.find("::"); mark != std::string_view::npos) {
      entries.push_back({std::string(piece.substr(0, mark + 2)), {}, {}, {}, {}});
      if (std::count(piece.begin(), piece.begin() + mark, ':') != 1) {
        entries.back().unreadable = "价格和数量读不出";
      }
      piece.remove_prefix(mark + 2);
    }
    if (last) return piece.empty() ? std::optional(entries) : std::nullopt;
    if (entries.empty()) return std::nullopt;
    if (piece.find(':') != std::string_view::npos && entries.back().unreadable.empty()) {
      entries.back().unreadable = "属性值“" + std::string(piece) + "”中含有分隔符“:”";
    }
    entries.back().values.emplace_back(piece);
    entries.back().pageValues.emplace_back(piece);
    entries.back().removedBy.emplace_back();
  }
  return entries;
}

enum class LetterCase { Ignore, Respect };

bool sameText(std::string_view a, std::string_view b, LetterCase letterCase) {
  return letterCase == LetterCase::Respect ? a == b : LowerAscii(a) == LowerAscii(b);
}

// "pid:vid", both digits: a value the import tool can read.
bool isIdPair(std::string_view value) {
  const std::size_t colon = value.find(':');
  return colon != std::string_view::npos && allDigits(value.substr(0, colon)) &&
         allDigits(value.substr(colon + 1));
}

// An input property as inputPids and inputValues carry it. The brand's entry keeps the brand
// apart from the model, series and product-name details that gather behind it.
struct InputEntry {
  std::string pid;
  std::string value;
  std::string brandDetails;
};

// Whole numbers from the custom range, none drawn twice for one item.
class CustomIds {
 public:
  std::string next() {
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<int> range(kCustomIdFirst, kCustomIdLast);
    std::string id;
    do {
      id = std::to_string(range(engine));
    } while (!drawn_.insert(id).second);
    return id;
  }

 private:
  std::set<std::string> drawn_;
};

struct Lookup {
  std::string pid;
  std::string vid;  // with its leading colon
};

// Matching one item: the working text W (";" then the pairs, each between two ';'), rewritten
// pair by pair into ids, the SKU list rewritten slot by slot, and the lists the rules fill.
struct Matching {
  ItemRecord& record;
  const StageContext& context;
  const CheckedText catalogue;  // searched many times per item, checked once
  std::string working;
  std::optional<std::vector<SkuEntry>> skus;
  std::vector<InputEntry> inputs;  // in the order made
  CustomIds customIds;
  std::map<std::string, SaleKinds, std::less<>> saleKinds;  // by property name
  // Every value the item's attributes name, and what the mapping makes of it, in lower case: a
  // standard value named like one of them belongs to that value, wherever it stands.
  std::set<std::string> itemValues;

  bool isSaleProperty(std::string_view name, SaleKind kind) {
    auto known = saleKinds.find(name);
    if (known == saleKinds.end()) {
      known = saleKinds.emplace(std::string(name), saleKindsOf(catalogue.view(), name)).first;
    }
    return kind == SaleKind::Colour ? known->second.colour : known->second.plain;
  }

  Settings settings() const {
    return context.settings ? context.settings->current() : Settings{};
  }

  // Puts `replacement` where the pair `pair` stands in W.
  void rewritePair(std::string_view pair, std::string_view replacement) {
    working = ReplaceAll(working, ";" + std::string(pair) + ";", ";" + std::string(replacement) + ";");
  }
  // Only a whole pair goes, so a longer name that ends like this one ("产品型号") stays intact.
  void removePair(std::string_view pair) {
    working = ReplaceAll(working, ";" + std::string(pair) + ";", ";");
  }

  // Every slot of the SKU list that still holds the value as a word (as the list writes it)
  // takes the replacement.
  void replaceSkuValue(std::string_view value, std::string_view replacement,
                       LetterCase letterCase = LetterCase::Ignore) {
    if (!skus) return;
    const std::string word = listValueText(value);
    for (SkuEntry& entry : *skus) {
      if (!entry.unreadable.empty()) continue;
      for (std::string& slot : entry.values) {
        if (sameText(slot, word, letterCase)) slot = replacement;
      }
    }
  }
  // The value belongs to a property that is no sale property: it leaves every slot it holds.
  void removeSkuValue(std::string_view value, std::string_view name) {
    if (!skus) return;
    const std::string word = listValueText(value);
    for (SkuEntry& entry : *skus) {
      for (std::size_t slot = 0; slot < entry.values.size(); ++slot) {
        if (entry.removedBy[slot].empty() && sameText(entry.values[slot], word, LetterCase::Ignore)) {
          entry.values[slot] = kRemovedSkuValue;
          entry.removedBy[slot] = name;
        }
      }
    }
  }
  bool skusUse(std::string_view pair) const {
    if (!skus) return false;
    for (const SkuEntry& entry : *skus) {
      if (std::ranges::find(entry.values, pair) != entry.values.end()) return true;
    }
    return false;
  }

  Lookup lookUp(std::string_view name, std::string_view value) const {
    Lookup found;
    const PatternMatches byName = searchCatalogue(catalogue, valueOfNamedPropertyPattern(value, name));
    found.pid = byName.group(0, 1);
    found.vid = byName.group(0, 2);
    if (!found.pid.empty() && byName.count() <= 1) return found;

    PatternMatches properties = searchCatalogue(catalogue, propertyPattern(name));
    if (properties.empty() && name == kWeightName) {
      properties = searchCatalogue(catalogue, propertyPattern(kNetContentName));
    }
    if (properties.count() >= 2 && name != kBookTitleName) {
      // Several properties share the name, each under another value of its parent property: the
      // parent's value id comes from an earlier attribute of this item.
      const std::string parentPid = searchCatalogue(catalogue, parentPidPattern(name)).group(0, 1);
      std::string parentVid = TextBetween(working, ";" + parentPid + ":", ";");
      if (!allDigits(parentVid)) parentVid.clear();  // the parent is an input or still a word
      const std::string pid =
          searchCatalogue(catalogue, dependentPropertyPattern(name, parentPid, parentVid)).group(0, 1);
      const PatternMatches values = searchCatalogue(catalogue, valueOfPropertyPattern(value, pid));
      return {values.group(0, 1), values.group(0, 2)};
    }
    if (properties.count() == 1 || name == kBookTitleName) {
      const std::string pid = properties.group(0, 1);
      return {pid, searchCatalogue(catalogue, valueOfPropertyPattern(value, pid)).group(0, 2)};
    }
    return found;
  }

  // The first value of the property that no value of the item takes: not a SKU's, not an earlier
  // attribute's, and not one whose name a value of the item has (that value takes it when its
  // turn comes, and two SKUs would share it). Empty when every one is taken.
  std::string freeStandardValue(std::string_view pid) const {
    const PatternMatches values = searchCatalogue(catalogue, namedValuesOfPropertyPattern(pid));
    for (std::size_t m = 0; m < values.count(); ++m) {
      const std::string pair = std::string(pid) + values.group(m, 2);
      const std::string name = LowerAscii(ReplaceAll(values.group(m, 1), "\\/", "/"));
      if (!skusUse(pair) && working.find(";" + pair + ";") == std::string::npos &&
          !itemValues.contains(name)) {
        return values.group(m, 2);
      }
    }
    return {};
  }

  void addBrandDetail(std::string_view name, std::string_view value) {
    const std::string detail = ";" + std::string(name) + ";" + std::string(value);
    auto brand = std::find_if(inputs.rbegin(), inputs.rend(),
                              [](const InputEntry& entry) { return entry.pid == kBrandPid; });
    if (brand == inputs.rend()) {
      inputs.push_back({std::string(kBrandPid), record.brandValue, detail});
    } else {
      // The newest detail stands right behind the brand.
      brand->brandDetails = detail + brand->brandDetails;
    }
  }

  void addInput(const std::string& pid, std::string_view value) {
    if (pid == kBrandPid) {
      // A model that came before the brand opened the brand's entry with an empty brand part.
      auto brand = std::find_if(inputs.rbegin(), inputs.rend(), [](const InputEntry& entry) {
        return entry.pid == kBrandPid && entry.value.empty();
      });
      if (brand != inputs.rend()) {
        brand->value = value;
        return;
      }
    }
    inputs.push_back({pid, std::string(value), {}});
  }

  // A sale value the catalogue does not know: a custom value of the property, or, when the user
  // wants standard values, the next free standard value with the page's word as its alias.
  void matchCustomSaleValue(std::string_view pair, const std::string& pid, std::string_view value,
                            SaleKind kind) {
    const std::string standard = settings().customSalePropsToStandard ? freeStandardValue(pid) : "";
    std::string ids;
    if (!standard.empty()) {
      ids = pid + standard;
      record.propAlias += ids + ":" + listValueText(value) + ";";
    } else {
      const std::string custom = customIds.next();
      ids = pid + ":" + custom;
      record.inputCustomCpv += ids + ":" + listValueText(value) + ";";
    }
    rewritePair(pair, ids);
    replaceSkuValue(value, ids);
    if (kind == SaleKind::Colour) replacePictureValue(record.pictureList, value, ids);
  }

  // Follows a mapping line to its pair; false when there is none to follow (no line, an empty
  // target, or a chain that comes back to a pair already tried).
  bool followMapping(std::string& standing, const std::string& name, const std::string& value,
                     const std::optional<std::string>& nameTarget,
                     const std::optional<std::string>& valueTarget, std::set<std::string>& tried) {
    const std::string mappedName = nameTarget && !nameTarget->empty() ? *nameTarget : name;
    const std::string mappedValue = valueTarget && !valueTarget->empty() ? *valueTarget : value;
    const std::string mapped = mappedName + ":" + mappedValue;
    if (tried.contains(mapped)) return false;
    rewritePair(standing, mapped);
    if (mappedValue != value) replaceSkuValue(value, listValueText(mappedValue), LetterCase::Respect);
    standing = mapped;
    return true;
  }

  void matchPair(const std::string& pair) {
    std::string standing = pair;  // the pair as W holds it
    std::set<std::string> tried;
    for (;;) {
      const std::size_t colon = standing.find(':');
      // Not a name:value pair (the detail page never makes one): a bare word is no property.
      if (colon == std::string::npos) {
        removePair(standing);
        return;
      }
      const std::string name = standing.substr(0, colon);
      // A value such as a time of day keeps its first two parts; W keeps the whole pair.
      const std::size_t second = standing.find(':', colon + 1);
      const std::size_t third =
          second == std::string::npos ? std::string::npos : standing.find(':', second + 1);
      const std::string value = standing.substr(
          colon + 1, third == std::string::npos ? std::string::npos : third - colon - 1);
      tried.insert(name + ":" + value);

      // A value mapping the user wrote applies to every value it names, before any lookup, so
      // that a value the category does not know reaches its mapped name and not a custom value.
      const std::string mappingList = settings().attributeMappingList;
      const std::optional<std::string> valueTarget = mappingTarget(mappingList, value);
      if (valueTarget && followMapping(standing, name, value, std::nullopt, valueTarget, tried)) {
        continue;
      }

      const Lookup found = lookUp(name, value);
      if (found.pid == kBrandPid) record.brandValue = value;
      if (!found.vid.empty()) {
        const std::string ids = found.pid + found.vid;
        rewritePair(standing, ids);
        if (isSaleProperty(name, SaleKind::Plain) || isSaleProperty(name, SaleKind::Colour)) {
          replaceSkuValue(value, ids);
        }
        if (isSaleProperty(name, SaleKind::Colour)) {
          replacePictureValue(record.pictureList, value, ids);
        }
        return;
      }
      if (std::ranges::find(kBrandDetailNames, name) != kBrandDetailNames.end()) {
        removePair(standing);
        addBrandDetail(name, value);
        return;
      }
      // A name the category does not know is looked up again under its mapped name.
      if (found.pid.empty()) {
        const std::optional<std::string> nameTarget = mappingTarget(mappingList, name);
        if (nameTarget && followMapping(standing, name, value, nameTarget, std::nullopt, tried)) {
          continue;
        }
      }
      // Without a property id there is nothing to write the value under.
      if (!found.pid.empty()) {
        if (isSaleProperty(name, SaleKind::Plain)) {
          matchCustomSaleValue(standing, found.pid, value, SaleKind::Plain);
          return;
        }
        if (isSaleProperty(name, SaleKind::Colour)) {
          matchCustomSaleValue(standing, found.pid, value, SaleKind::Colour);
          return;
        }
      }

      // An input property: the value is typed in, under the catalogue's property or a stand-in.
      const std::string pid = found.pid.empty() ? customIds.next() : found.pid;
      rewritePair(standing, pid + std::string(kInputValueId));
      removeSkuValue(value, name);
      addInput(pid, value);
      return;
    }
  }

  // Why the import tool cannot take the SKU as the page sells it; empty when it can.
  static std::string unrepresentable(const SkuEntry& entry) {
    if (!entry.unreadable.empty()) return entry.unreadable;
    for (std::size_t slot = 0; slot < entry.values.size(); ++slot) {
      if (!entry.removedBy[slot].empty()) {
        return "“" + entry.removedBy[slot] + "”不是类目的销售属性";
      }
      if (!isIdPair(entry.values[slot])) {
        return "“" + entry.values[slot] + "”在宝贝属性中没有对应的属性值";
      }
    }
    if (entry.values.empty()) return "没有销售属性值";
    return {};
  }

  void logLeftOut(const SkuEntry& entry, std::string_view reason) const {
    // The page's own order: skuProps holds the values of a SKU last value first.
    std::string values;
    for (auto value = entry.pageValues.rbegin(); value != entry.pageValues.rend(); ++value) {
      values += (values.empty() ? "" : "/") + *value;
    }
    const std::string head = entry.head.substr(0, entry.head.size() - 2);
    const std::size_t colon = head.find(':');
    context.log("  线程：" + std::to_string(context.workerNumber) + "  第：" +
                    std::to_string(record.itemNumber) + "/" + std::to_string(context.totalItems) +
                    " 个宝贝 销售属性组合“" + values + "”（价格 " + head.substr(0, colon) +
                    "，数量 " + head.substr(colon + 1) + "）没有放进数据包：" + std::string(reason) +
                    "\r\n",
                LogLineKind::Outcome);
  }

  // The SKU list as the import tool gets it: every SKU whose values all became ids, once. A SKU
  // the tool cannot take (a value without ids, or the same ids as another SKU, which makes the
  // tool refuse or merge the item) is left out, named in the log and counted for the outcome.
  std::string finishedSkuProps() {
    if (!skus) {
      if (record.skuProps.empty()) return {};
      int count = 0;
      for (std::size_t at = 0; (at = record.skuProps.find("::", at)) != std::string::npos; at += 2) {
        ++count;
      }
      record.skusLeftOut += std::max(count, 1);
      context.log("  线程：" + std::to_string(context.workerNumber) + "  第：" +
                      std::to_string(record.itemNumber) + "/" +
                      std::to_string(context.totalItems) +
                      " 个宝贝 销售属性组合读不出，全部没有放进数据包\r\n",
                  LogLineKind::Outcome);
      return {};
    }
    std::vector<std::string> reasons;
    std::map<std::vector<std::string>, int> combinations;
    for (const SkuEntry& entry : *skus) {
      reasons.push_back(unrepresentable(entry));
      if (!reasons.back().empty()) continue;
      std::vector<std::string> combination = entry.values;
      std::ranges::sort(combination);
      ++combinations[combination];
    }
    std::string out;
    for (std::size_t e = 0; e < skus->size(); ++e) {
      const SkuEntry& entry = (*skus)[e];
      std::string reason = reasons[e];
      if (reason.empty()) {
        std::vector<std::string> combination = entry.values;
        std::ranges::sort(combination);
        if (combinations[combination] > 1) reason = "与另一个销售属性组合的属性值相同";
      }
      if (!reason.empty()) {
        logLeftOut(entry, reason);
        ++record.skusLeftOut;
        continue;
      }
      out += entry.head;
      for (const std::string& value : entry.values) out += value + ";";
    }
    return out;
  }
};

}  // namespace

void matchProperties(ItemRecord& record, const StageContext& context) {
  Matching matching{record, context, CheckedText(record.propertyCatalogue),
                    ";" + record.attributeText, skuEntries(record.skuProps), {}, {}, {}, {}};
  const std::vector<std::string> pairs = SplitText(record.attributeText, ";");
  const std::string mappingList = matching.settings().attributeMappingList;
  for (const std::string& pair : pairs) {
    const std::size_t colon = pair.find(':');
    if (colon == std::string::npos) continue;
    const std::string value = pair.substr(colon + 1, pair.find(':', colon + 1) - colon - 1);
    matching.itemValues.insert(LowerAscii(value));
    if (auto target = mappingTarget(mappingList, value); target && !target->empty()) {
      matching.itemValues.insert(LowerAscii(*target));
    }
  }
  for (const std::string& pair : pairs) {
    if (!pair.empty()) matching.matchPair(pair);
  }

  record.cateProps = matching.working;
  // Newest first, as the import tool has always received them.
  record.inputPids.clear();
  record.inputValues.clear();
  for (InputEntry& input : matching.inputs) {
    // A model that came before a brand found in the catalogue still gets the brand in front.
    if (input.pid == kBrandPid && input.value.empty()) input.value = record.brandValue;
    record.inputPids = input.pid + "," + record.inputPids;
    record.inputValues = input.value + input.brandDetails + "," + record.inputValues;
  }
  record.propAlias = ReplaceAll(record.propAlias, "&mdash;", "—");
  record.skuProps = matching.finishedSkuProps();
}

}  // namespace kestrune
