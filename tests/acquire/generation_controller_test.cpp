#include "acquire/generation_controller.h"
#include "acquire/run_journal.h"
#include "package/record_bytes.h"
#include "acquire/windowless_front_end.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <algorithm>
#include <mutex>
#include <regex>
#include <thread>

#include "support/business_package_reader.h"
#include "support/taobao_csv_reader.h"
#include "package/taobao_package.h"
#include "tools/demo-market/market.h"
#include "base/encoding.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "web/endpoints.h"
#include "web/fetch.h"
#include "package/package_location.h"
#include "package/price_rule.h"
#include "base/platform_environment.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testing::ReadCsv;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Plays the window: records what the run reports, keeps a save-path box that returns to its hint
// when a run finishes, and runs posted work on the test's own thread, which pumps it like a UI loop.
class TestFrontEnd : public WindowlessFrontEnd {
 public:
  std::string chosenPackagePath() override { return hint_ ? std::string() : box_; }
  void packagePathChosen(const std::string& path) override {
    box_ = path;
    hint_ = false;
  }
  void runRefused(RunRefusal why) override { refusals_.push_back(why); }
  void signInWanted() override { ++signInWanted_; }
  void stateChanged(RunState state) override { states_.push_back(state); }
  void pauseChanged(bool paused) override { paused_ = paused; }
  void listRowsRemoved() override { ++rowRemovals_; }
  void itemDone(const ItemOutcome& outcome) override {
    std::lock_guard lock(outcomesMutex_);
    outcomes_.push_back(outcome);
  }
  void runStopped(const RunSummary&) override { ++stops_; }
  void runFinished(const RunSummary& summary) override {
    box_.clear();
    hint_ = true;
    finished_.push_back(summary);
  }

  bool pumpUntilIdle(GenerationController& controller, std::chrono::milliseconds limit = 30s) {
    return runUntilIdle(controller, limit);
  }
  // The runs that wrote their package, as the completion window would show them.
  std::vector<RunCounts> completions() const {
    std::vector<RunCounts> counts;
    for (const auto& summary : finished_) {
      if (summary.written) counts.push_back(summary.counts);
    }
    return counts;
  }

  bool hint_ = true;
  std::string box_;
  std::vector<RunRefusal> refusals_;
  int signInWanted_ = 0;
  std::vector<RunState> states_;
  std::optional<bool> paused_;
  int rowRemovals_ = 0;
  std::vector<RunSummary> finished_;
  int stops_ = 0;
  std::mutex outcomesMutex_;
  std::vector<ItemOutcome> outcomes_;
};

// A run over a private home and desktop; the market is started by the tests that need it.
class GenerationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = std::filesystem::temp_directory_path() /
            (std::string("kestrune-run-") + info->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "home" / "options");
    std::filesystem::create_directories(root_ / "user");
    setEnvironmentPath("HOME", root_ / "user");
    setEnvironmentPath("XDG_CONFIG_HOME", root_ / "user" / ".config");
    // Windows' desktop is the shell's, whatever HOME says.
    setEnvironmentPath("KESTRUNE_DESKTOP", root_ / "user" / "Desktop");
    controller_ = std::make_unique<GenerationController>(list_, settings_, host_, &log_,
                                                         root_ / "home");
  }
  void TearDown() override {
    // A failing run is read from its log: what it fetched, what it left out and why.
    if (HasFailure()) {
      for (const auto& line : log_.lines()) std::printf("log: %s", line.c_str());
    }
    controller_.reset();
    market_.stop();
    // Tasks a stopped run posted and nobody ran still hold its journal; Windows keeps the folder
    // of a file deleted while open until it is closed, so the folder may outlive the test there.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  void startMarket() {
    market_.start();
    ASSERT_FALSE(market_.writeEndpoints(root_ / "home").has_value());
    configureWebAccess(root_ / "home");
  }

  // The package goes to a fixed file of the test's own.
  std::filesystem::path choosePackage(const std::string& name = "shop.csv") {
    host_.packagePathChosen((root_ / name).string());
    return root_ / name;
  }

  void addItem(const std::string& id, const std::string& name = "") {
    list_.appendRow(name.empty() ? "宝贝" + id : name, "", "https://detail/" + id, id);
  }

  bool logHas(const std::string& text) const {
    for (const auto& line : log_.lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Every fixture item twice, copied in one run to its end.
  void runFixtureItemsTwice() {
  for (int round = 0; round < 2; ++round) {
    for (const auto& id : market_.fixtureItemIds()) addItem(id);
  }
  choosePackage();
  controller_->startGeneration();
  ASSERT_TRUE(host_.pumpUntilIdle(*controller_, 120s));
  ASSERT_EQ(host_.completions().size(), 1u);
  }

  std::vector<std::string> listIds() const {
    std::vector<std::string> ids;
    for (const auto& row : list_.rows()) ids.push_back(row.id);
    return ids;
  }

  std::filesystem::path root_;
  demo::DemoMarket market_;
  ItemList list_;
  SettingsSnapshot settings_;
  TestFrontEnd host_;
  MemoryLogSink log_;
  std::unique_ptr<GenerationController> controller_;
};

TEST_F(GenerationTest, RefusesAnEmptyListAndTooManyRows) {
  controller_->startGeneration();
  EXPECT_EQ(host_.refusals_, std::vector<RunRefusal>{RunRefusal::EmptyList});
  EXPECT_TRUE(host_.hint_);

  for (int i = 0; i < 1001; ++i) addItem(i % 2 ? std::to_string(520000000001 + i) : "");
  controller_->startGeneration();
  EXPECT_EQ(host_.refusals_,
            (std::vector<RunRefusal>{RunRefusal::EmptyList, RunRefusal::TooManyItems}));
  EXPECT_EQ(controller_->state(), RunState::Idle);
  EXPECT_EQ(list_.rowCount(), 1001);  // rows without an id stay until a run starts
  EXPECT_TRUE(log_.lines().empty());
  // The default path chosen before the refusal stays in the box.
  ASSERT_FALSE(host_.hint_);
  EXPECT_NE(host_.box_.find("Kestrune生成数据包"), std::string::npos);
}

TEST_F(GenerationTest, FixtureShopBecomesABusinessPackage) {
  ASSERT_NO_FATAL_FAILURE(startMarket());
  settings_.setOutputKind(OutputKind::BusinessAssistant);
  for (const std::string id : {"520000000001", "520000000003", "520000000011", "520000000010"}) {
    addItem(id);
  }
  const auto package = choosePackage("business.csv");
  controller_->startGeneration();
  ASSERT_TRUE(host_.pumpUntilIdle(*controller_));

  const auto read = testing::ReadBusinessPackage(readFile(package));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->headerLines[0], "appname:alizhuli;version:6.2.9.11627;loginid:wmx");
  ASSERT_EQ(read->rows.size(), 3u);
  std::map<std::string, std::vector<std::string>> rows;
  for (const auto& fields : read->rows) {
    ASSERT_EQ(fields.size(), 25u);
    rows[fields[1]] = fields;
    // The fixed fields.
    const std::map<int, std::string> fixed{{0, "0"},  {6, "180"}, {10, "0"}, {17, "0"}, {18, "1"},
                                           {19, "0"}, {20, "1"},  {22, "0"}, {23, "0"}, {24, "0"}};
    for (const auto& [field, value] : fixed) EXPECT_EQ(fields[field], value) << field;
  }
  const auto& tee = rows.at("女式纯棉短袖T恤 夏季新款 宽松百搭");
  EXPECT_EQ(tee[2], "1031910");
  EXPECT_EQ(tee[9],
            R"({"2176":"凯斯特伦","1398":"KS-1001","3216":"红色|蓝色|白色","450":"M|L","20541":"棉",)"
            R"("4341":"1,,10.5;100,,9.8","1459":"件","8021":"10.50"})");
  EXPECT_TRUE(tee[11].starts_with(R"([{"specAttributes":{"3216":"红色","450":"M"},"amountOnSale":120,)"))
      << tee[11];
  EXPECT_EQ(tee[14], "3580");
  EXPECT_EQ(tee[15], "3580");
  EXPECT_EQ(tee[16], "1:10.5`100:9.8");
  EXPECT_EQ(tee[21], "0");
  const auto& cup = rows.at("304不锈钢保温杯 500ml 学生水杯");
  EXPECT_EQ(cup[16], "2:8.80");
  EXPECT_EQ(cup[21], "1");
  // No attributes, no SKUs: the object opens with a comma, the SKU fields stay empty.
  const auto& part = rows.at("通用型号 维修配件 单件");
  EXPECT_TRUE(part[9].starts_with(R"({,"4341":)")) << part[9];
  EXPECT_EQ(part[11], "");
  EXPECT_EQ(part[12], "");

  // One form request per item with a title, posted with the item's category.
  const auto forms = market_.requestsTo("/offer/post/fill_product_info.htm");
  ASSERT_EQ(forms.size(), 3u);
  for (const auto& form : forms) EXPECT_NE(form.body.find("&secondCategoryId=1"), std::string::npos);
  EXPECT_EQ(market_.requestsTo("/spu/ajax/getLevelInfoByPath.htm").size(), 2u);
  EXPECT_FALSE(logHas("商机助理属性"));
  EXPECT_TRUE(logHas(" 文件写成功！\r\n"));
  ASSERT_EQ(host_.completions().size(), 1u);
  EXPECT_EQ(host_.completions()[0].successCount, 3);
  EXPECT_EQ(listIds(), std::vector<std::string>{"520000000010"});
}

TEST_F(GenerationTest, ItemsWithoutIdsGiveAnEmptyPackageOnTheDesktop) {
  list_.appendRow("a", "", "", "");
  list_.appendRow("b", "", "", "");
  list_.appendRow("c", "", "", " ");  // blanks are an id
  list_.setSelection({2});
  ASSERT_NO_FATAL_FAILURE(startMarket());
  controller_->startGeneration();
  ASSERT_TRUE(host_.pumpUntilIdle(*controller_));

  // The run asks for a sign-in before its workers start.
  EXPECT_EQ(host_.signInWanted_, 1);
  EXPECT_GE(host_.rowRemovals_, 1);

  EXPECT_TRUE(logHas("  去除空ID宝贝【实际宝贝数量为1  个宝贝】\r\n"));
  ASSERT_EQ(host_.completions().size(), 1u);
  EXPECT_EQ(host_.completions()[0].totalItems, 1);
  EXPECT_EQ(host_.completions()[0].successCount, 0);
  EXPECT_EQ(host_.completions()[0].failureCount, 1);
  ASSERT_EQ(host_.outcomes_.size(), 1u);
  EXPECT_EQ(host_.outcomes_[0].offerId, " ");
  EXPECT_FALSE(host_.outcomes_[0].packaged);
  // The failed row stays even though the user had selected it before the run.
  EXPECT_EQ(listIds(), std::vector<std::string>{" "});

  const auto folder = root_ / "user" / "Desktop" / u8"Kestrune生成数据包";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 2u);  // the package and its picture folder
  std::sort(files.begin(), files.end());
  EXPECT_TRUE(std::filesystem::is_directory(files[0]));
  EXPECT_EQ(files[1].extension(), ".csv");
  // Named after the list (this one has no name), the day and the count.
  EXPECT_TRUE(pathText(files[1].filename()).starts_with("宝贝列表-")) << pathText(files[1]);
  EXPECT_TRUE(pathText(files[1].filename()).ends_with("日-1个宝贝.csv")) << pathText(files[1]);
  EXPECT_EQ(readFile(files[1]), Utf8ToGbk(taobaoPackageHeader()));
  EXPECT_TRUE(logHas(" 数据包存放位置" + files[1].string() + "\r\n"));
  EXPECT_TRUE(host_.hint_);
  EXPECT_EQ(host_.states_, (std::vector<RunState>{RunState::Running, RunState::Idle}));

  // A second run gets a new file.
  addItem("");
  addItem("");
  controller_->startGeneration();
  ASSERT_TRUE(host_.pumpUntilIdle(*controller_));
  ASSERT_EQ(host_.completions().size(), 2u);
  EXPECT_EQ(host_.completions()[1].totalItems, 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 4);
  EXPECT_TRUE(std::filesystem::exists(folder / pathFromUtf8(pathText(files[1].stem()) + "-2.csv")));
}

TEST_F(GenerationTest, AllIdsEmptyRunsNoItem) {
  list_.appendRow("a", "", "", "");
  list_.appendRow("b", "", "", "");
  const auto package = choosePackage();
  controller_->startGeneration();
  ASSERT_TRUE(host_.pumpUntilIdle(*controller_));
  ASSERT_EQ(host_.completions().size(), 1u);
  EXPECT_EQ(host_.completions()[0].totalItems, 0);
  EXPECT_EQ(host_.completions()[0].successCount, 0);
  EXPECT_EQ(host_.completions()[0].failureCount, 0);
  EXPECT_EQ(readFile(package), Utf8ToGbk(taobaoPackageHeader()));
  EXPECT_TRUE(logHas(" 线程：") && logHas(" 第：0/0 个宝贝 下载完成！成功： 0 失败：0 正在写文件...\r\n"));
  EXPECT_EQ(list_.rowCount(), 0);
}

TEST_F(GenerationTest, AFailedWriteKeepsTheListAndSaysWhy) {
  ASSERT_NO_FATAL_FAILURE(startMarket());
  addItem("520000000001");
  addItem("520000000004");
  // A folder already holds the package's name.
  std::filesystem::create_directories(root_ / "taken.csv" / "inside");
  const auto package = choosePackage("taken.csv");
  controller_->startGeneration();
  ASSERT_TRUE(host_.pumpUntilIdle(*controller_));
  EXPECT_TRUE(logHas(" 文件写入失败：" + package.string() + "（"));
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "taken.csv" / "inside"));
  EXPECT_FALSE(logHas("文件写成功"));
  EXPECT_TRUE(host_.completions().empty());
  ASSERT_EQ(host_.finished_.size(), 1u);
  EXPECT_FALSE(host_.finished_[0].written);
  EXPECT_EQ(host_.finished_[0].packagePath, package.string());
  EXPECT_FALSE(host_.finished_[0].failureReason.empty());
  EXPECT_EQ(list_.rowCount(), 2);
  EXPECT_EQ(controller_->state(), RunState::Idle);
}

TEST_F(GenerationTest, ProgressAndOutcomesFollowTheItems) {
  ASSERT_NO_FATAL_FAILURE(startMarket());
  market_.setFault("/offer/520000000004", demo::Fault::hanging());
  EXPECT_FALSE(controller_->progress());
  addItem("520000000001");
  addItem("520000000010");  // removed from the shop: no title
  addItem("520000000004");
  choosePackage();
  controller_->startGeneration();
  const std::optional<RunProgress> first = controller_->progress();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->totalItems, 3);

  auto outcomeCount = [&] {
    std::lock_guard lock(host_.outcomesMutex_);
    return host_.outcomes_.size();
  };
  for (int i = 0; i < 2000 && outcomeCount() < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(outcomeCount(), 2u);
  std::optional<RunProgress> progress = controller_->progress();
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->itemsDone, 2);
  EXPECT_EQ(progress->successCount, 1);
  EXPECT_EQ(progress->failureCount, 1);
  EXPECT_FALSE(progress->paused);
  EXPECT_TRUE(secondsLeft(*progress));
  // The counts as they stand agree with the progress while the run goes on.
  const RunCounts counts = controller_->counts();
  EXPECT_EQ(counts.successCount, 1);
  EXPECT_EQ(counts.failureCount, 1);

  {
    std::lock_guard lock(host_.outcomesMutex_);
    std::sort(host_.outcomes_.begin(), host_.outcomes_.end(),
              [](const ItemOutcome& a, const ItemOutcome& b) { return a.itemNumber < b.itemNumber; });
    const ItemOutcome& done = host_.outcomes_[0];
    EXPECT_EQ(done.itemNumber, 1);
    EXPECT_EQ(done.offerId, "520000000001");
    EXPECT_EQ(done.address, "https://detail/520000000001");
    EXPECT_TRUE(done.packaged);
    EXPECT_TRUE(done.failureReason.empty());
    EXPECT_GE(done.seconds, 0.0);
    EXPECT_GT(done.picturesStored, 0);
    const ItemOutcome& failed = host_.outcomes_[1];
    EXPECT_EQ(failed.listName, "宝贝520000000010");
    EXPECT_FALSE(failed.packaged);
    EXPECT_FALSE(failed.failureReason.empty());
    EXPECT_EQ(failed.picturesStored, 0);
  }

  controller_->togglePause();
  progress = controller_->progress();
  ASSERT_TRUE(progress);
  EXPECT_TRUE(progress->paused);
  // A stopped run shows no progress, though its workers may still be leaving.
  controller_->stopGeneration();
  EXPECT_FALSE(controller_->progress());
  ASSERT_TRUE(host_.pumpUntilIdle(*controller_));
}

// Each match of `pattern` in `text` with its group `group` passed through `change`.
std::string replaceGroup(const std::string& text, const std::regex& pattern, int group,
                         const std::function<std::string(const std::string&)>& change) {
  std::string result;
  auto last = text.cbegin();
  for (std::sregex_iterator match(text.begin(), text.end(), pattern), end; match != end; ++match) {
    result.append(last, (*match)[group].first);
    result += change((*match)[group].str());
    last = (*match)[group].second;
  }
  result.append(last, text.cend());
  return result;
}

// The same list run without rules and with them: every price of both package kinds is the rule's
// price of the first run's, every title the ruled title, and every other field the same.
TEST_F(GenerationTest, PriceAndTitleRulesChangeThePricesAndTitlesOfBothKindsAndNothingElse) {
  ASSERT_NO_FATAL_FAILURE(startMarket());
  const PriceRule rule = *makePriceRule("1.25", "3", "0.99");
  // 夏天 is removed before 夏季 becomes 夏天, so the first title keeps the word.
  const std::string removals = "宽松百搭\r\n单件\r\n夏天\r\n手工皂 天然植物精油 100g 洁面沐浴";
  const std::string replacements = "夏季==夏天\r\n学生==学子";
  // The titles the rules change, worked out by hand; the others stay as the page has them.
  const std::map<std::string, std::string> ruledTitles{
      {"女式纯棉短袖T恤 夏季新款 宽松百搭", "女式纯棉短袖T恤 夏天新款"},
      {"304不锈钢保温杯 500ml 学生水杯", "304不锈钢保温杯 500ml 学子水杯"},
      {"通用型号 维修配件 单件", "通用型号 维修配件"},
  };
  const auto ruled = [&](const std::string& price) { return applyPriceRule(rule, price).value_or(price); };
  const std::regex pictureName("[0-9a-f]{32}");
  const std::regex customId("\\b999[0-9]{5}\\b");

  for (const OutputKind kind : {OutputKind::TaobaoAssistant, OutputKind::BusinessAssistant}) {
    const bool taobao = kind == OutputKind::TaobaoAssistant;
    SCOPED_TRACE(taobao ? "taobao" : "business");
    settings_.setOutputKind(kind);
    // Rows by title; the run's picture folder, the picture names (made from a clock) and the
    // ids of typed-in property values (drawn at random) are the only texts two runs of one
    // list may differ in.
    const auto run = [&](const std::string& name) {
      list_.clearRows();
      for (const char* id : {"520000000001", "520000000002", "520000000003", "520000000004",
                             "520000000007", "520000000011"}) {
        addItem(id);
      }
      const auto package = choosePackage(name + ".csv");
      controller_->startGeneration();
      EXPECT_TRUE(host_.pumpUntilIdle(*controller_));
      const std::string bytes = readFile(package);
      std::vector<std::vector<std::string>> records;
      if (taobao) {
        auto read = ReadCsv(GbkToUtf8(bytes));
        if (read) records.assign(read->begin() + 3, read->end());
      } else {
        auto read = testing::ReadBusinessPackage(bytes);
        if (read) records = read->rows;
      }
      std::map<std::string, std::vector<std::string>> rows;
      for (auto& fields : records) {
        for (auto& field : fields) {
          field = std::regex_replace(ReplaceAll(field, (root_ / name).string(), "<pictures>"),
                                     pictureName, "<name>");
          field = std::regex_replace(field, customId, "<custom>");
        }
        rows[fields[taobao ? 0 : 1]] = fields;
      }
      return rows;
    };

    settings_.update([](Settings& settings) {
      settings = Settings{};
      settings.downloadDescriptionPictures = true;
    });
    const auto plain = run(taobao ? "plain-taobao" : "plain-business");
    settings_.update([&](Settings& settings) {
      settings.priceRule = rule;
      settings.titleRemovals = removals;
      settings.titleReplacements = replacements;
    });
    const auto ruledRows = run(taobao ? "ruled-taobao" : "ruled-business");
    // The item of no target category (…11) makes no Taobao Assistant row.
    ASSERT_EQ(plain.size(), taobao ? 5u : 6u);
    ASSERT_EQ(ruledRows.size(), plain.size());

    std::size_t changedTitles = 0;
    for (const auto& [pageTitle, fields] : plain) {
      const auto ruledTitle = ruledTitles.find(pageTitle);
      changedTitles += ruledTitle != ruledTitles.end();
      const std::string title = ruledTitle != ruledTitles.end() ? ruledTitle->second : pageTitle;
      ASSERT_TRUE(ruledRows.count(title)) << title;
      std::vector<std::string> expected = fields;
      if (taobao) {
        expected[0] = title;
        expected[7] = ruled(fields[7]);
        // skuProps: "price:quantity::values" entries; the values never hold "::".
        expected[30] = replaceGroup(fields[30], std::regex("(^|;)([^:;]*):[^:;]*::"), 2, ruled);
        EXPECT_NE(expected[7], fields[7]);
      } else {
        expected[1] = title;
        const auto ruledRange = [&](const std::string& range) {
          const std::size_t colon = range.find(':');
          return range.substr(0, colon + 1) + ruled(range.substr(colon + 1));
        };
        std::string ranges;
        for (const std::string& range : SplitText(fields[16], "`")) {
          ranges += (ranges.empty() ? "" : "`") + ruledRange(range);
        }
        expected[16] = ranges;
        expected[9] = replaceGroup(fields[9], std::regex(R"re(,,([^;"]*))re"), 1, ruled);
        expected[9] = replaceGroup(expected[9], std::regex(R"re("8021":"([^"]*)")re"), 1, ruled);
        expected[11] = replaceGroup(fields[11], std::regex(R"re("(?:price|discountPrice)":"([^"]*)")re"), 1, ruled);
        EXPECT_NE(expected[16], fields[16]);
      }
      EXPECT_EQ(ruledRows.at(title), expected);
    }
    // Every ruled title but that of …11, which a Taobao Assistant package lacks.
    EXPECT_EQ(changedTitles, ruledTitles.size() - (taobao ? 1 : 0));
    EXPECT_TRUE(logHas("个宝贝 标题规则会删去整个标题，保留页面上的标题"));
  }
}

// What the rows of the fixture shop must hold: values read off the fixture pages.
struct ExpectedRow {
  std::string title, price, num, skuProps, state, city;
};

TEST_F(GenerationTest, FixtureShopBecomesATaobaoPackage) {
  ASSERT_NO_FATAL_FAILURE(startMarket());
  const std::map<std::string, ExpectedRow> expected{
      // Sizes and colours become the catalogue's ids: the shipped mapping line takes the page's
      // "颜色" to the category's "颜色分类".
      {"520000000001",
       {"女式纯棉短袖T恤 夏季新款 宽松百搭", "7.00", "3580",
        "7.00:45::20509:28316;1627207:28320;6.00:80::20509:28315;1627207:28338;"
        "5.00:120::20509:28315;1627207:28326;",
        "浙江", "义乌"}},
      // The SKU values of these two are named by no attribute of the page: they take their ids
      // under the page's own sale properties.
      {"520000000002",
       {"儿童T恤 短裤两件套 \"夏日\" 纯棉·透气 5°C<新款> It’s ‘潮’童装—包邮 'A'", "15.00", "960",
        "15.00:460::1627207:28324;15.00:500::1627207:3232483;", "广东", "广州"}},
      {"520000000003",
       {"304不锈钢保温杯 500ml 学生水杯", "8.80", "1200",
        "8.80:300::20550:3295611;1627207:28320;8.80:320::20550:3295612;1627207:28320;"
        "8.80:280::20550:3295611;1627207:28341;8.80:300::20550:3295612;1627207:28341;",
        "浙江", "永康"}},
      {"520000000004", {"手工皂 天然植物精油 100g 洁面沐浴", "6.50", "5000", "", "广东", "汕头"}},
  };
  // The category search finds no target category for the first: its row could not be imported.
  // The removed offer has no title; the unknown one answers with no page.
  const std::vector<std::string> failing{"520000000011", "520000000010", "599999999999"};
  list_.appendRow("空", "", "", "");
  for (const auto& [id, row] : expected) addItem(id);
  for (const auto& id : failing) addItem(id);
  list_.appendRow("空", "", "", "");
  const auto package = choosePackage();

  controller_->startGeneration();
  ASSERT_TRUE(host_.pumpUntilIdle(*controller_));

  const std::string bytes = readFile(package);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.rfind(Utf8ToGbk(taobaoPackageHeader()), 0), 0u);
  EXPECT_EQ(Utf8ToGbk(GbkToUtf8(bytes)), bytes);  // GBK throughout
  const auto records = ReadCsv(GbkToUtf8(bytes));
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 3 + expected.size());
  std::set<std::string> seen;
  for (std::size_t r = 3; r < records->size(); ++r) {
    const auto& fields = (*records)[r];
    ASSERT_EQ(fields.size(), 49u);
    const std::string& id = fields[36];
    ASSERT_TRUE(expected.count(id)) << id;
    EXPECT_TRUE(seen.insert(id).second) << id;
    const ExpectedRow& want = expected.at(id);
    EXPECT_EQ(fields[0], want.title);
    EXPECT_EQ(fields[7], want.price) << id;
    EXPECT_EQ(fields[9], want.num) << id;
    EXPECT_EQ(fields[30], want.skuProps) << id;
    EXPECT_EQ(fields[4], want.state) << id;
    EXPECT_EQ(fields[5], want.city) << id;
    const std::map<int, std::string> fixed{{3, "1"},  {6, "1"},  {8, "0"},  {15, "0"}, {17, "1"},
                                           {18, "0"}, {22, "0"}, {23, "0"}, {27, "0"}, {35, "0"},
                                           {37, "0"}, {38, "2"}, {40, "1"}, {41, "0"}, {42, "0"}};
    for (const auto& [column, value] : fixed) EXPECT_EQ(fields[column], value) << column;
  }

  ASSERT_EQ(host_.completions().size(), 1u);
  EXPECT_EQ(host_.completions()[0].totalItems, 7);
  EXPECT_EQ(host_.completions()[0].successCount, 4);
  EXPECT_EQ(host_.completions()[0].failureCount, 3);
  EXPECT_EQ(listIds(), failing);
  EXPECT_TRUE(list_.selectedRows().empty());

  // Each item was fetched once, over HTTPS, at its detail address.
  const auto requests = market_.requestsTo("/offer/");
  EXPECT_EQ(requests.size(), 7u);
  for (const auto& request : requests) {
    EXPECT_TRUE(request.secure);
    EXPECT_NE(request.target.find(".html?spm=0.0.0.0.G2RPwY&sk=consign"), std::string::npos);
  }
  // The lines of each item from the worker that took it: items 1 to 4 were copied, 5 to 7 failed
  // and say which item failed and why in place of the success lines.
  for (int item = 1; item <= 7; ++item) {
    const std::string position = std::to_string(item) + "/7 个宝贝";
    EXPECT_TRUE(logHas("  开始下载 第：" + position + ":宝贝"));
    EXPECT_TRUE(logHas("  开始获取 第：" + position + "   基本信息！\r\n"));
    EXPECT_EQ(logHas(" 第：" + position + " 下载完成！\r\n"), item <= 4) << item;
    EXPECT_EQ(logHas("  获取成功 第：" + position + "   基本信息！\r\n"), item <= 4) << item;
  }
  EXPECT_TRUE(logHas(" 第：5/7 个宝贝 类目查询没有找到淘宝类目\r\n"));
  EXPECT_TRUE(logHas(" 第：5/7 个宝贝 下载失败！名称：宝贝520000000011 ID：520000000011 原因：类目查询没有找到淘宝类目"));
  EXPECT_TRUE(logHas(" 第：6/7 个宝贝 下载失败！名称：宝贝520000000010 ID：520000000010 原因：宝贝页面上没有标题"));
  EXPECT_TRUE(logHas(" 第：7/7 个宝贝 下载失败！名称：宝贝599999999999 ID：599999999999 原因：没有取到宝贝页面（HTTP 404）"));
  EXPECT_TRUE(logHas(" 文件写成功！\r\n"));
  EXPECT_TRUE(logHas(" 数据包存放位置" + package.string() + "\r\n"));
  // The last lines name the items the package lacks, as the completion's summary does.
  EXPECT_TRUE(logHas(" 没有放进数据包的宝贝 3 个（留在列表中，可再次生成）：\r\n"));
  EXPECT_TRUE(logHas("  第 5 个宝贝 宝贝520000000011 ID：520000000011 原因：类目查询没有找到淘宝类目\r\n"));
  ASSERT_EQ(host_.finished_.size(), 1u);
  std::vector<std::string> named;
  for (const FailedItem& item : host_.finished_[0].failedItems) named.push_back(item.offerId);
  EXPECT_EQ(named, failing);

  // The items' outcomes count every picture file of the run's folder, description pictures in
  // their subfolders too.
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ / "shop")) {
    if (entry.is_regular_file()) ++files;
  }
  int stored = 0;
  for (const ItemOutcome& outcome : host_.outcomes_) {
    stored += outcome.picturesStored;
    EXPECT_EQ(outcome.skusLeftOut, 0) << outcome.offerId;
  }
  EXPECT_GT(files, 0);
  EXPECT_EQ(stored, files);
}

TEST_F(GenerationTest, PackagesCarryTargetCategoriesAndFoodFields) {
  ASSERT_NO_FATAL_FAILURE(startMarket());
  for (const char* id : {"520000000001", "520000000008", "520000000011", "520000000001"}) {
    addItem(id);
  }
  const auto package = choosePackage();
  controller_->startGeneration();
  ASSERT_TRUE(host_.pumpUntilIdle(*controller_));
  const auto records = ReadCsv(GbkToUtf8(readFile(package)));
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 3u + 3u);
  std::map<std::string, std::pair<std::string, std::string>> columns;  // id: cid, foodparame
  for (std::size_t r = 3; r < records->size(); ++r) {
    columns[(*records)[r][36]] = {(*records)[r][1], (*records)[r][43]};
  }
  EXPECT_EQ(columns["520000000001"], std::make_pair(std::string("50000671"), std::string()));
  EXPECT_EQ(columns["520000000008"].first, "50008055");
  EXPECT_EQ(columns["520000000008"].second,
            "contact:0997-1234567;design_code:GB/T 5835;factory:新疆果之恋食品有限公司;"
            "factory_site:新疆阿克苏市;food_additive:无;mix:红枣;period:180天;"
            "plan_storage:阴凉干燥处;prd_license_no:SC12365012300123;product_date_end:2016-06-30;"
            "product_date_start:2016-01-01;stock_date_end:2016-07-08;stock_date_start:2016-07-01;"
            "supplier:新疆果之恋食品有限公司;");
  // No category found: the row could not be imported, so there is none; the item stays listed.
  EXPECT_FALSE(columns.contains("520000000011"));
  EXPECT_EQ(listIds(), std::vector<std::string>{"520000000011"});

  // Each category was fetched once and cached; a second run asks for none of them.
  EXPECT_EQ(market_.requestsTo("/apitools/ajax_props.do?act=props&cid=50000671").size(), 1u);
  EXPECT_EQ(market_.requestsTo("/apitools/ajax_props.do?act=props&cid=50008055").size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(root_ / "home" / "options" / "50000671.txt"));
  market_.clearRequests();
  list_.clearRows();
  addItem("520000000008");
  choosePackage("again.csv");
  controller_->startGeneration();
  ASSERT_TRUE(host_.pumpUntilIdle(*controller_));
  EXPECT_TRUE(market_.requestsTo("/apitools/").empty());
  EXPECT_EQ(market_.requestsTo("/auction/json/get_category.htm").size(), 1u);
}

TEST_F(GenerationTest, ThreeItemsAreEachCopiedOnce) {
  ASSERT_NO_FATAL_FAILURE(startMarket());
  addItem("520000000001");
  addItem("520000000002");
  addItem("520000000001");  // queued twice, copied twice
  const auto package = choosePackage();
  controller_->startGeneration();
  ASSERT_TRUE(host_.pumpUntilIdle(*controller_));
  const auto records = ReadCsv(GbkToUtf8(readFile(package)));
  ASSERT_TRUE(records);
  EXPECT_EQ(records->size(), 6u);
  EXPECT_EQ(market_.requestsTo("/offer/").size(), 3u);
  EXPECT_EQ(list_.rowCount(), 0);
}

TEST_F(GenerationTest, AThousandRowsRunAndEachItemIsTakenOnce) {
  ASSERT_NO_FATAL_FAILURE(startMarket());
  // Detail pages asked at a local port where nothing listens fail at once, which keeps a
  // thousand items quick; every other endpoint still points at the market.
  const auto endpoints = endpointsFile(root_ / "home");
  std::string text = readFile(endpoints);
  const auto key = text.find("SourceDetailHost=");
  ASSERT_NE(key, std::string::npos);
  text.replace(key, text.find("\r\n", key) - key, "SourceDetailHost=127.0.0.1:1");
  std::ofstream(endpoints, std::ios::binary) << text;

  for (int i = 1; i <= 1000; ++i) addItem(std::to_string(530000000000 + i));
  const auto package = choosePackage();
  controller_->startGeneration();
  ASSERT_TRUE(host_.pumpUntilIdle(*controller_, 120s));
  EXPECT_TRUE(logHas("  去除空ID宝贝【实际宝贝数量为1000  个宝贝】\r\n"));
  std::map<std::string, int> taken;
  for (const auto& line : log_.lines()) {
    const auto at = line.find("  开始下载 第：");
    // The main pictures' opening line begins alike.
    if (at != std::string::npos && line.find("宝贝主图数据") == std::string::npos) {
      ++taken[line.substr(at, line.find(' ', at + 20) - at)];
    }
  }
  EXPECT_EQ(taken.size(), 1000u);
  for (const auto& [item, count] : taken) EXPECT_EQ(count, 1) << item;
  ASSERT_EQ(host_.completions().size(), 1u);
  EXPECT_EQ(host_.completions()[0].failureCount, 1000);
  EXPECT_EQ(readFile(package), Utf8ToGbk(taobaoPackageHeader()));
  EXPECT_EQ(list_.rowCount(), 1000);
}

TEST_F(GenerationTest, PauseHoldsTheWorkersAndContinueResumes) {
  ASSERT_NO_FATAL_FAILURE(startMarket());
  market_.setFault("/offer/", demo::Fault::delay(200ms));
  for (const auto& id : market_.fixtureItemIds()) addItem(id);
  const auto package = choosePackage();
  controller_->startGeneration();
  for (int i = 0; i < 200 && market_.requestsTo("/offer/").empty(); ++i) {
    std::this_thread::sleep_for(5ms);
  }
  controller_->togglePause();
  EXPECT_EQ(host_.paused_, true);
  EXPECT_TRUE(logHas("  下载已暂停"));
  // Requests under way finish; then nothing new goes out while paused.
  std::this_thread::sleep_for(1000ms);
  const std::size_t whilePaused = market_.requestsTo("/offer/").size();
  EXPECT_GE(whilePaused, 1u);
  EXPECT_LE(whilePaused, 10u);
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(market_.requestsTo("/offer/").size(), whilePaused);
  EXPECT_EQ(controller_->state(), RunState::Running);

  controller_->togglePause();
  EXPECT_EQ(host_.paused_, false);
  EXPECT_TRUE(logHas("  下载继续"));
  ASSERT_TRUE(host_.pumpUntilIdle(*controller_));
  EXPECT_EQ(market_.requestsTo("/offer/").size(), market_.fixtureItemIds().size());
  EXPECT_TRUE(std::filesystem::exists(package));
}

TEST_F(GenerationTest, StopAbandonsHangingRequestsAndWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(startMarket());
  market_.setFault("/offer/", demo::Fault::hanging());
  for (const auto& id : market_.fixtureItemIds()) addItem(id);
  const auto rowsBefore = list_.rows();
  const auto package = choosePackage();
  controller_->startGeneration();
  for (int i = 0; i < 200 && market_.requestsTo("/offer/").size() < 5; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(market_.requestsTo("/offer/").size(), 5u);
  controller_->togglePause();

  const auto before = std::chrono::steady_clock::now();
  controller_->stopGeneration();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_EQ(controller_->state(), RunState::Stopped);
  EXPECT_EQ(host_.states_.back(), RunState::Stopped);
  EXPECT_EQ(host_.paused_, true);  // a stop leaves the caption alone

  // Once the workers have left: one line says so, the empty picture folder the run made is gone,
  // and the controls return to what they were before the run.
  const std::size_t logLines = log_.lines().size();
  ASSERT_TRUE(host_.pumpUntilIdle(*controller_, 5s));
  for (int i = 0; i < 100 && controller_->state() != RunState::Idle; ++i) host_.runPostedTasks(10ms);
  EXPECT_EQ(controller_->state(), RunState::Idle);
  EXPECT_EQ(host_.states_.back(), RunState::Idle);
  ASSERT_EQ(log_.lines().size(), logLines + 1);
  EXPECT_NE(log_.lines().back().find("  已停止下载，数据包没有生成：" + package.string()),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(root_ / "shop"));
  EXPECT_FALSE(std::filesystem::exists(package));
  EXPECT_TRUE(host_.finished_.empty());
  EXPECT_EQ(host_.stops_, 1);
  EXPECT_TRUE(host_.completions().empty());
  ASSERT_EQ(list_.rowCount(), static_cast<int>(rowsBefore.size()));
  EXPECT_EQ(listIds().front(), rowsBefore.front().id);
  EXPECT_TRUE(list_.selectedRows().empty());

  // A new run starts at once and unpaused: the stopped workers have left and no lock stayed held.
  market_.clearFaults();
  list_.clearRows();
  addItem("520000000004");
  const auto again = choosePackage("again.csv");
  controller_->startGeneration();
  ASSERT_TRUE(host_.pumpUntilIdle(*controller_));
  EXPECT_EQ(ReadCsv(GbkToUtf8(readFile(again)))->size(), 4u);
  controller_->togglePause();
  EXPECT_EQ(host_.paused_, false);
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

// The fixture items' pictures come from the page host itself, so the pictures that go out beside
// each item's own requests would press it hardest.
TEST_F(GenerationTest, ThePageHostNeverSeesMoreThanFiveRequestsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(startMarket());
  market_.setLatency(30ms);
  ASSERT_NO_FATAL_FAILURE(runFixtureItemsTwice());
  const demo::PortTraffic pageHost = market_.traffic(market_.httpsPort());
  EXPECT_LE(pageHost.peakRequestsAtOnce, GenerationController::WorkerCount);
  EXPECT_GE(pageHost.peakRequestsAtOnce, 2);
}

TEST_F(GenerationTest, AMarketplaceThatAsksForLessSlowsTheRunUntilItAnswersNormallyAgain) {
  ASSERT_NO_FATAL_FAILURE(startMarket());
  const std::string refused = "/img/ibank/fixture/bag-2.jpg";
  market_.setFault(refused, demo::Fault::busy(429, 2).once());
  ASSERT_NO_FATAL_FAILURE(runFixtureItemsTwice());

  // Said once each, in this order.
  const std::vector<std::string> lines = log_.lines();
  const auto lineWith = [&](const std::string& text) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  const auto count = [&](const std::string& text) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  const std::string slowed = "  服务器要求放慢（HTTP 429），暂停 2 秒，之后逐个请求放慢下载\r\n";
  const std::string recovered = "  服务器应答恢复正常，恢复原来的下载速度\r\n";
  EXPECT_EQ(count(slowed), 1);
  EXPECT_EQ(count(recovered), 1);
  EXPECT_LT(lineWith(slowed), lineWith(recovered));

  // Nothing new reached the market during the pause the answer asked for (requests already on
  // their way when it came may land just after it).
  const auto requests = market_.requests();
  const auto busy = std::find_if(requests.begin(), requests.end(), [&](const demo::RecordedRequest& r) {
    return r.target == refused;
  });
  ASSERT_NE(busy, requests.end());
  const auto paused = [&](const demo::RecordedRequest& r) {
    return r.received > busy->received + 300ms && r.received < busy->received + 1800ms;
  };
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(), paused), 0);
  // The picture that was refused came on its next try (and once more for the second round).
  EXPECT_EQ(market_.requestsTo(refused).size(), 3u);
}

// A journal of an earlier version is set aside (version 1 took every item with a title as done,
// version 2 kept finished rows, version 3 no findings): the item it holds as packaged (here one of
// no target category, whose row could not be imported) is fetched again and fails with its
// reason. An item recorded as failed stays failed when taken, with the findings it failed on.
TEST_F(GenerationTest, JournalledItemsKeepTheirOutcome) {
  ASSERT_NO_FATAL_FAILURE(startMarket());
  addItem("520000000011");
  addItem("520000000001");
  const auto package = choosePackage();
  JournalStart start;
  start.kind = settings_.outputKind();
  start.rowSettings = rowSettingsOf(settings_.current());
  start.offerIds = {"520000000011", "520000000001"};
  JournalItem stale;
  stale.itemNumber = 1;
  stale.offerId = "520000000011";
  stale.packaged = true;
  ItemRecord staleRecord;
  staleRecord.offerId = stale.offerId;
  staleRecord.title = "a title without a category";
  stale.record = recordBytes(staleRecord);
  for (const char* version : {"1", "2", "3"}) {
    SCOPED_TRACE(version);
    market_.clearRequests();
    list_.clearRows();
    addItem("520000000011");
    addItem("520000000001");
    std::ofstream(journalPathOf(package.string()), std::ios::binary)
        << "KestruneTrellisor run journal " + std::string(version) + "\n" + journalRecord(start) +
               journalRecord(stale);
    choosePackage();
    const std::size_t finishedBefore = host_.finished_.size();
    controller_->startGeneration();
    ASSERT_TRUE(host_.pumpUntilIdle(*controller_));
    EXPECT_TRUE(logHas("另一版本"));
    EXPECT_EQ(market_.requestsTo("/offer/520000000011").size(), 1u);
    ASSERT_EQ(host_.finished_.size(), finishedBefore + 1);
    EXPECT_EQ(host_.finished_.back().counts.successCount, 1);
    ASSERT_EQ(host_.finished_.back().failedItems.size(), 1u);
    EXPECT_EQ(host_.finished_.back().failedItems[0].reason, "类目查询没有找到淘宝类目");
    EXPECT_EQ(readFile(package).find("a title without a category"), std::string::npos);
  }

  // The current version: the failed item is taken as it was recorded, reason and all, and not fetched.
  market_.clearRequests();
  list_.clearRows();
  addItem("520000000011");
  addItem("520000000001");
  JournalItem failed = stale;
  failed.packaged = false;
  failed.record.clear();
  failed.failureReason = "导入时会被拒绝（宝贝价格 9.00 不在 SKU 价格范围内）";
  failed.findings = {{"price-outside-skus", "宝贝价格 9.00 不在 SKU 价格范围内", FindingSeverity::Refused},
                     {"title-too-long", "标题长 74（汉字算 2），超过 60", FindingSeverity::Warning}};
  std::ofstream(journalPathOf(package.string()), std::ios::binary)
      << journalHeader() + journalRecord(start) + journalRecord(failed);
  choosePackage();
  host_.outcomes_.clear();
  controller_->startGeneration();
  ASSERT_TRUE(host_.pumpUntilIdle(*controller_));
  EXPECT_TRUE(market_.requestsTo("/offer/520000000011").empty());
  ASSERT_EQ(host_.finished_.size(), 4u);
  EXPECT_EQ(host_.finished_.back().counts.successCount, 1);
  ASSERT_EQ(host_.finished_.back().failedItems.size(), 1u);
  EXPECT_EQ(host_.finished_.back().failedItems[0].reason, failed.failureReason);
  const auto taken = std::ranges::find(host_.outcomes_, 1, &ItemOutcome::itemNumber);
  ASSERT_NE(taken, host_.outcomes_.end());
  EXPECT_EQ(taken->importFindings, failed.findings);
  EXPECT_EQ(host_.finished_.back().findings.itemsByCode.at("price-outside-skus"), 1);
}

}  // namespace

// Counts and findings as a failure shows them.
void PrintTo(const FindingCounts& counts, std::ostream* out) {
  *out << "{";
  for (const auto& [code, items] : counts.itemsByCode) *out << code << ": " << items << ", ";
  *out << "with findings: " << counts.itemsWithFindings << ", with SKUs left out: " << counts.itemsWithSkusLeftOut
       << "}";
}
void PrintTo(const ImportFinding& finding, std::ostream* out) { *out << finding.code << " " << finding.words; }

namespace {

// How an interrupted run is continued: after "停止", or after the program ended mid-run without
// a word to the run (as a kill or a power cut ends it, leaving the journal as it was).
enum class Interruption { Stopped, ProgramEnded };

// A continued run reports what a run that was never interrupted does: the items taken from the
// journal carry their findings, the SKUs their rows leave out and their missing pictures, so
// every kind of finding and the items copied with only some of their SKUs count the same.
TEST_F(GenerationTest, AContinuedRunCountsAsAnUninterruptedOne) {
  ASSERT_NO_FATAL_FAILURE(startMarket());
  // Without the colour's mapping line the shop's colours have no property, and the user copies
  // what matches: items that lose SKUs are packaged and counted apart.
  settings_.update([](Settings& settings) {
    settings.attributeMappingList.clear();
    settings.partialSkus = true;
  });
  const std::vector<std::string> ids = market_.fixtureItemIds();
  // The soap has no finding: it is the item each interrupted run has not finished.
  const std::string unfinished = "520000000004";
  ASSERT_NE(std::ranges::find(ids, unfinished), ids.end());
  const auto outcomesSince = [&](std::size_t from) {
    std::lock_guard lock(host_.outcomesMutex_);
    std::map<int, ItemOutcome> outcomes;
    for (std::size_t i = from; i < host_.outcomes_.size(); ++i) {
      outcomes[host_.outcomes_[i].itemNumber] = host_.outcomes_[i];
    }
    return outcomes;
  };
  const auto outcomeCount = [&] {
    std::lock_guard lock(host_.outcomesMutex_);
    return host_.outcomes_.size();
  };
  const auto runList = [&](const std::string& package) {
    list_.clearRows();
    for (const std::string& id : ids) addItem(id);
    choosePackage(package);
    controller_->startGeneration();
  };

  runList("whole.csv");
  ASSERT_TRUE(host_.pumpUntilIdle(*controller_, 60s));
  ASSERT_EQ(host_.finished_.size(), 1u);
  const FindingCounts whole = host_.finished_[0].findings;
  const std::map<int, ItemOutcome> wholeOutcomes = outcomesSince(0);
  // Without findings and items that lose SKUs the comparison would say nothing.
  ASSERT_GE(whole.itemsByCode.size(), 1u);
  ASSERT_GE(whole.itemsWithSkusLeftOut, 1);

  for (const Interruption interruption : {Interruption::Stopped, Interruption::ProgramEnded}) {
    SCOPED_TRACE(interruption == Interruption::Stopped ? "stopped" : "program ended");
    const std::string package = interruption == Interruption::Stopped ? "stopped.csv" : "ended.csv";
    market_.setFault("/offer/" + unfinished, demo::Fault::hanging());
    const std::size_t before = outcomeCount();
    runList(package);
    for (int i = 0; i < 3000 && outcomeCount() < before + ids.size() - 1; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(outcomeCount(), before + ids.size() - 1);
    if (interruption == Interruption::Stopped) {
      controller_->stopGeneration();
      ASSERT_TRUE(host_.pumpUntilIdle(*controller_, 10s));
      for (int i = 0; i < 100 && controller_->state() != RunState::Idle; ++i) host_.runPostedTasks(10ms);
    } else {
      controller_.reset();
      // What its workers posted on their way out never runs; dropping it lets go of the journal.
      host_.runPostedTasks(0ms);
      controller_ = std::make_unique<GenerationController>(list_, settings_, host_, &log_, root_ / "home");
    }
    market_.clearFaults();

    const std::size_t finishedBefore = host_.finished_.size();
    const std::size_t continuedFrom = outcomeCount();
    runList(package);
    ASSERT_TRUE(host_.pumpUntilIdle(*controller_, 60s));
    ASSERT_EQ(host_.finished_.size(), finishedBefore + 1);
    EXPECT_TRUE(logHas("接着上次的生成：" + std::to_string(ids.size() - 1) + "/" + std::to_string(ids.size())));
    EXPECT_EQ(host_.finished_.back().findings, whole);
    const std::map<int, ItemOutcome> continued = outcomesSince(continuedFrom);
    ASSERT_EQ(continued.size(), wholeOutcomes.size());
    for (const auto& [number, expected] : wholeOutcomes) {
      const ItemOutcome& outcome = continued.at(number);
      EXPECT_EQ(outcome.packaged, expected.packaged) << expected.offerId;
      EXPECT_EQ(outcome.importFindings, expected.importFindings) << expected.offerId;
      EXPECT_EQ(outcome.skusLeftOut, expected.skusLeftOut) << expected.offerId;
      EXPECT_EQ(outcome.missingPictures, expected.missingPictures) << expected.offerId;
    }
  }
}

// With 标题超长时 截断 a long title goes into the package cut, and the run says what it made of it;
// the item's other findings travel with its outcome.
TEST_F(GenerationTest, LongTitlesAreCutWhenTheSettingsSaySo) {
  ASSERT_NO_FATAL_FAILURE(startMarket());
  settings_.update([](Settings& settings) { settings.titleOverflow = TitleOverflow::Cut; });
  addItem("520000000002");  // the children's set, whose title is 74 long
  const std::filesystem::path package = choosePackage();
  controller_->startGeneration();
  ASSERT_TRUE(host_.pumpUntilIdle(*controller_));
  ASSERT_EQ(host_.completions().size(), 1u);
  EXPECT_EQ(host_.completions()[0].successCount, 1);
  {
    std::lock_guard lock(host_.outcomesMutex_);
    ASSERT_EQ(host_.outcomes_.size(), 1u);
    for (const ImportFinding& finding : host_.outcomes_[0].importFindings) {
      EXPECT_NE(finding.code, "title-too-long");
      EXPECT_NE(finding.severity, FindingSeverity::Refused) << finding.words;
    }
  }
  EXPECT_TRUE(logHas("标题超长，已截断为："));
  const auto rows = ReadCsv(GbkToUtf8(readFile(package)));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 4u);
  const std::string& title = (*rows)[3][0];
  EXPECT_TRUE(title.starts_with("儿童T恤")) << title;
  EXPECT_LE(Utf8ToGbk(title).size(), 60u) << title;
}

}  // namespace
}  // namespace kestrune
