#include "package/record_lists.h"

#include "package/taobao_package.h"

namespace kestrune {

namespace {

std::string valueText(const SaleValue& value) {
  return value.matched() ? value.propertyId + ":" + value.valueId : listValueText(value.text);
}

}  // namespace

std::string skuPropsText(const ItemRecord& record) {
  std::string text;
  for (auto sku = record.skus.rbegin(); sku != record.skus.rend(); ++sku) {
    if (sku->leftOut) continue;
    text += sku->price + ":" + sku->quantity + "::";
    // The import tool reads a two-value SKU with its second value first.
    for (auto value = sku->values.rbegin(); value != sku->values.rend(); ++value) {
      text += valueText(*value) + ";";
    }
  }
  return text;
}

std::string pictureListText(const ItemRecord& record) {
  std::string text;
  for (auto picture = record.pictures.rbegin(); picture != record.pictures.rend(); ++picture) {
    if (picture->role != PictureRole::Main || picture->state != PictureState::Stored) continue;
    text += picture->fileName + ":1:" + std::to_string(picture->position) + ":|;";
  }
  for (const PictureEntry& picture : record.pictures) {
    if (picture.role != PictureRole::SaleProperty || picture.state != PictureState::Stored) continue;
    const bool matched = !picture.propertyId.empty() && !picture.valueId.empty();
    text += picture.fileName + ":2:0:" +
            (matched ? picture.propertyId + ":" + picture.valueId : listValueText(picture.value)) +
            "|;";
  }
  return text;
}

}  // namespace kestrune
