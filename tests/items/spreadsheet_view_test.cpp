/*
 * Tests writeListSpreadsheet by opening the written .xlsx with minizip and matching its XML parts
 * with regular expressions. zipMember reads one archive member, and sheetCells joins the first
 * sheet's cells to the shared-strings table by index. The first test writes one workbook,
 * overwrites it with two rows, and then compares every cell's text and style with the header and
 * those rows. It also checks that the style's number format is the built-in text format. The
 * second test checks that a path in a missing folder gives an error with a message.
 */
#include "items/spreadsheet_view.h"

#include <gtest/gtest.h>
#include <unzip.h>

#include <chrono>
#include <map>
#include <regex>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// One member of a zip archive; empty when it is missing.
std::string zipMember(const fs::path& archive, const char* member) {
  // A failure to open the archive or find the member gives an empty string, which then matches no
  // cells.
  unzFile zip = unzOpen(archive.string().c_str());
  if (zip == nullptr) return {};
  std::string data;
  if (unzLocateFile(zip, member, 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
    char buffer[4096];
    int read = 0;
    while ((read = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) data.append(buffer, read);
    unzCloseCurrentFile(zip);
  }
  unzClose(zip);
  return data;
}

// "&amp;" is replaced last so "&amp;lt;" becomes "&lt;" and not "<". Searching again from at + 1
// steps past the character just written.
std::string unescapeXml(std::string text) {
  const std::pair<std::string, std::string> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : entities) {
    for (std::size_t at = text.find(entity); at != std::string::npos;
         at = text.find(entity, at + 1)) {
      text.replace(at, entity.size(), character);
    }
  }
  return text;
}

struct Cell {
  std::string text;
  std::string style;
};

// The cells of the first sheet by reference ("A1"), their texts looked up in the shared strings.
std::map<std::string, Cell> sheetCells(const fs::path& workbook) {
  std::vector<std::string> shared;
  const std::string strings = zipMember(workbook, "xl/sharedStrings.xml");
  // Only single-run <si><t> items are matched, in order, so a position in shared is the index a
  // cell's <v> refers to.
  const std::regex item("<si><t[^>]*>([^<]*)</t></si>");
  for (auto it = std::sregex_iterator(strings.begin(), strings.end(), item);
       it != std::sregex_iterator(); ++it) {
    shared.push_back(unescapeXml((*it)[1]));
  }
  std::map<std::string, Cell> cells;
  const std::string sheet = zipMember(workbook, "xl/worksheets/sheet1.xml");
  // Group 1 is the reference, group 3 the style index and group 6 the shared-string index; a
  // self-closed cell keeps empty text.
  const std::regex cell("<c r=\"([A-Z]+[0-9]+)\"( s=\"([0-9]+)\")?( t=\"s\")?(/>|><v>([0-9]+)</v></c>)");
  for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), cell);
       it != std::sregex_iterator(); ++it) {
    Cell value;
    value.style = (*it)[3];
    // at() throws on an index past the shared table, which fails the test instead of reading out
    // of range.
    if ((*it)[6].matched) value.text = shared.at(std::stoul((*it)[6]));
    cells[(*it)[1]] = value;
  }
  return cells;
}

TEST(SpreadsheetViewTest, WritesHeaderAndRowsAsTextCells) {
  // A folder named by the clock's tick count keeps separate runs apart.
  const fs::path home = fs::temp_directory_path() /
                        ("kestrune-sheet-" +
                         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(home);
  const fs::path file = spreadsheetViewFile(home);
  EXPECT_EQ(file.filename(), "temp.xlsx");

  // The leading zeros in "0012.50" and the 20-digit id must come back unchanged, and the first
  // name's "<", ">" and "&" must survive XML escaping.
  const std::vector<ItemRow> rows = {
      {"夏季 <新款> & 连衣裙", "0012.50", "https://detail.1688.com/offer/1.html", "00123456789012345678"},
      {"二", "", "", "2"},
  };
  // An earlier workbook is replaced.
  ASSERT_TRUE(writeListSpreadsheet(file, {{"old", "1", "http://old", "9"}}));
  ASSERT_TRUE(writeListSpreadsheet(file, rows));

  const std::map<std::string, Cell> cells = sheetCells(file);
  const std::map<std::string, std::string> expected = {
      {"A1", "宝贝名称"}, {"B1", "宝贝价格"}, {"C1", "宝贝地址"}, {"D1", "id"},
      {"A2", rows[0].name}, {"B2", "0012.50"}, {"C2", rows[0].address}, {"D2", rows[0].id},
      {"A3", "二"}, {"B3", ""}, {"C3", ""}, {"D3", "2"},
  };
  std::map<std::string, std::string> texts;
  for (const auto& [reference, cell] : cells) texts[reference] = cell.text;
  for (const auto& [reference, text] : expected) EXPECT_EQ(texts[reference], text) << reference;
  // Exactly two data rows follow the header, so nothing of the one-row workbook written first
  // remains.
  EXPECT_EQ(cells.count("A4"), 0u);

  // Every written cell carries the text format "@" (built-in number format 49).
  const std::string styles = zipMember(file, "xl/styles.xml");
  const std::string textStyle = cells.at("A1").style;
  ASSERT_FALSE(textStyle.empty());
  // cellXfs lists the cell formats in order, so a cell's s value is the position whose numFmtId
  // applies.
  const std::regex xfs("<cellXfs[^>]*>(.*)</cellXfs>");
  std::smatch xfList;
  ASSERT_TRUE(std::regex_search(styles, xfList, xfs));
  const std::string xfText = xfList[1];
  std::vector<std::string> formats;
  const std::regex xf("<xf numFmtId=\"([0-9]+)\"");
  for (auto it = std::sregex_iterator(xfText.begin(), xfText.end(), xf);
       it != std::sregex_iterator(); ++it) {
    formats.push_back((*it)[1]);
  }
  ASSERT_LT(std::stoul(textStyle), formats.size());
  EXPECT_EQ(formats[std::stoul(textStyle)], "49");
  // Every cell, header included, must use that same style.
  for (const auto& [reference, cell] : cells) EXPECT_EQ(cell.style, textStyle) << reference;

  fs::remove_all(home);
}

TEST(SpreadsheetViewTest, ReportsAWorkbookThatCannotBeWritten) {
  const auto result =
      writeListSpreadsheet(fs::temp_directory_path() / "kestrune-no-such-folder" / "x" / "temp.xlsx", {});
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
}

}  // namespace
}  // namespace kestrune
