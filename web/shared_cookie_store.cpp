/*
 * Keeps the process's cookies in memory, in the order they were first stored, and persists the
 * ones with an expiry time to a file in the Netscape cookie format. Set-Cookie values are parsed
 * into StoredCookie records, checked and normalised, then stored under mutex_, where a record with
 * the same key is replaced, an expired one deletes its match, and per-domain and total bounds
 * evict entries. The changes gathered under that lock are handed to finish() only after it is
 * released: it rewrites the file when a persistent cookie changed and tells each listener.
 * cookiesFor and cookieHeaderFor select cookies for a URL by domain, path, Secure and HttpOnly.
 */
#include "web/shared_cookie_store.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/atomic_file.h"
#include "base/platform_files.h"
#include "base/utf8_path.h"
#include "base/text.h"

namespace kestrune {

namespace {

// Bounds that keep a hostile site from filling memory or the file (browsers use the same order).
constexpr std::size_t kMaxCookieBytes = 4096;
// Enforced after every store by enforceLimitsLocked; load() applies only the total bound.
constexpr std::size_t kMaxCookiesPerDomain = 180;
constexpr std::size_t kMaxCookies = 3000;

// Seconds since the epoch, the unit that expires holds.
std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// An expires of 0 marks a session cookie, which never expires by time; 1 lies in the past and is
// what removals and a non-positive Max-Age use.
bool isLive(const StoredCookie& cookie, std::int64_t at) {
  return cookie.expires == 0 || cookie.expires > at;
}

// Tabs, line breaks and other control bytes would break a header or a line of the file.
bool cleanText(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// Strips only spaces and tabs, the blanks a Set-Cookie value puts around its parts.
std::string trimBlanks(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

bool isIpAddress(std::string_view host) {
  return !host.empty() && (host.find_first_not_of("0123456789.") == std::string_view::npos ||
                           host.front() == '[');
}

// With domain "shop.example", host "a.shop.example" matches because the suffix is preceded by a
// dot, while "xshop.example" does not; host-only cookies and IP hosts need an exact match.
bool domainMatches(std::string_view host, const StoredCookie& cookie) {
  if (host == cookie.domain) return true;
  if (cookie.hostOnly || isIpAddress(host)) return false;
  return host.size() > cookie.domain.size() &&
         host.substr(host.size() - cookie.domain.size()) == cookie.domain &&
         host[host.size() - cookie.domain.size() - 1] == '.';
}

// Cookie path "/docs" matches "/docs" and "/docs/a" but not "/docsx"; a cookie path ending in '/'
// matches every longer path with that prefix. back() relies on stored paths being non-empty, which
// normalised() and load() ensure.
bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (requestPath == cookiePath) return true;
  if (requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
  return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// The path of an address without its query or fragment; "/" when it has none.
std::string requestPath(std::string_view url) {
  std::string path = UrlPath(url);
  std::size_t cut = path.find_first_of("?#");
  if (cut != std::string::npos) path.resize(cut);
  // Anything not starting with '/', including an empty path, counts as the root.
  if (path.empty() || path.front() != '/') path = "/";
  return path;
}

// The path a cookie without a Path attribute gets: the directory of the request path.
std::string defaultPath(std::string_view url) {
  std::string path = requestPath(url);
  std::size_t lastSlash = path.rfind('/');
  // "/a/b/c" gives "/a/b", while "/a" and "/" both give "/".
  if (lastSlash == 0 || lastSlash == std::string::npos) return "/";
  return path.substr(0, lastSlash);
}

// Only the scheme is compared, in any letter case; every other URL counts as insecure.
bool isSecureUrl(std::string_view url) { return LowerAscii(url.substr(0, 8)) == "https://"; }

// The cookie in the store's own form, or nullopt when it could break a Cookie line ("; " or "="
// where they would start another cookie) or a line of the file (control bytes, tabs).
std::optional<StoredCookie> normalised(StoredCookie cookie) {
  // Leading dots are dropped and letter case folded, so ".Shop.Example" is stored as
  // "shop.example" and both forms find the same entry.
  cookie.domain = LowerAscii(cookie.domain);
  while (!cookie.domain.empty() && cookie.domain.front() == '.') cookie.domain.erase(0, 1);
  if (cookie.path.empty() || cookie.path.front() != '/') cookie.path = "/";
  // A value may contain '=' but not ';'; the name may contain neither.
  if (cookie.name.empty() || cookie.domain.empty() ||
      cookie.name.size() + cookie.value.size() > kMaxCookieBytes || !cleanText(cookie.name) ||
      !cleanText(cookie.value) || !cleanText(cookie.domain) || !cleanText(cookie.path) ||
      cookie.name.find_first_of("=;") != std::string::npos ||
      cookie.value.find(';') != std::string::npos) {
    return std::nullopt;
  }
  return cookie;
}

}  // namespace

namespace {

// Guards the process-wide pointer only; each store's own data has its own mutexes.
std::mutex processStoreMutex;
std::shared_ptr<SharedCookieStore> processStore;

}  // namespace

// Creates a store on first use if none was set; every caller then shares the same object.
std::shared_ptr<SharedCookieStore> sharedCookieStore() {
  std::lock_guard lock(processStoreMutex);
  if (!processStore) processStore = std::make_shared<SharedCookieStore>();
  return processStore;
}

// Holders of the previous store keep it alive through their own shared_ptr; passing null makes the
// next sharedCookieStore() call create a fresh one.
void setSharedCookieStore(std::shared_ptr<SharedCookieStore> store) {
  std::lock_guard lock(processStoreMutex);
  processStore = std::move(store);
}

std::filesystem::path cookieStoreFile(const std::filesystem::path& optionsFolder) {
  return optionsFolder / "cookies.txt";
}

// The store starts from the file's contents; a file that cannot be opened leaves it empty.
SharedCookieStore::SharedCookieStore(std::filesystem::path file) : file_(std::move(file)) { load(); }

bool SharedCookieStore::setFromHeader(std::string_view url, std::string_view setCookieValue,
                                      int quietListener) {
  // set() normalises the parsed cookie again, and its result is the return value.
  std::optional<StoredCookie> cookie = cookieOfHeader(url, setCookieValue);
  return cookie && set(*cookie, quietListener);
}

// All values are stored under one lock and reported in one finish(), so the file is written at
// most once. taken counts every value that parsed, including deletions and unchanged cookies.
int SharedCookieStore::setFromHeaders(std::string_view url,
                                      const std::vector<std::string>& setCookieValues,
                                      int quietListener) {
  std::vector<CookieChange> changes;
  bool persistentTouched = false;
  int taken = 0;
  {
    std::lock_guard lock(mutex_);
    for (const std::string& value : setCookieValues) {
      std::optional<StoredCookie> cookie = cookieOfHeader(url, value);
      if (!cookie) continue;
      storeLocked(std::move(*cookie), changes, persistentTouched);
      ++taken;
    }
  }
  finish(changes, persistentTouched, quietListener);
  return taken;
}

std::optional<StoredCookie> SharedCookieStore::cookieOfHeader(std::string_view url,
                                                              std::string_view setCookieValue) const {
  const std::string host = UrlHost(url);
  if (host.empty()) return std::nullopt;

  // The first part is "name=value"; every later part is an attribute, and unknown ones are
  // ignored.
  std::vector<std::string> parts = SplitText(setCookieValue, ";");
  if (parts.empty()) return std::nullopt;
  std::size_t equals = parts[0].find('=');
  if (equals == std::string::npos) return std::nullopt;
  StoredCookie cookie;
  cookie.name = trimBlanks(std::string_view(parts[0]).substr(0, equals));
  cookie.value = trimBlanks(std::string_view(parts[0]).substr(equals + 1));
  // An over-long or control-character name or value rejects the whole cookie.
  if (cookie.name.empty() || cookie.name.size() + cookie.value.size() > kMaxCookieBytes ||
      !cleanText(cookie.name) || !cleanText(cookie.value)) {
    return std::nullopt;
  }
  cookie.domain = host;
  // Without a Domain attribute the cookie keeps the request host; without a Path attribute it gets
  // the request's directory.
  cookie.path = defaultPath(url);

  bool haveMaxAge = false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    std::size_t eq = part.find('=');
    std::string key = LowerAscii(trimBlanks(part.substr(0, eq)));
    std::string value = eq == std::string_view::npos ? std::string() : trimBlanks(part.substr(eq + 1));
    if (key == "max-age") {
      char* end = nullptr;
      // A value with trailing text such as "60s" is skipped and leaves the expiry unchanged.
      long long seconds = std::strtoll(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0') continue;
      haveMaxAge = true;
      // Max-Age wins over Expires in either order: here it overwrites, and a later Expires is
      // skipped. Values of 0 or below give 1 (already expired), and larger ones are capped at 400
      // days (34560000 s).
      cookie.expires = seconds <= 0 ? 1 : now() + std::min<long long>(seconds, 400LL * 86400);
    } else if (key == "expires" && !haveMaxAge) {
      // curl_getdate returns -1 for a date it cannot parse, and that attribute is then ignored.
      time_t when = curl_getdate(value.c_str(), nullptr);
      if (when == -1) continue;
      cookie.expires = when <= 0 ? 1 : static_cast<std::int64_t>(when);
    } else if (key == "domain") {
      std::string domain = LowerAscii(value);
      while (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
      if (domain.empty()) continue;
      StoredCookie probe;
      probe.domain = domain;
      probe.hostOnly = false;
      // A site may set cookies for itself and its parents, never for a sibling or a bare
      // top-level name.
      if (!domainMatches(host, probe)) return std::nullopt;
      if (domain != host && domain.find('.') == std::string::npos) return std::nullopt;
      cookie.domain = domain;
      // A Domain attribute widens the cookie to subdomains unless the host is an IP address.
      cookie.hostOnly = isIpAddress(host);
    } else if (key == "path") {
      // A Path attribute not starting with '/' is ignored, and the default path stays.
      if (!value.empty() && value.front() == '/' && cleanText(value)) cookie.path = value;
    } else if (key == "secure") {
      cookie.secure = true;
    } else if (key == "httponly") {
      cookie.httpOnly = true;
    }
  }
  return normalised(std::move(cookie));
}

// False only when normalisation rejects the cookie; an unchanged cookie still returns true.
bool SharedCookieStore::set(const StoredCookie& given, int quietListener) {
  std::optional<StoredCookie> cookie = normalised(given);
  if (!cookie) return false;
  std::vector<CookieChange> changes;
  bool persistentTouched = false;
  {
    std::lock_guard lock(mutex_);
    storeLocked(std::move(*cookie), changes, persistentTouched);
  }
  finish(changes, persistentTouched, quietListener);
  return true;
}

void SharedCookieStore::remove(const StoredCookie& cookie, int quietListener) {
  StoredCookie gone = cookie;
  // An expiry of 1 fails isLive, so storeLocked deletes the matching entry; if nothing matches,
  // nothing changes and no one is told.
  gone.expires = 1;
  (void)set(gone, quietListener);
}

void SharedCookieStore::setLog(std::shared_ptr<LogSink> log) {
  std::lock_guard lock(logMutex_);
  log_ = std::move(log);
}

// Every entry is reported as removed, and the file is rewritten if any of them was persistent.
void SharedCookieStore::clear() {
  std::vector<CookieChange> changes;
  bool persistentTouched = false;
  {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
      changes.push_back({entry.cookie, true});
      persistentTouched = persistentTouched || entry.cookie.expires != 0;
    }
    entries_.clear();
  }
  finish(changes, persistentTouched, 0);
}

void SharedCookieStore::storeLocked(StoredCookie cookie, std::vector<CookieChange>& changes,
                                    bool& persistentTouched) {
  auto existing = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& entry) { return entry.cookie.sameKey(cookie); });
  // A cookie that is already dead deletes the entry with the same key and is not stored itself.
  if (!isLive(cookie, now())) {
    if (existing == entries_.end()) return;
    persistentTouched = persistentTouched || existing->cookie.expires != 0;
    changes.push_back({existing->cookie, true});
    entries_.erase(existing);
    return;
  }
  if (existing != entries_.end()) {
    // An identical cookie yields no change, so no save and no listener call follow.
    if (existing->cookie == cookie) return;
    // Session cookies are not in the file, so a save is needed only when the old or the new cookie
    // has an expiry.
    persistentTouched = persistentTouched || existing->cookie.expires != 0 || cookie.expires != 0;
    existing->cookie = cookie;  // a replaced cookie keeps its place in the order
  } else {
    persistentTouched = persistentTouched || cookie.expires != 0;
    entries_.push_back({cookie, nextCreated_++});
  }
  changes.push_back({std::move(cookie), false});
  // Limits are checked for the stored cookie's domain, then for the whole store.
  enforceLimitsLocked(changes.back().cookie.domain, changes, persistentTouched);
}

void SharedCookieStore::enforceLimitsLocked(const std::string& domain,
                                            std::vector<CookieChange>& changes,
                                            bool& persistentTouched) {
  const std::int64_t at = now();
  auto evict = [&](auto predicate, std::size_t limit) {
    std::size_t count = std::count_if(entries_.begin(), entries_.end(), predicate);
    // Expired cookies go first, then the oldest (entries_ is in creation order).
    for (auto it = entries_.begin(); count > limit && it != entries_.end();) {
      if (predicate(*it) && !isLive(it->cookie, at)) {
        // An expired cookie always has a non-zero expiry, so the file always changes.
        persistentTouched = true;
        changes.push_back({it->cookie, true});
        it = entries_.erase(it);
        --count;
      } else {
        ++it;
      }
    }
    // For example, a domain with 181 cookies and none expired loses its oldest one; a newly added
    // cookie sits at the end, so it goes last.
    for (auto it = entries_.begin(); count > limit && it != entries_.end();) {
      if (predicate(*it)) {
        persistentTouched = persistentTouched || it->cookie.expires != 0;
        changes.push_back({it->cookie, true});
        it = entries_.erase(it);
        --count;
      } else {
        ++it;
      }
    }
  };
  evict([&](const Entry& entry) { return entry.cookie.domain == domain; }, kMaxCookiesPerDomain);
  evict([](const Entry&) { return true; }, kMaxCookies);
}

void SharedCookieStore::finish(const std::vector<CookieChange>& changes, bool persistentTouched,
                               int quietListener) {
  if (changes.empty()) return;
  // Runs after mutex_ is released, since save() takes it again through all().
  if (persistentTouched) save();
  std::lock_guard lock(listenerMutex_);
  // Listeners are called with listenerMutex_ held, each hearing every change in order, except the
  // one whose id equals quietListener.
  for (const auto& [id, listener] : listeners_) {
    if (id == quietListener) continue;
    for (const CookieChange& change : changes) listener(change);
  }
}

std::vector<StoredCookie> SharedCookieStore::cookiesFor(std::string_view url,
                                                        bool includeHttpOnly) const {
  const std::string host = UrlHost(url);
  const std::string path = requestPath(url);
  const bool secure = isSecureUrl(url);
  const std::int64_t at = now();
  std::vector<const Entry*> matching;
  {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
      const StoredCookie& cookie = entry.cookie;
      // Cookies that fail the liveness, Secure or HttpOnly checks are skipped before domain and
      // path are compared.
      if (!isLive(cookie, at) || (cookie.secure && !secure) || (cookie.httpOnly && !includeHttpOnly))
        continue;
      if (!domainMatches(host, cookie) || !pathMatches(path, cookie.path)) continue;
      matching.push_back(&entry);
    }
    // Longer paths come first, and among equal lengths the earlier-created cookie comes first: a
    // "/a/b" cookie goes before a "/" cookie.
    std::stable_sort(matching.begin(), matching.end(), [](const Entry* a, const Entry* b) {
      if (a->cookie.path.size() != b->cookie.path.size())
        return a->cookie.path.size() > b->cookie.path.size();
      return a->created < b->created;
    });
    std::vector<StoredCookie> result;
    result.reserve(matching.size());
    // Copies are returned, so the caller can use them after the lock is released.
    for (const Entry* entry : matching) result.push_back(entry->cookie);
    return result;
  }
}

std::string SharedCookieStore::cookieHeaderFor(std::string_view url, bool includeHttpOnly) const {
  std::string header;
  for (const StoredCookie& cookie : cookiesFor(url, includeHttpOnly)) {
    // Joined as "a=1; b=2"; an empty string when nothing matches.
    if (!header.empty()) header += "; ";
    header += cookie.name + "=" + cookie.value;
  }
  return header;
}

// Live cookies only, in creation order.
std::vector<StoredCookie> SharedCookieStore::all() const {
  const std::int64_t at = now();
  std::lock_guard lock(mutex_);
  std::vector<StoredCookie> result;
  for (const Entry& entry : entries_) {
    if (isLive(entry.cookie, at)) result.push_back(entry.cookie);
  }
  return result;
}

int SharedCookieStore::addListener(std::function<void(const CookieChange&)> listener) {
  std::lock_guard lock(listenerMutex_);
  int id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void SharedCookieStore::removeListener(int id) {
  std::lock_guard lock(listenerMutex_);
  listeners_.erase(id);
}

// The file is in the Netscape cookie format that curl and browsers' export tools also use:
// domain, subdomains flag, path, secure flag, expiry, name, value; "#HttpOnly_" marks HttpOnly.
void SharedCookieStore::save() const {
  // A store without a file keeps its cookies in memory only.
  if (file_.empty()) return;
  std::lock_guard fileLock(fileMutex_);
  std::ostringstream text;
  text << "# Netscape HTTP Cookie File\n# Written by KestruneTrellisor; holds sign-ins, keep it private.\n";
  // Only persistent cookies go into the file; session cookies end with the process.
  for (const StoredCookie& cookie : all()) {
    if (cookie.expires == 0) continue;
    // A cookie that also applies to subdomains gets a leading dot and the TRUE flag; a host-only
    // cookie gets neither.
    text << (cookie.httpOnly ? "#HttpOnly_" : "") << (cookie.hostOnly ? "" : ".") << cookie.domain
         << '\t' << (cookie.hostOnly ? "FALSE" : "TRUE") << '\t' << cookie.path << '\t'
         << (cookie.secure ? "TRUE" : "FALSE") << '\t' << cookie.expires << '\t' << cookie.name
         << '\t' << cookie.value << '\n';
  }
  std::error_code error;
  std::filesystem::create_directories(file_.parent_path(), error);
  // Owner-only from its creation on, before the sign-ins are written into it.
  const auto written = writeFileAtomically(file_, text.str(), FileAccess::OwnerOnly);
  // On failure the cookies in memory stay as they are, and one line goes to the log sink, if one
  // is set.
  if (!written) {
    std::shared_ptr<LogSink> log;
    {
      std::lock_guard lock(logMutex_);
      log = log_;
    }
    appendLogLine(log.get(), "  登录信息没有保存，无法写入文件：" + pathText(file_) + "（" +
                                   written.error() + "）\r\n");
  }
}

void SharedCookieStore::load() {
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;
  const std::int64_t at = now();
  std::string line;
  std::lock_guard lock(mutex_);
  while (std::getline(in, line)) {
    // Lines ending in CR LF are read like lines ending in LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    StoredCookie cookie;
    constexpr std::string_view httpOnlyMark = "#HttpOnly_";
    // An HttpOnly line is parsed without its prefix, while every other line starting with '#' is a
    // comment.
    if (line.rfind(httpOnlyMark, 0) == 0) {
      cookie.httpOnly = true;
      line.erase(0, httpOnlyMark.size());
    } else if (line.empty() || line.front() == '#') {
      continue;
    }
    std::vector<std::string> fields = SplitText(line, "\t");
    if (fields.size() == 6) fields.emplace_back();  // an empty value leaves no last field
    if (fields.size() != 7) continue;
    cookie.domain = LowerAscii(fields[0]);
    // Any flag other than exactly "TRUE" gives a host-only cookie.
    cookie.hostOnly = fields[1] != "TRUE";
    while (!cookie.domain.empty() && cookie.domain.front() == '.') cookie.domain.erase(0, 1);
    cookie.path = fields[2];
    cookie.secure = fields[3] == "TRUE";
    // An unreadable expiry reads as 0, and the check below skips such a line.
    cookie.expires = std::strtoll(fields[4].c_str(), nullptr, 10);
    cookie.name = fields[5];
    cookie.value = fields[6];
    // Session and expired lines are dropped, since the file should hold only live persistent
    // cookies.
    if (cookie.domain.empty() || cookie.name.empty() || cookie.path.empty() ||
        cookie.path.front() != '/' ||
        !isLive(cookie, at) || cookie.expires == 0) {
      continue;
    }
    auto existing = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.cookie.sameKey(cookie); });
    // When a key repeats, the later line wins; once 3000 entries are loaded, further new keys are
    // ignored.
    if (existing != entries_.end()) {
      existing->cookie = cookie;
    } else if (entries_.size() < kMaxCookies) {
      entries_.push_back({cookie, nextCreated_++});
    }
  }
}

}  // namespace kestrune
