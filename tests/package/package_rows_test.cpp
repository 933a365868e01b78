#include "package/package_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kestrune {
namespace {

// Rows of every size and make-up come back byte for byte with their fields, after replacements
// too: a row the package writer gets differently from how it was built would change the package.
TEST(PackageRows, EveryRowComesBackAsItWasPut) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const auto randomRow = [&] {
    std::string row;
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 3)(random) == 0
                                   ? std::uniform_int_distribution<std::size_t>(0, 200000)(random)
                                   : std::uniform_int_distribution<std::size_t>(0, 64)(random);
    // Repeated markup, as descriptions are, with bytes of any value among it.
    const std::string markup = "<p>纯棉T恤,\"\"尺码\"\"</p>\r\n";
    while (row.size() < length) {
      if (random() % 4 == 0) {
        row += static_cast<char>(random() % 256);
      } else {
        row += markup.substr(0, random() % markup.size() + 1);
      }
    }
    return row;
  };

  PackageRows rows;
  std::vector<std::string> expected;
  std::vector<std::vector<FieldSpan>> expectedFields;
  for (int i = 0; i < 60; ++i) {
    expected.push_back(randomRow());
    expectedFields.push_back({{static_cast<std::size_t>(i), expected.back().size()}});
    rows.append(expected.back(), expectedFields.back());
  }
  for (int i = 0; i < 20; ++i) {
    const std::size_t index = random() % expected.size();
    expected[index] = randomRow();
    expectedFields[index] = {{1, 2}, {3, 4}};
    rows.replace(index, expected[index], expectedFields[index]);
  }
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(rows.row(i), expected[i]) << "row " << i;
    EXPECT_EQ(rows.fields(i), expectedFields[i]) << "row " << i;
  }
}

}  // namespace
}  // namespace kestrune
