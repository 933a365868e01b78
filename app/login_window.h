// The sign-in to the source marketplace through the user's own browser: a browser window opens on
// the sign-in page (or on the security check that a listing met), and this small window says to
// sign in there and then close it or press 完成. Then the browser's cookies of the marketplace,
// session and HTTP-only ones included, go into the cookie store the downloads use, the browser
// closes, and the log says whether a sign-in came back.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>

#include "web/browser_driver.h"
#include "web/endpoints.h"

class QLabel;
class QPushButton;

namespace kestrune {

class BrowserSignIn;
class LogSink;
class MainWindow;
class UserDialogs;

// Where a sign-in goes: the home (its browser profile), its endpoints, the log and the dialogs
// that tell what went wrong.
struct SignInPlace {
  std::filesystem::path home;
  Endpoints endpoints;
  std::shared_ptr<LogSink> log;
  UserDialogs* dialogs = nullptr;
  // Visible for the user; tests without a display drive the same browser headless.
  BrowserWindow browserWindow = BrowserWindow::Visible;
};

// The words for a fault of the browser, for the log and message boxes.
QString browserFaultText(const BrowserFault& fault);

class LoginWindow : public QDialog {
 public:
  // Shows the note over a browser opened with `signIn`, which it finishes on 完成 or once the
  // user has closed the browser's window.
  LoginWindow(std::unique_ptr<BrowserSignIn> signIn, std::shared_ptr<LogSink> log,
              QWidget* parent = nullptr);
  ~LoginWindow() override;

  QLabel* note() const { return note_; }
  QPushButton* doneButton() const { return done_; }
  BrowserSignIn* signIn() const { return signIn_.get(); }
  // What the finished sign-in brought; empty before.
  const std::optional<CookieTransfer>& transfer() const { return transfer_; }

  void done(int result) override;

 private:
  void finishSignIn();

  std::unique_ptr<BrowserSignIn> signIn_;
  std::shared_ptr<LogSink> log_;
  QLabel* note_;
  QPushButton* done_;
  QTimer watch_;
  std::optional<CookieTransfer> transfer_;
};

// Opens the browser on `url` (the sign-in page when empty) and the note as a modal window, and
// returns when the sign-in is finished. Without a browser it says so (log and message box) and
// returns at once; the program goes on without a sign-in. True when the browser opened.
bool openLoginWindow(QWidget* parent, const SignInPlace& place, const std::string& url = {});

// Makes the window's 登录 button open the sign-in.
void bindLoginButton(MainWindow& window, const SignInPlace& place);

}  // namespace kestrune
