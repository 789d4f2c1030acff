#include "shared.h"

bool isPlainShape(const Shape& shape) { return typeid(shape) == typeid(Shape); }
const int* sides() { return &SIDES; }
