/*
 * Checks that a zero-length vector is allowed and that matrix rows share one block: in a 3 x 2
 * matrix, element (2, 1) has offset 2 * 2 + 1 = 5.
 */
#include <gtest/gtest.h>

#include "minimise/real_containers.h"

using minimise::RealMatrix;
using minimise::RealVector;

TEST(RealVector, EmptyVectorIsValid) {
    RealVector v(0);
    EXPECT_EQ(v.size(), 0);
}

TEST(RealMatrix, RowsAreContiguousInRowOrder) {
    RealMatrix m(3, 2);
    EXPECT_EQ(m.row(1), m.row(0) + 2);
    EXPECT_EQ(&m.row(2)[1], m.row(0) + 5);  // the sixth element of the block
    m[2][1] = 7.0;
    EXPECT_EQ(m.row(0)[5], 7.0);
}
