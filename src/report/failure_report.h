// The failure report: what the run could not do and why, on standard error.
#pragma once

#include <string_view>

#include "io/console_output.h"
#include "io/failure.h"

namespace korven {

// Writes the report of `failure` to standard error: a line that names the
// failed step (`subject`, such as "データファイルＡ", what could not be done
// with it, and its file unless the step was an opening), a line with the
// message, an empty line, "Error termination. Backtrace:" and one line per
// stack frame. `console` is written out first, so that a transcript in a
// file shows what the user saw before the report; when standard error is
// the terminal of console output and a prompt's line is open there, the
// report begins on a line of its own. Failed writes are ignored.
void writeFailureReport(std::string_view subject, const Failure& failure,
                        ConsoleOutput& console);

}  // namespace korven
