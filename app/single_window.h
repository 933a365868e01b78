// One window per program home. Two programs on one home would share its settings, cookie store
// and kept list and write over each other's. The first program started on a home holds the file
// options/window.lock and listens on a local socket named after the home; a later start on the
// same home asks it to bring its window to the front and ends. The hold is the system's file lock,
// which goes with the process however it ends, so a program that crashed or was killed never
// keeps the next one from starting.
#pragma once

#include <QObject>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "base/platform_files.h"

class QLocalServer;

namespace kestrune {

class HomeClaim : public QObject {
  Q_OBJECT

 public:
  struct Refusal {
    bool heldElsewhere = false;  // another program holds the home
    std::string reason;          // the system's word, when the lock could not be had otherwise
  };

  // Claims `home` for this program and listens for later starts.
  static std::expected<std::unique_ptr<HomeClaim>, Refusal> claim(const std::filesystem::path& home);
  ~HomeClaim() override;

  // Asks the program that holds `home` to bring its window to the front; true once it said it did.
  // Waits up to `seconds` for it (it may still be starting).
  static bool bringHolderForward(const std::filesystem::path& home, int seconds = 15);

  // The name of the local socket of a home's first program.
  static QString serverName(const std::filesystem::path& home);

 signals:
  // A later start on the same home asked for the window.
  void windowWanted();

 private:
  HomeClaim() = default;
  void answer();

  HeldFile lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace kestrune
