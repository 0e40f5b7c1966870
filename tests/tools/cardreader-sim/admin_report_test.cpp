// What the admin interface and the JUnit report decide without a socket: which Host names the
// loopback the server is reached on, and how any text becomes XML that every parser accepts.
#include <gtest/gtest.h>

#include <string>

#include "tools/cardreader-sim/admin_server.h"
#include "tools/cardreader-sim/junit_report.h"

namespace cardreader::sim {
namespace {

TEST(AdminHostTest, OnlyTheLoopbackByTheNamesAClientUses) {
  const struct {
    const char* host;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.0.0.1:8080", true},
      {"localhost", true},
      {"LocalHost:1", true},
      {"[::1]", true},
      {"[::1]:65535", true},
      {"", false},
      {"127.0.0.1:", false},        // a colon without a port
      {"127.0.0.1:65536", false},   // past the last port
      {"127.0.0.1:123456", false},  // six digits
      {"127.0.0.1:80x", false},
      {"127.0.0.2", false},   // loopback, but not where the server listens
      {"localhost.", false},  // a name a resolver may send elsewhere
      {"localhost.evil.example", false},
      {"127.0.0.1.evil.example", false},
      {"evil.example:127.0.0.1", false},
      {"[::1", false},
      {"[::1]x", false},
      {"[::ffff:127.0.0.1]", false},
      {"127.0.0.1 ", false},
  };
  // The quotes around the host make the empty case and the one with a trailing blank readable when
  // a check fails.
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << '"' << c.host << '"';
}

TEST(XmlTextTest, EverythingXmlRefusesIsWrittenOut) {
  const struct {
    const char* name;
    // A std::string with a given length, because a plain literal would end at its first NUL. Some
    // literals are split since a hex escape takes in every hex digit after it: \x01 followed by b
    // would be read as \x01b.
    std::string text;
    std::string xml;
  } cases[] = {
      {"markup", "a<b>&\"c\"'d'", "a&lt;b&gt;&amp;&quot;c&quot;&apos;d&apos;"},
      {"Persian stays", "\xD8\xB1\xD8\xAF", "\xD8\xB1\xD8\xAF"},
      {"C0 controls",
       std::string("a\x01"
                   "b\x1B"
                   "c",
                   5),
       "a\\x01b\\x1Bc"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"line end and tab", "a\nb\tc", "a\\x0Ab\\x09c"},
      {"invalid byte",
       "a\xFF"
       "b",
       "a\\xFFb"},
      {"noncharacters", "\xEF\xBF\xBE\xEF\xBF\xBF", "\\uFFFE\\uFFFF"},
      {"a direction control", "\xE2\x80\xAE", "\\u202E"},
  };
  for (const auto& c : cases) EXPECT_EQ(XmlText(c.text), c.xml) << c.name;
}

TEST(JUnitReportTest, CountsAndFailuresPerScope) {
  // Two rules and two requests make four test cases. One of each fails: "retry" has a failure
  // text, "request 2" has findings.
  ScopeReport first{
      1,
      {{"declined", "times 1", std::nullopt}, {"retry", "times 0", "used 2 times"}},
      {{"request 1", "declined", {}, 0.25},
       {"request 2", "", {"line 1: <Amount> has a blank", "line 2: bytes after"}, 0.5}}};
  // A scope without rules or requests still gets its own suite, and adds nothing to the totals.
  ScopeReport second{2, {}, {}};
  const std::string xml = JUnitReport({first, second});
  // The time is the sum over the requests, 0.25 + 0.5 = 0.750.
  EXPECT_NE(xml.find("<testsuites name=\"cardreader-sim\" tests=\"4\" failures=\"2\" errors=\"0\" "
                     "time=\"0.750\">"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<testsuite name=\"scope 1\" tests=\"4\" failures=\"2\""), std::string::npos);
  EXPECT_NE(xml.find("<testsuite name=\"scope 2\" tests=\"0\" failures=\"0\" errors=\"0\" "
                     "skipped=\"0\" time=\"0.000\"/>"),
            std::string::npos);
  // A rule's expectation has no duration, so its time is zero.
  EXPECT_NE(xml.find("name=\"rule &quot;retry&quot; expects times 0\" time=\"0.000\">\n      "
                     "<failure message=\"used 2 times\" type=\"expectation\">used 2 times\n"),
            std::string::npos);
  // Both findings share one failure element, which is why the suite counts 2 failures and not 3.
  // The message holds the number and the first finding, the body one finding a line.
  EXPECT_NE(xml.find("<failure message=\"2 failures, the first: line 1: &lt;Amount&gt; has a "
                     "blank\" type=\"finding\">line 1: &lt;Amount&gt; has a blank\nline 2: bytes "
                     "after\n</failure>"),
            std::string::npos);
  EXPECT_NE(xml.find("name=\"request 1 (rule &quot;declined&quot;)\" time=\"0.250\"/>"),
            std::string::npos);
}

}  // namespace
}  // namespace cardreader::sim
