#!/usr/bin/env python3
"""A negative test on one cardreader-sim, from outside: findings a rule expects, a rule for
another service code, and the journal's summary entry at the end.

Usage: sim_expectations_test.py RUNNER SIMULATOR
"""
import json
import sys
import tempfile

from sim_till import Simulator, check, failures, reply_members, request, sale, write

RUNNER, SIMULATOR = sys.argv[1], sys.argv[2]

RULES = {"rules": [
    {"name": "comma", "match": {"pc_id": "11"}, "expect_findings": ["Amount"],
     "answer": "approved"},
    {"name": "any", "match": {"pc_id": "22"}, "expect_findings": True, "answer": "approved"},
    # Another service's request differs from a sale's in its code, which the check finds.
    {"name": "balance", "match": {"service_code": "2"}, "expect_findings": ["ServiceCode"],
     "answer": "bank:51"},
]}


def run_with(sales):
    """A run of `sales` (till, amount, service code), ended by --requests: the replies, the exit
    status, standard error and the journal."""
    with tempfile.TemporaryDirectory() as folder:
        rules = write(folder, "rules.json", json.dumps(RULES), RUNNER)
        simulator = Simulator(RUNNER, SIMULATOR, "--rules", rules, "--journal", "-",
                              "--requests", str(len(sales)))
        replies = [reply_members(sale(simulator.port, request(amount, till, code)))
                   for till, amount, code in sales]
        status = simulator.finish()
        return replies, status, simulator.stderr(), simulator.journal()


def expected_findings_pass():
    replies, status, said, journal = run_with([("11", "1,000", "1"), ("22", "10.50", "1"),
                                               ("33", "1000", "2")])
    check(status == 0, "expected findings and another code's rule end clean: %s %s"
          % (status, said))
    comma = journal[0]["findings"]
    check([f["member"] for f in comma] == ["Amount"] and comma[0].get("expected") is True,
          "the finding the rule expects is journalled as expected: %r" % comma)
    check("request 1, line 1 (expected): Amount \"1,000\"" in said,
          "standard error says the finding was expected: %s" % said)
    check(replies[2]["ReturnCode"] == "51" and replies[2]["ReasonCode"] == "109",
          "a rule naming service code 2 answers it, not device result 102: %r" % replies[2])
    summary = journal[-1]
    check(summary.get("event") == "summary" and summary["requests"] == 3
          and summary["with_findings"] == 0 and summary["exit_status"] == 0
          and summary["findings"] == []
          and {"rule": "balance", "used": 1} in summary["rules"],
          "the journal's last line sums up the run: %r" % summary)


def missing_findings_fail():
    replies, status, said, journal = run_with([("11", "1000", "1"), ("33", "1000", "3")])
    check(status == 4, "a request that lacks the finding its rule expects fails the run: %s %s"
          % (status, said))
    lacking = [f["text"] for f in journal[0]["findings"]]
    check(lacking == ["the rule \"comma\" expects a finding in Amount, and the request has "
                      "none"] and "expected" not in journal[0]["findings"][0],
          "the missing finding is a finding of its own: %r" % lacking)
    check(replies[1]["ReturnCode"] == "102",
          "another service code that no rule names still gets 102: %r" % replies[1])
    summary = journal[-1]
    check(summary.get("event") == "summary" and summary["with_findings"] == 2
          and summary["exit_status"] == 4,
          "the summary entry gives the exit status: %r" % summary)


expected_findings_pass()
missing_findings_fail()
sys.exit(1 if failures else 0)
