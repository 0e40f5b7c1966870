#include "tcp_line_connection.h"

#include <QHostAddress>

#include <algorithm>

namespace cardreader {

namespace {

// Room for one longest line with its LF, and more; Qt stops reading from the system when its
// buffer is full, which is what bounds memory against a flooding peer.
constexpr qint64 kReadBufferBytes = 64 * 1024;

// The longest wait between two looks at the socket: Wine may report neither the reply nor the
// reset when a service resets right after its reply, and a look finds both.
constexpr std::chrono::milliseconds kLookInterval{50};

}  // namespace

TcpLineConnection::TcpLineConnection() {
  socket_.setReadBufferSize(kReadBufferBytes);
  wait_timer_.setSingleShot(true);
  // One loop and one timer serve every wait of this connection.
  const auto wake = [this](Wake why) {
    return [this, why] { wait_loop_.exit(static_cast<int>(why)); };
  };
  // Not woken by the connect: the request waits in the socket and goes out once it is open,
  // and only the reply is worth waking for.
  QObject::connect(&socket_, &QTcpSocket::readyRead, &wait_loop_, wake(Wake::kSocket));
  QObject::connect(&socket_, &QTcpSocket::disconnected, &wait_loop_, wake(Wake::kSocket));
  QObject::connect(&socket_, &QTcpSocket::errorOccurred, &wait_loop_, wake(Wake::kSocket));
  QObject::connect(&wait_timer_, &QTimer::timeout, &wait_loop_, wake(Wake::kTimedOut));
}

TcpLineConnection::~TcpLineConnection() { socket_.abort(); }

void TcpLineConnection::Abort() {
  aborted_ = true;
  socket_.abort();
  wait_loop_.exit(static_cast<int>(Wake::kInterrupted));
}

TcpLineConnection::Wake TcpLineConnection::WaitForSocket(std::chrono::milliseconds timeout) {
  if (timeout.count() >= 0) wait_timer_.start(timeout);
  // An application that is quitting ends every running loop with its own code, and a loop
  // started after that returns at once: both count as an interruption.
  const int code = wait_loop_.exec();
  wait_timer_.stop();
  if (code == static_cast<int>(Wake::kSocket) || code == static_cast<int>(Wake::kTimedOut)) {
    return static_cast<Wake>(code);
  }
  return Wake::kInterrupted;
}

bool TcpLineConnection::Connect(std::string_view host, std::uint16_t port) {
  QHostAddress address;
  if (aborted_ || port == 0 ||
      !address.setAddress(QString::fromLatin1(host.data(), static_cast<qsizetype>(host.size())))) {
    return false;
  }
  // No wait here: Qt holds what is written while the connection is being made and sends it once
  // it is open, which saves a turn of the event loop. A connection that cannot be made shows up
  // as a broken connection at the first read; the system's connect timeout applies.
  socket_.connectToHost(address, port);
  return socket_.state() != QAbstractSocket::UnconnectedState;
}

bool TcpLineConnection::WriteLine(std::string_view text) {
  if (aborted_ || socket_.state() == QAbstractSocket::UnconnectedState) return false;
  QByteArray line(text.data(), static_cast<qsizetype>(text.size()));
  line += "\r\n";
  if (socket_.write(line) != line.size()) return false;
  // An open connection sends at once; one still being made sends when it opens.
  if (socket_.state() == QAbstractSocket::ConnectedState) socket_.flush();
  TellSent(text);
  return true;
}

ReadResult TcpLineConnection::ReceiveLine() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point give_up = Clock::now() + ReadTimeout();
  for (;;) {
    if (aborted_) return {ReadStatus::kBroken, {}};
    // Take from the socket only what one line can still need: the rest stays in the socket's
    // bounded buffer, and the system's, until it is wanted.
    const qint64 wanted =
        static_cast<qint64>(kLongestLineWithLf) - static_cast<qint64>(framer_.Pending());
    if (wanted > 0 && socket_.bytesAvailable() > 0) {
      const QByteArray bytes = socket_.read(wanted);
      const std::string_view piece(bytes.constData(), static_cast<std::size_t>(bytes.size()));
      framer_.Append(piece);
      TellReceived(piece);
    }
    if (std::optional<ReadResult> line = framer_.TakeLine()) return std::move(*line);
    if (socket_.bytesAvailable() > 0) continue;
    const QAbstractSocket::SocketState state = socket_.state();
    if (state != QAbstractSocket::ConnectedState && state != QAbstractSocket::ConnectingState) {
      // Qt says a reset as it says a close.
      const bool closed = socket_.error() == QAbstractSocket::RemoteHostClosedError ||
                          socket_.error() == QAbstractSocket::UnknownSocketError;
      const ReplyEnd end = closed ? ReplyEnd::kClosed : ReplyEnd::kBroken;
      if (!ended_) {
        ended_ = true;
        TellEnded(end);
      }
      return EndedRead(end, framer_.TakeRest());
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - Clock::now());
    if (left <= std::chrono::milliseconds::zero()) return {ReadStatus::kTimedOut, {}};
    // Wine's sockets, at least, never report a reset that comes right behind the last data;
    // one look at the socket before each wait finds it, and any data that came meanwhile. (Not
    // while connecting: a look that finds no connection yet would give it up.)
    if (state == QAbstractSocket::ConnectedState &&
        (socket_.waitForReadyRead(0) || socket_.state() != state)) {
      continue;
    }
    if (WaitForSocket(std::min(left, kLookInterval)) == Wake::kInterrupted) Abort();
  }
}

}  // namespace cardreader
