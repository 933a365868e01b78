#include "package/finished_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "package/business_package.h"
#include "package/record_bytes.h"
#include "package/taobao_package.h"

namespace kestrune {
namespace {

// The rows of both kinds, between them made from every value the bytes keep.
std::string rowsOf(const ItemRecord& record) { return buildTaobaoRow(record) + buildBusinessRow(record); }

// Records of every size and make-up come back with every value a row is made from, after
// replacements too: a record the package writer gets differently from how it was finished would
// change the package. Their rows are the proof.
TEST(FinishedRecords, EveryRecordComesBackAsItWasPut) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const auto randomText = [&](std::size_t longest) {
    std::string text;
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, longest)(random);
    // Repeated markup, as descriptions are, with bytes of any value among it.
    const std::string markup = "<p>纯棉T恤,\"尺码\"</p>\r\n";
    while (text.size() < length) {
      if (random() % 4 == 0) {
        text += static_cast<char>(random() % 256);
      } else {
        text += markup.substr(0, random() % markup.size() + 1);
      }
    }
    return text;
  };
  const auto randomRecord = [&] {
    ItemRecord record;
    record.offerId = randomText(14);
    record.title = randomText(60);
    record.cateProps = randomText(100);
    record.description = randomText(random() % 4 == 0 ? 200000 : 64);
    for (int i = static_cast<int>(random() % 4); i > 0; --i) {
      record.skus.push_back({randomText(20), {{randomText(8), "颜色分类", "1627207", randomText(6)}},
                             randomText(6), randomText(4), random() % 2 == 0});
    }
    for (int i = static_cast<int>(random() % 4); i > 0; --i) {
      record.pictures.push_back({randomText(40), random() % 2 ? PictureRole::Main : PictureRole::SaleProperty,
                                 random() % 2 ? PictureState::Stored : PictureState::Missing, randomText(32),
                                 static_cast<int>(random() % 5), randomText(8), randomText(4), randomText(6)});
    }
    for (int i = static_cast<int>(random() % 3); i > 0; --i) {
      record.offerAttributes.push_back({randomText(6), randomText(12)});
    }
    // A step without a price writes its quantity alone, which an empty price would not.
    for (int i = static_cast<int>(random() % 4); i > 0; --i) {
      record.priceSteps.push_back({randomText(4), random() % 2 ? std::optional(randomText(6)) : std::nullopt});
    }
    record.priceRangeForm = random() % 2 ? PriceRangeForm::RangeList : PriceRangeForm::SingleMinimum;
    record.unit = randomText(4);
    record.singlePrice = randomText(6);
    record.skuMapJson = randomText(60);
    record.skuImagesJson = randomText(40);
    return record;
  };

  FinishedRecords finished;
  std::vector<std::string> expected;
  for (int i = 0; i < 60; ++i) {
    const ItemRecord record = randomRecord();
    expected.push_back(rowsOf(record));
    finished.append(recordBytes(record));
  }
  for (int i = 0; i < 20; ++i) {
    const std::size_t index = random() % expected.size();
    const ItemRecord record = randomRecord();
    expected[index] = rowsOf(record);
    finished.replace(index, record);
  }
  ASSERT_EQ(finished.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(rowsOf(finished.record(i)), expected[i]) << "record " << i;
  }
  EXPECT_FALSE(recordFromBytes("not a record").has_value());
}

}  // namespace
}  // namespace kestrune
