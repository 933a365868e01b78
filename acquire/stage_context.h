// What a stage of the per-item pipeline may use besides the item's record: where it runs (worker
// and run), the remote hosts, the settings, the run's picture folder and catalogue-cache lock,
// and the run's pause and stop. Stages call proceed() before each request or file they write, so
// a paused run makes no new request and a stopped run none at all; they hand `cancel` to every
// fetch, so a stop abandons the requests under way.
#pragma once

#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string_view>

#include "acquire/settings.h"
#include "base/operation_log.h"
#include "web/endpoints.h"

namespace kestrune {

class DetailPageBrowser;

class CatalogueIndexes;
class EarlyPictures;
class RunGate;
struct GenerationRun;

struct StageContext {
  int workerNumber = 0;  // 1 to 5; the item's log lines show it
  const GenerationRun* run = nullptr;
  int totalItems = 0;
  OutputKind outputKind = DefaultOutputKind;
  const Endpoints* endpoints = nullptr;
  const SettingsSnapshot* settings = nullptr;
  // The program home; the catalogue cache lives in its options folder.
  std::filesystem::path home;
  // Every picture of the run goes into this folder.
  std::filesystem::path pictureFolder;
  // Held while downloading into the catalogue cache.
  std::mutex* cacheLock = nullptr;
  // The run's catalogues, each parsed once; without them each item's catalogue is parsed anew.
  CatalogueIndexes* catalogues = nullptr;
  LogSink* logSink = nullptr;
  RunGate* gate = nullptr;
  std::stop_token cancel;
  // The browser for detail pages plain requests cannot read; null when the run reads none so.
  DetailPageBrowser* detailBrowser = nullptr;
  // The item's pictures already on their way, for the picture stages to take; null when none.
  EarlyPictures* earlyPictures = nullptr;

  // Waits while the run is paused; false once it has been stopped (the stage then skips its
  // requests and writes and leaves its fields empty).
  bool proceed() const;
  // An operation-log line of this worker; dropped once the run has been stopped.
  void log(std::string_view message, LogLineKind kind = LogLineKind::Progress) const;
  // A line about the item `itemNumber`: "  线程：1  第：3/20 个宝贝 " and the message.
  void logItem(int itemNumber, std::string_view message) const;
};

}  // namespace kestrune
