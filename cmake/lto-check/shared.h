// What both sides of the link emit a copy of: the type information of a
// class without a key function, and an inline variable whose address is
// taken. A toolchain that cannot merge the copy of an optimized object
// with that of a plain one fails to link here.
#pragma once

#include <typeinfo>

struct Shape {
  virtual ~Shape() = default;
  virtual int corners() const { return 0; }
};

inline constexpr int SIDES = 4;

bool isPlainShape(const Shape& shape);
const int* sides();
