#pragma once

// Rules and requests for the answer's tables, written as a rules file and a till write them.

#include <QDir>

#include <gtest/gtest.h>

#include <string>

#include "tools/cardreader-sim/rules.h"

namespace cardreader::sim_test {

inline sim::RuleBook Rules(const char* text) {
  auto read = sim::ReadRulesDocument(text, {QDir::current()}, sim::OutcomeAnswer({}), false);
  if (!read) {
    ADD_FAILURE() << read.error();
    return sim::AnswerEveryRequest(sim::OutcomeAnswer({}));
  }
  return std::move(read->rules);
}

inline std::string Request(const std::string& amount, const std::string& pc_id = "1234",
                           const std::string& message = "") {
  return R"({"ServiceCode":"1","Amount":")" + amount + R"(","PayerId":"108","PcID":")" + pc_id +
         R"(","MerchantMsg":")" + message + "\"}";
}

}  // namespace cardreader::sim_test
