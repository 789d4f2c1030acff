// A PieceSink that keeps every piece it is handed, for tests of the output
// writers.
#pragma once

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "format/piece_sink.h"

namespace korven::testing {

struct Piece {
  std::string bytes;
  bool endsLine;
  bool operator==(const Piece&) const = default;
};

inline void PrintTo(const Piece& piece, std::ostream* os) {
  *os << "{\"" << piece.bytes << "\", " << (piece.endsLine ? "ends" : "open")
      << "}";
}

class RecordingSink final : public PieceSink {
 public:
  void takePiece(std::string_view piece, bool endsLine) override {
    pieces.push_back({std::string(piece), endsLine});
  }
  // All bytes, in order.
  std::string bytes() const {
    std::string all;
    for (const Piece& piece : pieces) all += piece.bytes;
    return all;
  }
  // Whether every piece is one whole line, marked as such: the result file
  // relies on the mark to know when its first line is out.
  bool piecesAreLines() const {
    return std::all_of(pieces.begin(), pieces.end(), [](const Piece& piece) {
      return piece.endsLine && !piece.bytes.empty() &&
             piece.bytes.find('\n') == piece.bytes.size() - 1;
    });
  }

  std::vector<Piece> pieces;
};

}  // namespace korven::testing
