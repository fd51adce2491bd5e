/*
 * Checks the matrix routines on small inputs worked out by hand, then the polynomial surface fits
 * on surfaces whose coefficients are known in advance. For a grid, the fit runs first and fills
 * its buffers from the grid's size alone; the resize then combines two of those buffers with the
 * sample planes, so one fit can serve several output sizes. Scattered points instead go through a
 * single call that fits and samples together. Results made of small integers or powers of two are
 * compared exactly, the fitted ones within a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "oxa/maths/least_squares.h"
#include "oxa/maths/matrix_kit.h"

namespace {

// Strides are passed in bytes while sizes are in elements, so a row of 4 floats is written 4 * kF.
constexpr size_t kF = sizeof(float);

TEST(MatrixKit, TransposeAndMultiplyHonourByteStrides)
{
    // A (2 x 3) is a window of a 2 x 4 array; its transpose goes into a 3 x 5 array.
    const float a[8] = {1, 2, 3, 99, 4, 5, 6, 99};
    float t[15];
    // The -1 fill marks the two spare columns of each output row, so a write past the 2 transposed
    // values shows up in the comparison.
    std::fill(t, t + 15, -1.0f);
    // The size is that of the source, columns before rows: 3, 2. The 99 at the end of each source
    // row lies inside the stride but outside the window, so it must not reach t.
    ASSERT_EQ(mat_transpose(a, 4 * kF, 3, 2, t, 5 * kF), QV_ERR_NONE);
    const float t_expected[15] = {1, 4, -1, -1, -1, 2, 5, -1, -1, -1, 3, 6, -1, -1, -1};
    EXPECT_EQ(std::vector<float>(t, t + 15), std::vector<float>(t_expected, t_expected + 15));

    // C (2 x 2) = A (2 x 3) * T (3 x 2) = A A^T = {{14, 32}, {32, 77}}.
    float c[4] = {0, 0, 0, 0};
    // The shared inner size 3 is given once, as A's column count; the 2 after t's stride is the
    // column count of T. For example c[1] = 1*4 + 2*5 + 3*6 = 32.
    ASSERT_EQ(mat_multiply(a, 4 * kF, 3, 2, t, 5 * kF, 2, c, 2 * kF), QV_ERR_NONE);
    EXPECT_EQ(std::vector<float>(c, c + 4), (std::vector<float>{14, 32, 32, 77}));
}

TEST(MatrixKit, LuFactorsAndSolveWithoutPivoting)
{
    // M = L U with L = {{1,0,0},{2,1,0},{0,2,1}}, U = {{4,3,0},{0,1,2},{0,0,1}}.
    const float m[9] = {4, 3, 0, 8, 7, 2, 0, 2, 5};
    float lu[9];
    int32_t order[3] = {-1, -1, -1};
    ASSERT_EQ(mat_lu_decompose(m, 3 * kF, order, lu, 3 * kF, 3), QV_ERR_NONE);
    // Both factors share one array: U on and above the diagonal, L below it, with L's unit
    // diagonal left out. The second row {2, 1, 2} is therefore L's 2 followed by U's 1, 2.
    EXPECT_EQ(std::vector<float>(lu, lu + 9), (std::vector<float>{4, 3, 0, 2, 1, 2, 0, 2, 1}));
    // The rows stay in place although 8 is larger than the first pivot 4. That matters below,
    // because mat_lu_solve is not given the order and b is passed unpermuted.
    EXPECT_EQ(std::vector<int32_t>(order, order + 3), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(m[3], 8.0f);  // M itself untouched

    // M x = b for x = (1, -1, 2): b = (1, 5, 8).
    const float b[3] = {1, 5, 8};
    float x[3] = {0, 0, 0};
    // Forward substitution gives (1, 5 - 2*1, 8 - 2*3) = (1, 3, 2); back substitution then gives
    // x2 = 2, x1 = 3 - 2*2 = -1, x0 = (1 + 3) / 4 = 1.
    ASSERT_EQ(mat_lu_solve(lu, 3 * kF, b, x, 3), QV_ERR_NONE);
    EXPECT_EQ(std::vector<float>(x, x + 3), (std::vector<float>{1, -1, 2}));
}

TEST(MatrixKit, VectorProductChecksTheLength)
{
    const float a[6] = {1, 2, 3, 4, 5, 6};
    const float x[3] = {1, 0, -1};
    float y[2] = {-9, -9};
    // A vector length of 2 does not match the 3 columns, and the call must fail before it writes
    // any of y.
    EXPECT_EQ(mat_vec_multiply(a, 3 * kF, 3, 2, x, 2, y), QV_ERR_ARGUMENT);
    EXPECT_EQ(y[0], -9.0f);
    EXPECT_EQ(y[1], -9.0f);
    ASSERT_EQ(mat_vec_multiply(a, 3 * kF, 3, 2, x, 3, y), QV_ERR_NONE);
    EXPECT_EQ(y[0], -2.0f);
    EXPECT_EQ(y[1], -2.0f);
}

TEST(MatrixKit, SixBySixInverse)
{
    struct Case {
        const char* name;
        std::vector<float> n, inverse;
    };
    std::vector<float> identity(36, 0.0f);
    // In a row-major 6 x 6 array the diagonal element i is at 6 * i + i = 7 * i.
    for (int i = 0; i < 6; ++i)
        identity[7 * i] = 1.0f;
    std::vector<float> diag(36, 0.0f), diag_inv(36, 0.0f);
    // Powers of two have exact float reciprocals, which is what permits the exact comparison
    // below.
    const float d[6] = {2, 4, 8, 0.5f, 1, 16};
    for (int i = 0; i < 6; ++i) {
        diag[7 * i] = d[i];
        diag_inv[7 * i] = 1.0f / d[i];
    }
    // {{1,3},{1,4}} has determinant 1 and inverse {{4,-3},{-1,1}}; it needs both L and U.
    std::vector<float> block = identity, block_inv = identity;
    block[1] = 3;
    block[6] = 1;
    block[7] = 4;
    block_inv[0] = 4;
    block_inv[1] = -3;
    block_inv[6] = -1;
    block_inv[7] = 1;
    const Case cases[] = {
        {"identity", identity, identity},
        {"diagonal", diag, diag_inv},
        {"coupled block", block, block_inv},
    };
    for (const Case& c : cases) {
        // The scratch array is handed over uninitialised, so the inverse may not depend on what it
        // holds.
        float work[36];
        float out[36];
        ASSERT_EQ(mat6_inverse(c.n.data(), work, out), QV_ERR_NONE) << c.name;
        EXPECT_EQ(std::vector<float>(out, out + 36), c.inverse) << c.name;
    }
}

// The grid fit's buffers for a W x H grid.
struct GridFit {
    // The design matrix and its transpose hold 15 terms per cell, lu is 15 x 15 = 225 and order
    // has one entry per term. Widening to size_t first keeps the product out of int arithmetic.
    GridFit(uint16_t width, uint16_t height)
        : w(width), h(height), a(size_t(width) * height * 15), at(size_t(width) * height * 15), lu(225), order(15)
    {
    }
    uint16_t w, h;
    std::vector<float> a, at, lu;
    std::vector<int32_t> order;
};

// A surface of degree 4 in 1-based cell coordinates.
double Quartic(double x, double y)
{
    // No term exceeds total degree 4, so the surface lies within the span of the 15 fitted terms
    // and the fit should return it up to rounding.
    return 1.5 + 0.1 * x - 0.05 * y + 0.02 * x * y - 0.003 * x * x + 0.0004 * x * x * y * y -
           0.0002 * x * x * x * y + 0.00001 * y * y * y * y;
}

TEST(GridPolynomialFit, ReproducesADegreeFourSurfaceAndSamplesItAtAnotherSize)
{
    GridFit fit(9, 7);
    ASSERT_EQ(grid_polynomial_fit(fit.a.data(), fit.at.data(), fit.lu.data(), fit.order.data(),
                                  fit.w, fit.h, 15),
              QV_ERR_NONE);
    // Row j*W + i of the design matrix holds the terms at x = i + 1, y = j + 1.
    const float* row = &fit.a[(size_t(2) * 9 + 3) * 15];  // x = 4, y = 3
    // Terms run by rising degree and, within a degree, from the highest power of x to the highest
    // power of y: 1; x, y; x^2, xy, y^2; and so on up to y^4 = 81.
    const std::vector<float> terms = {1, 4, 3, 16, 12, 9, 64, 48, 36, 27, 256, 192, 144, 108, 81};
    EXPECT_EQ(std::vector<float>(row, row + 15), terms);

    // Plane p is scaled by p + 1, so swapped or mixed planes would miss their expected values.
    std::vector<std::vector<float>> in(4, std::vector<float>(63));
    for (int p = 0; p < 4; ++p)
        for (int j = 0; j < 7; ++j)
            for (int i = 0; i < 9; ++i)
                in[p][size_t(j) * 9 + i] = float(Quartic(i + 1, j + 1) * (p + 1));
    // Same size, then 17 x 13: output (i, j) samples x = 1 + i / 2, y = 1 + j / 2.
    for (uint16_t scale : {1, 2}) {
        // Keeping the corners in place makes the step (9 - 1) / (wo - 1): with scale 2, wo is 17
        // and the last column samples x = 1 + 16 / 2 = 9.
        const uint16_t wo = uint16_t((9 - 1) * scale + 1), ho = uint16_t((7 - 1) * scale + 1);
        std::vector<std::vector<float>> out(4, std::vector<float>(size_t(wo) * ho, -1.0f));
        const float* ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
        float* outs[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
        ASSERT_EQ(grid4_filter_resize(fit.at.data(), fit.lu.data(), ins, outs, 9, 7, wo, ho, 15),
                  QV_ERR_NONE);
        for (int p = 0; p < 4; ++p)
            for (int j = 0; j < ho; ++j)
                for (int i = 0; i < wo; ++i)
                    EXPECT_NEAR(out[p][size_t(j) * wo + i],
                                Quartic(1.0 + double(i) / scale, 1.0 + double(j) / scale) * (p + 1),
                                2e-3)
                        << "plane " << p << " at " << i << "," << j << " scale " << scale;
    }
}

TEST(GridPolynomialFit, ConstantPlaneStaysConstant)
{
    GridFit fit(17, 13);
    ASSERT_EQ(grid_polynomial_fit(fit.a.data(), fit.at.data(), fit.lu.data(), fit.order.data(),
                                  fit.w, fit.h, 15),
              QV_ERR_NONE);
    std::vector<float> in(size_t(17) * 13, 1.25f);
    std::vector<std::vector<float>> out(4, std::vector<float>(size_t(32) * 24, 0.0f));
    // The same input plane is passed in all four slots; the outputs are separate.
    const float* ins[4] = {in.data(), in.data(), in.data(), in.data()};
    float* outs[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    ASSERT_EQ(grid4_filter_resize(fit.at.data(), fit.lu.data(), ins, outs, 17, 13, 32, 24, 15),
              QV_ERR_NONE);
    for (const auto& plane : out)
        for (float v : plane)
            ASSERT_NEAR(v, 1.25f, 1e-3f);
}

TEST(GridPolynomialFit, OtherTermCountsAreRejected)
{
    GridFit fit(5, 5);
    EXPECT_EQ(grid_polynomial_fit(fit.a.data(), fit.at.data(), fit.lu.data(), fit.order.data(), 5,
                                  5, 10),
              QV_ERR_ARGUMENT);
    // The plane pointers are null, so the term count has to be refused before any plane is read.
    // Both 10 and 6 would be complete sets, of degree 3 and 2, and are still rejected.
    const float* ins[4] = {};
    float* outs[4] = {};
    EXPECT_EQ(grid4_filter_resize(fit.at.data(), fit.lu.data(), ins, outs, 5, 5, 5, 5, 6),
              QV_ERR_ARGUMENT);
}

TEST(GridPolynomialEvaluate, CornersOnCornersAndDegenerateSides)
{
    // c = x + 10 y: output corners of a 3 x 2 output over a 5 x 4 grid sample x in {1, 3, 5}.
    float c[15] = {0, 1, 10};
    std::vector<float> out(6, -1.0f);
    // The steps are (5 - 1) / (3 - 1) = 2 in x and (4 - 1) / (2 - 1) = 3 in y, so the rows sample
    // y = 1 and y = 4: 1 + 10 = 11 up to 5 + 40 = 45.
    grid_polynomial_evaluate(out.data(), c, 5, 4, 3, 2);
    EXPECT_EQ(out, (std::vector<float>{11, 13, 15, 41, 43, 45}));
    // A single output column samples the first input column; Ho = 0 writes nothing.
    std::vector<float> column(2, -1.0f);
    // With one column, Wo - 1 is 0 and cannot serve as a divisor for the step; x stays at 1,
    // giving 11 and 41.
    grid_polynomial_evaluate(column.data(), c, 5, 4, 1, 2);
    EXPECT_EQ(column, (std::vector<float>{11, 41}));
    grid_polynomial_evaluate(column.data(), c, 5, 4, 1, 0);
    EXPECT_EQ(column, (std::vector<float>{11, 41}));
}

TEST(QuadraticSurfaceFit, ExactQuadraticGivesItsCoefficientsInTermOrder)
{
    // z = 0.5 x^2 - 0.25 y^2 + 0.125 xy + 2 x - 3 y + 7 over a 4 x 3 grid of points.
    std::vector<uint16_t> xs, ys;
    std::vector<float> zs;
    for (uint16_t y = 0; y < 3; ++y)
        for (uint16_t x = 0; x < 4; ++x) {
            // The x values are 0, 2, 4, 6 and the y values 0, 3, 6. A quadratic needs at least
            // three distinct values along each axis to be determined.
            xs.push_back(uint16_t(x * 2));
            ys.push_back(uint16_t(y * 3));
            const double fx = x * 2, fy = y * 3;
            zs.push_back(float(0.5 * fx * fx - 0.25 * fy * fy + 0.125 * fx * fy + 2 * fx - 3 * fy + 7));
        }
    const uint16_t n = uint16_t(xs.size());
    std::vector<float> a(size_t(n) * 6), at(size_t(n) * 6), out(size_t(4) * 3, -1.0f);
    float coeffs[6];
    ASSERT_EQ(quadratic_surface_fit(xs.data(), ys.data(), zs.data(), n, 4, 3, out.data(), coeffs,
                                    0.0f, a.data(), at.data()),
              QV_ERR_NONE);
    // The order is x^2, y^2, xy, x, y, 1, with the constant last, unlike the grid fit, where it
    // comes first.
    const float expected[6] = {0.5f, -0.25f, 0.125f, 2.0f, -3.0f, 7.0f};
    for (int t = 0; t < 6; ++t)
        EXPECT_NEAR(coeffs[t], expected[t], 2e-3f) << "term " << t;
    // The output samples integer positions: (1, 2) gives 0.5 - 1 + 0.25 + 2 - 6 + 7 = 2.75.
    EXPECT_NEAR(out[2 * 4 + 1], 2.75f, 1e-2f);
    // Output positions start at 0 here, not at 1 as in the grid fit, so the first sample is the
    // constant term alone.
    EXPECT_NEAR(out[0], 7.0f, 1e-2f);
}

TEST(QuadraticSurfaceFit, RidgeShrinksTheFitTowardZero)
{
    // Two points cannot fix six terms; with a large ridge the coefficients stay small and
    // finite, where lambda = 0 would leave a singular system.
    const uint16_t xs[2] = {1, 2}, ys[2] = {1, 2};
    const float zs[2] = {4, 4};
    float a[12], at[12], coeffs[6], out[4];
    ASSERT_EQ(quadratic_surface_fit(xs, ys, zs, 2, 2, 2, out, coeffs, 1000.0f, a, at), QV_ERR_NONE);
    // The right-hand side of the normal equations is at most 4*1 + 4*4 = 20 per term, so a ridge
    // of 1000 holds the coefficients near 0.02, well below the bound.
    for (float c : coeffs) {
        EXPECT_TRUE(std::isfinite(c));
        EXPECT_LT(std::fabs(c), 0.2f);
    }
}

}  // namespace
