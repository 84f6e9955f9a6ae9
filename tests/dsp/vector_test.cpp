/*
 * Checks the storage contract of RealVector and ComplexVector: counts, resizing, filling, copying
 * and moving. Each test builds its own vectors, so no state passes between tests and their order
 * is free. Buffer pointers are compared as well as values, which tells a kept or handed-over
 * buffer from a fresh copy. Expected values are exactly representable or rounded the same way, so
 * comparisons use plain equality.
 */
#include "dsp/vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Element i holds i + 0.25, exact in a float for the counts used here, and even element 0 differs
// from a zeroed one. EXPECT_TRUE is needed because ASSERT macros can't be used in a function that
// returns a value.
RealVector Ramp(int32_t n) {
    RealVector v;
    EXPECT_TRUE(v.Resize(n));
    for (int32_t i = 0; i < n; ++i) {
        v[i] = static_cast<float>(i) + 0.25f;
    }
    return v;
}

TEST(RealVector, StartsEmpty) {
    RealVector v;
    EXPECT_EQ(v.Count(), 0);
    EXPECT_EQ(v.Data(), nullptr);
}

TEST(RealVector, ResizeKeepsTheLeadingElements) {
    struct Case {
        int32_t from;
        int32_t to;
    };
    for (const Case c : {Case{0, 5}, Case{5, 5}, Case{5, 9}, Case{9, 3}, Case{4096, 4096},
                         Case{3800, 4096}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        RealVector v = Ramp(c.from);
        const float* before = v.Data();
        ASSERT_TRUE(v.Resize(c.to));
        ASSERT_EQ(v.Count(), c.to);
        ASSERT_NE(v.Data(), nullptr);
        if (c.from == c.to) {
            EXPECT_EQ(v.Data(), before) << "a resize to the same count must not reallocate";
        }
        // Only the common prefix is checked: 5 -> 9 compares elements 0 to 4, 9 -> 3 compares 0 to
        // 2. Elements added by growth have no expected value here.
        for (int32_t i = 0; i < std::min(c.from, c.to); ++i) {
            ASSERT_EQ(v[i], static_cast<float>(i) + 0.25f) << "element " << i;
        }
    }
}

TEST(RealVector, ResizeToZeroFreesAndNegativeFails) {
    RealVector v = Ramp(10);
    // A rejected count must leave both the count and the contents as they were.
    EXPECT_FALSE(v.Resize(-1));
    EXPECT_EQ(v.Count(), 10);
    EXPECT_EQ(v[9], 9.25f);
    EXPECT_TRUE(v.Resize(0));
    EXPECT_EQ(v.Count(), 0);
    EXPECT_EQ(v.Data(), nullptr);
    EXPECT_TRUE(v.Resize(3));
    EXPECT_EQ(v.Count(), 3);
}

TEST(RealVector, FillRoundsToFloat) {
    RealVector v;
    ASSERT_TRUE(v.Resize(4096));
    // Writing 1.5 first means the zeros found below must come from the second Fill.
    v.Fill(1.5);
    v.Fill(0.0);
    for (int32_t i = 0; i < 4096; ++i) {
        ASSERT_EQ(v[i], 0.0f);
        // -0.0f compares equal to 0.0f, so the sign needs its own check.
        ASSERT_FALSE(std::signbit(v[i]));
    }
    v.Fill(0.1);
    EXPECT_EQ(v[0], 0.1f);
    EXPECT_EQ(v[4095], 0.1f);
    RealVector empty;
    empty.Fill(2.0);  // nothing to write, must not touch a null buffer
    EXPECT_EQ(empty.Count(), 0);
}

TEST(RealVector, CopiesAreIndependent) {
    RealVector a = Ramp(8);
    RealVector b(a);
    RealVector c;
    c = a;
    a[0] = -1.0f;
    EXPECT_EQ(b.Count(), 8);
    EXPECT_EQ(c.Count(), 8);
    EXPECT_EQ(b[0], 0.25f);
    EXPECT_EQ(c[0], 0.25f);
    EXPECT_NE(b.Data(), a.Data());
    // Assigning a vector to itself must keep its contents; freeing the buffer before copying would
    // lose them.
    const RealVector& self = c;
    c = self;
    EXPECT_EQ(c[7], 7.25f);
}

TEST(ComplexVector, ElementsAreFloatPairsRealFirst) {
    ComplexVector v(3);
    ASSERT_EQ(v.Count(), 3);
    v[1] = {2.0f, -3.0f};
    const float* f = reinterpret_cast<const float*>(v.Data());
    // Element 1 starts at float 1 * 2 = 2, with its imaginary part at 3.
    EXPECT_EQ(f[2], 2.0f);
    EXPECT_EQ(f[3], -3.0f);
    EXPECT_EQ(ComplexVector().Count(), 0);
    EXPECT_EQ(ComplexVector().Data(), nullptr);
    EXPECT_EQ(ComplexVector(0).Count(), 0);
}

TEST(ComplexVector, CopyAndAssignmentCopyEveryElement) {
    ComplexVector a(5);
    for (int32_t i = 0; i < 5; ++i) {
        a[i] = {float(i), float(-i)};
    }
    // Covers targets that are empty, smaller, equal and larger than the five-element source.
    for (int32_t targetCount : {0, 2, 5, 9}) {
        SCOPED_TRACE(targetCount);
        ComplexVector b(targetCount);
        b = a;
        ASSERT_EQ(b.Count(), 5);
        EXPECT_NE(b.Data(), a.Data());
        EXPECT_EQ(std::memcmp(b.Data(), a.Data(), 5 * sizeof(ComplexFloat)), 0);
    }
    ComplexVector c(a);
    a[4] = {100.0f, 100.0f};
    EXPECT_EQ(c.Count(), 5);
    EXPECT_EQ(c[4].re, 4.0f);
    EXPECT_EQ(c[4].im, -4.0f);
    const ComplexVector& self = c;
    c = self;
    EXPECT_EQ(c[3].re, 3.0f);
    ComplexVector empty;
    c = empty;
    EXPECT_EQ(c.Count(), 0);
}

TEST(ComplexVector, ResizeKeepsTheLeadingElements) {
    ComplexVector v(4);
    for (int32_t i = 0; i < 4; ++i) {
        v[i] = {float(i), 0.5f};
    }
    const ComplexFloat* before = v.Data();
    ASSERT_TRUE(v.Resize(4));
    EXPECT_EQ(v.Data(), before);
    ASSERT_TRUE(v.Resize(4096));
    EXPECT_EQ(v[3].re, 3.0f);
    ASSERT_TRUE(v.Resize(2));
    EXPECT_EQ(v[1].re, 1.0f);
    EXPECT_EQ(v[1].im, 0.5f);
    EXPECT_FALSE(v.Resize(-5));
    EXPECT_EQ(v.Count(), 2);
}

TEST(ComplexVector, MoveLeavesTheSourceEmpty) {
    ComplexVector a(6);
    // Taken before the move, so that b can be shown to own the same buffer.
    const ComplexFloat* buffer = a.Data();
    ComplexVector b(std::move(a));
    EXPECT_EQ(b.Data(), buffer);
    EXPECT_EQ(b.Count(), 6);
    EXPECT_EQ(a.Count(), 0);  // NOLINT(bugprone-use-after-move): moved-from vectors are empty
    EXPECT_EQ(a.Data(), nullptr);
}

}  // namespace
