/*
 * Passes once the header compiles, which, being included first, must be self-contained.
 */
#include "textio/formatted_output.h"

#include <gtest/gtest.h>

TEST(Placeholder, Builds) { SUCCEED(); }
