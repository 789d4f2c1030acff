// The terminal session on Windows: there are no pseudo-terminals, so every
// terminal case skips (see hasPseudoTerminals).
#include "support/terminal_session.h"

namespace korven::testing {

class TerminalSession::Run {
 public:
  std::string problem = "no pseudo-terminals on Windows";
  std::string screen;
};

bool hasPseudoTerminals() { return false; }

TerminalSession::TerminalSession(const TempFolder&, TerminalWindow)
    : run_(std::make_unique<Run>()) {}
TerminalSession::~TerminalSession() = default;
const std::string& TerminalSession::problem() const { return run_->problem; }
const std::string& TerminalSession::screen() const { return run_->screen; }
::testing::AssertionResult TerminalSession::readUntil(const std::string&) {
  return ::testing::AssertionFailure() << run_->problem;
}
void TerminalSession::type(const std::string&) {}
int TerminalSession::waitForExit() { return -1; }

}  // namespace korven::testing
