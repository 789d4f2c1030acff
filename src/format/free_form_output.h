// Free-form lines: a list of text and integer items, each line starting
// with one blank and ending with one LF.
#pragma once

#include <span>

#include "format/format_value.h"
#include "format/piece_sink.h"

namespace korven {

// Writes one line: a blank, then the items, a blank between two items unless
// both are texts; a text as it stands, an integer right-aligned in 11 bytes.
// Failures of the file are the channel's to handle.
void writeFreeFormLine(PieceSink& channel, std::span<const FormatValue> items);

}  // namespace korven
