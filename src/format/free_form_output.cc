#include "format/free_form_output.h"

#include "format/formatted_output.h"

namespace korven {

namespace {
constexpr std::size_t INTEGER_WIDTH = 11;  // holds every 32-bit value
}

void writeFreeFormLine(PieceSink& channel, std::span<const FormatValue> items) {
  LineGatherer out(channel);
  out.addBlanks(1);
  const FormatValue* previous = nullptr;
  for (const FormatValue& item : items) {
    const bool bothTexts =
        previous != nullptr && !previous->isInteger && !item.isInteger;
    if (previous != nullptr && !bothTexts) out.addBlanks(1);
    if (item.isInteger) {
      char field[INTEGER_WIDTH];
      formatInteger(item.integer, field);
      out.add({field, INTEGER_WIDTH});
    } else {
      out.add(item.bytes);
    }
    previous = &item;
  }
  out.endLine();
}

}  // namespace korven
