#include "app/single_window.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>
#include <system_error>

#include "app/widget_dialogs.h"
#include "base/digest.h"
#include "base/program_home.h"
#include "base/utf8_path.h"

namespace kestrune {
namespace {

// What a later start sends, and what the first program answers once its window is in front.
constexpr char WindowRequest[] = "window\n";
constexpr char WindowShown[] = "shown\n";

}  // namespace

QString HomeClaim::serverName(const std::filesystem::path& home) {
  std::error_code ignored;
  const std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(home, ignored), ignored);
  // Local socket names are short (a Unix socket's path has about a hundred bytes): the home is
  // known by its digest.
  return QStringLiteral("kestrune-window-") + toQt(md5Hex(pathText(full)).substr(0, 20));
}

std::expected<std::unique_ptr<HomeClaim>, HomeClaim::Refusal> HomeClaim::claim(const std::filesystem::path& home) {
  std::error_code ignored;
  std::filesystem::create_directories(optionsFolder(home), ignored);
  std::expected<HeldFile, HoldRefusal> held = holdFile(optionsFolder(home) / "window.lock");
  if (!held) return std::unexpected(Refusal{held.error().heldElsewhere, held.error().reason});

  std::unique_ptr<HomeClaim> claim(new HomeClaim);
  claim->lock_ = std::move(*held);
  claim->server_ = new QLocalServer(claim.get());
  claim->server_->setSocketOptions(QLocalServer::UserAccessOption);
  const QString name = serverName(home);
  // Holding the lock, this program is the only one on the home: a socket left by one that was
  // killed is stale.
  QLocalServer::removeServer(name);
  // Without the socket the program still runs alone on the home (the lock sees to that); a later
  // start then only cannot bring this window forward.
  if (claim->server_->listen(name)) {
    connect(claim->server_, &QLocalServer::newConnection, claim.get(), &HomeClaim::answer);
  }
  return claim;
}

HomeClaim::~HomeClaim() = default;

void HomeClaim::answer() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) {
        // A caller that sends more than a request without a line end is not one of ours.
        if (socket->bytesAvailable() > 64) socket->abort();
        return;
      }
      if (socket->readLine(64) == WindowRequest) {
        emit windowWanted();
        socket->write(WindowShown);
        socket->flush();
      }
      socket->disconnectFromServer();
    });
  }
}

bool HomeClaim::bringHolderForward(const std::filesystem::path& home, int seconds) {
  const QString name = serverName(home);
  QDeadlineTimer deadline(seconds * 1000);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(1000)) {
      socket.write(WindowRequest);
      socket.flush();
      while (!socket.canReadLine() && socket.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
      }
      return socket.canReadLine() && socket.readLine(64) == WindowShown;
    }
    // The holder may not listen yet: it is still starting.
    QThread::msleep(200);
  }
  return false;
}

}  // namespace kestrune
