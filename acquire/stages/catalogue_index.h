// A target category's property catalogue, read once into tables that property matching looks
// names and values up in: the catalogue's JSON is parsed by a JSON parser, so neither the order
// of its keys nor the escapes of its texts decide what is found. What the tables mean for an
// item (sale property, standard value, input property) is property matching's business.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

// A property entry of the catalogue ("item_props"). Ids are the catalogue's numbers as text.
struct CatalogueProperty {
  std::string name;
  std::string pid;
  std::string parentPid;
  std::string parentVid;
  bool colour = false;      // is_color_prop
  bool enumerated = false;  // is_enum_prop
  bool itemProperty = false;
  bool keyProperty = false;
  bool saleProperty = false;
  bool multi = false;
};

// A value entry of the catalogue ("prop_values").
struct CatalogueValue {
  std::string name;  // name_alias
  std::string pid;
  std::string propertyName;  // prop_name
  std::string vid;
};

// Names are compared with ASCII letters in either case, as the import tool's catalogue search
// does; every list keeps the catalogue's order.
class CatalogueIndex {
 public:
  // An index of nothing when the text is no catalogue (or no JSON at all).
  explicit CatalogueIndex(std::string_view json);

  // Values named `value` under the property named `propertyName`.
  std::vector<const CatalogueValue*> valuesNamed(std::string_view value,
                                                 std::string_view propertyName) const;
  // The first value named `value` of the property `pid`; null when there is none.
  const CatalogueValue* valueOf(std::string_view value, std::string_view pid) const;
  // Every value of the property `pid`.
  std::vector<const CatalogueValue*> valuesOf(std::string_view pid) const;
  // Every property, in the catalogue's order.
  std::vector<const CatalogueProperty*> properties() const;
  // Properties named `name`.
  std::vector<const CatalogueProperty*> propertiesNamed(std::string_view name) const;
  // Properties whose name is exactly `name` (letters in their case).
  std::vector<const CatalogueProperty*> propertiesNamedExactly(std::string_view name) const;

 private:
  void addProperty(const nlohmann::ordered_json& entry);
  void addValue(const nlohmann::ordered_json& entry);

  std::vector<CatalogueProperty> properties_;
  std::vector<CatalogueValue> values_;
  std::multimap<std::string, std::size_t, std::less<>> propertyByName_;    // lower-case name
  std::multimap<std::string, std::size_t, std::less<>> valueByName_;       // lower-case name
  std::multimap<std::string, std::size_t, std::less<>> valueByPid_;
};

// The indexes of one run, one per category and catalogue text, shared by its workers.
class CatalogueIndexes {
 public:
  std::shared_ptr<const CatalogueIndex> indexOf(std::string_view categoryId, std::string_view json);

 private:
  struct Entry {
    std::size_t textHash = 0;
    std::shared_ptr<const CatalogueIndex> index;
  };
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> byCategory_;
};

}  // namespace kestrune
