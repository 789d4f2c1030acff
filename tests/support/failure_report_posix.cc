// Death tests' patterns on POSIX systems: GoogleTest's own.
#include "support/failure_report.h"

namespace korven::testing {

::testing::Matcher<const std::string&> containsPattern(
    const std::string& pattern) {
  return ::testing::ContainsRegex(pattern);
}

}  // namespace korven::testing
