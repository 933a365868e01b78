/*
 * Runs the "添加到列表" command on the window's thread. It snapshots the address and intake mode,
 * disables the address box and button, and builds the services AddToList needs: list, renderer,
 * chooser, log, endpoints, a stop token, and progress and event-pumping callbacks. It then makes
 * the call, restores the widgets and emits intakeFinished. Because events are pumped during the
 * call, the busy flag blocks a nested add and the stop source lets closing the window end a
 * harvest.
 */
#include "app/intake_controller.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>

#include "app/address_box.h"
#include "app/item_list_panel.h"
#include "app/main_window.h"
#include "app/page_range_dialog.h"

namespace kestrune {

// With no parent given, the window owns the controller; the page range dialog is the chooser until
// one is set.
IntakeController::IntakeController(MainWindow& window, PageRenderer& renderer, Endpoints endpoints,
                                   QObject* parent)
    : QObject(parent ? parent : &window),
      window_(window),
      renderer_(renderer),
      endpoints_(std::move(endpoints)),
      dialogChooser_(std::make_unique<DialogPageRangeChooser>(&window)),
      chooser_(dialogChooser_.get()) {
  connect(&window, &MainWindow::addToListRequested, this, &IntakeController::addToList);
  connect(&window, &MainWindow::exitConfirmed, this, &IntakeController::stopHarvest);
}

// Asks a harvest still running to end; the token was handed to AddToList through the services.
IntakeController::~IntakeController() { stop_.request_stop(); }

void IntakeController::setPageRangeChooser(PageRangeChooser* chooser) {
  chooser_ = chooser ? chooser : dialogChooser_.get();
}

void IntakeController::stopHarvest() { stop_.request_stop(); }

void IntakeController::addToList() {
  // Events pumped inside AddToList can bring a second click here; the flag turns it into a no-op.
  if (busy_) return;
  busy_ = true;
  // A stop, once requested, stays requested, so a fresh source is made or the new add would end at
  // once.
  if (stop_.stop_requested()) stop_ = std::stop_source();

  const std::string address = window_.addressBox()->text().toStdString();
  const std::string mode = window_.intakeMode().toStdString();
  // Guarded pointers, because pumped events may destroy these widgets before the add returns.
  QPointer<QWidget> box = window_.addressBox();
  QPointer<QWidget> button = window_.addToListButton();
  const bool buttonWasEnabled = button->isEnabled();
  box->setEnabled(false);
  button->setEnabled(false);
  window_.setReadingListing(true);

  ItemListPanel* panel = window_.listPanel();
  // Held for the whole add, whatever the window does with its sink meanwhile.
  const std::shared_ptr<LogSink> log = window_.logSink();
  IntakeServices services{panel->itemList(), renderer_, *chooser_, log.get(), endpoints_};
  services.processEvents = [] { QCoreApplication::processEvents(); };
  services.refreshCountLabel = [panel] { panel->refreshCountLabel(); };
  services.stop = stop_.get_token();
  // Called twice a page, and a page takes seconds: no need to hold updates back.
  QPointer<QStatusBar> statusBar = window_.statusBar();
  services.progress = [statusBar](const HarvestProgress& progress) {
    if (!statusBar) return;
    statusBar->showMessage(QStringLiteral("正在读取第 %1/%2 页 · 已找到 %3 个宝贝")
                               .arg(progress.page)
                               .arg(progress.pages)
                               .arg(progress.itemsFound));
  };
  const IntakeOutcome outcome = AddToList(address, mode, state_, services);

  if (statusBar) statusBar->clearMessage();
  window_.setReadingListing(false);
  if (box) box->setEnabled(true);
  // A generation run started during the harvest keeps the button off until it ends.
  if (button && buttonWasEnabled && panel->generateButton()->isEnabled()) button->setEnabled(true);
  busy_ = false;
  emit intakeFinished(outcome.result, outcome.rowsAdded);
}

}  // namespace kestrune
