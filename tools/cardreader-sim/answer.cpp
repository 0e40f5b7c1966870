#include "answer.h"

#include <utility>
#include <variant>

namespace cardreader::sim {

Plan PlanAnswer(const ReceivedRequest& request, std::uint64_t number, const RuleBook& rules,
                Tally& tally, ReplyStamp stamp) {
  Choice choice = Choose(rules, request, number, tally);
  Plan plan;
  plan.rule = std::move(choice.rule);
  plan.answer = choice.answer.name;
  plan.delay = choice.delay;
  plan.by_default = choice.by_default;
  plan.expect_findings = std::move(choice.expect_findings);
  if (const auto* replay = std::get_if<std::shared_ptr<const Replay>>(&choice.answer.reply)) {
    // A recording is played whatever the request, so that a suite can test a recorded reply.
    plan.kind = Plan::Kind::kReplay;
    plan.replay = *replay;
    return plan;
  }
  const Outcome& outcome = std::get<Outcome>(choice.answer.reply);
  if (outcome.kind == Outcome::Kind::kSilent) {
    // Silence keeps to itself too, so that a suite can test its timeout with any request.
    plan.kind = Plan::Kind::kSilent;
    return plan;
  }
  // A rule written for another service's requests answers them as it says.
  ReceivedRequest served = request;
  if (served.problem == kBadRequest && choice.names_service_code) served.problem = 0;
  plan.reply = ReplyFor(served, outcome, stamp, choice.answer.fields);
  if (outcome.flaw == Outcome::Flaw::kLateClose) plan.hold = outcome.hold_open;
  if (served.problem != 0) {
    plan.rule_answer = plan.answer;
    plan.answer = "device:" + std::to_string(served.problem);
  }
  return plan;
}

}  // namespace cardreader::sim
