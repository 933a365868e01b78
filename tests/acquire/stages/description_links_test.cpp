#include "acquire/stages/description.h"

#include <gtest/gtest.h>

#include "base/operation_log.h"
#include "package/record_bytes.h"

namespace kestrune {
namespace {

struct LinkRun {
  std::vector<ItemRecord> records;
  std::vector<std::string> lines;
};

// Two finished items with the given descriptions, their links handled as `mode` says.
LinkRun handle(LinkMode mode, const std::string& replacement, const std::string& title,
               const std::string& first, const std::string& second) {
  FinishedRecords finished;
  for (const std::string& description : {first, second}) {
    ItemRecord record;
    record.title = title;
    record.offerId = "520000000001";
    record.description = description;
    finished.append(recordBytes(record));
  }
  SettingsSnapshot settings;
  settings.update([&](Settings& s) {
    s.linkMode = mode;
    s.replacementLink = replacement;
  });
  MemoryLogSink log;
  StageContext context;
  context.settings = &settings;
  context.logSink = &log;
  handleDescriptionLinks(finished, context);
  LinkRun result;
  for (std::size_t i = 0; i < finished.size(); ++i) result.records.push_back(finished.record(i));
  for (const std::string& line : log.lines()) {
    result.lines.push_back(line.substr(line.find("  ")));
  }
  return result;
}

const std::vector<std::string> LinkLines = {"  根据设置，正在进行描述超链接处理……\r\n",
                                            "  描述超链接处理完毕\r\n"};

TEST(DescriptionLinks, EachModeOverEveryDescription) {
  const std::string first =
      "<p><a href=\"http://shop/1\" target=\"_blank\"><img src=\"a.jpg\"/></a>"
      "<AREA shape=\"rect\" href=\"http://shop/2\"/><abbr title=\"x\">件</abbr></p>";
  const std::string second = "<a HREF=\"http://shop/\n3\">看看</a>";

  LinkRun kept = handle(LinkMode::KeepLinks, "", "T恤", first, second);
  ASSERT_EQ(kept.records.size(), 2u);
  EXPECT_EQ(kept.records[0].description, first);
  EXPECT_TRUE(kept.lines.empty());

  LinkRun removed = handle(LinkMode::RemoveLinks, "", "T恤", first, second);
  ASSERT_EQ(removed.records.size(), 2u);
  EXPECT_EQ(removed.records[0].description, "<p><img src=\"a.jpg\"/>件</abbr></p>");
  EXPECT_EQ(removed.records[1].description, "看看");
  EXPECT_EQ(removed.lines, LinkLines);

  // The link goes in as typed: "$1", "\" and "&" are no template; its quote stays a quote.
  const std::string link = "http://my.shop/$1\\&x=\"y\"";
  LinkRun replaced = handle(LinkMode::ReplaceLinks, link, "T恤", first, second);
  ASSERT_EQ(replaced.records.size(), 2u);
  EXPECT_EQ(replaced.records[0].description,
            "<p><a href=\"" + link + "\" target=\"_blank\"><img src=\"a.jpg\"/></a>"
            "<AREA shape=\"rect\" href=\"" + link + "\"/><abbr title=\"x\">件</abbr></p>");
  EXPECT_EQ(replaced.records[1].description, "<a href=\"" + link + "\">看看</a>");
  EXPECT_EQ(replaced.lines, LinkLines);
}

TEST(DescriptionLinks, NothingToDoWithoutHref) {
  // Letter case counts for the test: "HREF" alone is no reason to log.
  for (LinkMode mode : {LinkMode::RemoveLinks, LinkMode::ReplaceLinks}) {
    LinkRun run = handle(mode, "http://x/", "T恤", "<p>无链接</p>", "<A HREF=\"x\">y</A>");
    ASSERT_EQ(run.records.size(), 2u);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_EQ(run.records[1].description, "<A HREF=\"x\">y</A>");
  }
}

TEST(DescriptionLinks, OnlyTheDescriptionIsEditedAndEachOnItsOwn) {
  // "<a" in the title is the title's own.
  LinkRun run = handle(LinkMode::RemoveLinks, "", "尺寸<a4纸", "<a href=\"x\">链接</a>", "");
  ASSERT_EQ(run.records.size(), 2u);
  EXPECT_EQ(run.records[0].title, "尺寸<a4纸");
  EXPECT_EQ(run.records[0].description, "链接");
  // An attribute left open at the end of a description does not take the next one with it.
  LinkRun open = handle(LinkMode::ReplaceLinks, "http://y/", "T恤", "<a href=\"x", "<a href=\"z\">");
  ASSERT_EQ(open.records.size(), 2u);
  EXPECT_EQ(open.records[0].description, "<a href=\"x");
  EXPECT_EQ(open.records[1].description, "<a href=\"http://y/\">");
}

}  // namespace
}  // namespace kestrune
