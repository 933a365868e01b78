#include "package/record_lists.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune {
namespace {

// A sale value goes into the SKU and picture lists as its ids only when matching gave it both: a
// property id or a value id alone is half an id the import cannot place, so the page's word stays.
TEST(RecordLists, ASaleValueStandsAsItsIdsOnlyWithBoth) {
  struct Case {
    const char* name;
    std::string propertyId, valueId;
    std::string written;  // the value as both lists write it
  };
  const Case cases[] = {
      {"both ids", "1627207", "28326", "1627207:28326"},
      {"the property id alone", "1627207", "", "红色"},
      {"the value id alone", "", "28326", "红色"},
      {"neither", "", "", "红色"},
  };
  for (const Case& c : cases) {
    ItemRecord record;
    record.skus.push_back({"红色", {{"红色", "颜色分类", c.propertyId, c.valueId}}, "5.00", "3", false});
    record.pictures.push_back(
        {"", PictureRole::SaleProperty, PictureState::Stored, "p", 0, "红色", c.propertyId, c.valueId});
    EXPECT_EQ(skuPropsText(record), "5.00:3::" + c.written + ";") << c.name;
    EXPECT_EQ(pictureListText(record), "p:2:0:" + c.written + "|;") << c.name;
  }
}

}  // namespace
}  // namespace kestrune
