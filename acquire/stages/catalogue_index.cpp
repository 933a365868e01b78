#include "acquire/stages/catalogue_index.h"

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace kestrune {

namespace {

using Json = nlohmann::ordered_json;

// An id as text, whether the catalogue writes it as a number or a string.
std::string idText(const Json& entry, const char* key) {
  const auto found = entry.find(key);
  if (found == entry.end()) return {};
  if (found->is_number_integer()) return std::to_string(found->get<long long>());
  if (found->is_number_unsigned()) return std::to_string(found->get<unsigned long long>());
  if (found->is_string()) return found->get<std::string>();
  return {};
}

std::string textOf(const Json& entry, const char* key) {
  const auto found = entry.find(key);
  return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A flag as true or "true": the sources write both.
bool flagOf(const Json& entry, const char* key) {
  const auto found = entry.find(key);
  if (found == entry.end()) return false;
  if (found->is_boolean()) return found->get<bool>();
  return found->is_string() && found->get_ref<const std::string&>() == "true";
}

constexpr const char* PropertyFlags[] = {"is_color_prop", "is_enum_prop", "is_input_prop",
                                         "is_item_prop",  "is_key_prop",  "is_sale_prop"};

bool isPropertyRecord(const Json& entry) {
  return entry.contains("pid") &&
         std::ranges::any_of(PropertyFlags, [&](const char* flag) { return entry.contains(flag); });
}

bool isValueRecord(const Json& entry) {
  return entry.contains("pid") && entry.contains("vid") && entry.contains("name_alias");
}

template <typename T>
std::vector<const T*> pick(const std::vector<T>& all,
                           const std::multimap<std::string, std::size_t, std::less<>>& by,
                           std::string_view key, const std::function<bool(const T&)>& keep) {
  std::vector<const T*> found;
  const auto [first, last] = by.equal_range(key);
  for (auto at = first; at != last; ++at) {
    if (keep(all[at->second])) found.push_back(&all[at->second]);
  }
  return found;
}

}  // namespace

CatalogueIndex::CatalogueIndex(std::string_view json) {
  // The sources put the records in envelopes of their own: flat arrays, lists nested one level
  // deeper ({"item_props":{"item_prop":[...]}}), a response wrapper around either. A record is
  // known by its members wherever it stands, in the answer's order; a record is not searched for
  // records inside it. The walk keeps its own stack, so no nesting of an answer can exhaust the
  // thread's.
  const Json root = Json::parse(json, nullptr, false);
  if (root.is_discarded()) return;
  std::vector<const Json*> open{&root};
  while (!open.empty()) {
    const Json& node = *open.back();
    open.pop_back();
    if (node.is_object() && isPropertyRecord(node)) {
      addProperty(node);
    } else if (node.is_object() && isValueRecord(node)) {
      addValue(node);
    } else if (node.is_structured()) {
      // Children go on the stack last first, so they come off in the answer's order.
      std::vector<const Json*> children;
      for (const Json& child : node) {
        if (child.is_structured()) children.push_back(&child);
      }
      open.insert(open.end(), children.rbegin(), children.rend());
    }
  }
}

void CatalogueIndex::addProperty(const Json& entry) {
  CatalogueProperty property;
  property.name = textOf(entry, "name");
  property.pid = idText(entry, "pid");
  property.parentPid = idText(entry, "parent_pid");
  property.parentVid = idText(entry, "parent_vid");
  property.colour = flagOf(entry, "is_color_prop");
  property.enumerated = flagOf(entry, "is_enum_prop");
  property.itemProperty = flagOf(entry, "is_item_prop");
  property.keyProperty = flagOf(entry, "is_key_prop");
  property.saleProperty = flagOf(entry, "is_sale_prop");
  property.multi = flagOf(entry, "multi");
  propertyByName_.emplace(LowerAscii(property.name), properties_.size());
  properties_.push_back(std::move(property));
}

void CatalogueIndex::addValue(const Json& entry) {
  CatalogueValue value;
  value.name = textOf(entry, "name_alias");
  value.pid = idText(entry, "pid");
  value.propertyName = textOf(entry, "prop_name");
  value.vid = idText(entry, "vid");
  valueByName_.emplace(LowerAscii(value.name), values_.size());
  valueByPid_.emplace(value.pid, values_.size());
  values_.push_back(std::move(value));
}

std::vector<const CatalogueValue*> CatalogueIndex::valuesNamed(std::string_view value,
                                                               std::string_view propertyName) const {
  const std::string wanted = LowerAscii(propertyName);
  return pick<CatalogueValue>(values_, valueByName_, LowerAscii(value), [&](const CatalogueValue& entry) {
    return LowerAscii(entry.propertyName) == wanted;
  });
}

const CatalogueValue* CatalogueIndex::valueOf(std::string_view value, std::string_view pid) const {
  if (pid.empty()) return nullptr;
  const auto found = pick<CatalogueValue>(values_, valueByName_, LowerAscii(value),
                                          [&](const CatalogueValue& entry) { return entry.pid == pid; });
  return found.empty() ? nullptr : found.front();
}

std::vector<const CatalogueValue*> CatalogueIndex::valuesOf(std::string_view pid) const {
  return pick<CatalogueValue>(values_, valueByPid_, pid, [](const CatalogueValue&) { return true; });
}

std::vector<const CatalogueProperty*> CatalogueIndex::properties() const {
  std::vector<const CatalogueProperty*> all;
  all.reserve(properties_.size());
  for (const CatalogueProperty& property : properties_) all.push_back(&property);
  return all;
}

std::vector<const CatalogueProperty*> CatalogueIndex::propertiesNamed(std::string_view name) const {
  return pick<CatalogueProperty>(properties_, propertyByName_, LowerAscii(name),
                                 [](const CatalogueProperty&) { return true; });
}

std::vector<const CatalogueProperty*> CatalogueIndex::propertiesNamedExactly(std::string_view name) const {
  return pick<CatalogueProperty>(properties_, propertyByName_, LowerAscii(name),
                                 [&](const CatalogueProperty& entry) { return entry.name == name; });
}

std::shared_ptr<const CatalogueIndex> CatalogueIndexes::indexOf(std::string_view categoryId,
                                                                std::string_view json) {
  const std::size_t textHash = std::hash<std::string_view>{}(json);
  {
    std::lock_guard lock(mutex_);
    const auto known = byCategory_.find(categoryId);
    if (known != byCategory_.end() && known->second.textHash == textHash) return known->second.index;
  }
  // Parsed outside the lock: two workers that meet a new category at once parse it twice rather
  // than one waiting for the other.
  auto index = std::make_shared<const CatalogueIndex>(json);
  std::lock_guard lock(mutex_);
  byCategory_[std::string(categoryId)] = {textHash, index};
  return index;
}

}  // namespace kestrune
