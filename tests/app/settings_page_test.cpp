/*
 * Tests the window's settings page by driving its widgets the way a user does, through clicks, key
 * presses and input method commits, then checking three things: the dialogs recorded by the
 * fixture, the GBK settings file in the temporary home, and the shared SettingsSnapshot that runs
 * read. Several tests then build a second MainWindow over a new snapshot and list but the same
 * home, so whatever comes back can only have come through the file. The snapshot's current()
 * follows edits at once. outputKind() moves only when a save succeeds.
 */
#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <fstream>
#include <sstream>

#include "app/settings_page.h"
#include "shell_fixture.h"
#include "base/encoding.h"
#include "base/program_home.h"

namespace kestrune {
namespace {

using testing::ShellTest;

class SettingsPageTest : public ShellTest {
 protected:
  SettingsPageTest() { window->selectPage(5); }
  SettingsPage* page() { return window->settingsPage(); }
  std::filesystem::path file() const { return settingsFile(home.path()); }
  // Binary mode keeps the CRLF line ends and GBK bytes exactly as written, so the file can be
  // compared byte for byte; when no file exists the result is an empty string.
  std::string fileBytes() const {
    std::ifstream in(file(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // Stores the text as GBK, the form the page itself writes, and creates the options folder first
  // because a fresh temporary home has none.
  void writeFile(std::string_view utf8) const {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << Utf8ToGbk(utf8);
  }
  // Near the left edge: check and radio boxes take clicks on their box and caption only.
  void click(QAbstractButton* button) {
    // The x offset is at most 10 pixels but never past the middle: a 200 px wide box is clicked at
    // x=10, a 12 px wide one at x=6; the click is always at half height.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(std::min(10, button->width() / 2), button->height() / 2));
  }
  void addMapping(const QString& source, const QString& target) {
    page()->sourceAttributeName()->setText(source);
    page()->targetAttributeName()->setText(target);
    // After a successful add the page empties both name boxes, as AddingAMappingNeedsBothNames
    // checks.
    click(page()->addMappingButton());
  }
};

TEST_F(SettingsPageTest, SavedSettingsComeBackInANewWindow) {
  click(page()->downloadDescriptionPictures());
  click(page()->linkModeButton(LinkMode::ReplaceLinks));
  QTest::keyClicks(page()->replacementLink(), QStringLiteral("https://shop.example/"));
  addMapping(QStringLiteral("颜色"), QStringLiteral("颜色分类"));
  addMapping(QStringLiteral("尺码"), QStringLiteral("尺寸"));
  click(page()->businessAssistantButton());
  click(page()->saveButton());

  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_EQ(dialogs.notices[0].text, "已经保存！");
  EXPECT_EQ(dialogs.notices[0].title, "提示");
  EXPECT_EQ(settings.outputKind(), OutputKind::BusinessAssistant);
  // Booleans are stored as 真 or 假, lines end in CRLF, and each mapping is written as
  // source==target followed by ###. The replace-links mode is stored as qcl=3 and the business
  // assistant choice as type=4. The sections this test never touched still appear with their
  // default values.
  EXPECT_EQ(fileBytes(), Utf8ToGbk("[DL_PIC]\r\ndownload=真\r\nzdyz=假\r\npartialsku=假\r\nqcl=3\r\n"
                                   "qcllr=https://shop.example/\r\npp=颜色==颜色分类###尺码==尺寸###\r\n"
                                   "[SAVE]\r\ntype=4\r\n"
                                   "[PRICE]\r\nfactor=1\r\nadd=0\r\nending=none\r\n"
                                   "[TITLE]\r\nremove=\r\nreplace=\r\noverlong=keep\r\n"
                                "[HISTORY]\r\nskip=假\r\nouterid=假\r\n"));

  SettingsSnapshot freshSnapshot;
  ItemList freshList;
  // A separate list, snapshot and window share only the home with the first window, so the checks
  // below read what the file carried.
  MainWindow fresh(ShellContext{freshList, freshSnapshot, home.path(), Endpoints{}});
  fresh.settingsPage()->loadSettings();
  SettingsPage* loaded = fresh.settingsPage();
  EXPECT_TRUE(loaded->downloadDescriptionPictures()->isChecked());
  EXPECT_FALSE(loaded->customSalePropsToStandard()->isChecked());
  EXPECT_TRUE(loaded->linkModeButton(LinkMode::ReplaceLinks)->isChecked());
  EXPECT_EQ(loaded->replacementLink()->text(), QStringLiteral("https://shop.example/"));
  // The box shows lines split by \n while the snapshot keeps the CRLF form from the file.
  EXPECT_EQ(loaded->attributeMappingList()->toPlainText(), QStringLiteral("颜色==颜色分类\n尺码==尺寸\n"));
  EXPECT_TRUE(loaded->businessAssistantButton()->isChecked());
  EXPECT_EQ(freshSnapshot.outputKind(), OutputKind::BusinessAssistant);
  EXPECT_EQ(freshSnapshot.current().attributeMappingList, "颜色==颜色分类\r\n尺码==尺寸\r\n");
}

TEST_F(SettingsPageTest, PriceAndTitleRulesAreCheckedWhereTypedAndComeBackInANewWindow) {
  const auto retype = [](QLineEdit* box, const QString& text) {
    // Selecting all and pressing Backspace empties the box first, so the typed text replaces what
    // was there instead of joining it.
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
  };
  // Chinese text arrives as an input method's commit, as it does from a real input method.
  const auto typeChinese = [](QWidget* box, const QString& text) {
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(box, &commit);
  };
  // A factor that is no number is named on the page, stays out of the runs and is not saved.
  retype(page()->priceFactor(), QStringLiteral("1,5"));
  EXPECT_EQ(page()->priceRuleNote()->text(), QStringLiteral("倍数必须是数字，例如 1.5"));
  // While the factor is invalid the snapshot's rule stays one that changes no price.
  EXPECT_TRUE(settings.current().priceRule.changesNothing());
  click(page()->saveButton());
  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_EQ(dialogs.notices[0].text, "配置没有保存：倍数必须是数字，例如 1.5");
  // The refused save writes nothing at all; the file is not even created.
  EXPECT_FALSE(std::filesystem::exists(file()));

  retype(page()->priceFactor(), QStringLiteral("1.5"));
  retype(page()->priceAdd(), QStringLiteral("-2"));
  EXPECT_EQ(page()->priceRuleNote()->text(), QString());
  page()->priceEnding()->setFocus();
  // Starting from the default entry, two Down presses reach ".99".
  QTest::keyClick(page()->priceEnding(), Qt::Key_Down);
  QTest::keyClick(page()->priceEnding(), Qt::Key_Down);
  EXPECT_EQ(page()->priceEnding()->currentText(), QStringLiteral(".99"));
  typeChinese(page()->titleRemovals(), QStringLiteral("厂家直销"));
  QTest::keyClick(page()->titleRemovals(), Qt::Key_Return);
  typeChinese(page()->titleRemovals(), QStringLiteral("一件代发"));
  typeChinese(page()->titleReplacements(), QStringLiteral("新款==2024新款"));
  // Runs take the rule at once, saved or not.
  EXPECT_EQ(applyPriceRule(settings.current().priceRule, "10"), "13.99");
  // Return between the two commits makes two lines, which the snapshot joins with CRLF.
  EXPECT_EQ(settings.current().titleRemovals, "厂家直销\r\n一件代发");
  click(page()->saveButton());
  ASSERT_EQ(dialogs.notices.size(), 2u);
  EXPECT_EQ(dialogs.notices[1].text, "已经保存！");

  SettingsSnapshot freshSnapshot;
  ItemList freshList;
  MainWindow fresh(ShellContext{freshList, freshSnapshot, home.path(), Endpoints{}});
  fresh.settingsPage()->loadSettings();
  SettingsPage* loaded = fresh.settingsPage();
  EXPECT_EQ(loaded->priceFactor()->text(), QStringLiteral("1.5"));
  EXPECT_EQ(loaded->priceAdd()->text(), QStringLiteral("-2"));
  EXPECT_EQ(loaded->priceEnding()->currentText(), QStringLiteral(".99"));
  EXPECT_EQ(loaded->titleRemovals()->toPlainText(), QStringLiteral("厂家直销\n一件代发"));
  EXPECT_EQ(loaded->titleReplacements()->toPlainText(), QStringLiteral("新款==2024新款"));
  EXPECT_EQ(loaded->priceRuleNote()->text(), QString());
  EXPECT_EQ(applyPriceRule(freshSnapshot.current().priceRule, "10"), "13.99");
  EXPECT_EQ(freshSnapshot.current().titleReplacements, "新款==2024新款");
}

// The note under the price fields comes and goes without moving anything: 保存配置 and the title
// lists keep their place and size, in the window at its smallest.
TEST_F(SettingsPageTest, ThePriceNoteMovesNothing) {
  // At the client size the layout has the least room, so any shift caused by the note would show
  // here.
  window->resize(MainWindow::ClientWidth, MainWindow::ClientHeight);
  testing::settle();
  const char* names[] = {"saveSettingsButton", "titleRemovals", "titleReplacements", "priceFactor"};
  // Each rectangle is mapped into window coordinates, so a move inside any nested layout also
  // changes the comparison.
  auto places = [&] {
    std::vector<QRect> rects;
    for (const char* name : names) {
      auto* widget = window->findChild<QWidget*>(QString::fromLatin1(name));
      EXPECT_NE(widget, nullptr) << name;
      if (widget) rects.push_back(QRect(widget->mapTo(window.get(), QPoint()), widget->size()));
    }
    return rects;
  };
  const std::vector<QRect> before = places();
  auto* factor = window->findChild<QLineEdit*>(QStringLiteral("priceFactor"));
  auto* note = window->findChild<QLabel*>(QStringLiteral("priceRuleNote"));
  ASSERT_NE(note, nullptr);
  factor->selectAll();
  // With everything selected, typing "abc" replaces the factor and makes it invalid, which brings
  // up the note.
  QTest::keyClicks(factor, QStringLiteral("abc"));
  testing::settle();
  EXPECT_TRUE(note->isVisible());
  EXPECT_FALSE(note->text().isEmpty());
  EXPECT_EQ(places(), before);
  // The whole button is on the page.
  auto* save = window->findChild<QPushButton*>(QStringLiteral("saveSettingsButton"));
  // The save button's whole rectangle, in page coordinates, must lie within the page's own
  // rectangle.
  EXPECT_TRUE(page()->rect().contains(QRect(save->mapTo(page(), QPoint()), save->size())));
  factor->selectAll();
  QTest::keyClicks(factor, QStringLiteral("2"));
  testing::settle();
  EXPECT_FALSE(note->isVisible());
  EXPECT_EQ(places(), before);
}

TEST_F(SettingsPageTest, AStoredPricePartThatIsNoGoodIsSetAsideAndNamed) {
  // The factor 0 is not greater than zero and the ending 0.95 is not one of the page's choices;
  // add=3 is valid and is kept.
  writeFile("[PRICE]\r\nfactor=0\r\nadd=3\r\nending=0.95\r\n");
  page()->loadSettings();
  EXPECT_EQ(page()->priceFactor()->text(), QStringLiteral("1"));
  EXPECT_EQ(page()->priceAdd()->text(), QStringLiteral("3"));
  EXPECT_EQ(page()->priceEnding()->currentText(), QStringLiteral("不处理"));
  // The note names both fallbacks in the order the fields appear, joined by a full-width
  // semicolon.
  EXPECT_EQ(page()->priceRuleNote()->text(),
            QStringLiteral("配置文件中的倍数不是大于0的数字，已按 1 处理；配置文件中的尾数无法识别，已按不处理"));
  // 10 × 1 + 3 = 13; with no ending applied, the price is shown with two decimals as "13.00".
  EXPECT_EQ(applyPriceRule(settings.current().priceRule, "10"), "13.00");
}

TEST_F(SettingsPageTest, LoadingWithoutFileGivesDefaultsAndUnknownLinkModeKeepsTheButtons) {
  // These boxes are checked before loading to show that loading without a file resets them to the
  // defaults.
  page()->downloadDescriptionPictures()->setChecked(true);
  page()->businessAssistantButton()->setChecked(true);
  page()->loadSettings();
  EXPECT_FALSE(page()->downloadDescriptionPictures()->isChecked());
  EXPECT_TRUE(page()->linkModeButton(LinkMode::RemoveLinks)->isChecked());
  EXPECT_TRUE(page()->taobaoAssistantButton()->isChecked());
  EXPECT_EQ(settings.outputKind(), OutputKind::TaobaoAssistant);
  // The colour line the marketplace's 颜色 needs is in the box until the user saves a list.
  EXPECT_EQ(page()->attributeMappingList()->toPlainText(), QStringLiteral("颜色==颜色分类\n"));

  // qcl=7 matches no link mode, yet qcllr is still read from the same section.
  writeFile("[DL_PIC]\r\nqcl=7\r\nqcllr=http://kept/\r\n");
  page()->linkModeButton(LinkMode::KeepLinks)->setChecked(true);
  // Keep links is chosen just before loading, so the check below shows the unknown mode leaves the
  // buttons as they were.
  page()->loadSettings();
  EXPECT_TRUE(page()->linkModeButton(LinkMode::KeepLinks)->isChecked());
  EXPECT_FALSE(page()->linkModeButton(LinkMode::RemoveLinks)->isChecked());
  EXPECT_EQ(page()->replacementLink()->text(), QStringLiteral("http://kept/"));
}

TEST_F(SettingsPageTest, EmptyReplacementLinkStopsTheSaveBeforeAnyWrite) {
  const std::string original = "[DL_PIC]\r\ndownload=假\r\nqcl=1\r\nqcllr=http://old/\r\npp=a==b###\r\n[SAVE]\r\ntype=5\r\n";
  writeFile(original);
  page()->loadSettings();
  click(page()->downloadDescriptionPictures());
  click(page()->businessAssistantButton());
  click(page()->linkModeButton(LinkMode::ReplaceLinks));
  page()->replacementLink()->clear();
  // Three choices are changed and then the link is emptied, so the checks below prove the failed
  // check stops everything before any write.
  click(page()->saveButton());

  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_EQ(dialogs.notices[0].text, "请填写待替换链接！");
  EXPECT_EQ(dialogs.notices[0].title, "信息：");
  // The loaded file's bytes are untouched, and the business assistant click has not moved the
  // output kind either.
  EXPECT_EQ(fileBytes(), Utf8ToGbk(original));
  EXPECT_EQ(settings.outputKind(), OutputKind::TaobaoAssistant);
}

// What the boxes hold comes back from the file as it was typed; a character the GBK file cannot
// hold stops the save with a message naming the box and the character.
TEST_F(SettingsPageTest, BoxTextsComeBackExactlyOrTheSaveNamesWhatTheFileCannotHold) {
  // Hash signs, quotes and spaces at the edges of a name are kept as typed and must survive the
  // round trip.
  page()->titleRemovals()->setPlainText(QStringLiteral("#爆款#\n新款"));
  page()->titleReplacements()->setPlainText(QStringLiteral("\"爆款\"==\"新品\"\n 新款 ==新品"));
  click(page()->saveButton());
  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_EQ(dialogs.notices[0].text, "已经保存！");
  SettingsSnapshot freshSnapshot;
  ItemList freshList;
  MainWindow fresh(ShellContext{freshList, freshSnapshot, home.path(), Endpoints{}});
  fresh.settingsPage()->loadSettings();
  EXPECT_EQ(fresh.settingsPage()->titleRemovals()->toPlainText(), QStringLiteral("#爆款#\n新款"));
  EXPECT_EQ(fresh.settingsPage()->titleReplacements()->toPlainText(),
            QStringLiteral("\"爆款\"==\"新品\"\n 新款 ==新品"));

  const std::string saved = fileBytes();
  // U+1F600 has no GBK encoding; the save must refuse and leave the earlier file's bytes as they
  // were.
  page()->titleReplacements()->setPlainText(QStringLiteral("新款==新款\U0001F600"));
  click(page()->saveButton());
  ASSERT_EQ(dialogs.notices.size(), 2u);
  EXPECT_EQ(dialogs.notices[1].text,
            "配置没有保存：“标题替换”中的字符“\U0001F600”无法存入配置文件（GBK编码），请删去或换掉它");
  EXPECT_EQ(fileBytes(), saved);
}

TEST_F(SettingsPageTest, SaveCreatesTheOptionsFolderAndReportsAFileItCannotWrite) {
  ASSERT_FALSE(std::filesystem::exists(optionsFolder(home.path())));
  click(page()->saveButton());
  EXPECT_TRUE(std::filesystem::exists(file()));
  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_EQ(dialogs.notices[0].text, "已经保存！");

  std::filesystem::remove(file());
  // With a folder at the file's path the write cannot succeed; the message must name options.ini
  // and must not claim success.
  std::filesystem::create_directories(file());  // a folder where the file should be
  click(page()->saveButton());
  ASSERT_EQ(dialogs.notices.size(), 2u);
  EXPECT_NE(dialogs.notices[1].text.find("options.ini"), std::string::npos) << dialogs.notices[1].text;
  EXPECT_EQ(dialogs.notices[1].text.find("已经保存"), std::string::npos);
}

TEST_F(SettingsPageTest, AddingAMappingNeedsBothNames) {
  // The last line "产地" has no line break, and the list must stay exactly this after the failed
  // adds.
  page()->attributeMappingList()->setPlainText(QStringLiteral("材质==材质\n产地"));
  addMapping(QString(), QStringLiteral("品牌"));
  addMapping(QStringLiteral("品牌"), QString());
  ASSERT_EQ(dialogs.notices.size(), 2u);
  EXPECT_EQ(dialogs.notices[0].text, "上下属性名不能为空");
  EXPECT_EQ(dialogs.notices[0].title, "提示");
  EXPECT_EQ(page()->attributeMappingList()->toPlainText(), QStringLiteral("材质==材质\n产地"));

  // Appended right behind the last line even though it has no line break; names as typed.
  addMapping(QStringLiteral(" 货号"), QStringLiteral("款号 "));
  // The new mapping is appended directly after "产地"; the leading space of " 货号" is what separates
  // them, since names are not trimmed.
  EXPECT_EQ(page()->attributeMappingList()->toPlainText(), QStringLiteral("材质==材质\n产地 货号==款号 \n"));
  EXPECT_EQ(page()->sourceAttributeName()->text(), QString());
  EXPECT_EQ(page()->targetAttributeName()->text(), QString());
}

TEST_F(SettingsPageTest, RunsSeeUnsavedChangesButOutputKindOnlyOnSave) {
  click(page()->customSalePropsToStandard());
  click(page()->linkModeButton(LinkMode::KeepLinks));
  click(page()->businessAssistantButton());
  click(page()->loginPromptShown());
  auto current = settings.current();
  EXPECT_TRUE(current.customSalePropsToStandard);
  EXPECT_EQ(current.linkMode, LinkMode::KeepLinks);
  EXPECT_EQ(current.packageChoice, OutputKind::BusinessAssistant);
  EXPECT_TRUE(current.loginPromptShown);
  // Everything else is already visible to runs, but the output kind still holds its old value and
  // no file has been written.
  EXPECT_EQ(settings.outputKind(), OutputKind::TaobaoAssistant);
  EXPECT_FALSE(std::filesystem::exists(file()));

  click(page()->saveButton());
  EXPECT_EQ(settings.outputKind(), OutputKind::BusinessAssistant);
  // The sign-in box is never stored.
  EXPECT_EQ(ProfileFile::load(file()).keys("DL_PIC"), (std::vector<std::string>{"download", "zdyz", "partialsku", "qcl", "pp"}));
}

}  // namespace
}  // namespace kestrune
