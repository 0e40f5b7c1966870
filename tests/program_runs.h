#pragma once

// The programs run as processes, as a script runs them: their exit status and what they wrote.
// The test target names each program's path (CARDREADER_SALE_PATH, CARDREADER_SIM_PATH).

#include <gtest/gtest.h>

#include <QIODevice>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace cardreader::testing_support {

struct ProgramRun {
  int exit_code;
  QString out;
  QString err;
};

inline ProgramRun RunProgram(const char* program, const QStringList& arguments) {
  QProcess process;
  // Text mode: the program ends its lines as its system does, CR LF on Windows.
  process.start(program, arguments, QIODevice::ReadWrite | QIODevice::Text);
  EXPECT_TRUE(process.waitForFinished(20000));
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

inline ProgramRun Sale(const QStringList& arguments) {
  return RunProgram(CARDREADER_SALE_PATH, arguments);
}

}  // namespace cardreader::testing_support
