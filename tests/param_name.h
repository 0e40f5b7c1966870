#pragma once

#include <gtest/gtest.h>

#include <string>

namespace cardreader {

/// Names each row of a parameterised test after its `name` member.
struct ParamName {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<Row>& row) const {
    return row.param.name;
  }
};

}  // namespace cardreader
