#include "relayed_connection.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <utility>

#include "answered_connection.h"
#include "exchange/card_number.h"
#include "exchange/guarded_text.h"
#include "inspection/recording_concealment.h"
#include "inspection/recording_text.h"
#include "inspection/relayed_reply.h"

namespace cardreader::sim {

RelayedConnection::RelayedConnection(std::intptr_t handle, Run& run, QString record_dir,
                                     std::function<void()> ended)
    : run_(run), record_dir_(std::move(record_dir)), ended_(std::move(ended)) {
  number_ = run_.ConnectionOpened();
  at_ = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
  thread_ = std::thread([this, handle, port = run_.ForwardPort()] {
    // Numbered in the order the requests come, as the simulator's own answers are.
    const auto request_came = [this] {
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (!finished_) request_ = run_.RequestCame();
          },
          Qt::QueuedConnection);
    };
    relayed_ = Relay(handle, port, kMostKept, stop_, request_came);
    QMetaObject::invokeMethod(
        this, [this] { Ended(); }, Qt::QueuedConnection);
  });
}

RelayedConnection::~RelayedConnection() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void RelayedConnection::Stop() {
  stop_ = true;
  Ended();
}

void RelayedConnection::Ended() {
  if (finished_) return;  // stopped already
  finished_ = true;
  thread_.join();
  Relayed& relayed = relayed_;

  JournalEntry entry;
  entry.connection = number_;
  entry.at = at_.toStdString();
  entry.received = relayed.received;
  entry.forwarded_to = "127.0.0.1:" + std::to_string(run_.ForwardPort());
  entry.service_error = relayed.service_error;
  entry.end = relayed.end;
  entry.stopped_sending_before_reply = relayed.stopped_sending_before_reply;
  if (relayed.came_back) {
    // Nothing crossed it: no request, no reply, no recording.
    ended_();
    run_.RelayEnded(std::move(entry), ReadReceivedRequest({}), std::nullopt);
    return;
  }
  // A request without its line end counts too, as with the simulator's own answers.
  if (!request_ && !relayed.received.empty()) request_ = run_.RequestCame();
  entry.request = request_;
  const ReceivedRequest request = ReadReceivedRequest(relayed.reply.request);
  Recording recording;
  if (relayed.reply.end == RecordedEnd::kRefused) {
    recording = relayed.reply;
    FinishRecording(recording, "the service could not be reached on " + entry.forwarded_to + ": " +
                                   relayed.service_error);
  } else {
    if (!relayed.request_line_ended) {
      // A request cut off in mid-line may end in the first digits of a card number.
      relayed.reply.request = ConcealCardNumbers(relayed.reply.request, TextEnd::kCut).text;
    }
    // Read as this tool reads a reply, whatever the request was; concealed for the journal.
    ReadReply read = ReadRelayedReply(relayed.reply);
    if (relayed.cut) {
      // The service had not ended its reply: nothing is found against it, and the recording
      // ends open when the connection did, not when a sale would have given up.
      read.findings.clear();
      read.end = "not ended by the service: " + std::string(EndText(*relayed.cut)) + " first";
      read.recording.exchange_end = read.end;
      if (read.recording.pieces.size() == relayed.reply.pieces.size()) {
        read.recording.end_pause = relayed.reply.end_pause;
      }
    }
    entry.reply_end = read.end;
    if (relayed.reply_cut) {
      // Past that point the reply went on to the till, unless the till had gone by then.
      entry.reply_end += "; the rest of the reply, past where a sale stops reading, was ";
      entry.reply_end += relayed.end == ConnectionEnd::kRelayedToTheEnd
                             ? "relayed and not kept"
                             : "not kept, and the till ended the connection before it was "
                               "relayed whole";
    }
    entry.reply_findings = std::move(read.findings);
    ConcealCardNumbers(relayed.reply);
    std::string& reply = entry.reply.emplace();
    for (const ReplyPiece& piece : relayed.reply.pieces) {
      reply.append(piece.bytes, 0,
                   kMostReplyJournalled - std::min(kMostReplyJournalled, reply.size()));
    }
    if (reply.size() == kMostReplyJournalled) {
      entry.reply_end += "; the journal keeps the first 1 MiB of the reply";
    }
    entry.reply_concealed_card_numbers = relayed.reply.concealed_card_numbers;
    recording = std::move(read.recording);
  }
  std::optional<std::string> recording_failed;
  if (!record_dir_.isEmpty()) {
    Expected<std::string> kept = KeepRecording(recording);
    if (kept) {
      entry.recording = std::move(*kept);
    } else {
      recording_failed = kept.error();
      entry.recording_error = kept.error();
    }
  }
  ended_();
  run_.RelayEnded(std::move(entry), request, std::move(recording_failed));
}

Expected<std::string> RelayedConnection::KeepRecording(const Recording& recording) const {
  // Named by when the connection came and its number, never over a file that is there.
  QString name = at_;
  name.remove(':').remove('-');
  name = QString("%1-%2").arg(name).arg(number_);
  const QDir folder(record_dir_);
  QString path = folder.filePath(name + ".jsonl");
  for (int again = 2; QFile::exists(path); ++again) {
    path = folder.filePath(QString("%1-%2.jsonl").arg(name).arg(again));
  }
  QSaveFile file(path);
  // The recording's builder conceals card numbers already; the guard is for whatever it missed.
  const std::string text = GuardedText(RecordingText(recording), TextKind::kJson);
  const std::string shown = QDir::toNativeSeparators(path).toStdString();
  // Unbuffered, so that a write the disk takes only in part fails here, and the file is never
  // committed torn.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
      file.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()) ||
      !file.commit()) {
    return Unexpected{"cannot write the recording " + shown + ": " +
                      file.errorString().toStdString()};
  }
  return shown;
}

}  // namespace cardreader::sim
