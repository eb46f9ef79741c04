#include <gtest/gtest.h>

#include "common/arrays.h"

namespace {

TEST(Arrays, OneBasedAccessAndRelease) {
  kov::Arr<int> a;
  a.alloc(3);
  a(1) = 10;
  a(3) = 30;
  EXPECT_EQ(a(1), 10);
  EXPECT_EQ(a(3), 30);
  EXPECT_EQ(*a.ptr(3), 30);
  a.alloc(-4);  // a negative length counts as zero
  EXPECT_EQ(a.size(), 0);
}

}  // namespace
