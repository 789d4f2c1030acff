// Data sets A and B whose tables a test sets up by hand, as loading their
// lines would fill them: the fixture of the tests of what is made of the
// tables (the matcher, the result file).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "dataset/data_set.h"
#include "support/text_helpers.h"

namespace korven::testing {

class TablesByHand : public ::testing::Test {
 protected:
  DataSet& a() { return (*sets)[DataSetId::A]; }
  DataSet& b() { return (*sets)[DataSetId::B]; }
  void setA(int fieldCount, const Rows& rows) {
    setRows(a(), fieldCount, rows);
  }
  void setB(int fieldCount, const Rows& rows) {
    setRows(b(), fieldCount, rows);
  }

  // Too large for the stack.
  std::unique_ptr<DataSets> sets = std::make_unique<DataSets>();
};

}  // namespace korven::testing
