#include "app/desktop_open.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace kestrune {

bool openWithDesktop(const QUrl& url) {
  if (url.isEmpty()) return false;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  // QDesktopServices only knows that xdg-open started, not that it found a handler ("no method
  // available" goes to standard error and nowhere else).
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) return false;
  // Owned here until it ends: some desktops keep xdg-open running as long as the viewer, and
  // ending it would take the viewer along.
  auto* process = new QProcess;
  QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
  process->start(opener, {url.toString(QUrl::FullyEncoded)});
  if (!process->waitForStarted(3000)) {
    delete process;
    return false;
  }
  // Still running after a while: a viewer was found and is showing the address.
  if (!process->waitForFinished(3000)) return true;
  return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
#else
  return QDesktopServices::openUrl(url);
#endif
}

}  // namespace kestrune
