// A generation run without a window, for tests and benchmarks that run whole packages: posted UI
// work runs at once on the worker that posts it, and dialogs show nothing and choose no file.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "acquire/generation_controller.h"
#include "base/user_dialogs.h"

namespace kestrune::testing {

class ImmediateRunHost : public WindowlessRunHost {
 public:
  using WindowlessRunHost::WindowlessRunHost;
  void showCompletionWindow(int, int successCount, int) override { successCount_ = successCount; }
  void postToUi(std::function<void()> task) override { task(); }

  int successCount_ = -1;  // as the completion window shows it; -1 before
};

class SilentDialogs : public UserDialogs {
 public:
  void message(const std::string&, const std::string&) override {}
  bool ask(const std::string&, const std::string&) override { return true; }
  std::optional<std::filesystem::path> chooseSaveFile(const std::string&, const std::string&,
                                                      const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::filesystem::path> chooseOpenFile(const std::string&,
                                                      const std::string&) override {
    return std::nullopt;
  }
};

}  // namespace kestrune::testing
