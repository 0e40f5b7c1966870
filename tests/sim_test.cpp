// The card-reader simulator, answering real exchanges over loopback.
#include <gtest/gtest.h>

#include "exchange/memory_panel.h"
#include "exchange/qt/tcp_line_connection.h"
#include "exchange/sale_exchange.h"
#include "param_name.h"
#include "results/result_messages.h"
#include "sim_service.h"

namespace cardreader {
namespace {

TEST(SimOutcomeTest, ReadsTheCommandLineForms) {
  using Kind = sim::Outcome::Kind;
  const struct {
    const char* text;
    Kind kind;
    int code;
  } good[] = {{"approved", Kind::kApproved, 100},       {"device:104", Kind::kDeviceResult, 104},
              {"device:200", Kind::kDeviceResult, 200}, {"bank:0", Kind::kBankResponse, 0},
              {"bank:55", Kind::kBankResponse, 55},     {"silent", Kind::kSilent, 0}};
  for (const auto& c : good) {
    const auto outcome = sim::ParseOutcome(c.text);
    ASSERT_TRUE(outcome) << c.text;
    EXPECT_EQ(outcome->kind, c.kind) << c.text;
    EXPECT_EQ(outcome->code, c.code) << c.text;
  }
  for (const char* bad :
       {"", "ok", "device:", "device:99", "bank:100", "bank:-1", "bank:5x", "device:104:1"}) {
    EXPECT_FALSE(sim::ParseOutcome(bad)) << bad;
  }
}

struct SimCase {
  const char* name;
  const char* outcome;
  const char* amount;
  const char* reason;
  const char* ret;
  Colour colour;
};

class SimExchangeTest : public testing::TestWithParam<SimCase> {};

TEST_P(SimExchangeTest, AnswersASaleAsTheServiceWould) {
  const SimCase& c = GetParam();
  sim::SimulatedService service(*sim::ParseOutcome(c.outcome));
  ASSERT_TRUE(service.Listen(0));
  MemoryPanel panel;
  panel.SetText(Field::Edt_Port, std::to_string(service.Port()));
  panel.SetText(Field::txtAmount, c.amount);
  TcpLineConnection connection;
  EXPECT_EQ(RunSaleExchange(panel, connection), ExchangeEnd::kServiceClosed);

  EXPECT_EQ(panel.Text(Field::txtIDReq), "1");
  EXPECT_EQ(panel.Text(Field::txtReasonCode), c.reason);
  EXPECT_EQ(panel.Text(Field::txtReturnCode), c.ret);
  EXPECT_EQ(panel.Text(Field::txtPAN), "603799******1001");
  EXPECT_EQ(panel.Text(Field::txtPcId), "1234");
  EXPECT_EQ(panel.StatusColour(), c.colour);
  EXPECT_EQ(panel.Text(Field::txtTransactionTime).size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SimExchangeTest,
    testing::Values(SimCase{"Approved", "approved", "1000", "0", "100", kGreen},
                    SimCase{"CardNotSwiped", "device:124", "1000", "124", "124", kRed},
                    SimCase{"InsufficientFunds", "bank:51", "1000", "109", "51", kBlack},
                    SimCase{"EmptyAmount", "approved", "", "104", "104", kRed},
                    SimCase{"AmountNotANumber", "approved", "1,000", "104", "104", kRed},
                    SimCase{"InjectedMembersStayInTheAmount", "approved",
                            "1000\",\"ServiceCode\":\"2", "104", "104", kRed}),
    ParamName());

TEST(SimExchangeTest, MalformedRequestGetsBadRequest) {
  EXPECT_TRUE(sim::ReplyFor("hello", {}, 1, {}).contains("\"ReturnCode\": \"102\""));
  EXPECT_TRUE(sim::ReplyFor(R"({"ServiceCode":"2","Amount":"5"})", {}, 1, {})
                  .contains("\"ReturnCode\": \"102\""));
}

}  // namespace
}  // namespace cardreader
