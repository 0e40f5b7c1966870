#include "admin_server.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "exchange/guarded_text.h"
#include "exchange/quoting.h"
#include "inspection/json_error.h"
#include "rules.h"

namespace cardreader::sim {

using nlohmann::json;
using Method = QHttpServerRequest::Method;

namespace {

enum class Ask {
  kReset,
  kReplaceRules,
  kRules,
  kRequests,
  kCount,
  kWait,
  kNearMisses,
  kVerdict,
  kShutdown,
};

struct Path {
  std::string_view path;
  Method method;
  Ask ask;
};

// The paths that clients and scripts rely on.
constexpr std::array kPaths{
    Path{"/reset", Method::Post, Ask::kReset},
    Path{"/rules", Method::Get, Ask::kRules},
    Path{"/rules", Method::Put, Ask::kReplaceRules},
    Path{"/requests", Method::Get, Ask::kRequests},
    Path{"/requests/count", Method::Post, Ask::kCount},
    Path{"/requests/wait", Method::Post, Ask::kWait},
    Path{"/near-misses", Method::Get, Ask::kNearMisses},
    Path{"/verdict", Method::Get, Ask::kVerdict},
    Path{"/shutdown", Method::Post, Ask::kShutdown},
};

// Only the methods the paths take are ever named (Allow); Qt's enumeration has many more.
std::string_view MethodName(Method method) {
  if (method == Method::Get) return "GET";
  if (method == Method::Put) return "PUT";
  if (method == Method::Post) return "POST";
  return "";
}

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    default:
      return "Error";
  }
}

json Error(const std::string& reason) { return json{{"error", reason}}; }

bool SameLetters(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// The request's headers named `name` (in any case).
std::vector<QByteArray> HeaderValues(const QHttpServerRequest& request, std::string_view name) {
  std::vector<QByteArray> values;
  for (const auto& [header, value] : request.headers()) {
    if (SameLetters(std::string_view(header.constData(), static_cast<std::size_t>(header.size())),
                    name)) {
      values.push_back(value);
    }
  }
  return values;
}

// Why the request may not drive the run, or nothing when it may.
std::optional<std::string> Refusal(const QHttpServerRequest& request) {
  const std::vector<QByteArray> hosts = HeaderValues(request, "host");
  if (hosts.size() != 1 || !IsLoopbackHost(hosts.front().toStdString())) {
    return "the Host header must name 127.0.0.1, localhost or [::1]";
  }
  if (!HeaderValues(request, "origin").empty()) {
    return "a request with an Origin header comes from a web page, which may not drive the "
           "simulator";
  }
  return std::nullopt;
}

// The body as JSON, or the reader's reason in the house's words.
Expected<json> BodyJson(const QHttpServerRequest& request) {
  const QByteArray bytes = request.body();
  return ReadJsonOnce(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                      "the body");
}

// A wait's question: what to wait for, and how long.
struct WaitAsk {
  json match;
  std::uint64_t timeout_ms = 0;
};

Expected<WaitAsk> ReadWaitAsk(const json& body) {
  if (!body.is_object()) return Unexpected{"the body must be an object with match and timeout_ms"};
  for (const auto& [name, value] : body.items()) {
    if (name != "match" && name != "timeout_ms") {
      return Unexpected{"the body has a member \"" + name +
                        "\" that it does not know: match and timeout_ms only"};
    }
  }
  if (!body.contains("match") || !body["match"].is_object()) {
    return Unexpected{"\"match\" must be an object, as a rule's match is"};
  }
  if (!body.contains("timeout_ms")) {
    return Unexpected{"\"timeout_ms\" is missing: how long to wait, in milliseconds from 0 to " +
                      std::to_string(kLongestWaitMs)};
  }
  const json& timeout = body["timeout_ms"];
  if (!timeout.is_number_unsigned() || timeout.get<std::uint64_t>() > kLongestWaitMs) {
    return Unexpected{"\"timeout_ms\" must be a whole number of milliseconds from 0 to " +
                      std::to_string(kLongestWaitMs)};
  }
  return WaitAsk{body["match"], timeout.get<std::uint64_t>()};
}

// A request's head as far as it came, checked before Qt HTTP Server reads it, so that what it
// would take its own way (or wait on) gets a defined answer at once.
struct HeadProblem {
  int status;
  std::string reason;
};

bool IsTokenCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The request line: METHOD SP target SP HTTP/1.x, its target a path or, in absolute form, a
// URL whose authority is this machine's loopback. Anything else (bytes that are no request,
// HTTP/0.9, HTTP/2's preface) is refused and the connection closed.
std::optional<HeadProblem> RequestLineProblem(std::string_view line) {
  const std::size_t first = line.find(' ');
  const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  const auto not_http = HeadProblem{400,
                                    "not an HTTP/1.1 request: the admin interface takes "
                                    "a request line METHOD /path HTTP/1.1"};
  if (first == 0 || second == std::string_view::npos) return not_http;
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (!std::all_of(method.begin(), method.end(), IsTokenCharacter) ||
      (version != "HTTP/1.1" && version != "HTTP/1.0")) {
    return not_http;
  }
  if (target.starts_with('/')) return std::nullopt;
  for (const std::string_view scheme : {"http://", "HTTP://"}) {
    if (!target.starts_with(scheme)) continue;
    const std::string_view rest = target.substr(scheme.size());
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (!IsLoopbackHost(authority)) {
      return HeadProblem{403, "the request's target must name 127.0.0.1, localhost or [::1]"};
    }
    return std::nullopt;
  }
  return HeadProblem{400, "the request's target must be a path, such as /verdict"};
}

// The Content-Length headers of a whole head: one value (or several that agree) of digits
// alone, within the bound; none is a body of none.
std::optional<HeadProblem> LengthProblem(std::string_view head) {
  std::optional<std::string_view> length;
  std::size_t start = head.find('\n');
  while (start != std::string_view::npos && start + 1 < head.size()) {
    const std::size_t end = head.find('\n', start + 1);
    std::string_view line = head.substr(
        start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    start = end;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !SameLetters(line.substr(0, colon), "content-length")) {
      continue;
    }
    const std::string_view value = Trimmed(line.substr(colon + 1));
    if (value.empty() ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return HeadProblem{400, "Content-Length must be a whole number of bytes"};
    }
    if (length && *length != value) {
      return HeadProblem{400, "the request has Content-Length headers that differ"};
    }
    length = value;
  }
  if (!length) return std::nullopt;
  std::string_view digits = *length;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  std::size_t bytes = 0;
  const std::size_t bound = kMostAdminRequestBytes;
  for (const char c : digits) {
    bytes = bytes * 10 + static_cast<std::size_t>(c - '0');
    if (bytes > bound) break;
  }
  if (digits.size() > 8 || bytes + head.size() > bound) {
    return HeadProblem{413, "a request to the admin interface has at most " +
                                std::to_string(bound) + " bytes, head and body together"};
  }
  return std::nullopt;
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  std::string_view name = host;
  std::string_view port;
  if (name.starts_with('[')) {
    const std::size_t close = name.find(']');
    if (close == std::string_view::npos) return false;
    port = name.substr(close + 1);
    name = name.substr(0, close + 1);
  } else if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) {
    port = name.substr(colon);
    name = name.substr(0, colon);
  }
  if (!port.empty()) {
    if (port.front() != ':' || port.size() < 2 || port.size() > 6) return false;
    std::uint32_t number = 0;
    for (const char c : port.substr(1)) {
      if (c < '0' || c > '9') return false;
      number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (number > 65535) return false;
  }
  return name == "127.0.0.1" || name == "[::1]" || SameLetters(name, "localhost");
}

/// Hands each connection to the server's guard before Qt HTTP Server takes it, so that the guard
/// sees every byte first.
class AdminServer::Listener final : public QTcpServer {
 public:
  explicit Listener(AdminServer& server) : QTcpServer(&server), server_(server) {}

 protected:
  void incomingConnection(qintptr handle) override {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
      delete socket;
      return;
    }
    server_.Watch(socket);
    addPendingConnection(socket);
  }

 private:
  AdminServer& server_;
};

/// One connection: what it sent before its request was whole, the time it has left, and the
/// wait it is answered by. A child of its socket, so that it goes with it.
class AdminServer::Guard final : public QObject {
 public:
  Guard(QTcpSocket* socket, AdminServer& server)
      : QObject(socket), socket_(socket), server_(server) {
    deadline.setSingleShot(true);
    waiting.setSingleShot(true);
    server_.guards_.emplace(socket, this);
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard() override {
    server_.guards_.erase(socket_);
    if (watch) server_.run_.StopWatching(*watch);
  }

  /// Answers with `body`, once, and closes the connection when the answer is out: every
  /// connection carries one request.
  void Answer(int status, const json& body, std::string_view allow = {}) {
    if (answered) return;
    answered = true;
    deadline.stop();
    waiting.stop();
    const std::string text =
        GuardedText(body.dump(-1, ' ', false, json::error_handler_t::replace), TextKind::kJson);
    std::string head =
        "HTTP/1.1 " + std::to_string(status) + " " + std::string(ReasonPhrase(status)) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
        "\r\nCache-Control: no-store\r\n";
    if (!allow.empty()) head += "Allow: " + std::string(allow) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket_->write(head.data(), static_cast<qint64>(head.size()));
    socket_->write(text.data(), static_cast<qint64>(text.size()));
    // Out now as far as the system takes it: an answer given as the run ends (a wait) has no
    // event loop after it to send it.
    socket_->flush();
    if (status == 413) {
      // The client may still be sending: its bytes are read and dropped for a while, so that a
      // close with bytes unread does not reset the connection before the answer is read.
      QTimer::singleShot(kAdminRequestTime / 5, socket_,
                         [socket = socket_] { socket->disconnectFromHost(); });
    } else {
      socket_->disconnectFromHost();
    }
  }

  std::size_t received = 0;  // bytes before the request was whole
  std::string head_so_far;   // the head as far as it came, until it is whole and checked
  bool head_checked = false;
  bool handled = false;  // its request has come, or it was refused: Qt reads no more of it
  bool answered = false;
  std::optional<std::uint64_t> watch;  // the run's watch that a wait is answered by
  QTimer deadline;                     // until the request must be whole
  QTimer waiting;                      // until a wait gives up

 private:
  QTcpSocket* socket_;
  AdminServer& server_;
};

AdminServer::AdminServer(RunControl& run, QObject* parent)
    : QAbstractHttpServer(parent), run_(run) {}

AdminServer::~AdminServer() {
  // The guards go with their sockets, after this object: they may not reach it then.
  while (!guards_.empty()) delete guards_.begin()->second;
}

Expected<std::uint16_t> AdminServer::Listen(std::uint16_t port) {
  auto* listener = new Listener(*this);
  if (!listener->listen(QHostAddress::LocalHost, port)) {
    const std::string why = listener->errorString().toStdString();
    delete listener;
    return Unexpected{why};
  }
  bind(listener);
  return listener->serverPort();
}

void AdminServer::Watch(QTcpSocket* socket) {
  auto* guard = new Guard(socket, *this);
  const auto stop_parsing = [this, socket, guard] {
    guard->handled = true;
    QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
  };
  // Connected before Qt HTTP Server's own reader, so it runs first: what the socket holds then
  // is what came since that reader last took all there was.
  connect(socket, &QTcpSocket::readyRead, guard, [socket, guard, stop_parsing] {
    if (guard->handled) {
      socket->readAll();
      return;
    }
    const qint64 available = socket->bytesAvailable();
    guard->received += static_cast<std::size_t>(available);
    if (!guard->head_checked) {
      // Qt's reader took all there was before: what is there now came since.
      const QByteArray came = socket->peek(available);
      guard->head_so_far.append(came.constData(), static_cast<std::size_t>(came.size()));
      std::optional<HeadProblem> problem;
      if (const std::size_t line_end = guard->head_so_far.find('\n');
          line_end != std::string::npos) {
        std::string_view line(guard->head_so_far.data(), line_end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        problem = RequestLineProblem(line);
      }
      const std::size_t head_end = guard->head_so_far.find("\r\n\r\n");
      if (!problem && head_end != std::string::npos) {
        problem = LengthProblem(std::string_view(guard->head_so_far).substr(0, head_end + 2));
        guard->head_checked = true;
        guard->head_so_far.clear();
        guard->head_so_far.shrink_to_fit();
      }
      if (problem) {
        stop_parsing();
        socket->readAll();
        guard->Answer(problem->status, Error(problem->reason));
        return;
      }
    }
    if (guard->received > kMostAdminRequestBytes) {
      stop_parsing();
      socket->readAll();
      guard->Answer(
          413, Error("a request to the admin interface has at most " +
                     std::to_string(kMostAdminRequestBytes) + " bytes, head and body together"));
    }
  });
  connect(&guard->deadline, &QTimer::timeout, guard, [guard, stop_parsing] {
    if (guard->handled) return;
    stop_parsing();
    guard->Answer(408, Error("the request was not whole within " +
                             std::to_string(kAdminRequestTime.count()) + " ms"));
  });
  guard->deadline.start(kAdminRequestTime);
}

bool AdminServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  const auto found = guards_.find(socket);
  if (found == guards_.end() || found->second->handled) return true;
  Guard* guard = found->second;
  guard->handled = true;
  guard->deadline.stop();
  // One request per connection: what the client sends after it is left unread, never answered
  // out of turn while a wait holds the connection. A byte pushed back fills a read buffer of one,
  // so that Qt reads no more: a client that half-closed after its request would otherwise be
  // taken for gone, its connection closed before the answer.
  QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
  QObject::disconnect(socket, &QTcpSocket::readyRead, guard, nullptr);
  socket->readAll();
  socket->ungetChar('\n');
  socket->setReadBufferSize(1);
  Route(request, socket, *guard);
  return true;
}

void AdminServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
  if (const auto found = guards_.find(socket); found != guards_.end()) {
    found->second->Answer(404, Error("no such path"));
  }
}

void AdminServer::Route(const QHttpServerRequest& request, QTcpSocket* socket, Guard& guard) {
  if (const std::optional<std::string> refusal = Refusal(request)) {
    guard.Answer(403, Error(*refusal));
    return;
  }
  // A JSON text holds no NUL byte; Qt's and the JSON reader's take one for the end of the text,
  // and what follows it would go unread.
  if (const qsizetype nul = request.body().indexOf('\0'); nul >= 0) {
    guard.Answer(400, Error("the body is not JSON: a NUL byte at byte " + std::to_string(nul + 1) +
                            ", after which a JSON value would go unread"));
    return;
  }
  const std::string path = request.url().path().toStdString();
  std::optional<Ask> ask;
  std::string allowed;
  for (const Path& known : kPaths) {
    if (known.path != path) continue;
    if (known.method == request.method()) ask = known.ask;
    allowed += (allowed.empty() ? "" : ", ") + std::string(MethodName(known.method));
  }
  if (allowed.empty()) {
    guard.Answer(404, Error("no such path: " + QuotedInput(path)));
    return;
  }
  if (!ask) {
    guard.Answer(405, Error(path + " takes " + allowed), allowed);
    return;
  }
  switch (*ask) {
    case Ask::kReset:
      guard.Answer(200, run_.EndScope());
      return;
    case Ask::kReplaceRules: {
      const QByteArray body = request.body();
      const Expected<void> replaced = run_.ReplaceRules(
          std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
      if (!replaced) {
        guard.Answer(400, Error(replaced.error()));
      } else {
        guard.Answer(200, run_.RulesInForce());
      }
      return;
    }
    case Ask::kRules:
      guard.Answer(200, run_.RulesInForce());
      return;
    case Ask::kRequests:
      guard.Answer(200, run_.ScopeRequests());
      return;
    case Ask::kCount: {
      const Expected<json> match = BodyJson(request);
      if (!match) {
        guard.Answer(400, Error(match.error()));
        return;
      }
      const Expected<std::size_t> count = run_.CountMatching(*match);
      if (!count) {
        guard.Answer(400, Error(count.error()));
      } else {
        guard.Answer(200, json{{"count", *count}});
      }
      return;
    }
    case Ask::kWait:
      Wait(request, guard);
      return;
    case Ask::kNearMisses:
      guard.Answer(200, run_.NearMisses());
      return;
    case Ask::kVerdict:
      guard.Answer(200, run_.Verdict());
      return;
    case Ask::kShutdown: {
      // The run is concluded first, so that the answer carries the status it ends with; the
      // process ends once the answer is out (or the client has gone, or a while has passed).
      const json verdict = run_.Shutdown();
      const int status = verdict["exit_status"].get<int>();
      const auto end = [status] { QCoreApplication::exit(status); };
      connect(socket, &QAbstractSocket::disconnected, this, end, Qt::QueuedConnection);
      QTimer::singleShot(kAdminRequestTime / 5, this, end);
      guard.Answer(200, verdict);
      return;
    }
  }
}

void AdminServer::Wait(const QHttpServerRequest& request, Guard& guard) {
  const Expected<json> body = BodyJson(request);
  const Expected<WaitAsk> ask = body ? ReadWaitAsk(*body) : Unexpected{body.error()};
  if (!ask) {
    guard.Answer(400, Error(ask.error()));
    return;
  }
  QPointer<Guard> waiting(&guard);
  const Expected<std::uint64_t> watch =
      run_.WatchFor(ask->match, [waiting](std::optional<json> arrived) {
        if (waiting.isNull()) return;
        waiting->watch.reset();
        if (arrived) {
          waiting->Answer(200, *arrived);
        } else {
          waiting->Answer(409,
                          Error("the scope (or the run) ended before a matching request came"));
        }
      });
  if (!watch) {
    guard.Answer(400, Error(watch.error()));
    return;
  }
  if (guard.answered) return;  // one had come already
  guard.watch = *watch;
  const std::uint64_t timeout_ms = ask->timeout_ms;
  connect(&guard.waiting, &QTimer::timeout, &guard, [this, waiting, timeout_ms] {
    if (waiting.isNull() || !waiting->watch) return;
    run_.StopWatching(*waiting->watch);
    waiting->watch.reset();
    waiting->Answer(408,
                    Error("no matching request came within " + std::to_string(timeout_ms) + " ms"));
  });
  guard.waiting.start(std::chrono::milliseconds(timeout_ms));
}

}  // namespace cardreader::sim
