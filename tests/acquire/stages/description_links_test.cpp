#include "acquire/stages/description.h"

#include <gtest/gtest.h>

#include "acquire/generation_run.h"
#include "base/operation_log.h"
#include "package/business_package.h"
#include "package/taobao_package.h"
#include "support/taobao_csv_reader.h"

namespace kestrune {
namespace {

constexpr std::size_t TitleColumn = 0;
constexpr std::size_t DescriptionColumn = 20;

// Rows of two items as the workers append them, with the given descriptions.
void appendRows(GenerationRun& run, const std::string& title, const std::string& first,
                const std::string& second) {
  for (const std::string& description : {first, second}) {
    ItemRecord record;
    record.title = title;
    record.offerId = "520000000001";
    record.description = description;
    std::vector<FieldSpan> fields;
    const std::string row = buildTaobaoRow(record, &fields);
    run.appendPackageRow(row, fields);
  }
}

std::string joinedRows(const GenerationRun& run) {
  std::string text;
  for (std::size_t row = 0; row < run.packageRows.size(); ++row) text += run.packageRows.row(row);
  return text;
}

struct LinkRun {
  std::vector<testing::CsvRecord> rows;
  std::vector<std::string> lines;
};

LinkRun handle(LinkMode mode, const std::string& replacement, const std::string& title,
               const std::string& first, const std::string& second) {
  GenerationRun run;
  appendRows(run, title, first, second);
  SettingsSnapshot settings;
  settings.update([&](Settings& s) {
    s.linkMode = mode;
    s.replacementLink = replacement;
  });
  MemoryLogSink log;
  StageContext context;
  context.settings = &settings;
  context.logSink = &log;
  handleDescriptionLinks(run, context);
  LinkRun result;
  const std::string text = joinedRows(run);
  const auto rows = testing::ReadCsv(text);
  EXPECT_TRUE(rows.has_value()) << text;
  if (rows) result.rows = *rows;
  for (const auto& row : result.rows) EXPECT_EQ(row.size(), 49u);
  for (const std::string& line : log.lines()) {
    result.lines.push_back(line.substr(line.find("  ")));
  }
  return result;
}

const std::vector<std::string> LinkLines = {"  根据设置，正在进行描述超链接处理……\r\n",
                                            "  描述超链接处理完毕\r\n"};

TEST(DescriptionLinks, EachModeOverEveryRow) {
  const std::string first =
      "<p><a href=\"http://shop/1\" target=\"_blank\"><img src=\"a.jpg\"/></a>"
      "<AREA shape=\"rect\" href=\"http://shop/2\"/><abbr title=\"x\">件</abbr></p>";
  const std::string second = "<a HREF=\"http://shop/\n3\">看看</a>";

  LinkRun kept = handle(LinkMode::KeepLinks, "", "T恤", first, second);
  ASSERT_EQ(kept.rows.size(), 2u);
  EXPECT_EQ(kept.rows[0][DescriptionColumn], first);
  EXPECT_TRUE(kept.lines.empty());

  LinkRun removed = handle(LinkMode::RemoveLinks, "", "T恤", first, second);
  ASSERT_EQ(removed.rows.size(), 2u);
  EXPECT_EQ(removed.rows[0][DescriptionColumn], "<p><img src=\"a.jpg\"/>件</abbr></p>");
  EXPECT_EQ(removed.rows[1][DescriptionColumn], "看看");
  EXPECT_EQ(removed.lines, LinkLines);

  // The link goes in as typed: "$1", "\" and "&" are no template; its quote stays a quote.
  const std::string link = "http://my.shop/$1\\&x=\"y\"";
  LinkRun replaced = handle(LinkMode::ReplaceLinks, link, "T恤", first, second);
  ASSERT_EQ(replaced.rows.size(), 2u);
  EXPECT_EQ(replaced.rows[0][DescriptionColumn],
            "<p><a href=\"" + link + "\" target=\"_blank\"><img src=\"a.jpg\"/></a>"
            "<AREA shape=\"rect\" href=\"" + link + "\"/><abbr title=\"x\">件</abbr></p>");
  EXPECT_EQ(replaced.rows[1][DescriptionColumn], "<a href=\"" + link + "\">看看</a>");
  EXPECT_EQ(replaced.lines, LinkLines);
}

TEST(DescriptionLinks, NothingToDoWithoutHref) {
  // Letter case counts for the test: "HREF" alone is no reason to log.
  for (LinkMode mode : {LinkMode::RemoveLinks, LinkMode::ReplaceLinks}) {
    LinkRun run = handle(mode, "http://x/", "T恤", "<p>无链接</p>", "<A HREF=\"x\">y</A>");
    ASSERT_EQ(run.rows.size(), 2u);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_EQ(run.rows[1][DescriptionColumn], "<A HREF=\"x\">y</A>");
  }
}

TEST(DescriptionLinks, ARewriteNeverReachesIntoTheNextColumn) {
  // "<a" in the title with the next ">" only in the description: removing it across the row
  // would swallow twenty columns.
  LinkRun run = handle(LinkMode::RemoveLinks, "", "尺寸<a4纸", "<a href=\"x\">链接</a>", "");
  ASSERT_EQ(run.rows.size(), 2u);
  EXPECT_EQ(run.rows[0][TitleColumn], "尺寸<a4纸");
  EXPECT_EQ(run.rows[0][DescriptionColumn], "链接");
  // An attribute left open at the end of a description does not take the next field with it.
  LinkRun open = handle(LinkMode::ReplaceLinks, "http://y/", "T恤", "<a href=\"x", "<a href=\"z\">");
  ASSERT_EQ(open.rows.size(), 2u);
  EXPECT_EQ(open.rows[0][DescriptionColumn], "<a href=\"x");
  EXPECT_EQ(open.rows[1][DescriptionColumn], "<a href=\"http://y/\">");
}

TEST(DescriptionLinks, BusinessRowsAreEditedFieldByFieldAtTheirTabs) {
  // A Business Assistant row separates its fields by tabs; a comma in the title must not be
  // taken for the end of a field, nor may "<a" in the title reach the description's ">".
  GenerationRun run;
  run.outputKind = OutputKind::BusinessAssistant;
  ItemRecord record;
  record.title = "尺寸<a4纸, 加厚";
  record.description = "<p>看<a href=\"http://shop/1\">店铺, 首页</a></p>";
  std::vector<FieldSpan> fields;
  const std::string row = buildBusinessRow(record, &fields);
  run.appendPackageRow(row, fields);
  SettingsSnapshot settings;
  settings.update([](Settings& s) { s.linkMode = LinkMode::RemoveLinks; });
  StageContext context;
  context.settings = &settings;
  handleDescriptionLinks(run, context);
  const std::string text = joinedRows(run);
  const auto rows = testing::ReadCsv(text, '\t');
  ASSERT_TRUE(rows.has_value()) << text;
  ASSERT_EQ(rows->size(), 1u);
  ASSERT_EQ((*rows)[0].size(), 25u);
  EXPECT_EQ((*rows)[0][1], record.title);
  EXPECT_EQ((*rows)[0][7], "<p>看店铺, 首页</p>");
}

}  // namespace
}  // namespace kestrune
