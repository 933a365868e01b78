/*
 * Accepts loopback connections on each listener with one thread per client, terminates TLS where
 * the listener has a context, and parses HTTP/1.1 requests from the raw stream so the recorded
 * head keeps the client's own lines. Each request goes through answer(), which counts it as under
 * way, records it through the hooks, and applies any fault taken for its target. Otherwise it
 * forwards the request to the backend port on a fresh loopback connection, with framing headers
 * stripped, and relays the whole reply. The connection list and the traffic counters sit under
 * mutex_, and every wait reads stopping_ so that stop() can shut sockets and join the accept
 * thread and then each connection thread. listen() must come before start(), because acceptLoop()
 * takes listeners_ only once.
 */
#include "tools/demo-market/front.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace kestrune::demo {
namespace {

// The front is built on Linux alone: a Windows test asks the build machine's market for one.
using SocketHandle = int;
// The value socket() and accept() return on failure; it also marks a Connection whose socket is
// already closed.
const SocketHandle kNoSocket = -1;
void closeSocket(SocketHandle s) { ::close(s); }
// Returns poll's count: above 0 when ready, 0 on time-out, below 0 on error.
int pollOne(SocketHandle s, short events, int ms) {
  pollfd entry{s, events, 0};
  return ::poll(&entry, 1, ms);
}
using PollEntry = pollfd;
int pollMany(PollEntry* entries, size_t count, int ms) { return ::poll(entries, static_cast<nfds_t>(count), ms); }
// With this flag, a plain send to a peer that has gone returns an error instead of raising
// SIGPIPE. TLS writes do not pass this flag, which is why start() ignores the signal.
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kShutdownBoth = SHUT_RDWR;
using SendSize = size_t;

using namespace std::chrono_literals;

// A request head larger than this is refused: it protects the market from runaway clients.
constexpr size_t kMaxHeadBytes = 256 * 1024;
// A body larger than this, whether declared or summed over chunks, ends the connection without an
// answer.
constexpr size_t kMaxBodyBytes = 64 * 1024 * 1024;
// Default wait for each read. A client silent this long makes read() return 0, readRequest give up
// and the connection close.
constexpr auto kIdleLimit = 30s;

// Compares ASCII case-insensitively. Bytes go through unsigned char, because tolower on a negative
// char is undefined.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Returns everything before the first colon, untrimmed. A line without a colon gets an empty name,
// so it matches no header and is recorded but never forwarded.
std::string_view headerName(std::string_view line) {
  auto colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view{} : line.substr(0, colon);
}

// Returns the text after the first colon with spaces and tabs trimmed from both ends; e.g.
// "Content-Length:  42 " gives "42".
std::string_view headerValue(std::string_view line) {
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  auto value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

}  // namespace

// Reads and writes one connection, plain or TLS, giving up when the market stops.
class Stream {
 public:
  // Borrows the socket, the TLS session and the stop flag. Closing and freeing them stays with the
  // caller: serve's finish, or answer for the backend socket.
  Stream(SocketHandle socket, SSL* tls, const std::atomic<bool>& stopping)
      : socket_(socket), tls_(tls), stopping_(stopping) {}

  // poll cannot see bytes OpenSSL has already decrypted, so those count as readable first.
  // Otherwise it polls in slices of at most 100 ms so a stop is noticed quickly; e.g. a 250 ms
  // time-out polls for 100, 100 and then 50 ms.
  bool waitReadable(std::chrono::milliseconds timeout) {
    if (tls_ && SSL_pending(tls_) > 0) return true;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!stopping_) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      int ready = pollOne(socket_, POLLIN, static_cast<int>(std::min<long long>(left.count(), 100)));
      if (ready > 0) return true;
      if (ready < 0) return false;
    }
    return false;
  }

  // Up to size bytes; 0 at the end of the stream, on failure, time-out or stop.
  size_t read(char* buffer, size_t size, std::chrono::milliseconds timeout = kIdleLimit) {
    if (!waitReadable(timeout)) return 0;
    if (tls_) {
      // SSL_read takes an int length, so the request is capped at 1 GiB.
      int got = SSL_read(tls_, buffer, static_cast<int>(std::min<size_t>(size, 1 << 30)));
      return got > 0 ? static_cast<size_t>(got) : 0;
    }
    auto got = ::recv(socket_, buffer, static_cast<SendSize>(size), 0);
    return got > 0 ? static_cast<size_t>(got) : 0;
  }

  // Loops because one send may take only part of the data. Returns false on the first failure and
  // leaves the rest unsent. TLS pieces are capped at 1 MiB to fit SSL_write's int length.
  bool write(std::string_view data) {
    while (!data.empty()) {
      if (tls_) {
        int sent = SSL_write(tls_, data.data(), static_cast<int>(std::min<size_t>(data.size(), 1 << 20)));
        if (sent <= 0) return false;
        data.remove_prefix(static_cast<size_t>(sent));
      } else {
        auto sent = ::send(socket_, data.data(), static_cast<SendSize>(data.size()), kSendFlags);
        if (sent <= 0) return false;
        data.remove_prefix(static_cast<size_t>(sent));
      }
    }
    return true;
  }

 private:
  SocketHandle socket_;
  SSL* tls_;
  const std::atomic<bool>& stopping_;
};

// Reads more bytes into buffer; false when the stream ended first.
bool readMore(Stream& stream, std::string& buffer) {
  // Reads 16 KiB per call. Callers loop until their delimiter or their length is in the buffer.
  char chunk[16 * 1024];
  size_t got = stream.read(chunk, sizeof chunk);
  if (got == 0) return false;
  buffer.append(chunk, got);
  return true;
}

// recorded keeps every header line as received; forwardLines holds only the lines the backend may
// see.
struct ParsedRequest {
  RecordedRequest recorded;
  std::vector<std::string> forwardLines;  // header lines handed to the server behind
};

namespace {

// Reads one request: its head line by line as sent, then its body by Content-Length or chunks.
std::optional<ParsedRequest> readRequest(Stream& stream) {
  // The head grows until the blank line. The limit is checked before each read, so the buffer can
  // pass kMaxHeadBytes by at most one chunk before the request is refused.
  std::string buffer;
  size_t headEnd;
  while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHeadBytes || !readMore(stream, buffer)) return std::nullopt;
  }
  ParsedRequest request;
  RecordedRequest& recorded = request.recorded;
  // head stops before the final CRLFCRLF, so the last header line has no CRLF after it and is cut
  // at npos.
  std::string_view head(buffer.data(), headEnd);
  auto lineEnd = head.find("\r\n");
  std::string_view requestLine = head.substr(0, lineEnd);
  // The method runs to the first space and the version starts after the last, so a target with
  // spaces stays whole; e.g. "GET /a b HTTP/1.1" gives the target "/a b". A line with fewer than
  // two spaces is refused.
  auto firstSpace = requestLine.find(' ');
  auto lastSpace = requestLine.rfind(' ');
  if (firstSpace == std::string_view::npos || lastSpace == firstSpace) return std::nullopt;
  recorded.method = std::string(requestLine.substr(0, firstSpace));
  recorded.target = std::string(requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1));
  recorded.version = std::string(requestLine.substr(lastSpace + 1));

  size_t contentLength = 0;
  bool chunked = false;
  bool expectContinue = false;
  // Each step takes the line after the previous CRLF. If the request line is the whole head,
  // lineEnd is already npos and no headers are read.
  while (lineEnd != std::string_view::npos) {
    size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    auto line = head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
    recorded.headerLines.emplace_back(line);
    auto name = headerName(line);
    auto value = headerValue(line);
    // A repeated Content-Length keeps the last value, and a value that is not a number parses as
    // 0.
    if (equalsIgnoringCase(name, "Content-Length")) {
      contentLength = std::strtoull(std::string(value).c_str(), nullptr, 10);
    } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
      // Any value containing "chunked" selects chunked framing, and chunked framing takes
      // precedence over Content-Length below.
      chunked = value.find("chunked") != std::string_view::npos;
    } else if (equalsIgnoringCase(name, "Expect")) {
      expectContinue = equalsIgnoringCase(value, "100-continue");
    }
    // The server behind gets the request without framing and encoding wishes: the front
    // re-frames the body, and answers stay uncompressed so clients read them as sent.
    for (std::string_view dropped : {"Content-Length", "Transfer-Encoding", "Expect", "Accept-Encoding",
                                     "Connection", "Keep-Alive", "TE", "X-Demo-Market-Secure"}) {
      if (equalsIgnoringCase(name, dropped)) name = {};
    }
    if (!name.empty()) request.forwardLines.emplace_back(line);
  }
  // Refused before any body byte is read.
  if (contentLength > kMaxBodyBytes) return std::nullopt;

  std::string rest = buffer.substr(headEnd + 4);
  // The interim answer goes out only when the client is waiting for it: no body bytes came with
  // the head, yet a body is expected.
  if (expectContinue && rest.empty() && (contentLength > 0 || chunked)) {
    if (!stream.write("HTTP/1.1 100 Continue\r\n\r\n")) return std::nullopt;
  }
  if (chunked) {
    // position is the offset in rest of the next chunk-size line. Chunk data is copied into body,
    // and rest only grows.
    size_t position = 0;
    for (;;) {
      size_t sizeEnd;
      while ((sizeEnd = rest.find("\r\n", position)) == std::string::npos) {
        if (!readMore(stream, rest)) return std::nullopt;
      }
      // Parses the size as hex; an extension after ';' stops the parse, e.g. "1a;x" gives 26.
      size_t chunkSize = std::strtoull(rest.substr(position, sizeEnd - position).c_str(), nullptr, 16);
      if (recorded.body.size() + chunkSize > kMaxBodyBytes) return std::nullopt;
      size_t dataStart = sizeEnd + 2;
      // A zero size is the last chunk.
      if (chunkSize == 0) {
        // Optional trailer lines end with an empty line.
        while (rest.compare(dataStart, 2, "\r\n") != 0 && rest.find("\r\n\r\n", dataStart) == std::string::npos) {
          if (!readMore(stream, rest)) break;
        }
        break;
      }
      // Waits for the chunk's data and the CRLF after it; position then moves past both.
      while (rest.size() < dataStart + chunkSize + 2) {
        if (!readMore(stream, rest)) return std::nullopt;
      }
      recorded.body.append(rest, dataStart, chunkSize);
      position = dataStart + chunkSize + 2;
    }
  } else {
    // With neither framing header, contentLength is 0 and the body stays empty.
    while (rest.size() < contentLength) {
      if (!readMore(stream, rest)) return std::nullopt;
    }
    recorded.body = rest.substr(0, contentLength);
  }
  return request;
}

// Opens a new loopback connection for each request. Returns kNoSocket when it cannot connect, and
// answer() turns that into a 502.
SocketHandle connectBackend(int port) {
  SocketHandle socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket == kNoSocket) return kNoSocket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closeSocket(socket);
    return kNoSocket;
  }
  return socket;
}

// Builds a complete close-delimited HTML answer with its length. Callers may splice a Retry-After
// header in after the status line.
std::string simpleAnswer(int status, std::string_view reason, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
         "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

}  // namespace

// Owned by connections_. The thread sets finished as its last act, so reapFinished can join it
// right away.
struct Front::Connection {
  SocketHandle socket = kNoSocket;  // guarded by Front::mutex_ once the thread runs
  std::thread thread;
  std::atomic<bool> finished{false};
};

Front::Front(int backendPort, Hooks hooks) : backendPort_(backendPort), hooks_(std::move(hooks)) {}

// Destroying a Front that is still running stops it first, joining every thread.
Front::~Front() { stop(); }

// The port is read back with getsockname, so a request for port 0 returns the port the system
// chose. SO_REUSEADDR lets a port still in TIME_WAIT be bound again.
int Front::listen(int port, SSL_CTX* tls) {
  SocketHandle socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket == kNoSocket) throw std::runtime_error("demo market: cannot create a socket");
  int yes = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket, 128) != 0) {
    closeSocket(socket);
    throw std::runtime_error("demo market: cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  socklen_t length = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  int bound = ntohs(address.sin_port);
  listeners_.push_back({static_cast<long long>(socket), bound, tls});
  return bound;
}

void Front::start() {
  // A client that hangs up while a TLS answer is being written must not end the whole process.
  std::signal(SIGPIPE, SIG_IGN);
  // Cleared before the thread starts, since acceptLoop runs only while it is false.
  stopping_ = false;
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

// Order matters. The flag is set under mutex_ so a pause() cannot miss it between its check and
// its wait. The accept thread is joined before the listeners close, so it never polls a closed
// descriptor, and before the list is walked, so no connection is added during the walk.
void Front::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (acceptThread_.joinable()) acceptThread_.join();
  for (auto& listener : listeners_) closeSocket(static_cast<SocketHandle>(listener.socket));
  listeners_.clear();
  {
    // Wakes every connection blocked in a read or write; each then closes its own socket.
    std::lock_guard lock(mutex_);
    for (auto& connection : connections_) {
      // Uses shutdown rather than close, because the serving thread still owns the descriptor and
      // closes it in finish under the same lock.
      if (connection->socket != kNoSocket) ::shutdown(connection->socket, kShutdownBoth);
    }
  }
  // Joined outside the lock, because each thread's finish takes mutex_.
  for (auto& connection : connections_) {
    if (connection->thread.joinable()) connection->thread.join();
  }
  connections_.clear();
}

// operator[] creates an empty entry for a port it has not seen, so an unused port reads as zeros.
PortTraffic Front::traffic(int port) {
  std::lock_guard lock(mutex_);
  return traffic_[port];
}

void Front::clearTraffic() {
  std::lock_guard lock(mutex_);
  traffic_.clear();
}

// Waits on wake_ so that stop() cuts it short. wait_for returns true when stopping_ became set,
// hence the negation.
bool Front::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, duration, [this] { return stopping_.load(); });
}

// Finished connections are moved out under the lock and joined after it, so no join ever holds
// mutex_.
void Front::reapFinished() {
  std::list<std::unique_ptr<Connection>> done;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->finished) {
        done.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& connection : done) connection->thread.join();
}

// The poll set is built once from listeners_, entry for entry, so listeners added after start()
// are never polled.
void Front::acceptLoop() {
  std::vector<PollEntry> entries;
  for (const auto& listener : listeners_) {
    PollEntry entry{};
    entry.fd = static_cast<SocketHandle>(listener.socket);
    entry.events = POLLIN;
    entries.push_back(entry);
  }
  while (!stopping_) {
    reapFinished();
    for (auto& entry : entries) entry.revents = 0;
    // 100 ms poll slices limit how late a stop is seen. Each pass first joins the connections that
    // have finished.
    if (pollMany(entries.data(), entries.size(), 100) <= 0) continue;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!(entries[i].revents & POLLIN)) continue;
      const Listener& listener = listeners_[i];
      SocketHandle client = ::accept(entries[i].fd, nullptr, nullptr);
      if (client == kNoSocket) continue;
      int yes = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
      auto connection = std::make_unique<Connection>();
      connection->socket = client;
      Connection* raw = connection.get();
      // The stop check and the insertion share mutex_ with stop(). A new connection therefore
      // either joins the list that stop() shuts down, or is closed here.
      std::lock_guard lock(mutex_);
      if (stopping_) {
        closeSocket(client);
        return;
      }
      connections_.push_back(std::move(connection));
      // listener is captured by value, so serve still has it after stop() clears listeners_. raw
      // stays valid because a Connection is destroyed only after its thread is joined.
      raw->thread = std::thread([this, raw, listener] {
        serve(*raw, listener);
        raw->finished = true;
      });
    }
  }
}

void Front::serve(Connection& connection, const Listener& listener) {
  SocketHandle socket = connection.socket;
  SSL* tls = nullptr;
  bool resetAtClose = false;
  // finish frees the TLS session and, for a reset fault, sets a zero linger so that close sends
  // RST. It closes under mutex_, so stop() never shuts down a closed descriptor.
  auto finish = [&] {
    if (tls) {
      // A reset must look abrupt, so it sends no TLS close_notify.
      if (!resetAtClose) SSL_shutdown(tls);
      SSL_free(tls);
    }
    if (resetAtClose) {
      linger hard{1, 0};
      ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    }
    std::lock_guard lock(mutex_);
    closeSocket(socket);
    connection.socket = kNoSocket;
  };

  // The delay comes before the connection is counted or TLS is set up. A stop during the delay
  // closes the socket at once.
  const auto connectionDelay = hooks_.connectionDelay ? hooks_.connectionDelay() : 0ms;
  // The round trips of setting up a connection: one for TCP, one more for the TLS handshake.
  if (connectionDelay > 0ms && !pause(listener.tls ? 2 * connectionDelay : connectionDelay)) {
    finish();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    ++traffic_[listener.port].connections;
  }
  if (listener.tls) {
    tls = SSL_new(listener.tls);
    SSL_set_fd(tls, static_cast<int>(socket));
    // Clears this thread's OpenSSL error queue so the failure does not show up in later calls. tls
    // is nulled before finish, so the session is freed only once.
    if (SSL_accept(tls) != 1) {
      ERR_clear_error();
      SSL_free(tls);
      tls = nullptr;
      finish();
      return;
    }
  }
  Stream stream(socket, tls, stopping_);
  // Requests follow one another on the connection for as long as the client keeps it.
  while (auto request = readRequest(stream)) {
    if (!answer(stream, &*request, listener, resetAtClose)) break;
  }
  finish();
}

// Faults apply in a fixed order: latency, then hang, reset, server error, status, garbage body,
// huge body, and last forwarding with a truncated or slow body. Only the first that matches runs,
// and each fault path returns false, which closes the connection.
bool Front::answer(Stream& stream, ParsedRequest* request, const Listener& listener, bool& resetAtClose) {
  // A request counts as under way from its arrival until its answer begins to go out (or the
  // connection ends without one): a client cannot have had the answer, and sent its next
  // request, before that.
  {
    std::lock_guard lock(mutex_);
    PortTraffic& traffic = traffic_[listener.port];
    // The count rises before max, so this request is included; e.g. with two requests already
    // under way the count becomes 3, and the peak rises to 3 if it was lower.
    traffic.peakRequestsAtOnce = std::max(traffic.peakRequestsAtOnce, ++underWay_[listener.port]);
  }
  // counted makes answering() run once: calling it before a write and again from AtExit lowers
  // underWay_ only once.
  bool counted = true;
  const auto answering = [&] {
    if (!counted) return;
    counted = false;
    std::lock_guard lock(mutex_);
    --underWay_[listener.port];
  };
  // A scope guard, so that every return, including the fault returns that write nothing, lowers
  // the count.
  struct AtExit {
    const decltype(answering)& run;
    ~AtExit() { run(); }
  } atExit{answering};

  request->recorded.received = std::chrono::steady_clock::now();
  request->recorded.secure = listener.tls != nullptr;
  request->recorded.port = listener.port;
  std::string target = request->recorded.target;
  if (hooks_.record) hooks_.record(request->recorded);

  Fault fault;
  if (hooks_.takeFault) {
    if (auto found = hooks_.takeFault(target)) fault = *found;
  }
  // The fault's latency adds to the general latency; e.g. 200 ms plus a 300 ms fault waits 500 ms.
  auto latency = (hooks_.latency ? hooks_.latency() : 0ms) + fault.latency;
  if (latency > 0ms && !pause(latency)) {
    return false;
  }
  if (fault.hang) {
    // Hold the connection, answering nothing, until the client gives up or the market stops.
    char scratch[4096];
    while (!stopping_) {
      if (!stream.waitReadable(100ms)) continue;
      // What the client sends is thrown away; only its end of stream, an error or a stop ends the
      // hang.
      if (stream.read(scratch, sizeof scratch, 100ms) == 0) break;
    }
    return false;
  }
  if (fault.reset) {
    // Nothing is written; serve's finish then closes with a zero linger.
    resetAtClose = true;
    return false;
  }
  if (fault.serverError) {
    answering();
    stream.write(simpleAnswer(500, "Internal Server Error", "<html><body>500 Internal Server Error</body></html>"));
    return false;
  }
  if (fault.status > 0) {
    std::string busy = simpleAnswer(fault.status, fault.status == 429 ? "Too Many Requests" : "Service Unavailable",
                                    "<html><body>" + std::to_string(fault.status) + "</body></html>");
    if (fault.retryAfterSeconds >= 0) {
      // Inserts the header right after the status line. A negative value means no Retry-After.
      busy.insert(busy.find("\r\n") + 2, "Retry-After: " + std::to_string(fault.retryAfterSeconds) + "\r\n");
    }
    answering();
    stream.write(busy);
    return false;
  }

  if (fault.garbageBodyBytes > 0) {
    // Noise that repeats exactly from run to run.
    std::string noise(fault.garbageBodyBytes, '\0');
    // A fixed start state, so the same length always gives the same bytes.
    std::uint32_t state = 2463534242u;
    for (char& byte : noise) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      byte = static_cast<char>(state & 0xFF);
    }
    answering();
    stream.write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                 std::to_string(noise.size()) + "\r\n\r\n" + noise);
    return false;
  }
  if (fault.hugeBodyBytes > 0) {
    // Sent in 64 KiB pieces instead of being built whole. Without hugeBodyDeclared there is no
    // length, so only the close ends the body.
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (fault.hugeBodyDeclared) head += "Content-Length: " + std::to_string(fault.hugeBodyBytes) + "\r\n";
    const std::string piece(64 * 1024, 'x');
    size_t left = fault.hugeBodyBytes;
    answering();
    bool ok = stream.write(head + "\r\n");
    while (ok && left > 0 && !stopping_) {
      size_t now = std::min(left, piece.size());
      ok = stream.write(std::string_view(piece).substr(0, now));
      left -= now;
    }
    return false;
  }

  // Hand the request to the server behind, framed anew, and collect its whole answer.
  std::string forward = request->recorded.method + " " + target + " HTTP/1.1\r\n";
  for (const auto& line : request->forwardLines) forward += line + "\r\n";
  // The client's own copy of this header was dropped above, so the backend sees only the
  // listener's real scheme.
  forward += "X-Demo-Market-Secure: " + std::string(listener.tls ? "1" : "0") + "\r\n";
  const std::string& body = request->recorded.body;
  // POST and PUT always get a length, even 0. Connection: close makes the backend end its answer
  // by closing.
  if (!body.empty() || request->recorded.method == "POST" || request->recorded.method == "PUT") {
    forward += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  forward += "Connection: close\r\n\r\n" + body;

  std::string answer;
  SocketHandle backend = connectBackend(backendPort_);
  if (backend != kNoSocket) {
    Stream backendStream(backend, nullptr, stopping_);
    if (backendStream.write(forward)) {
      char chunk[64 * 1024];
      while (size_t got = backendStream.read(chunk, sizeof chunk, 60s)) answer.append(chunk, got);
    }
    closeSocket(backend);
  }
  // This also covers a backend that accepted but sent nothing.
  if (answer.empty()) answer = simpleAnswer(502, "Bad Gateway", "<html><body>502 Bad Gateway</body></html>");

  // An HTTP/1.1 client that did not ask to close, or an HTTP/1.0 one that asked to keep it, keeps
  // the connection when the answer's length is known.
  const std::string connection = request->recorded.header("Connection");
  bool keepAlive = request->recorded.version == "HTTP/1.1"
                       ? !equalsIgnoringCase(connection, "close")
                       : request->recorded.version == "HTTP/1.0" && equalsIgnoringCase(connection, "keep-alive");
  auto headEnd = answer.find("\r\n\r\n");
  if (keepAlive) {
    const std::string_view answerHead = std::string_view(answer).substr(0, headEnd);
    const auto closing = answerHead.find("Connection: close\r\n");
    // Switches to keep-alive only when the backend wrote exactly "Connection: close\r\n" (19
    // bytes) and a Content-Length, so the client can find the answer's end. A chunked or unsized
    // answer still closes.
    keepAlive = closing != std::string_view::npos && answerHead.find("Content-Length:") != std::string_view::npos;
    if (keepAlive) answer.replace(closing, 19, "Connection: keep-alive\r\n");
    // The replacement is 5 bytes longer, so the head end is found again.
    headEnd = answer.find("\r\n\r\n");
  }
  // With no blank line, the whole answer counts as head and the body is empty.
  std::string_view head = std::string_view(answer).substr(0, headEnd == std::string::npos ? answer.size() : headEnd + 4);
  std::string_view answerBody = std::string_view(answer).substr(head.size());
  answering();
  if (fault.truncateBody) {
    // Sends half the body, rounded down, then closes; e.g. a 101-byte body sends 50 bytes.
    stream.write(head) && stream.write(answerBody.substr(0, answerBody.size() / 2));
  } else if (fault.slowBodyStep > 0ms) {
    // Sends at least one byte per piece; e.g. 1000 bytes in 300-byte pieces go as 300, 300, 300
    // and 100, with a pause between pieces but none after the last.
    size_t piece = std::max<size_t>(1, fault.slowBodyBytes);
    bool ok = stream.write(head);
    while (ok && !answerBody.empty()) {
      ok = stream.write(answerBody.substr(0, piece));
      answerBody.remove_prefix(std::min(piece, answerBody.size()));
      if (!answerBody.empty()) ok = ok && pause(fault.slowBodyStep);
    }
  } else if (keepAlive && stream.write(answer)) {
    return true;
  } else {
    stream.write(answer);
  }
  return false;
}

}  // namespace kestrune::demo
