/*
 * Builds the demo note around the demo shop's address and applies the demo setup to a main window
 * in a fixed order.
 */
#include "app/demo_mode.h"

#include <QPlainTextEdit>

#include "app/address_box.h"
#include "app/page_toolbar.h"

namespace kestrune {

QString demoNote(const QString& shopAddress) {
  return QStringLiteral(
             "【演示】本窗口连接的是本机上的演示市场，不是真实的 1688 网站：不用账号，"
             "也不会改动您自己的设置和列表（演示用的是一个单独的目录）。\n"
             "点上方“店铺采集”，地址栏里已填好演示店铺的地址 %1 ，点“添加到列表”读出店铺的宝贝，"
             "再点“生成数据包”。关闭程序时演示市场随之结束。\n\n")
      .arg(shopAddress);
}

void showDemo(MainWindow& window, const ExampleAddresses& demoAddresses) {
  const QString& shopAddress = demoAddresses.shop;
  window.setExampleAddresses(demoAddresses);
  // The address box is filled while the shop page is selected; switching back to page 1 afterwards
  // leaves the start page in front.
  window.selectPage(4);
  window.addressBox()->setText(shopAddress);
  window.selectPage(1);
  // A window without a child named introduction gets no note.
  if (auto* introduction = window.findChild<QPlainTextEdit*>(QStringLiteral("introduction"))) {
    introduction->setPlainText(demoNote(shopAddress) + introduction->toPlainText());
  }
  window.setWindowTitle(window.windowTitle() + QStringLiteral("（演示）"));
}

}  // namespace kestrune
