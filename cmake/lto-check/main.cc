#include "shared.h"

namespace {
struct Square : Shape {
  int corners() const override { return SIDES; }
};
}  // namespace

// Each use needs this side's copy as well as the library's.
int main() {
  const Square square;
  const Shape& shape = square;
  const int* volatile here = &SIDES;
  int result = isPlainShape(shape) || typeid(shape) == typeid(Shape) ? 1 : 0;
  result += sides() == here ? 0 : 2;
  return result + (shape.corners() == *here ? 0 : 4);
}
