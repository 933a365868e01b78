/*
 * Builds the settings page's controls and keeps the shared SettingsSnapshot in step with them:
 * each toggled box, edited text or changed combo calls publish, which reads every control through
 * controlSettings and copies the result into the snapshot. loadSettings reads the file, passing
 * the controls' current values to readSettings, and shows the result through showControlSettings.
 * showControlSettings sets showing_ so that the change signals it fires lead to one publish at the
 * end rather than one per control. saveSettings refuses a price rule that does not parse, then
 * writes the file and reports through the dialogs given to setDialogs. The price rule note is a
 * free label placed by hand on the group's title line and moved on each resize through an event
 * filter.
 */
#include "app/settings_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "acquire/package_kinds.h"
#include "app/widget_dialogs.h"
#include "base/user_dialogs.h"

namespace kestrune {
namespace {

// Parented to `parent`, so Qt deletes it together with that widget.
QLabel* heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

// The box shows "\n" line breaks; the settings hold CR LF.
std::string boxTextToSettings(const QString& text) {
  // Example: "a\nb" becomes "a\r\nb".
  QString crlf = text;
  crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return fromQt(crlf);
}

// Reverse of boxTextToSettings: "a\r\nb" shows as "a\nb", and a bare "\n" in the settings passes
// through unchanged.
QString settingsTextToBox(const std::string& text) {
  QString plain = toQt(text);
  plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return plain;
}

// The choices of "尾数", in the order of the list.
constexpr PriceEnding EndingChoices[] = {PriceEnding::none, PriceEnding::cents90, PriceEnding::cents99,
                                         PriceEnding::cents00};

// Which field of the typed rule is wrong, and why.
std::string typedRuleProblem(PriceRuleError error) {
  // There is one case per enumerator and no default, so switch warnings can flag a kind added
  // later; the empty string after the switch is reached only by a value outside the enumerators.
  switch (error) {
    case PriceRuleError::factorNotANumber: return "倍数必须是数字，例如 1.5";
    case PriceRuleError::factorNotPositive: return "倍数必须大于0";
    case PriceRuleError::addNotANumber: return "加价必须是数字，例如 5 或 -2.5";
    case PriceRuleError::endingUnknown: return "尾数只能是不处理、.90、.99或.00";
  }
  return {};
}

// The caption of a text box, for a message about its text.
std::string textSettingCaption(TextSetting setting) {
  // Same shape as typedRuleProblem: the empty string is reached only by a value outside the
  // enumerators.
  switch (setting) {
    case TextSetting::replacementLink: return "将描述中超链接替换为";
    case TextSetting::attributeMappingList: return "属性匹配";
    case TextSetting::titleRemovals: return "标题删除的词";
    case TextSetting::titleReplacements: return "标题替换";
  }
  return {};
}

// A part of the stored rule that was set aside on loading.
std::string storedRuleProblem(PriceRuleError error) {
  // Both factor errors share one text, since either way the stored factor is taken as 1.
  switch (error) {
    case PriceRuleError::factorNotANumber:
    case PriceRuleError::factorNotPositive: return "配置文件中的倍数不是大于0的数字，已按 1 处理";
    case PriceRuleError::addNotANumber: return "配置文件中的加价不是数字，已按 0 处理";
    case PriceRuleError::endingUnknown: return "配置文件中的尾数无法识别，已按不处理";
  }
  return {};
}

}  // namespace

// The controls are built top to bottom in one column. buildPriceAndTitleGroup must run before the
// signal wiring below, because that wiring reads the price and title controls it creates.
SettingsPage::SettingsPage(SettingsSnapshot& snapshot, std::filesystem::path settingsFile, QWidget* parent)
    : QWidget(parent), snapshot_(snapshot), settingsFile_(std::move(settingsFile)) {
  auto* frame = new QGroupBox(QStringLiteral("宝贝采集设置"), this);
  frame->setObjectName(QStringLiteral("settingsFrame"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(8, 4, 8, 6);
  outer->addWidget(frame);
  auto* column = new QVBoxLayout(frame);
  column->setSpacing(3);

  column->addWidget(heading(QStringLiteral("图片选项"), frame));
  downloadPictures_ = new QCheckBox(QStringLiteral("下载描述图片"), frame);
  downloadPictures_->setObjectName(QStringLiteral("downloadDescriptionPictures"));
  column->addWidget(downloadPictures_);

  column->addWidget(heading(QStringLiteral("特殊选项"), frame));
  auto* linkRow = new QHBoxLayout;
  keepLinks_ = new QRadioButton(QStringLiteral("不处理描述中的超链接"), frame);
  keepLinks_->setObjectName(QStringLiteral("keepLinks"));
  removeLinks_ = new QRadioButton(QStringLiteral("自动去除描述中超链接"), frame);
  removeLinks_->setObjectName(QStringLiteral("removeLinks"));
  replaceLinks_ = new QRadioButton(QStringLiteral("将描述中超链接替换为："), frame);
  replaceLinks_->setObjectName(QStringLiteral("replaceLinks"));
  replacementLink_ = new QLineEdit(frame);
  replacementLink_->setObjectName(QStringLiteral("replacementLink"));
  // The group makes the three link choices exclusive; parenting it to the frame keeps it alive as
  // long as the buttons.
  auto* linkGroup = new QButtonGroup(frame);
  for (auto* button : {keepLinks_, removeLinks_, replaceLinks_}) {
    linkGroup->addButton(button);
    linkRow->addWidget(button);
  }
  linkRow->addWidget(replacementLink_, 1);
  // This is only the starting choice; showControlSettings replaces it when settings are shown.
  removeLinks_->setChecked(true);
  column->addLayout(linkRow);

  customSaleProps_ = new QCheckBox(
      QStringLiteral("自定义销售属性自动转标准属性（发现采集的宝贝没有销售属性的情况下用）"), frame);
  customSaleProps_->setObjectName(QStringLiteral("customSalePropsToStandard"));
  column->addWidget(customSaleProps_);

  auto* mappingArea = new QGridLayout;
  mappingList_ = new QPlainTextEdit(frame);
  mappingList_->setObjectName(QStringLiteral("attributeMappingList"));
  mappingList_->setFixedHeight(74);
  sourceName_ = new QLineEdit(frame);
  sourceName_->setObjectName(QStringLiteral("sourceAttributeName"));
  targetName_ = new QLineEdit(frame);
  targetName_->setObjectName(QStringLiteral("targetAttributeName"));
  addMappingButton_ = new QPushButton(QStringLiteral("添加一个新属性匹配"), frame);
  addMappingButton_->setObjectName(QStringLiteral("addMappingButton"));
  addMappingButton_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  // The list spans rows 0 to 3 of column 0, the two captioned name fields stack in column 1, and
  // the add button spans all four rows of column 2.
  mappingArea->addWidget(mappingList_, 0, 0, 4, 1);
  mappingArea->addWidget(new QLabel(QStringLiteral("1688属性名"), frame), 0, 1);
  mappingArea->addWidget(sourceName_, 1, 1);
  mappingArea->addWidget(new QLabel(QStringLiteral("淘宝属性名"), frame), 2, 1);
  mappingArea->addWidget(targetName_, 3, 1);
  mappingArea->addWidget(addMappingButton_, 0, 2, 4, 1);
  // Spare width goes three parts to the list and two to the name fields.
  mappingArea->setColumnStretch(0, 3);
  mappingArea->setColumnStretch(1, 2);
  column->addLayout(mappingArea);

  column->addWidget(buildPriceAndTitleGroup(frame));

  column->addWidget(heading(QStringLiteral("生成选项"), frame));
  auto* packageRow = new QHBoxLayout;
  businessAssistant_ = new QRadioButton(QStringLiteral("生成阿里巴巴商机助理数据包"), frame);
  businessAssistant_->setObjectName(QStringLiteral("businessAssistant"));
  taobaoAssistant_ = new QRadioButton(QStringLiteral("生成淘宝助理5.X数据"), frame);
  taobaoAssistant_->setObjectName(QStringLiteral("taobaoAssistant"));
  auto* packageGroup = new QButtonGroup(frame);
  packageGroup->addButton(businessAssistant_);
  packageGroup->addButton(taobaoAssistant_);
  // This is only the starting package kind, until settings are shown.
  taobaoAssistant_->setChecked(true);
  packageRow->addWidget(businessAssistant_);
  packageRow->addWidget(taobaoAssistant_);
  packageRow->addStretch(1);
  column->addLayout(packageRow);
  auto* roundRow = new QHBoxLayout;
  skipCopied_ = new QCheckBox(QStringLiteral("跳过已复制过的宝贝"), frame);
  skipCopied_->setObjectName(QStringLiteral("skipCopiedItems"));
  skipCopied_->setToolTip(QStringLiteral("以前复制到同类数据包里的宝贝不再复制，操作记录中会说明跳过了几个"));
  outerIdIsOfferId_ = new QCheckBox(QStringLiteral("商家编码写入货源ID"), frame);
  outerIdIsOfferId_->setObjectName(QStringLiteral("outerIdIsOfferId"));
  outerIdIsOfferId_->setToolTip(QStringLiteral("淘宝助理数据包的商家编码一栏填入1688货源的宝贝ID，店里的订单可以找回货源"));
  // Beside the other choices of what a run copies, where the row has room.
  partialSkus_ = new QCheckBox(QStringLiteral("销售属性对应不上时：只复制对应上的规格"), frame);
  partialSkus_->setObjectName(QStringLiteral("partialSkus"));
  partialSkus_->setToolTip(QStringLiteral(
      "不选时，有规格写不进数据包、而且它的价格和写进去的规格都不同的宝贝算失败，免得按低于进货价卖出"));
  roundRow->addWidget(skipCopied_);
  roundRow->addWidget(outerIdIsOfferId_);
  roundRow->addWidget(partialSkus_);
  roundRow->addStretch(1);
  column->addLayout(roundRow);

  QString noteText = QStringLiteral(
      "说明： 1、生成商机助理数据包时,建议不选下载描述图片,因为现在商机助理暂不           支持本地图片！\r\n"
      "       2、生成淘宝助理数据包导入淘宝助理后,可能需要补齐部分不能自动匹配           的属性。"
      "这是因为复制源——阿里巴巴的宝贝数据结构，和淘宝不同引起。");
  // The label wants "\n" breaks, so the CR LF in the literal is turned into them first; replace
  // changes noteText in place.
  auto* note = new QLabel(noteText.replace(QStringLiteral("\r\n"), QStringLiteral("\n")), frame);
  note->setObjectName(QStringLiteral("packageNote"));
  note->setFrameShape(QFrame::StyledPanel);
  note->setWordWrap(true);
  note->setMargin(4);
  // The note's runs of blanks pad each sentence to the end of a line: the label is as wide as
  // the longest piece before such a run, so the text wraps at the blanks.
  int noteWidth = 0;
  for (const QString& piece : note->text().split(QStringLiteral("          "))) {
    // Each piece is measured by its last line, the text just before the split; the final piece,
    // which follows the last run, is measured as well.
    const QString lastLine = piece.section(QLatin1Char('\n'), -1);
    noteWidth = std::max(noteWidth, note->fontMetrics().horizontalAdvance(lastLine));
  }
  // The width adds the label's margin and frame on both sides plus 4 pixels of slack; the minimum
  // height is then what word wrap needs at that width, so the label is not squeezed shorter.
  note->setFixedWidth(noteWidth + 2 * note->margin() + 2 * note->frameWidth() + 4);
  note->setMinimumHeight(note->heightForWidth(note->width()));
  column->addWidget(note, 0, Qt::AlignLeft);

  auto* bottomRow = new QHBoxLayout;
  loginPromptShown_ = new QCheckBox(QStringLiteral("登录窗口只弹出一次，未关闭软件前不再弹出"), frame);
  loginPromptShown_->setObjectName(QStringLiteral("loginPromptShown"));
  saveButton_ = new QPushButton(QStringLiteral("保存配置"), frame);
  saveButton_->setObjectName(QStringLiteral("saveSettingsButton"));
  saveButton_->setMinimumSize(96, 28);
  bottomRow->addWidget(loginPromptShown_);
  bottomRow->addStretch(1);
  bottomRow->addWidget(saveButton_);
  column->addLayout(bottomRow);
  column->addStretch(1);

  // Every control read by controlSettings is wired to publish, so the snapshot follows each
  // change. A control added to the page needs both a line in controlSettings and a connection
  // here.
  for (auto* box : {downloadPictures_, customSaleProps_, partialSkus_, loginPromptShown_, skipCopied_, outerIdIsOfferId_}) {
    connect(box, &QCheckBox::toggled, this, &SettingsPage::publish);
  }
  for (auto* button : {keepLinks_, removeLinks_, replaceLinks_, businessAssistant_, taobaoAssistant_}) {
    connect(button, &QRadioButton::toggled, this, &SettingsPage::publish);
  }
  connect(replacementLink_, &QLineEdit::textChanged, this, &SettingsPage::publish);
  connect(mappingList_, &QPlainTextEdit::textChanged, this, &SettingsPage::publish);
  for (auto* box : {priceFactor_, priceAdd_}) connect(box, &QLineEdit::textChanged, this, &SettingsPage::publish);
  connect(priceEnding_, &QComboBox::currentIndexChanged, this, &SettingsPage::publish);
  connect(titleOverflow_, &QComboBox::currentIndexChanged, this, &SettingsPage::publish);
  for (auto* box : {titleRemovals_, titleReplacements_}) {
    connect(box, &QPlainTextEdit::textChanged, this, &SettingsPage::publish);
  }
  connect(addMappingButton_, &QPushButton::clicked, this, &SettingsPage::addAttributeMapping);
  connect(saveButton_, &QPushButton::clicked, this, &SettingsPage::saveSettings);
  // Publishes the starting values once, so the snapshot matches the page before any edit or load.
  publish();
}

QGroupBox* SettingsPage::buildPriceAndTitleGroup(QWidget* parent) {
  auto* group = new QGroupBox(QStringLiteral("价格与标题"), parent);
  group->setObjectName(QStringLiteral("priceAndTitle"));
  // The page is full: the group keeps its own height rather than squeezing the lists to nothing.
  group->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(6, 2, 6, 4);
  grid->setVerticalSpacing(2);
  // Together with the ending 不处理, the starting factor 1 and addition 0 leave prices as they are.
  priceFactor_ = new QLineEdit(QStringLiteral("1"), group);
  priceFactor_->setObjectName(QStringLiteral("priceFactor"));
  priceAdd_ = new QLineEdit(QStringLiteral("0"), group);
  priceAdd_->setObjectName(QStringLiteral("priceAdd"));
  priceEnding_ = new QComboBox(group);
  priceEnding_->setObjectName(QStringLiteral("priceEnding"));
  // The captions follow the order of EndingChoices, so combo index i means EndingChoices[i];
  // typedPriceRule and showControlSettings rely on that.
  for (const char* caption : {"不处理", ".90", ".99", ".00"}) priceEnding_->addItem(QString::fromUtf8(caption));
  for (auto* box : {priceFactor_, priceAdd_}) box->setMaximumWidth(80);
  auto* priceRow = new QHBoxLayout;
  priceRow->addWidget(new QLabel(QStringLiteral("新价格 = 原价 × 倍数"), group));
  priceRow->addWidget(priceFactor_);
  priceRow->addWidget(new QLabel(QStringLiteral("＋ 加价"), group));
  priceRow->addWidget(priceAdd_);
  priceRow->addWidget(new QLabel(QStringLiteral("尾数"), group));
  priceRow->addWidget(priceEnding_);
  // Index 0 cuts, 1 keeps and warns.
  titleOverflow_ = new QComboBox(group);
  titleOverflow_->setObjectName(QStringLiteral("titleOverflow"));
  titleOverflow_->addItems({QStringLiteral("截断"), QStringLiteral("保留并提示")});
  // Starts on 保留并提示 until settings are shown.
  titleOverflow_->setCurrentIndex(1);
  titleOverflow_->setToolTip(QStringLiteral("标题超过 60（汉字算 2）时，截断到最后一个放得下的词或字，或保留原样并在日志和数据包查看中提示"));
  priceRow->addWidget(new QLabel(QStringLiteral("标题超长时"), group));
  priceRow->addWidget(titleOverflow_);
  priceRow->addStretch(1);
  grid->addLayout(priceRow, 0, 0, 1, 4);
  // The note stands on the group's title line, beside "价格与标题", right above the fields it is
  // about. It is in no layout: a note that comes and goes moves nothing, 保存配置 and the title
  // lists keep their place and size however small the window.
  priceRuleNote_ = new QLabel(group);
  priceRuleNote_->setObjectName(QStringLiteral("priceRuleNote"));
  // Over the frame's line, on the page's own background, with a blank either side.
  priceRuleNote_->setStyleSheet(QStringLiteral("color: #c00000; background-color: palette(window); padding: 0px 4px;"));
  priceRuleNote_->hide();
  // The page filters the group's events, so eventFilter can place the note again on each resize of
  // the group.
  group->installEventFilter(this);
  grid->addWidget(new QLabel(QStringLiteral("标题删除的词\n（每行一个）"), group), 1, 0);
  grid->addWidget(new QLabel(QStringLiteral("标题替换\n（旧==新）"), group), 1, 2);
  titleRemovals_ = new QPlainTextEdit(group);
  titleRemovals_->setObjectName(QStringLiteral("titleRemovals"));
  titleReplacements_ = new QPlainTextEdit(group);
  titleReplacements_->setObjectName(QStringLiteral("titleReplacements"));
  // A fixed height keeps the two lists from growing or shrinking with the window.
  for (auto* box : {titleRemovals_, titleReplacements_}) box->setFixedHeight(44);
  grid->addWidget(titleRemovals_, 1, 1);
  grid->addWidget(titleReplacements_, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  return group;
}

bool SettingsPage::eventFilter(QObject* watched, QEvent* event) {
  // Only resizes of the note's parent, the price group, move the note; every event still goes on
  // to the base class, whose answer is returned.
  if (event->type() == QEvent::Resize && watched == priceRuleNote_->parentWidget()) placePriceRuleNote();
  return QWidget::eventFilter(watched, event);
}

void SettingsPage::placePriceRuleNote() {
  auto* group = qobject_cast<QGroupBox*>(priceRuleNote_->parentWidget());
  const QFontMetrics metrics = group->fontMetrics();
  // The note starts past the title text, three average characters and 8 pixels further in, so it
  // clears the title and its inset.
  const int left = metrics.horizontalAdvance(group->title()) + 3 * metrics.averageCharWidth() + 8;
  // A note longer than the line is cut there; its tooltip holds it whole.
  const int width = std::min(metrics.horizontalAdvance(priceRuleNote_->text()) + 16, std::max(0, group->width() - left - 8));
  // The note is one text line plus 2 pixels high at y 0, the band of the group's title; raise
  // keeps it above the group's frame and its other children.
  priceRuleNote_->setGeometry(left, 0, width, metrics.height() + 2);
  priceRuleNote_->raise();
}

void SettingsPage::showPriceRuleNote(const QString& text) {
  priceRuleNote_->setText(text);
  priceRuleNote_->setToolTip(text);
  // Placed before it becomes visible, so it appears at its new width at once; empty text hides it.
  placePriceRuleNote();
  priceRuleNote_->setVisible(!text.isEmpty());
}

std::expected<PriceRule, PriceRuleError> SettingsPage::typedPriceRule() const {
  // The clamp keeps an index of -1 (a combo with no current item) or one past the end from reading
  // outside EndingChoices.
  const int ending = std::clamp(priceEnding_->currentIndex(), 0, static_cast<int>(std::size(EndingChoices)) - 1);
  // makePriceRule parses the two typed numbers, and its error names the field that failed.
  return makePriceRule(fromQt(priceFactor_->text()), fromQt(priceAdd_->text()),
                       priceEndingWord(EndingChoices[ending]));
}

// The callers use the result directly, so `mode` must be one of the three enumerators; any other
// value yields nullptr.
QRadioButton* SettingsPage::linkModeButton(LinkMode mode) const {
  switch (mode) {
    case LinkMode::KeepLinks: return keepLinks_;
    case LinkMode::RemoveLinks: return removeLinks_;
    case LinkMode::ReplaceLinks: return replaceLinks_;
  }
  return nullptr;
}

QRadioButton* SettingsPage::packageKindButton(OutputKind kind) const {
  // No default: a new package kind needs its own button.
  switch (kind) {
    case OutputKind::TaobaoAssistant: return taobaoAssistant_;
    case OutputKind::BusinessAssistant: return businessAssistant_;
  }
  return nullptr;
}

Settings SettingsPage::controlSettings() const {
  Settings settings;
  settings.downloadDescriptionPictures = downloadPictures_->isChecked();
  settings.customSalePropsToStandard = customSaleProps_->isChecked();
  // When neither of the first two buttons is checked, the choice is ReplaceLinks.
  settings.linkMode = keepLinks_->isChecked()     ? LinkMode::KeepLinks
                      : removeLinks_->isChecked() ? LinkMode::RemoveLinks
                                                  : LinkMode::ReplaceLinks;
  settings.replacementLink = fromQt(replacementLink_->text());
  settings.attributeMappingList = boxTextToSettings(mappingList_->toPlainText());
  // The kind whose button is checked wins; if none is checked, packageChoice keeps the value of a
  // fresh Settings.
  for (const PackageKind* kind : allPackageKinds()) {
    if (packageKindButton(kind->kind)->isChecked()) settings.packageChoice = kind->kind;
  }
  settings.loginPromptShown = loginPromptShown_->isChecked();
  settings.skipCopiedItems = skipCopied_->isChecked();
  settings.outerIdIsOfferId = outerIdIsOfferId_->isChecked();
  settings.partialSkus = partialSkus_->isChecked();
  // A rule typed wrong leaves the rule of the snapshot (see publish); saving refuses it.
  settings.priceRule = typedPriceRule().value_or(snapshot_.current().priceRule);
  settings.titleRemovals = boxTextToSettings(titleRemovals_->toPlainText());
  settings.titleReplacements = boxTextToSettings(titleReplacements_->toPlainText());
  // Index 0 is 截断; any other index, -1 included, maps to KeepAndWarn.
  settings.titleOverflow = titleOverflow_->currentIndex() == 0 ? TitleOverflow::Cut : TitleOverflow::KeepAndWarn;
  return settings;
}

void SettingsPage::showControlSettings(const Settings& settings) {
  // While showing_ is set, publish returns at once for each change signal the setters below fire,
  // so the snapshot never takes half-shown settings.
  showing_ = true;
  downloadPictures_->setChecked(settings.downloadDescriptionPictures);
  customSaleProps_->setChecked(settings.customSalePropsToStandard);
  linkModeButton(settings.linkMode)->setChecked(true);
  replacementLink_->setText(toQt(settings.replacementLink));
  mappingList_->setPlainText(settingsTextToBox(settings.attributeMappingList));
  packageKindButton(settings.packageChoice)->setChecked(true);
  skipCopied_->setChecked(settings.skipCopiedItems);
  outerIdIsOfferId_->setChecked(settings.outerIdIsOfferId);
  partialSkus_->setChecked(settings.partialSkus);
  priceFactor_->setText(toQt(decimalText(settings.priceRule.factor)));
  priceAdd_->setText(toQt(decimalText(settings.priceRule.add)));
  // Selects the index whose EndingChoices entry matches; an ending not in the list leaves the
  // index as it was.
  for (std::size_t i = 0; i < std::size(EndingChoices); ++i) {
    if (EndingChoices[i] == settings.priceRule.ending) priceEnding_->setCurrentIndex(static_cast<int>(i));
  }
  titleRemovals_->setPlainText(settingsTextToBox(settings.titleRemovals));
  titleReplacements_->setPlainText(settingsTextToBox(settings.titleReplacements));
  titleOverflow_->setCurrentIndex(settings.titleOverflow == TitleOverflow::Cut ? 0 : 1);
  showing_ = false;
  // One publish once every control holds the new values.
  publish();
}

void SettingsPage::publish() {
  // Set only while showControlSettings fills the controls.
  if (showing_) return;
  const auto rule = typedPriceRule();
  // The note follows every edit: it is cleared when the rule parses and names the wrong field when
  // it does not.
  showPriceRuleNote(rule ? QString() : toQt(typedRuleProblem(rule.error())));
  Settings shown = controlSettings();
  // Copies field by field instead of replacing the whole Settings, so snapshot fields the page
  // does not show keep their values.
  snapshot_.update([&shown](Settings& settings) {
    settings.downloadDescriptionPictures = shown.downloadDescriptionPictures;
    settings.customSalePropsToStandard = shown.customSalePropsToStandard;
    settings.linkMode = shown.linkMode;
    settings.replacementLink = shown.replacementLink;
    settings.attributeMappingList = shown.attributeMappingList;
    settings.packageChoice = shown.packageChoice;
    settings.loginPromptShown = shown.loginPromptShown;
    settings.skipCopiedItems = shown.skipCopiedItems;
    settings.outerIdIsOfferId = shown.outerIdIsOfferId;
    settings.partialSkus = shown.partialSkus;
    settings.priceRule = shown.priceRule;
    settings.titleRemovals = shown.titleRemovals;
    settings.titleReplacements = shown.titleReplacements;
    settings.titleOverflow = shown.titleOverflow;
  });
}

void SettingsPage::loadSettings() {
  std::vector<PriceRuleError> ignored;
  // readSettings starts from what the controls show now and collects in `ignored` each part of the
  // stored price rule that it set aside.
  Settings loaded = readSettings(ProfileFile::load(settingsFile_), controlSettings(), &ignored);
  showControlSettings(loaded);
  // publish copies packageChoice but never calls setOutputKind; that happens only here and in
  // saveSettings.
  snapshot_.setOutputKind(loaded.packageChoice);
  QStringList notes;
  for (PriceRuleError error : ignored) notes << toQt(storedRuleProblem(error));
  // Shown after showControlSettings, whose publish clears the note when the shown rule parses.
  // Several problems are joined with "；", and an empty list gives empty text, which hides the
  // note.
  showPriceRuleNote(notes.join(QStringLiteral("；")));
}

void SettingsPage::saveSettings() {
  // A typed rule that does not parse stops the save before anything is written.
  if (const auto rule = typedPriceRule(); !rule) {
    if (dialogs_) dialogs_->message("配置没有保存：" + typedRuleProblem(rule.error()), "提示");
    return;
  }
  Settings settings = controlSettings();
  const auto result = writeSettingsFile(settingsFile_, settings);
  // This refusal and the next one return before setOutputKind, so the run's output kind stays as
  // it was.
  if (!result && result.error().kind == SaveSettingsError::MissingReplacementLink) {
    if (dialogs_) dialogs_->message("请填写待替换链接！", "信息：");
    return;
  }
  if (!result && result.error().kind == SaveSettingsError::CharacterNotInGbk) {
    if (dialogs_) {
      dialogs_->message("配置没有保存：“" + textSettingCaption(result.error().setting) + "”中的字符“" +
                            result.error().character + "”无法存入配置文件（GBK编码），请删去或换掉它",
                        "提示");
    }
    return;
  }
  // Reached on success and on any other write error; in both cases the output kind follows the
  // page.
  snapshot_.setOutputKind(settings.packageChoice);
  // Without dialogs, nothing is reported.
  if (!dialogs_) return;
  if (!result) {
    dialogs_->message("配置没有保存！" + result.error().message, "提示");
  } else {
    dialogs_->message("已经保存！", "提示");
  }
}

void SettingsPage::addAttributeMapping() {
  // Both names are needed; otherwise the list stays unchanged.
  if (sourceName_->text().isEmpty() || targetName_->text().isEmpty()) {
    if (dialogs_) dialogs_->message("上下属性名不能为空", "提示");
    return;
  }
  // Appended right behind whatever the box holds, also when it does not end with a line break.
  mappingList_->setPlainText(mappingList_->toPlainText() + sourceName_->text() + QStringLiteral("==") +
                             targetName_->text() + QStringLiteral("\n"));
  // setPlainText above fires textChanged, so publish has already put the new list into the
  // snapshot; the name fields are cleared for the next pair.
  sourceName_->clear();
  targetName_->clear();
}

}  // namespace kestrune
