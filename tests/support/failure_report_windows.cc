// Death tests' patterns on Windows, with the C++ library's extended regular
// expressions.
#include <memory>
#include <ostream>
#include <regex>

#include "support/failure_report.h"

namespace korven::testing {

namespace {

class PatternMatcher : public ::testing::MatcherInterface<const std::string&> {
 public:
  explicit PatternMatcher(const std::string& pattern)
      : pattern_(pattern),
        // Breadth-first: a match over a whole report would otherwise need
        // more stack than the test program has.
        regex_(pattern,
               std::regex::extended | std::regex_constants::__polynomial) {}

  bool MatchAndExplain(const std::string& text,
                       ::testing::MatchResultListener*) const override {
    return std::regex_search(text, regex_);
  }
  void DescribeTo(std::ostream* os) const override {
    *os << "contains regular expression \"" << pattern_ << "\"";
  }
  void DescribeNegationTo(std::ostream* os) const override {
    *os << "doesn't contain regular expression \"" << pattern_ << "\"";
  }

 private:
  std::string pattern_;
  std::regex regex_;
};

}  // namespace

::testing::Matcher<const std::string&> containsPattern(
    const std::string& pattern) {
  return ::testing::MakeMatcher(new PatternMatcher(pattern));
}

}  // namespace korven::testing
