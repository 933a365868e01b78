/*
 * Builds the item list panel: a table view fed by ItemListModel on the left, with the count, list
 * buttons, run buttons and three narrow vertical buttons at fixed spots to its right. Most buttons
 * and menu entries only forward to the panel's signals. Deleting, copying and opening act on the
 * ItemList directly, through its selection and current row. resizeEvent keeps this layout by
 * widening the view and sliding everything else right by the same amount.
 */
#include "app/item_list_panel.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QTableView>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <tuple>

#include "app/desktop_open.h"
#include "app/item_list_model.h"
#include "app/widget_dialogs.h"

namespace kestrune {

ItemListPanel::ItemListPanel(ItemList& list, QWidget* parent)
    : QWidget(parent), list_(list), model_(new ItemListModel(list, this)), view_(new QTableView(this)) {
  setObjectName(QStringLiteral("listPanel"));
  view_->setObjectName(QStringLiteral("itemListView"));
  // 564 by 248 is the view at the panel's start-up size; resizeEvent replaces this geometry.
  view_->setGeometry(0, 0, 564, 248);
  model_->attachView(view_);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);

  countCaption_ = new QLabel(QStringLiteral("宝贝数："), this);
  countCaption_->setGeometry(580, -2, 54, 20);
  countLabel_ = new QLabel(QStringLiteral("0"), this);
  countLabel_->setObjectName(QStringLiteral("countLabel"));
  countLabel_->setGeometry(633, -2, 60, 20);

  deleteButton_ = makeButton(QStringLiteral("删除"), {590, 20, 72, 24}, "deleteButton");
  clearButton_ = makeButton(QStringLiteral("清空"), {590, 47, 72, 24}, "clearButton");
  importButton_ = makeButton(QStringLiteral("导入列表"), {590, 74, 72, 24}, "importListButton");
  exportButton_ = makeButton(QStringLiteral("导出列表"), {590, 102, 72, 24}, "exportListButton");
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(562, 129, 125, 4);
  line_ = line;
  generateButton_ = makeButton(QStringLiteral("生成数据包"), {579, 139, 91, 30}, "generateButton");
  pauseButton_ = makeButton(QStringLiteral("暂停"), {579, 175, 91, 30}, "pauseButton");
  stopButton_ = makeButton(QStringLiteral("停止"), {579, 211, 91, 30}, "stopButton");
  // Pause and stop start disabled; nothing in this file enables them.
  pauseButton_->setEnabled(false);
  stopButton_->setEnabled(false);

  // The two narrow buttons carry their words one character a line: "结果" reopens the completion
  // window, "示例店铺" puts a sample shop address into the address box. Both stay inside the
  // panel at its smallest.
  completionButton_ = makeButton(QStringLiteral("结\n果"), {566, 39, 22, 48}, "completionWindowButton");
  completionButton_->setToolTip(QStringLiteral("再次打开上次生成的完成窗口"));
  sampleShopButton_ = makeButton(QStringLiteral("示\n例\n店\n铺"), {664, 7, 22, 112}, "sampleShopButton");
  sampleShopButton_->setToolTip(QStringLiteral("填入一个示例店铺地址"));
  copiedItemsButton_ = makeButton(QStringLiteral("已\n复\n制"), {566, 88, 22, 44}, "copiedItemsButton");
  copiedItemsButton_->setToolTip(QStringLiteral("已复制的宝贝：复制过的宝贝和检查货源"));
  copiedItemsButton_->setStyleSheet(QStringLiteral("padding: 0px;"));
  // Raised so it draws above the line and the buttons it overlaps.
  copiedItemsButton_->raise();
  connect(copiedItemsButton_, &QPushButton::clicked, this, &ItemListPanel::copiedItemsRequested);
  // The narrow buttons drop their padding so a character per line fits their 22-pixel width.
  for (QPushButton* narrow : {completionButton_, sampleShopButton_}) {
    narrow->setStyleSheet(QStringLiteral("padding: 0px;"));
  }
  // Both small buttons sit inside the others' columns; keep them above the line and labels.
  completionButton_->raise();

  connect(deleteButton_, &QPushButton::clicked, this, &ItemListPanel::deleteSelectedRows);
  connect(clearButton_, &QPushButton::clicked, this, &ItemListPanel::clearRequested);
  connect(importButton_, &QPushButton::clicked, this, &ItemListPanel::importListRequested);
  connect(exportButton_, &QPushButton::clicked, this, &ItemListPanel::exportListRequested);
  connect(generateButton_, &QPushButton::clicked, this, &ItemListPanel::generateRequested);
  connect(pauseButton_, &QPushButton::clicked, this, &ItemListPanel::pauseRequested);
  connect(stopButton_, &QPushButton::clicked, this, &ItemListPanel::stopRequested);
  connect(completionButton_, &QPushButton::clicked, this, &ItemListPanel::completionWindowRequested);
  connect(sampleShopButton_, &QPushButton::clicked, this, &ItemListPanel::sampleShopRequested);

  buildMenu();
  // The Delete key is "删除": the same rows go, the same way.
  auto* deleteKey = new QShortcut(QKeySequence::Delete, view_, this, &ItemListPanel::deleteSelectedRows,
                                  Qt::WidgetWithChildrenShortcut);
  deleteKey->setObjectName(QStringLiteral("deleteKey"));
  connect(view_, &QWidget::customContextMenuRequested, this,
          [this](QPoint at) { menu_->popup(view_->viewport()->mapToGlobal(at)); });

  // fromUserInput turns an address typed without a scheme into a full URL; a false return counts
  // as not opened.
  openAddress_ = [](const QString& address) { return openWithDesktop(QUrl::fromUserInput(address)); };
}

void ItemListPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The list takes what the panel has beyond its start-up size; the buttons keep to the right.
  const int wider = std::max(0, width() - 687);
  view_->setGeometry(0, 0, 564 + wider, height());
  countCaption_->move(580 + wider, -2);
  countLabel_->move(633 + wider, -2);
  // Each button keeps its start-up position shifted right by the same amount, the narrow ones
  // included, so they stay over the same columns.
  for (auto [button, x, y] : {std::tuple{deleteButton_, 590, 20}, {clearButton_, 590, 47}, {importButton_, 590, 74},
                              {exportButton_, 590, 102}, {generateButton_, 579, 139}, {pauseButton_, 579, 175},
                              {stopButton_, 579, 211}, {completionButton_, 566, 39}, {sampleShopButton_, 664, 7},
                              {copiedItemsButton_, 566, 88}}) {
    button->move(x + wider, y);
  }
  line_->move(562 + wider, 129);
}

QPushButton* ItemListPanel::makeButton(const QString& caption, QRect geometry, const char* objectName) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(QString::fromLatin1(objectName));
  button->setGeometry(geometry);
  return button;
}

void ItemListPanel::buildMenu() {
  menu_ = new QMenu(QStringLiteral("列表菜单"), this);
  menu_->setObjectName(QStringLiteral("listMenu"));
  // The list menu's export is the same command as the "导出列表" button.
  connect(menu_->addAction(QStringLiteral("导出宝贝列表")), &QAction::triggered, this,
          &ItemListPanel::exportListRequested);
  // Opens through openSelectedAddress, which hands the address to the desktop's opener.
  connect(menu_->addAction(QStringLiteral("用IE打开宝贝链接")), &QAction::triggered, this,
          &ItemListPanel::openSelectedAddress);
  connect(menu_->addAction(QStringLiteral("用EXCEL打开宝贝列表")), &QAction::triggered, this,
          &ItemListPanel::spreadsheetRequested);
  menu_->addSeparator();
  connect(menu_->addAction(QStringLiteral("复制宝贝地址")), &QAction::triggered, this,
          &ItemListPanel::copySelectedAddress);
  connect(menu_->addAction(QStringLiteral("复制宝贝名称")), &QAction::triggered, this,
          &ItemListPanel::copySelectedName);
  connect(menu_->addAction(QStringLiteral("删除选中宝贝")), &QAction::triggered, this,
          &ItemListPanel::deleteSelectedRows);
  menu_->addSeparator();
}

void ItemListPanel::deleteSelectedRows() {
  // The list removes its own selected rows; the model hears of it through its observer, and only
  // the count is updated here.
  list_.deleteSelectedRows();
  refreshCountLabel();
}

void ItemListPanel::clearRows() {
  list_.clearRows();
  refreshCountLabel();
}

void ItemListPanel::refreshCountLabel() {
  // The count may be asked for from another thread; the call reposts itself, queued to the panel's
  // thread, and returns, since the label may only change there.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, &ItemListPanel::refreshCountLabel, Qt::QueuedConnection);
    return;
  }
  countLabel_->setText(QString::number(list_.rowCount()));
}

void ItemListPanel::copySelectedAddress() {
  // Uses the list's current row rather than the view's selection.
  QGuiApplication::clipboard()->setText(toQt(list_.rowText(list_.currentRow(), AddressColumn)));
}

void ItemListPanel::copySelectedName() {
  QGuiApplication::clipboard()->setText(toQt(list_.rowText(list_.currentRow(), NameColumn)));
}

void ItemListPanel::openSelectedAddress() {
  const QString address = toQt(list_.rowText(list_.currentRow(), AddressColumn));
  // With an empty address or no opener set, nothing opens and nothing is reported.
  if (address.isEmpty() || !openAddress_) return;
  // Only a failed open is reported, carrying the address that could not be opened.
  if (!openAddress_(address)) emit addressNotOpened(address);
}

}  // namespace kestrune
