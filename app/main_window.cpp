/*
 * Builds the main window by hand from fixed pixel rectangles and keeps it in step with its size,
 * the chosen intake mode and the state of a run. The constructor creates the toolbar, the banner
 * and five tab pages with their headers hidden, so selectPage and showHistoryPage are the only
 * ways between pages. It then wires the list panel, the buttons and the address box to the
 * window's signals, which other objects handle. layOutControls recomputes every rectangle from the
 * start-up geometry plus the extra width and height, so it needs every control already built.
 * Closing either hides the window behind the notification icon or goes through openExitConfirm,
 * whose wording depends on generating_ and readingListing_ as set from outside.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QDateTime>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QUrl>
#include <QPointer>

#include <thread>

#include "acquire/copy_history.h"
#include "app/address_box.h"
#include "app/history_page.h"
#include "app/item_list_model.h"
#include "app/item_list_panel.h"
#include "app/log_box.h"
#include "app/package_viewer.h"
#include "app/page_toolbar.h"
#include "app/settings_page.h"
#include "app/shell_windows.h"
#include "app/widget_dialogs.h"
#include "base/atomic_file.h"
#include "base/platform_environment.h"
#include "base/program_home.h"
#include "base/utf8_path.h"
#include "base/encoding.h"
#include "web/fetch.h"

namespace kestrune {
namespace {

// The version is the project's (set in the top CMakeLists.txt).
const char* const Caption = "KestruneTrellisor V" KESTRUNE_VERSION;

// The forms of address each way of adding takes, as the help page shows them; the sample button
// beside the list puts the shop's into the address box.
const ExampleAddresses MarketplaceExamples = {
    QStringLiteral("https://detail.1688.com/offer/520000000001.html"),
    QStringLiteral("https://shop1234567890.1688.com/page/offerlist_12345.htm"),
    QStringLiteral("https://shop1234567890.1688.com/"),
};

// The window's size and place between starts, as Qt's own geometry record in base64 on one line.
std::filesystem::path placementFile(const std::filesystem::path& home) {
  // The file lives in the options folder; saveWindowPlacement creates that folder before writing,
  // since it may not exist yet.
  return optionsFolder(home) / "window.txt";
}

// Shown read-only on the start page; the literal is UTF-8, which is why it goes through
// QString::fromUtf8 there.
const char* const Introduction =
    "KestruneTrellisor 把 1688 批发网的宝贝复制成淘宝助理 5.X 或阿里巴巴商机助理的导入数据包："
    "标题、类目、属性、价格和 SKU、库存、描述和全部图片。五个线程同时下载，网络等待互相重叠，"
    "一次可复制多达 1000 个宝贝。\n\n"
    "只需两步：先在“单个采集”、“列表采集”或“店铺采集”中粘贴地址，点“添加到列表”；"
    "再点“生成数据包”。完成后把数据包导入淘宝助理或商机助理即可。\n\n"
    "使用条款：请只复制您有权使用的商品资料（例如您自己的货源或已获供货商授权的商品），"
    "并遵守各平台的规则。本软件按现状提供，生成的数据请在上传前自行检查。";

}  // namespace

// Members initialise in declaration order, so context_ is moved in before anything reads it, and
// ownDialogs_ exists before the body points dialogs_ at it.
MainWindow::MainWindow(ShellContext context, QWidget* parent)
    : QMainWindow(parent),
      context_(std::move(context)),
      examples_(MarketplaceExamples),
      ownDialogs_(std::make_unique<WidgetDialogs>(this)) {
  // The settings and history pages receive dialogs_ as they are built below, so it must be set
  // first; setDialogs(nullptr) later falls back to this same object.
  dialogs_ = ownDialogs_.get();
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QString::fromUtf8(Caption));
  setWindowIcon(programIcon());

  // The client has no layout: every child sits at an absolute rectangle, and layOutControls moves
  // them when the window grows.
  auto* client = new QWidget(this);
  setCentralWidget(client);

  toolbar_ = new PageToolbar(client);
  // These rectangles are the start-up values; layOutControls repeats them with the extra width and
  // height added, so a change here needs the same change there.
  toolbar_->setGeometry(0, 0, 736, 64);
  connect(toolbar_, &PageToolbar::buttonClicked, this, &MainWindow::selectPage);
  auto* topLine = new QFrame(client);
  topLine->setFrameShape(QFrame::HLine);
  topLine->setFrameShadow(QFrame::Plain);
  topLine->setGeometry(0, 64, 736, 1);
  topLine->setStyleSheet(QStringLiteral("color: #0f355c;"));
  topLine_ = topLine;

  bannerPicture_ = new QLabel(client);
  bannerPicture_->setObjectName(QStringLiteral("modeBanner"));
  bannerPicture_->setGeometry(-1, 65, 704, 38);
  bannerText_ = new QLabel(bannerPicture_);
  bannerText_->setObjectName(QStringLiteral("modeBannerText"));
  bannerText_->setGeometry(160, 10, 528, 24);
  bannerText_->setAttribute(Qt::WA_TranslucentBackground);
  bannerText_->setStyleSheet(QStringLiteral("color: #1d3550;"));
  // The pixmap is scaled to bannerPicture_'s size, so the label must already have its geometry;
  // banner_ is stored so a resize can redraw the same picture.
  setBanner(BannerPicture::Start, QString());

  tabs_ = new QTabWidget(client);
  tabs_->setObjectName(QStringLiteral("pages"));
  // The toolbar switches the pages; the tabs' own headers would only take room.
  tabs_->tabBar()->hide();
  tabs_->setDocumentMode(true);
  // The order of addTab fixes the indices selectPage uses: 0 start, 1 collect, 2 settings, 3 help;
  // the history page is found with indexOf instead.
  tabs_->addTab(buildStartPage(), QStringLiteral("开始"));
  // buildCollectPage creates listPanel_, which the lookup and connections below use, so it must
  // run before them.
  tabs_->addTab(buildCollectPage(), QStringLiteral("采集"));
  settingsPage_ = new SettingsPage(context_.settings, settingsFile(context_.home));
  settingsPage_->setObjectName(QStringLiteral("settingsPage"));
  settingsPage_->setDialogs(dialogs_);
  tabs_->addTab(settingsPage_, QStringLiteral("配置"));
  tabs_->addTab(buildHelpPage(), QStringLiteral("帮助"));
  historyPage_ = new HistoryPage(context_.items, context_.home);
  historyPage_->setDialogs(dialogs_);
  tabs_->addTab(historyPage_, QStringLiteral("已复制的宝贝"));
  // The list's column "已复制" and the page show the same history.
  listPanel_->model()->setCopiedLookup([home = context_.home](const std::vector<std::string>& ids) {
    std::map<std::string, QString> dates;
    auto opened = CopyHistory::open(historyFileIn(home));
    if (!opened) return dates;
    auto marks = opened->history->copiedAmong(ids);
    if (!marks) return dates;
    for (const auto& [id, mark] : *marks) {
      dates[id] = QDateTime::fromSecsSinceEpoch(mark.copiedAt).toString(QStringLiteral("yyyy-MM-dd"));
    }
    return dates;
  });
  // Edits on the history page redraw the list's copied column, so the two stay in agreement.
  connect(historyPage_, &HistoryPage::historyChanged, listPanel_->model(), &ItemListModel::refreshCopied);
  connect(historyPage_, &HistoryPage::rowsAddedToList, listPanel_, [this] { listPanel_->refreshCountLabel(); });
  connect(listPanel_, &ItemListPanel::copiedItemsRequested, this, &MainWindow::showHistoryPage);

  // Only the progress of a run or a listing reading goes there.
  statusBar()->setObjectName(QStringLiteral("statusBar"));
  // The grip matters because the window can grow; layOutControls hands the extra room to the
  // boxes.
  statusBar()->setSizeGripEnabled(true);
  buildSkinSliders(client);
  // Enter on a focused button presses it, as Space does: outside a dialog Qt leaves Enter to the
  // default button, and this window has none.
  for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(true);
  // Last, because it ends in layOutControls, which touches every control built above.
  applyStartUpSize();
}

MainWindow::~MainWindow() = default;

// A null argument restores the window's own dialogs; both pages get the same pointer so every
// message goes through one object.
void MainWindow::setDialogs(UserDialogs* dialogs) {
  dialogs_ = dialogs ? dialogs : ownDialogs_.get();
  settingsPage_->setDialogs(dialogs_);
  historyPage_->setDialogs(dialogs_);
}

std::shared_ptr<LogSink> MainWindow::logSink() const { return logBox_->sink(); }

// Goes through the log box's sink, so it works only after buildCollectPage has created logBox_.
void MainWindow::appendLog(std::string_view message) const { appendLogLine(logBox_->sink().get(), message); }

QWidget* MainWindow::buildStartPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("startPage"));
  auto* introduction = new QPlainTextEdit(QString::fromUtf8(Introduction), page);
  introduction->setObjectName(QStringLiteral("introduction"));
  introduction->setReadOnly(true);
  introduction->setGeometry(18, 21, 288, 240);
  introduction_ = introduction;
  // The view shows the shipped start.html at once; when a news address is configured the fetched
  // page replaces it later.
  QWidget* news = htmlView(context_.endpoints.vendorNewsUrl, QStringLiteral("start.html"), page);
  news->setObjectName(QStringLiteral("newsView"));
  news->setGeometry(312, 21, 384, 240);
  newsView_ = news;
  return page;
}

QWidget* MainWindow::buildCollectPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("collectPage"));

  addressLabel_ = new QLabel(QStringLiteral("商品地址："), page);
  addressLabel_->setObjectName(QStringLiteral("addressLabel"));
  addressLabel_->setGeometry(7, 2, 116, 30);
  addressLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The box reads the mode through this callback each time it needs it, so switchMode does not
  // have to inform it.
  addressBox_ = new AddressBox([this] { return intakeMode_; }, page);
  addressBox_->setObjectName(QStringLiteral("addressBox"));
  addressBox_->setGeometry(122, 2, 448, 30);
  addToListButton_ = new QPushButton(QStringLiteral("添加到列表"), page);
  addToListButton_->setObjectName(QStringLiteral("addToListButton"));
  addToListButton_->setGeometry(577, 2, 76, 30);
  loginButton_ = new QPushButton(QStringLiteral("登录"), page);
  loginButton_->setObjectName(QStringLiteral("loginButton"));
  loginButton_->setToolTip(QStringLiteral("登录阿里网站"));
  loginButton_->setGeometry(660, 2, 32, 30);

  auto* savePathLabel = new QLabel(QStringLiteral("保存路径："), page);
  savePathLabel->setGeometry(7, 37, 116, 30);
  savePathLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The hint is the box's actual text, not a placeholder, so it is what textChanged and
  // publishSavePath see until a path is chosen.
  savePathBox_ = new QLineEdit(savePathHint(), page);
  savePathBox_->setObjectName(QStringLiteral("savePathBox"));
  savePathBox_->setGeometry(122, 37, 365, 30);
  changePathButton_ = new QPushButton(QStringLiteral("更改"), page);
  changePathButton_->setObjectName(QStringLiteral("changePathButton"));
  changePathButton_->setGeometry(494, 37, 76, 30);
  openPackageButton_ = new QPushButton(QStringLiteral("打开数据包"), page);
  openPackageButton_->setObjectName(QStringLiteral("openPackageButton"));
  openPackageButton_->setToolTip(QStringLiteral("查看一个数据包的宝贝、图片和导入问题"));
  openPackageButton_->setGeometry(577, 37, 76, 30);

  listPanel_ = new ItemListPanel(context_.items, page);
  listPanel_->setGeometry(7, 73, 687, 248);
  connect(listPanel_, &ItemListPanel::addressNotOpened, this, [this](const QString& address) {
    // The address is added after a CR LF so the user can copy it from the message by itself.
    dialogs_->message("没有找到能打开网页的程序，请把宝贝链接复制到浏览器中打开：\r\n" + fromQt(address),
                      "提示");
  });

  auto* logFrame = new QGroupBox(QStringLiteral("操作记录"), page);
  logFrame->setObjectName(QStringLiteral("logFrame"));
  logFrame->setGeometry(7, 326, 688, 136);
  logFrame_ = logFrame;
  logBox_ = new LogBox(logFrame);
  logBox_->setGeometry(1, 23, 686, 111);
  // A day's work logs tens of thousands of lines; the box would hold them all in memory.
  logBox_->setMaximumBlockCount(LogBoxLines);

  connect(addToListButton_, &QPushButton::clicked, this, &MainWindow::addToListRequested);
  // Enter in the box adds, as the button does (and not while the button is off: a reading runs).
  connect(addressBox_, &QLineEdit::returnPressed, this, [this] {
    if (addToListButton_->isEnabled()) emit addToListRequested();
  });
  connect(loginButton_, &QPushButton::clicked, this, &MainWindow::loginRequested);
  connect(changePathButton_, &QPushButton::clicked, this, &MainWindow::choosePackagePath);
  // dialogs_ is read at click time, so a later setDialogs also applies to the package viewer.
  connect(openPackageButton_, &QPushButton::clicked, this, [this] { choosePackageToView(this, *dialogs_); });
  connect(savePathBox_, &QLineEdit::textChanged, this, &MainWindow::publishSavePath);
  connect(listPanel_, &ItemListPanel::clearRequested, this, &MainWindow::clearListAfterAsking);
  connect(listPanel_, &ItemListPanel::generateRequested, this, &MainWindow::generateRequested);
  connect(listPanel_, &ItemListPanel::pauseRequested, this, &MainWindow::pauseRequested);
  connect(listPanel_, &ItemListPanel::stopRequested, this, &MainWindow::stopRequested);
  connect(listPanel_, &ItemListPanel::importListRequested, this, &MainWindow::importListRequested);
  connect(listPanel_, &ItemListPanel::exportListRequested, this, &MainWindow::exportListRequested);
  connect(listPanel_, &ItemListPanel::spreadsheetRequested, this, &MainWindow::spreadsheetRequested);
  connect(listPanel_, &ItemListPanel::completionWindowRequested, this, &MainWindow::completionWindowRequested);
  connect(listPanel_, &ItemListPanel::sampleShopRequested, this,
          [this] { addressBox_->setText(examples_.shop); });
  // textChanged fires only on a change, so the box's starting text is written to the settings once
  // here.
  publishSavePath();
  return page;
}

QWidget* MainWindow::buildHelpPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("helpPage"));
  // The program's own page, whatever the vendor's address says: it is the one that tells this
  // program as it is, and it works offline. The vendor's page is linked from it.
  auto* help = new QTextBrowser(page);
  // Links open in the system's browser rather than navigating inside the view.
  help->setOpenExternalLinks(true);
  help->setObjectName(QStringLiteral("helpView"));
  help->setGeometry(1, 28, 700, 440);
  help->setHtml(helpPage());
  helpView_ = help;
  return page;
}

// Loads the shipped page and replaces each {{field}} everywhere it occurs. Every inserted value is
// HTML-escaped except the version and the vendor paragraph, which wraps an escaped address; an
// empty vendor address removes {{vendor}} altogether. {{desktop}} names the same default folder as
// choosePackagePath.
QString MainWindow::helpPage() const {
  QString page = shippedPage(QStringLiteral("help.html"));
  const QString vendor = toQt(context_.endpoints.vendorHelpUrl).toHtmlEscaped();
  const std::pair<const char*, QString> fields[] = {
      {"{{item}}", examples_.item.toHtmlEscaped()},
      {"{{list}}", examples_.list.toHtmlEscaped()},
      {"{{shop}}", examples_.shop.toHtmlEscaped()},
      {"{{version}}", QStringLiteral(KESTRUNE_VERSION)},
      {"{{home}}", QDir::toNativeSeparators(pathToQt(context_.home)).toHtmlEscaped()},
      {"{{options}}", QDir::toNativeSeparators(pathToQt(optionsFolder(context_.home))).toHtmlEscaped()},
      {"{{desktop}}", QDir::toNativeSeparators(pathToQt(desktopFolder() / u8"Kestrune生成数据包")).toHtmlEscaped()},
      {"{{vendor}}", vendor.isEmpty() ? QString()
                                      : QStringLiteral("<p>更多帮助：<a href=\"%1\">%1</a></p>").arg(vendor)},
  };
  for (const auto& [field, value] : fields) page.replace(QString::fromUtf8(field), value);
  return page;
}

void MainWindow::setExampleAddresses(const ExampleAddresses& examples) {
  examples_ = examples;
  // Rebuilds the whole page from the template, because the earlier examples were already
  // substituted into the HTML.
  if (auto* help = qobject_cast<QTextBrowser*>(helpView_)) help->setHtml(helpPage());
}

// The vendor's page when one is configured, else the page that ships with the program; both shown
// without a browser engine, so the program starts quickly and works offline. The vendor's page
// is fetched beside the window and shown when it has come (GBK, as the marketplace's pages).
QWidget* MainWindow::htmlView(const std::string& url, const QString& shippedPageName, QWidget* parent) {
  // The shipped page is set first, so the view is never empty and stays as it is when the fetch
  // fails.
  auto* view = new QTextBrowser(parent);
  view->setOpenExternalLinks(true);
  view->setHtml(shippedPage(shippedPageName));
  if (!url.empty()) {
    QPointer<QTextBrowser> shown(view);
    // QUrl::fromUserInput supplies a scheme when the setting has none. The thread is detached, so
    // the window never waits for it; the QPointer lets the later step see whether the view has
    // been destroyed in the meantime.
    std::thread([shown, address = QUrl::fromUserInput(toQt(url)).toString().toStdString()] {
      FetchOptions options;
      options.url = address;
      std::string body = FetchDirect(options).body;
      // An empty body, from failure or an empty reply, keeps the shipped page.
      if (body.empty()) return;
      const QString html = toQt(GbkToUtf8(body));
      // qApp lives in the GUI thread, so this queues the setHtml call there instead of touching
      // the widget from the fetching thread.
      QMetaObject::invokeMethod(qApp, [shown, html] {
        if (shown) shown->setHtml(html);
      });
    }).detach();
  }
  return view;
}

void MainWindow::buildSkinSliders(QWidget* parent) {
  // Never shown (they once lay outside the fixed window, which can now grow over them): they
  // tune the skin and nothing else.
  SkinAdjustment initial;
  // Each slider starts its range at 1; the conversion functions turn positions into skin amounts.
  // Any move reapplies the whole skin from all three sliders.
  auto makeSlider = [&](int y, int maximum, int position, const char* name) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QString::fromLatin1(name));
    slider->setGeometry(760, y, 100, 20);
    slider->hide();
    slider->setRange(1, maximum);
    slider->setValue(position);
    connect(slider, &QSlider::valueChanged, this, [this] {
      // qobject_cast yields null when the instance is not a QApplication, and then nothing is
      // applied.
      if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        applySkin(*application, skinAdjustment());
      }
    });
    return slider;
  };
  hueSlider_ = makeSlider(120, 361, hueSliderPosition(initial.hue), "hueSlider");
  saturationSlider_ = makeSlider(150, 201, amountSliderPosition(initial.saturation), "saturationSlider");
  brightnessSlider_ = makeSlider(180, 201, amountSliderPosition(initial.brightness), "brightnessSlider");
}

SkinAdjustment MainWindow::skinAdjustment() const {
  return {hueFromSlider(hueSlider_->value()), amountFromSlider(saturationSlider_->value()),
          amountFromSlider(brightnessSlider_->value())};
}

QString MainWindow::savePathHint() {
  return QStringLiteral("点‘更改’可设置数据包保存位置，如不设置，默认保存在桌面！");
}

PackageLocation MainWindow::packageLocation() const {
  auto settings = context_.settings.current();
  // Combines the box's text with the folder and base name the settings hold at call time, so it
  // reflects the last "更改".
  return {fromQt(savePathBox_->text()), settings.outputFolder, settings.packageBaseName};
}

void MainWindow::applyStartUpSize() {
  // The minimum equals the start-up size, so the extra width and height in layOutControls start
  // from zero.
  setMinimumSize(ClientWidth, ClientHeight);
  resize(ClientWidth, ClientHeight);
  QFile saved(pathToQt(placementFile(context_.home)));
  const bool restored =
      saved.open(QIODevice::ReadOnly) && restoreGeometry(QByteArray::fromBase64(saved.read(4096).trimmed()));
  // A first start (or a placement that no longer fits) opens in the middle of the screen, not
  // stuck in a corner of a large one.
  if (!restored) {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
      const QRect area = screen->availableGeometry();
      // For an available area of 1920×1040 at (0,0) and a 703×595 window, the window moves to
      // (608, 222); std::max pins it to the area's corner when the screen is smaller than the
      // window.
      move(area.x() + std::max(0, (area.width() - width()) / 2), area.y() + std::max(0, (area.height() - height()) / 2));
    }
  }
  // Laid out here directly so the controls match a restored size at once, rather than waiting for
  // a resize event.
  layOutControls();
}

void MainWindow::saveWindowPlacement() const {
  std::error_code ignored;
  // The folder's error is ignored because the write that follows fails, and reports it, when the
  // folder is missing.
  std::filesystem::create_directories(optionsFolder(context_.home), ignored);
  const auto written = writeFileAtomically(placementFile(context_.home), saveGeometry().toBase64().toStdString() + "\r\n");
  // The log line follows appendLog's convention: two leading blanks and a closing CR LF.
  if (!written) appendLog("  窗口的大小和位置没有保存：" + written.error() + "\r\n");
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  layOutControls();
}

void MainWindow::layOutControls() {
  // Everything keeps its start-up place; what the window has beyond the start-up size goes to
  // the boxes and views, two thirds of the extra height to the list and a third to the log.
  const int wider = std::max(0, width() - ClientWidth);
  const int taller = std::max(0, height() - ClientHeight);
  const int listTaller = taller * 2 / 3;
  const int logTaller = taller - listTaller;

  toolbar_->setGeometry(0, 0, 736 + wider, 64);
  topLine_->setGeometry(0, 64, 736 + wider, 1);
  // Only the width of the banner grows, so its pixmap is drawn again only when the width changes,
  // not on every resize.
  if (bannerPicture_->width() != 704 + wider) {
    bannerPicture_->setGeometry(-1, 65, 704 + wider, 38);
    bannerPicture_->setPixmap(kestrune::bannerPicture(banner_, bannerPicture_->size()));
  }
  tabs_->setGeometry(-3, 107, 702 + wider, TabHeight + taller);

  // The introduction gains only height; the news view beside it takes the extra width.
  introduction_->setGeometry(18, 21, 288, 240 + taller);
  newsView_->setGeometry(312, 21, 384 + wider, 240 + taller);

  addressBox_->setGeometry(122, 2, 448 + wider, 30);
  addToListButton_->setGeometry(577 + wider, 2, 76, 30);
  loginButton_->setGeometry(660 + wider, 2, 32, 30);
  savePathBox_->setGeometry(122, 37, 365 + wider, 30);
  changePathButton_->setGeometry(494 + wider, 37, 76, 30);
  openPackageButton_->setGeometry(577 + wider, 37, 76, 30);
  listPanel_->setGeometry(7, 73, 687 + wider, 248 + listTaller);
  logFrame_->setGeometry(7, 326 + listTaller, 688 + wider, 136 + logTaller);
  logBox_->setGeometry(1, 23, 686 + wider, 111 + logTaller);

  helpView_->setGeometry(1, 28, 700 + wider, 440 + taller);
}

void MainWindow::createTrayIcon() {
  // Calling it again does nothing, so there is never a second icon or menu.
  if (trayIcon_) return;
  trayMenu_ = new QMenu(QStringLiteral("系统菜单"), this);
  trayMenu_->setObjectName(QStringLiteral("trayMenu"));
  // The menu's exit goes through the same question as the toolbar's exit button.
  connect(trayMenu_->addAction(QStringLiteral("退出程序")), &QAction::triggered, this, &MainWindow::openExitConfirm);
  trayIcon_ = new QSystemTrayIcon(programIcon(), this);
  trayIcon_->setObjectName(QStringLiteral("trayIcon"));
  // The tooltip is cut to 127 characters.
  trayIcon_->setToolTip(windowTitle().left(127));
  trayIcon_->setContextMenu(trayMenu_);
  connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick) restoreFromTray();
  });
  // Qt adds the icon again by itself when the taskbar or the tray host restarts.
  trayIcon_->show();
}

void MainWindow::restoreFromTray() {
  // showNormal undoes both a hide and a minimise; raise and activateWindow then bring the window
  // to the front.
  showNormal();
  raise();
  activateWindow();
}

void MainWindow::setBanner(BannerPicture picture, const QString& text) {
  banner_ = picture;
  bannerPicture_->setPixmap(kestrune::bannerPicture(picture, bannerPicture_->size()));
  bannerText_->setText(text);
}

void MainWindow::showHistoryPage() {
  tabs_->setCurrentIndex(tabs_->indexOf(historyPage_));
  setBanner(BannerPicture::Copied, QStringLiteral("【已复制的宝贝】 复制过的宝贝都记在这里，检查货源可看出货源的价格、库存有没有变"));
  // 0 is passed here; selectPage never uses 0, since there is no toolbar button for this page.
  toolbar_->setCurrentButton(0);
  // The history is read again, so the page shows copies made since it was last opened.
  historyPage_->refresh();
}

void MainWindow::selectPage(int n) {
  // Numbers outside 1 to 7 return without touching the toolbar; 7 asks about exiting and leaves
  // the current button as it was.
  switch (n) {
    case 1:
      tabs_->setCurrentIndex(0);
      setBanner(BannerPicture::Start, QString());
      break;
    case 2:
      tabs_->setCurrentIndex(1);
      setBanner(BannerPicture::SingleItem,
                QStringLiteral("【单个模式】 就是指定采集一个点宝贝 输入该宝贝地址即可进行采集 可以添加多个"));
      switchMode(QStringLiteral("单品"), QStringLiteral("宝贝地址："));
      break;
    case 3:
      tabs_->setCurrentIndex(1);
      setBanner(BannerPicture::Category,
                QStringLiteral("【列表模式】 就是仅仅采集某个店铺的一个分类 输入分类的网页地址即可进行采集"));
      switchMode(QStringLiteral("列表"), QStringLiteral("列表地址："));
      break;
    case 4:
      tabs_->setCurrentIndex(1);
      setBanner(BannerPicture::Shop,
                QStringLiteral("【店铺模式】 就是采集整个店铺的所有宝贝 只需输入店铺的首页地址即可进行采集"));
      switchMode(QStringLiteral("店铺"), QStringLiteral("店铺地址："));
      break;
    case 5:
      tabs_->setCurrentIndex(2);
      setBanner(BannerPicture::Settings, QStringLiteral("可以对采集的一些信息进行设置"));
      break;
    case 6:
      tabs_->setCurrentIndex(3);
      setBanner(BannerPicture::Help, QString());
      break;
    case 7:
      openExitConfirm();
      return;
    default:
      return;
  }
  toolbar_->setCurrentButton(n);
}

void MainWindow::switchMode(const QString& mode, const QString& label) {
  // The label always changes. Going from "单品" to "列表" replaces the box's text with the list hint,
  // while choosing "列表" again keeps what was typed.
  addressLabel_->setText(label);
  // Choosing the mode already active keeps what the user typed.
  if (intakeMode_ != mode) addressBox_->setText(AddressBox::hintFor(mode));
  intakeMode_ = mode;
}

void MainWindow::publishSavePath() {
  std::string text = fromQt(savePathBox_->text());
  // Called on every keystroke through textChanged, so the settings always hold the box's current
  // text, including the hint or an empty box.
  context_.settings.update([&text](Settings& settings) { settings.savePath = text; });
}

void MainWindow::clearListAfterAsking() {
  const int rows = context_.items.rowCount();
  // A list read for minutes goes only on a yes; an empty one has nothing to lose.
  if (rows > 0 &&
      !dialogs_->ask("将清空列表中的 " + std::to_string(rows) + " 个宝贝，是否继续？", "温馨提示：")) {
    return;
  }
  listPanel_->clearRows();
}

void MainWindow::choosePackagePath() {
  // The dialog opens where the packages go: the folder last chosen, else the default one.
  const std::string chosenFolder = context_.settings.current().outputFolder;
  dialogs_->startIn(chosenFolder.empty() ? desktopFolder() / u8"Kestrune生成数据包" : pathFromUtf8(chosenFolder));
  auto chosen = dialogs_->chooseSaveFile("数据包保存位置", "逗号分隔符文件(*.csv)", "csv");
  if (!chosen) return;
  // The chosen file is put in native separators before it is split into its folder and base name.
  auto location = chosenPackageLocation(fromQt(QDir::toNativeSeparators(pathToQt(*chosen))));
  savePathBox_->setText(toQt(location.packagePath));
  // The settings are updated even when no base name came out; the check below then tells the user.
  context_.settings.update([&location](Settings& settings) {
    settings.outputFolder = location.outputFolder;
    settings.packageBaseName = location.packageBaseName;
  });
  if (location.packageBaseName.empty()) {
    dialogs_->message("请检查文件名是否正确！", "提示");
    // Clearing fires textChanged, so publishSavePath also stores an empty save path.
    savePathBox_->clear();
  }
}

void MainWindow::openExitConfirm() {
  // The tray menu, the toolbar or the close box can ask again while the modal question is open;
  // the open dialog is brought forward instead of a second one being shown.
  if (exitConfirm_) {
    exitConfirm_->raise();
    exitConfirm_->activateWindow();
    return;
  }
  QString question = QStringLiteral("你是否确定退出程序！");
  // A run under way takes precedence over a listing being read, since only one wording fits.
  if (generating_) {
    question = QStringLiteral("正在生成数据包，退出将不会生成数据包，是否确定退出？");
  } else if (readingListing_) {
    question = QStringLiteral("正在读取宝贝列表，退出后其余的宝贝不会添加到列表，是否确定退出？");
  }
  // When the window is hidden in the tray, the dialog has no parent and appears on its own.
  ExitConfirmWindow confirm(isVisible() ? this : nullptr, question);
  // exitConfirm_ points at a stack object, so it is reset as soon as exec returns, before the
  // object goes out of scope.
  exitConfirm_ = &confirm;
  bool confirmed = confirm.exec() == QDialog::Accepted;
  exitConfirm_ = nullptr;
  if (!confirmed) return;
  // The placement is saved before exitConfirmed, because the receivers of that signal may end the
  // program.
  saveWindowPlacement();
  emit exitConfirmed();
}

void MainWindow::setRunControls(RunState state) {
  // A state other than Idle or Running enables generate, disables pause and stop, and keeps the
  // editing controls off; generating_ is true only while Running.
  bool idle = state == RunState::Idle;
  bool running = state == RunState::Running;
  generating_ = running;
  listPanel_->generateButton()->setEnabled(!running);
  listPanel_->pauseButton()->setEnabled(running);
  listPanel_->stopButton()->setEnabled(running);
  for (QWidget* control : std::initializer_list<QWidget*>{
           addToListButton_, listPanel_->importButton(), changePathButton_, listPanel_->listView(),
           listPanel_->deleteButton(), listPanel_->clearButton()}) {
    control->setEnabled(idle);
  }
  // A check paces the page hosts as a run does; the two never go on at once.
  historyPage_->setCheckAllowed(idle);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The event is always ignored, so Qt never closes the window by itself; the program ends only
  // through exitConfirmed.
  event->ignore();
  // A value set by assumeTrayAvailable overrides the platform's answer.
  bool trayAvailable = trayAvailable_ ? *trayAvailable_ : QSystemTrayIcon::isSystemTrayAvailable();
  // Hiding also needs the icon to exist, since without it there is nothing to bring the window
  // back.
  if (trayAvailable && trayIcon_) {
    saveWindowPlacement();
    hide();
    // Once per start: a window that vanishes looks like a program that ended.
    if (trayNoticesShown_ == 0) {
      trayIcon_->showMessage(windowTitle(),
                             QStringLiteral("程序仍在运行。双击通知区域的图标可以恢复窗口；"
                                            "要退出程序，请点“退出系统”或在图标的右键菜单中选“退出程序”。"),
                             QSystemTrayIcon::Information, 8000);
      ++trayNoticesShown_;
    }
  } else {
    openExitConfirm();
  }
}

void MainWindow::changeEvent(QEvent* event) {
  // The toolbar repaints when the window gains or loses activation.
  if (event->type() == QEvent::ActivationChange) toolbar_->update();
  QMainWindow::changeEvent(event);
}

}  // namespace kestrune
