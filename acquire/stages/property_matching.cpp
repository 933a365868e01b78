#include "acquire/stages/property_matching.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <vector>

#include "acquire/stages/catalogue_index.h"
#include "base/text.h"
#include "base/encoding.h"
#include "package/import_checks.h"
#include "package/taobao_package.h"

namespace kestrune {
namespace {

// The brand's property id: its input entry collects the unmatched model, series and product name.
constexpr std::string_view kBrandPid = "20000";
// The value id the import tool expects beside an input property in cateProps.
constexpr std::string_view kInputValueId = ":573570674";
// Marks a SKU value that belongs to an input property; its SKU is left out at the end.
constexpr std::string_view kRemovedSkuValue = "aaaa";
// Custom value ids and stand-in property ids are drawn from this range.
constexpr int kCustomIdFirst = 99900000;
constexpr int kCustomIdLast = 99999999;
// Unmatched values of these names go into the brand's input entry instead of their own.
constexpr std::array<std::string_view, 3> kBrandDetailNames = {"型号", "系列", "品名"};
// Catalogues without a weight property of this name carry the weight as net content.
constexpr std::string_view kWeightName = "重量(g)";
constexpr std::string_view kNetContentName = "净含量";
// A failed item names this many of the SKUs it would lose, then "等".
constexpr std::size_t MostNamedSkus = 5;
// Never resolved through parent properties.
constexpr std::string_view kBookTitleName = "书名";
constexpr std::string_view kMappingArrow = "==";

enum class SaleKind { Plain, Colour };

struct SaleKinds {
  bool plain = false;
  bool colour = false;
};

// Whether the category sells the item by this property (a SKU dimension), plain or colour: an
// enumerated sale property with many values, neither key nor item property, input and required
// either way. The name is compared letter for letter.
bool sellsBy(const CatalogueProperty& property) {
  return property.enumerated && !property.itemProperty && !property.keyProperty &&
         property.saleProperty && property.multi;
}

SaleKinds saleKindsOf(const CatalogueIndex& catalogue, std::string_view name) {
  SaleKinds kinds;
  for (const CatalogueProperty* property : catalogue.propertiesNamedExactly(name)) {
    if (sellsBy(*property)) (property->colour ? kinds.colour : kinds.plain) = true;
  }
  return kinds;
}

// A price as a number, for comparing SKUs' prices; none for a text that is no price.
std::optional<double> priceValue(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool samePrice(std::string_view a, std::string_view b) {
  const std::optional<double> x = priceValue(a);
  const std::optional<double> y = priceValue(b);
  return x && y ? *x == *y : a == b;
}

// The text cut to what the import takes for a sale value, at a whole character.
std::string cutSaleValue(std::string_view text) {
  std::string cut;
  std::size_t width = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length =
        std::min(Utf8SequenceLength(static_cast<unsigned char>(text[at])), text.size() - at);
    const std::size_t next = Utf8ToGbk(text.substr(at, length)).size();
    if (width + next > LongestSaleValue) break;
    width += next;
    cut.append(text.substr(at, length));
    at += length;
  }
  while (cut.ends_with(' ')) cut.pop_back();
  return cut;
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

// A SKU while its values are matched: each slot holds the value's word as the list columns write
// it, then a mapped word or its ids. Values are rewritten slot by slot, whichever slot they stand
// in: a page whose keys put the size first has its sizes in the second slot, and they need ids as
// much as the first ones. Slots run last value first, the order the import tool reads.
struct SkuEntry {
  std::size_t sku = 0;  // in record.skus
  std::vector<std::string> values;
  std::vector<std::string> pageValues;  // as the page wrote them, for the log
  // Per slot: the property name the slot's ids were found under.
  std::vector<std::string> names;
  // Per slot: the attribute name whose value left the slot because it is no sale property.
  std::vector<std::string> removedBy;
  // Why the entry cannot be read as one SKU; empty when it can.
  std::string unreadable;
  // Its values became one value of the category's only sale property (the slot holds its ids).
  bool combined = false;
  std::string combinedText;
};

// The record's SKUs as entries, in the reverse of page order (the order the left-out SKUs are
// named in). A price or quantity that holds a ':' would make another SKU of the row's entry: the
// entry cannot be sold as the page does.
std::vector<SkuEntry> skuEntries(const std::vector<Sku>& skus) {
  std::vector<SkuEntry> entries;
  for (std::size_t s = skus.size(); s-- > 0;) {
    const Sku& sku = skus[s];
    SkuEntry entry;
    entry.sku = s;
    if (sku.price.find(':') != std::string::npos || sku.quantity.find(':') != std::string::npos) {
      entry.unreadable = "价格和数量读不出";
    }
    for (auto value = sku.values.rbegin(); value != sku.values.rend(); ++value) {
      entry.values.push_back(listValueText(value->text));
      entry.pageValues.push_back(entry.values.back());
      entry.names.emplace_back();
      entry.removedBy.emplace_back();
    }
    entries.push_back(std::move(entry));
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
  std::shared_ptr<const CatalogueIndex> catalogue;
  std::string working;
  std::vector<SkuEntry> skus;
  std::vector<InputEntry> inputs;  // in the order made
  CustomIds customIds;
  std::map<std::string, SaleKinds, std::less<>> saleKinds;  // by property name
  // Every value the item's attributes and SKUs name, and what the mapping makes of it, in lower
  // case: a standard value named like one of them belongs to that value, wherever it stands.
  std::set<std::string> itemValues;
  // The attribute name each value of the attributes stands under first, by the value's word in
  // lower case as the list columns write it.
  std::map<std::string, std::string, std::less<>> attributeNameOf;
  // The ids each combination's text was given, the same for every SKU that has it.
  std::map<std::string, std::string, std::less<>> combinationIds;

  bool isSaleProperty(std::string_view name, SaleKind kind) {
    auto known = saleKinds.find(name);
    if (known == saleKinds.end()) {
      known = saleKinds.emplace(std::string(name), saleKindsOf(*catalogue, name)).first;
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
  // takes the replacement: ids found under the property `name`, or a mapped word.
  void replaceSkuValue(std::string_view value, std::string_view replacement, std::string_view name,
                       LetterCase letterCase = LetterCase::Ignore) {
    const std::string word = listValueText(value);
    for (SkuEntry& entry : skus) {
      if (!entry.unreadable.empty()) continue;
      for (std::size_t slot = 0; slot < entry.values.size(); ++slot) {
        if (!sameText(entry.values[slot], word, letterCase)) continue;
        entry.values[slot] = replacement;
        entry.names[slot] = name;
      }
    }
  }
  // Sale-property pictures that show the value (its word compared regardless of ASCII case) and
  // have no ids yet take `ids`.
  void matchPictureValue(std::string_view value, std::string_view ids) {
    const std::string word = LowerAscii(listValueText(value));
    const std::size_t colon = ids.find(':');
    for (PictureEntry& picture : record.pictures) {
      if (picture.role != PictureRole::SaleProperty || !picture.propertyId.empty() ||
          LowerAscii(listValueText(picture.value)) != word) {
        continue;
      }
      picture.propertyId = ids.substr(0, colon);
      picture.valueId = ids.substr(colon + 1);
    }
  }
  // The value belongs to a property that is no sale property: it leaves every slot it holds.
  void removeSkuValue(std::string_view value, std::string_view name) {
    const std::string word = listValueText(value);
    for (SkuEntry& entry : skus) {
      for (std::size_t slot = 0; slot < entry.values.size(); ++slot) {
        if (entry.removedBy[slot].empty() && sameText(entry.values[slot], word, LetterCase::Ignore)) {
          entry.values[slot] = kRemovedSkuValue;
          entry.removedBy[slot] = name;
        }
      }
    }
  }
  bool skusUse(std::string_view pair) const {
    for (const SkuEntry& entry : skus) {
      if (std::ranges::find(entry.values, pair) != entry.values.end()) return true;
    }
    return false;
  }

  Lookup lookUp(std::string_view name, std::string_view value) const {
    Lookup found;
    const std::vector<const CatalogueValue*> byName = catalogue->valuesNamed(value, name);
    if (!byName.empty()) found = {byName.front()->pid, ":" + byName.front()->vid};
    if (!found.pid.empty() && byName.size() <= 1) return found;

    std::vector<const CatalogueProperty*> properties = catalogue->propertiesNamed(name);
    if (properties.empty() && name == kWeightName) {
      properties = catalogue->propertiesNamed(kNetContentName);
    }
    const auto valueIds = [&](const std::string& pid) {
      const CatalogueValue* entry = catalogue->valueOf(value, pid);
      return entry ? Lookup{entry->pid, ":" + entry->vid} : Lookup{};
    };
    if (properties.size() >= 2 && name != kBookTitleName) {
      // Several properties share the name, each under another value of its parent property: the
      // parent's value id comes from an earlier attribute of this item.
      const std::vector<const CatalogueProperty*> named = catalogue->propertiesNamed(name);
      const std::string parentPid = named.empty() ? std::string() : named.front()->parentPid;
      std::string parentVid = TextBetween(working, ";" + parentPid + ":", ";");
      if (!allDigits(parentVid)) parentVid.clear();  // the parent is an input or still a word
      std::string pid;
      for (const CatalogueProperty* property : named) {
        if (!parentPid.empty() && property->parentPid == parentPid && property->parentVid == parentVid) {
          pid = property->pid;
          break;
        }
      }
      return valueIds(pid);
    }
    if (properties.size() == 1 || name == kBookTitleName) {
      const std::string pid = properties.empty() ? std::string() : properties.front()->pid;
      return {pid, valueIds(pid).vid};
    }
    return found;
  }

  // The first value of the property that no value of the item takes: not a SKU's, not an earlier
  // attribute's, and not one whose name a value of the item has (that value takes it when its
  // turn comes, and two SKUs would share it). Empty when every one is taken.
  std::string freeStandardValue(std::string_view pid) const {
    for (const CatalogueValue* value : catalogue->valuesOf(pid)) {
      const std::string pair = std::string(pid) + ":" + value->vid;
      if (!skusUse(pair) && working.find(";" + pair + ";") == std::string::npos &&
          !itemValues.contains(LowerAscii(value->name))) {
        return ":" + value->vid;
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
  void matchCustomSaleValue(std::string_view pair, std::string_view name, const std::string& pid,
                            std::string_view value, SaleKind kind) {
    const std::string standard = settings().customSalePropsToStandard ? freeStandardValue(pid) : "";
    std::string ids;
    if (!standard.empty()) {
      ids = pid + standard;
      record.propAlias += ids + ":" + cutSaleValue(listValueText(value)) + ";";
    } else {
      const std::string custom = customIds.next();
      ids = pid + ":" + custom;
      record.inputCustomCpv += ids + ":" + cutSaleValue(listValueText(value)) + ";";
    }
    rewritePair(pair, ids);
    replaceSkuValue(value, ids, name);
    if (kind == SaleKind::Colour) matchPictureValue(value, ids);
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
    if (mappedValue != value) {
      replaceSkuValue(value, listValueText(mappedValue), {}, LetterCase::Respect);
    }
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
          replaceSkuValue(value, ids, name);
        }
        if (isSaleProperty(name, SaleKind::Colour)) matchPictureValue(value, ids);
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
          matchCustomSaleValue(standing, name, found.pid, value, SaleKind::Plain);
          return;
        }
        if (isSaleProperty(name, SaleKind::Colour)) {
          matchCustomSaleValue(standing, name, found.pid, value, SaleKind::Colour);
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

  // The page's name for the property of a SKU's slot: the sale property the page lists in the
  // key's place, else the attribute whose values hold the slot's word.
  std::string pagePropertyOf(const SkuEntry& entry, std::size_t slot) const {
    const std::size_t place = entry.values.size() - 1 - slot;
    if (place < record.salePropertyNames.size() && !record.salePropertyNames[place].empty()) {
      return record.salePropertyNames[place];
    }
    const auto named = attributeNameOf.find(LowerAscii(entry.pageValues[slot]));
    return named == attributeNameOf.end() ? std::string() : named->second;
  }

  // The catalogue's sale property that the page's property name stands for: its own name, else
  // the name a mapping line gives it. Null when the category does not sell by it.
  const CatalogueProperty* salePropertyFor(std::string_view name) const {
    const auto sale = [&](std::string_view wanted) -> const CatalogueProperty* {
      for (const CatalogueProperty* property : catalogue->propertiesNamedExactly(wanted)) {
        if (sellsBy(*property) && !property->pid.empty()) return property;
      }
      return nullptr;
    };
    if (const CatalogueProperty* own = sale(name)) return own;
    const std::optional<std::string> target = mappingTarget(settings().attributeMappingList, name);
    return target && !target->empty() ? sale(*target) : nullptr;
  }

  // Ids for a sale value of `property` that is `text` in the package: its standard value, or a
  // custom value (the next free standard value with the text as its alias, where the user wants
  // standard values). Every slot still holding `word` takes them, and so do the pictures of a
  // colour property that show it; cateProps lists them once.
  std::string matchSaleWord(std::string_view word, std::string_view text, const CatalogueProperty& property) {
    std::string ids;
    if (const CatalogueValue* known = catalogue->valueOf(text, property.pid)) {
      ids = property.pid + ":" + known->vid;
    } else {
      const std::string standard = settings().customSalePropsToStandard ? freeStandardValue(property.pid) : "";
      if (!standard.empty()) {
        ids = property.pid + standard;
        record.propAlias += ids + ":" + cutSaleValue(listValueText(text)) + ";";
      } else {
        ids = property.pid + ":" + customIds.next();
        record.inputCustomCpv += ids + ":" + cutSaleValue(listValueText(text)) + ";";
      }
    }
    replaceSkuValue(word, ids, property.name);
    if (property.colour) matchPictureValue(word, ids);
    if (working.find(";" + ids + ";") == std::string::npos) working += ids + ";";
    return ids;
  }

  // Sale values the attributes did not name take their ids from the page's own sale property:
  // the page sells them whether its attribute summary repeats them or not. A slot whose property
  // the category does not sell by is named for the log.
  void matchPageSaleValues() {
    const std::string mappingList = settings().attributeMappingList;
    // In page order, so that cateProps and the custom lists follow the page.
    for (auto at = skus.rbegin(); at != skus.rend(); ++at) {
      SkuEntry& entry = *at;
      if (!entry.unreadable.empty()) continue;
      for (std::size_t slot = entry.values.size(); slot-- > 0;) {
        if (!entry.removedBy[slot].empty() || isIdPair(entry.values[slot])) continue;
        const std::string name = pagePropertyOf(entry, slot);
        if (name.empty()) continue;
        const CatalogueProperty* property = salePropertyFor(name);
        if (property == nullptr) {
          entry.removedBy[slot] = name;
          continue;
        }
        const std::string word = entry.values[slot];
        const std::optional<std::string> mapped = mappingTarget(mappingList, word);
        matchSaleWord(word, mapped && !mapped->empty() ? listValueText(*mapped) : word, *property);
      }
    }
  }

  // A category that sells by one property, for a page that sells by two (a bag sold by colour
  // and size): each combination becomes one value of that property, "蓝色 XL", as shop keepers
  // do it by hand, so every SKU keeps its price and stock. The property's values the attributes
  // gave leave cateProps, which lists the combinations instead. Before the page's own sale
  // values are matched: a combined SKU needs no ids for its single values.
  void combineIntoOneProperty() {
    std::vector<const CatalogueProperty*> selling;
    for (const CatalogueProperty* property : catalogue->properties()) {
      if (sellsBy(*property) && !property->pid.empty() &&
          std::ranges::none_of(selling, [&](const CatalogueProperty* known) { return known->pid == property->pid; })) {
        selling.push_back(property);
      }
    }
    if (selling.size() != 1) return;
    const CatalogueProperty& property = *selling.front();
    const bool twoValues = std::ranges::any_of(skus, [](const SkuEntry& entry) {
      return entry.unreadable.empty() && entry.values.size() == 2;
    });
    if (!twoValues) return;

    // The property's single values the attributes gave go: from cateProps, and from the custom
    // and alias lists ("pid:vid:text;" entries, a seller's ';' written full-width).
    const std::string head = property.pid + ":";
    const auto without = [&](const std::string& list, std::string kept) {
      for (const std::string& entry : SplitText(list, ";")) {
        if (!entry.empty() && !entry.starts_with(head)) kept += entry + ";";
      }
      return kept;
    };
    working = without(working, ";");
    record.inputCustomCpv = without(record.inputCustomCpv, "");
    record.propAlias = without(record.propAlias, "");
    for (PictureEntry& picture : record.pictures) {
      if (picture.role == PictureRole::SaleProperty && picture.propertyId == property.pid) {
        picture.propertyId.clear();
        picture.valueId.clear();
      }
    }
    // In page order, so that the custom lists and the pictures follow the page.
    for (auto at = skus.rbegin(); at != skus.rend(); ++at) {
      SkuEntry& entry = *at;
      if (!entry.unreadable.empty() || entry.values.size() != 2) continue;
      // The page's order: the slots hold the values last first.
      const std::string text = cutSaleValue(entry.pageValues[1] + " " + entry.pageValues[0]);
      std::string ids;
      if (const auto known = combinationIds.find(text); known != combinationIds.end()) {
        ids = known->second;
      } else {
        // No slot holds the text as a word: only cateProps and the custom lists take the ids.
        ids = matchSaleWord(text, text, property);
        combinationIds.emplace(text, ids);
      }
      entry.values = {ids};
      entry.names = {property.name};
      entry.removedBy = {std::string()};
      entry.combined = true;
      entry.combinedText = text;
      // A picture of one of the values shows the first combination that holds it.
      if (property.colour) {
        for (const std::string& value : entry.pageValues) matchPictureValue(value, ids);
      }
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
    const std::string values = pageOrderValues(entry);
    const Sku& sku = record.skus[entry.sku];
    context.log("  线程：" + std::to_string(context.workerNumber) + "  第：" +
                    std::to_string(record.itemNumber) + "/" + std::to_string(context.totalItems) +
                    " 个宝贝 销售属性组合“" + values + "”（价格 " + sku.price + "，数量 " +
                    sku.quantity + "）没有放进数据包：" + std::string(reason) + "\r\n",
                LogLineKind::Outcome);
  }

  // The SKUs as the import tool gets them: every SKU whose values all became ids, once. A SKU
  // the tool cannot take (a value without ids, or the same ids as another SKU, which makes the
  // tool refuse or merge the item) is marked left out, named in the log and counted for the
  // outcome. Every slot that holds ids gives them to its value.
  void finishSkus() {
    std::vector<std::string> reasons;
    std::map<std::vector<std::string>, int> combinations;
    for (const SkuEntry& entry : skus) {
      reasons.push_back(unrepresentable(entry));
      if (!reasons.back().empty()) continue;
      std::vector<std::string> combination = entry.values;
      std::ranges::sort(combination);
      ++combinations[combination];
    }
    for (std::size_t e = 0; e < skus.size(); ++e) {
      const SkuEntry& entry = skus[e];
      Sku& sku = record.skus[entry.sku];
      if (entry.combined) sku.values = {SaleValue{entry.combinedText, {}, {}, {}}};
      for (std::size_t slot = 0; slot < entry.values.size(); ++slot) {
        const std::string& ids = entry.values[slot];
        if (!isIdPair(ids)) continue;
        SaleValue& value = sku.values[entry.values.size() - 1 - slot];
        const std::size_t colon = ids.find(':');
        value.propertyName = entry.names[slot];
        value.propertyId = ids.substr(0, colon);
        value.valueId = ids.substr(colon + 1);
      }
      std::string reason = reasons[e];
      if (reason.empty()) {
        std::vector<std::string> combination = entry.values;
        std::ranges::sort(combination);
        if (combinations[combination] > 1) reason = "与另一个销售属性组合的属性值相同";
      }
      if (!reason.empty()) {
        logLeftOut(entry, reason);
        ++record.skusLeftOut;
        sku.leftOut = true;
      }
    }
  }

  // The item's price and stock follow the SKUs written: the price stays within their prices, and
  // a SKU left out takes its stock along. A SKU lost at a price that no written SKU has would
  // make the shop sell it at another's, perhaps below the supplier's price: the item fails,
  // unless the user chose to copy what matched.
  void settleWrittenSkus() {
    std::vector<const Sku*> written;
    std::vector<const SkuEntry*> lost;
    for (const SkuEntry& entry : skus) {
      if (record.skus[entry.sku].leftOut) {
        lost.push_back(&entry);
      } else {
        written.push_back(&record.skus[entry.sku]);
      }
    }
    if (!lost.empty() && !settings().partialSkus) {
      const bool pricedApart = std::ranges::any_of(lost, [&](const SkuEntry* entry) {
        return std::ranges::none_of(written, [&](const Sku* sku) {
          return samePrice(sku->price, record.skus[entry->sku].price);
        });
      });
      if (pricedApart) {
        // Named in page order; the entries run last first.
        std::string names;
        std::size_t named = 0;
        for (auto entry = lost.rbegin(); entry != lost.rend(); ++entry) {
          if (++named > MostNamedSkus) {
            names += "等";
            break;
          }
          if (!names.empty()) names += "、";
          names += pageOrderValues(**entry);
        }
        record.fail(std::to_string(lost.size()) + " 个销售属性组合写不进数据包：" + names + "（" +
                    reasonOf(*lost.back()) + "）");
        return;
      }
    }
    if (written.empty()) {
      // Every SKU left out, as the user allowed: one item at the highest price the page asks.
      std::optional<double> highest;
      for (const SkuEntry* entry : lost) {
        const std::string& price = record.skus[entry->sku].price;
        const std::optional<double> value = priceValue(price);
        if (value && (!highest || *value > *highest)) {
          highest = value;
          record.price = price;
        }
      }
      return;
    }
    std::optional<double> lowest, highestWritten;
    for (const Sku* sku : written) {
      const std::optional<double> value = priceValue(sku->price);
      if (!value) continue;
      lowest = std::min(lowest.value_or(*value), *value);
      highestWritten = std::max(highestWritten.value_or(*value), *value);
    }
    const std::optional<double> price = priceValue(record.price);
    if (lowest && (!price || *price < *lowest || *price > *highestWritten)) {
      // The last written SKU's price, as the item's price is the last SKU's where nothing is lost.
      record.price = written.front()->price;
    }
    if (lost.empty()) return;
    long long stock = 0;
    for (const Sku* sku : written) {
      long long quantity = 0;
      const auto [end, error] = std::from_chars(sku->quantity.data(), sku->quantity.data() + sku->quantity.size(), quantity);
      if (error != std::errc() || end != sku->quantity.data() + sku->quantity.size()) return;
      stock += quantity;
    }
    record.quantity = std::to_string(stock);
  }

  // A SKU's values as the page names them, "红色/M": the slots hold them last first.
  static std::string pageOrderValues(const SkuEntry& entry) {
    std::string values;
    for (auto value = entry.pageValues.rbegin(); value != entry.pageValues.rend(); ++value) {
      values += (values.empty() ? "" : "/") + *value;
    }
    return values;
  }

  std::string reasonOf(const SkuEntry& entry) const {
    std::string reason = unrepresentable(entry);
    return reason.empty() ? "与另一个销售属性组合的属性值相同" : reason;
  }
};

}  // namespace

void matchProperties(ItemRecord& record, const StageContext& context) {
  std::shared_ptr<const CatalogueIndex> catalogue =
      context.catalogues ? context.catalogues->indexOf(record.targetCategoryId, record.propertyCatalogue)
                         : std::make_shared<const CatalogueIndex>(record.propertyCatalogue);
  Matching matching{record, context, std::move(catalogue),
                    ";" + record.attributeText, skuEntries(record.skus), {}, {}, {}, {}};
  const std::vector<std::string> pairs = SplitText(record.attributeText, ";");
  const std::string mappingList = matching.settings().attributeMappingList;
  for (const std::string& pair : pairs) {
    const std::size_t colon = pair.find(':');
    if (colon == std::string::npos) continue;
    const std::string value = pair.substr(colon + 1, pair.find(':', colon + 1) - colon - 1);
    matching.itemValues.insert(LowerAscii(value));
    matching.attributeNameOf.emplace(LowerAscii(listValueText(value)), pair.substr(0, colon));
    if (auto target = mappingTarget(mappingList, value); target && !target->empty()) {
      matching.itemValues.insert(LowerAscii(*target));
    }
  }
  // The page's SKUs sell values the summary may not name: a standard value named like one of
  // them is theirs as well.
  for (const Sku& sku : record.skus) {
    for (const SaleValue& value : sku.values) {
      matching.itemValues.insert(LowerAscii(value.text));
      if (auto target = mappingTarget(mappingList, value.text); target && !target->empty()) {
        matching.itemValues.insert(LowerAscii(*target));
      }
    }
  }
  for (const std::string& pair : pairs) {
    if (!pair.empty()) matching.matchPair(pair);
  }

  // Newest first, as the import tool has always received them.
  record.inputPids.clear();
  record.inputValues.clear();
  for (InputEntry& input : matching.inputs) {
    // A model that came before a brand found in the catalogue still gets the brand in front.
    if (input.pid == kBrandPid && input.value.empty()) input.value = record.brandValue;
    record.inputPids = input.pid + "," + record.inputPids;
    record.inputValues = input.value + input.brandDetails + "," + record.inputValues;
  }
  matching.combineIntoOneProperty();
  matching.matchPageSaleValues();
  record.cateProps = matching.working;
  record.propAlias = ReplaceAll(record.propAlias, "&mdash;", "—");
  matching.finishSkus();
  matching.settleWrittenSkus();
}

}  // namespace kestrune
