#include "junit_report.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <charconv>
#include <cstddef>

#include "exchange/guarded_text.h"
#include "exchange/utf8.h"
#include "inspection/reply_file.h"

namespace cardreader::sim {

namespace {

// Seconds with milliseconds, a point whatever the locale says.
std::string Seconds(double seconds) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, seconds < 0 ? 0.0 : seconds,
                                 std::chars_format::fixed, 3);
  return std::string(digits, end.ptr);
}

std::string Attribute(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + XmlText(value) + "\"";
}

struct Case {
  std::string name;
  double seconds = 0;
  std::string type;                   // what failed: an expectation or a finding
  std::vector<std::string> failures;  // none when it held
};

std::string CaseXml(const std::string& classname, const Case& test) {
  std::string xml = "    <testcase" + Attribute("classname", classname) +
                    Attribute("name", test.name) + Attribute("time", Seconds(test.seconds));
  if (test.failures.empty()) return xml + "/>\n";
  std::string message = test.failures.front();
  if (test.failures.size() > 1) {
    message = std::to_string(test.failures.size()) + " failures, the first: " + message;
  }
  std::string all;
  for (const std::string& failure : test.failures) all += XmlText(failure) + "\n";
  return xml + ">\n      <failure" + Attribute("message", message) + Attribute("type", test.type) +
         ">" + all + "</failure>\n    </testcase>\n";
}

}  // namespace

std::string XmlText(std::string_view text) {
  // Shown as a message shows it first, so that nothing XML refuses is left.
  std::string shown = EscapedText(text, Escape::kControls);
  std::string xml;
  xml.reserve(shown.size());
  for (std::size_t at = 0; at < shown.size(); ++at) {
    const char c = shown[at];
    if (c == '&') {
      xml += "&amp;";
    } else if (c == '<') {
      xml += "&lt;";
    } else if (c == '>') {
      xml += "&gt;";
    } else if (c == '"') {
      xml += "&quot;";
    } else if (c == '\'') {
      xml += "&apos;";
    } else if (shown.compare(at, 3, "\xEF\xBF\xBE") == 0 ||
               shown.compare(at, 3, "\xEF\xBF\xBF") == 0) {
      xml += shown[at + 2] == '\xBE' ? "\\uFFFE" : "\\uFFFF";
      at += 2;
    } else {
      xml += c;
    }
  }
  return xml;
}

std::string JUnitReport(const std::vector<ScopeReport>& scopes) {
  std::string suites;
  std::size_t tests = 0;
  std::size_t failures = 0;
  double seconds = 0;
  for (const ScopeReport& scope : scopes) {
    const std::string name = "scope " + std::to_string(scope.number);
    const std::string classname = "cardreader-sim." + name;
    std::vector<Case> cases;
    for (const ScopeReport::Expectation& expectation : scope.expectations) {
      Case test{"rule \"" + expectation.rule + "\" expects " + expectation.expected,
                0,
                "expectation",
                {}};
      if (expectation.failure) test.failures.push_back(*expectation.failure);
      cases.push_back(std::move(test));
    }
    for (const ScopeReport::CheckedRequest& request : scope.requests) {
      const std::string by = request.rule.empty() ? "" : " (rule \"" + request.rule + "\")";
      cases.push_back({request.name + by, request.seconds, "finding", request.failures});
    }
    std::size_t suite_failures = 0;
    double suite_seconds = 0;
    std::string body;
    for (const Case& test : cases) {
      if (!test.failures.empty()) ++suite_failures;
      suite_seconds += test.seconds;
      body += CaseXml(classname, test);
    }
    suites += "  <testsuite" + Attribute("name", name) +
              Attribute("tests", std::to_string(cases.size())) +
              Attribute("failures", std::to_string(suite_failures)) + Attribute("errors", "0") +
              Attribute("skipped", "0") + Attribute("time", Seconds(suite_seconds)) +
              (body.empty() ? "/>\n" : ">\n" + body + "  </testsuite>\n");
    tests += cases.size();
    failures += suite_failures;
    seconds += suite_seconds;
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" +
         Attribute("name", "cardreader-sim") + Attribute("tests", std::to_string(tests)) +
         Attribute("failures", std::to_string(failures)) + Attribute("errors", "0") +
         Attribute("time", Seconds(seconds)) + ">\n" + suites + "</testsuites>\n";
}

Expected<void> WriteJUnitReport(const QString& path, const std::vector<ScopeReport>& scopes) {
  const std::string text = GuardedText(JUnitReport(scopes), TextKind::kJson);
  // A path that is there and is no regular file (a device, a FIFO, after its links) is written
  // into: a file put in its place would replace the node, and /dev/null would be no more.
  if (const QFileInfo there(path); there.exists() && !there.isFile()) {
    QFile special(path);
    if (!special.open(QIODevice::WriteOnly) ||
        special.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !special.flush()) {
      return Unexpected{"cannot write --junit " + QuotedName(path.toStdString()) + ": " +
                        special.errorString().toStdString()};
    }
    return {};
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()) ||
      !file.commit()) {
    return Unexpected{"cannot write --junit " + QuotedName(path.toStdString()) + ": " +
                      file.errorString().toStdString()};
  }
  return {};
}

}  // namespace cardreader::sim
