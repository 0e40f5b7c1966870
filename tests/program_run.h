#pragma once

// The programs run as processes, as a script or a user runs them.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace cardreader {

struct SaleRun {
  int exit_code;
  QString out;
  QString err;
};

inline SaleRun RunProgram(const char* program, const QStringList& arguments) {
  QProcess process;
  // Text mode: the program ends its lines as its system does, CR LF on Windows.
  process.start(program, arguments, QIODevice::ReadWrite | QIODevice::Text);
  EXPECT_TRUE(process.waitForFinished(20000));
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

inline SaleRun Sale(const QStringList& arguments) {
  return RunProgram(CARDREADER_SALE_PATH, arguments);
}

// A simulator started as a process, listening on a free port that it takes itself (--port 0)
// and names in its first line, until the test ends.
class SimProcess {
 public:
  explicit SimProcess(QStringList arguments) {
    process_.start(CARDREADER_SIM_PATH, arguments << "--port"
                                                  << "0");
    // It says so once it listens: "listening on 127.0.0.1:PORT".
    while (!output_.contains('\n') && process_.waitForReadyRead(10000)) {
      output_ += process_.readAllStandardOutput();
    }
    const QByteArray first = output_.left(output_.indexOf('\n')).trimmed();
    const QByteArray said = "listening on 127.0.0.1:";
    EXPECT_TRUE(first.startsWith(said)) << output_.toStdString();
    port_ = QString::fromLatin1(first.mid(said.size()));
  }
  ~SimProcess() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  QString Port() const { return port_; }

 private:
  QString port_;
  QProcess process_;
  QByteArray output_;
};

}  // namespace cardreader
