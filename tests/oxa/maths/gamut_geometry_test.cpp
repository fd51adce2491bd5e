/*
 * Exercises planar geometry from the bottom up: segments with their line equations, polygons built
 * from points, nearest-point queries, convex hulls, and merges of two convex polygons. Polygons
 * run clockwise and repeat their first vertex after the last, so a point on the inner side of an
 * edge gives a negative or zero line value. Fixed shapes pin down exact vertex order, while seeded
 * random points go through a shared helper that checks convexity, containment and closure. Results
 * come either as heap polygons released through a smart pointer or as polygons laid out in memory
 * the test supplies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "oxa/maths/gamut_geometry.h"

namespace {

// Cases that pass z check whether a function copies it, clears it or leaves it as it was.
geom_point P(float x, float y, float z = 0.0f) { return geom_point{x, y, z}; }

// Releases the polygon when the pointer leaves scope, including when a failed ASSERT returns early
// from the test.
struct PolygonDeleter {
    void operator()(geom_polygon* p) const { geom_polygon_free(p); }
};
using PolygonPtr = std::unique_ptr<geom_polygon, PolygonDeleter>;

// Lists count vertices without the closing copy at vertices[count], and drops z, so that whole
// outlines compare in one go.
std::vector<std::pair<float, float>> Vertices(const geom_polygon* p)
{
    std::vector<std::pair<float, float>> v;
    for (int32_t i = 0; i < p->count; ++i)
        v.emplace_back(p->vertices[i].x, p->vertices[i].y);
    return v;
}

using XY = std::vector<std::pair<float, float>>;

// Has the same sign as the segment line equation. For the upward edge (0, 0) to (0, 2) and the
// point (1, 1) it gives 1 * 0 - 1 * 2 = -2, so the right-hand side, the inside of a clockwise
// outline, is negative.
float Cross(const geom_point& a, const geom_point& b, const geom_point& p)
{
    return (p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y);
}

// Every point on the inner side (or on) every edge, every turn clockwise, closed.
void ExpectConvexHullOf(const geom_polygon* hull, const std::vector<geom_point>& pts)
{
    // Also stops a null hull before it is dereferenced. The return leaves only this helper, and
    // the calling test carries on.
    ASSERT_TRUE(geom_polygon_is_valid(hull));
    const int32_t n = hull->count;
    EXPECT_EQ(hull->closed, 1);
    EXPECT_EQ(hull->vertices[n].x, hull->vertices[0].x);
    EXPECT_EQ(hull->vertices[n].y, hull->vertices[0].y);
    for (int32_t i = 0; i < n; ++i) {
        const geom_point& a = hull->vertices[i];
        // For the last edge this reads vertices[n], the closing copy checked above, so no
        // wrap-around is needed here.
        const geom_point& b = hull->vertices[i + 1];
        for (const geom_point& p : pts)
            EXPECT_LE(Cross(a, b, p), 1e-5f) << "point (" << p.x << ", " << p.y << ") outside edge " << i;
        // The index wraps because the array ends at n: the last edge is tested against vertex 1.
        // The strict comparison below also fails on three vertices in a line, where the product is
        // 0.
        const geom_point& c = hull->vertices[(i + 2) % n];
        EXPECT_LT(Cross(a, b, c), 0.0f) << "turn at vertex " << i + 1;
    }
    // Vertices are input points.
    for (int32_t i = 0; i < n; ++i) {
        // Exact equality is right here, since a hull corner is meant to be an input point and not
        // a computed one.
        bool found = false;
        for (const geom_point& p : pts)
            found = found || (p.x == hull->vertices[i].x && p.y == hull->vertices[i].y);
        EXPECT_TRUE(found) << "vertex " << i;
    }
}

// Points in the square of half-side r around (cx, cy). The sequence depends on the seed alone, so
// a failing seed can be run again.
std::vector<geom_point> RandomPoints(uint32_t seed, int n, float cx, float cy, float r)
{
    std::vector<geom_point> pts;
    uint32_t s = seed;
    auto next = [&s] {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
        s = s * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, so dividing by 2^24 gives a value from 0 up to
        // but not including 1.
        return (float)(s >> 8) / 16777216.0f;
    };
    for (int i = 0; i < n; ++i)
        pts.push_back(P(cx + (next() * 2.0f - 1.0f) * r, cy + (next() * 2.0f - 1.0f) * r));
    return pts;
}

TEST(GeomSegment, LineEquationLengthAndBox)
{
    geom_point a = P(0, 0, 7), b = P(3, 4);
    geom_segment s;
    ASSERT_EQ(geom_segment_init(&a, &b, &s), 0);
    // a is y0 - y1 = 0 - 4 and b is x1 - x0 = 3 - 0. They are not divided by the length, so line
    // values come out scaled by it.
    EXPECT_EQ(s.a, -4.0f);
    EXPECT_EQ(s.b, 3.0f);
    EXPECT_EQ(s.c, 0.0f);
    EXPECT_EQ(s.length, 5.0f);
    EXPECT_EQ(s.p0.z, 7.0f);
    // Close to zero a float can still hold 1e-12, so the widening of the box is visible on this
    // side.
    EXPECT_EQ(s.xmin, 0.0f - 1e-12f);
    EXPECT_EQ(s.xmax, 3.0f);  // the margin vanishes at this magnitude
    EXPECT_EQ(s.ymax, 4.0f);

    geom_segment t{};
    // A length of -1 cannot come from a calculation, so it shows whether the failing call stored
    // one.
    t.length = -1.0f;
    geom_point c = P(2, 5);
    EXPECT_EQ(geom_segment_init(&c, &c, &t), 32);
    EXPECT_EQ(t.p0.x, 2.0f);  // points and line written, length not
    EXPECT_EQ(t.a, 0.0f);
    EXPECT_EQ(t.length, -1.0f);
    // A missing output gives the same code as a segment of zero length.
    EXPECT_EQ(geom_segment_init(&a, &b, nullptr), 32);
}

TEST(GeomSegment, ProjectionIsTheFootOfThePerpendicularForAnyLength)
{
    // A segment of length 2: s is distance times length, the foot is exact.
    geom_point a = P(0, 0), b = P(2, 0);
    geom_segment s;
    ASSERT_EQ(geom_segment_init(&a, &b, &s), 0);
    geom_point p = P(1, 3), q = P(-9, -9, 5);
    float d = 0;
    uint32_t inside = 7;
    geom_point_project_segment(&s, &p, &q, &d, &inside);
    // The distance of 3 times the length of 2. A caller wanting true distance has to divide by the
    // length.
    EXPECT_EQ(d, 6.0f);
    EXPECT_EQ(q.x, 1.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 5.0f);  // only x and y are written
    EXPECT_EQ(inside, 1u);

    geom_point beyond = P(3, -1);
    geom_point_project_segment(&s, &beyond, &q, &d, &inside);
    EXPECT_EQ(d, -2.0f);  // inner side is negative
    // The foot is taken on the endless line, so it may lie past the end at x = 2; only the inside
    // flag tells the two apart.
    EXPECT_EQ(q.x, 3.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(inside, 0u);

    // A slanted segment of length 5.
    geom_point c = P(0, 0), e = P(3, 4);
    ASSERT_EQ(geom_segment_init(&c, &e, &s), 0);
    geom_point r = P(-4, 3);  // perpendicular offset 5 from the origin
    geom_point_project_segment(&s, &r, &q, &d, &inside);
    // Line value -4 * -4 + 3 * 3 = 25, which is the offset of 5 times the length of 5.
    EXPECT_FLOAT_EQ(d, 25.0f);
    EXPECT_NEAR(q.x, 0.0f, 1e-6f);
    EXPECT_NEAR(q.y, 0.0f, 1e-6f);
    // The foot falls on the start point, so an end counts as part of the segment.
    EXPECT_EQ(inside, 1u);
}

TEST(GeomPolygon, RepeatedCornerDropsOutWithItsEdge)
{
    // The edge between the two (1, 1) corners has no length and so no usable line equation.
    std::vector<geom_point> pts = {P(0, 0), P(0, 1), P(1, 1), P(1, 1), P(1, 0)};
    PolygonPtr poly(geom_polygon_create(pts.data(), 5, 1, nullptr));
    ASSERT_TRUE(poly);
    EXPECT_EQ(poly->count, 4);
    EXPECT_EQ(poly->in_caller_memory, 0);
    EXPECT_EQ(poly->has_segments, 1);
    EXPECT_EQ(poly->closed, 1);
    EXPECT_EQ(Vertices(poly.get()), (XY{{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
    EXPECT_EQ(poly->vertices[4].x, 0.0f);
    for (int i = 0; i < 4; ++i) {
        // Segment i must run from vertex i to vertex i + 1, also after the repeated corner has
        // been taken out and the later ones have moved up.
        EXPECT_EQ(poly->segments[i].p0.x, poly->vertices[i].x);
        EXPECT_EQ(poly->segments[i].p1.y, poly->vertices[i + 1].y);
    }
    EXPECT_TRUE(geom_polygon_is_valid(poly.get()));

    // Without segments no edge is examined, so the repeated corner stays and the count remains 5.
    PolygonPtr plain(geom_polygon_create(pts.data(), 5, 0, nullptr));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->count, 5);
    EXPECT_EQ(plain->has_segments, 0);
}

TEST(GeomPolygon, BuilderRejectsAndCallerMemoryKeepsADegeneratePolygon)
{
    // Three points, but only two different corners once the repeat is dropped.
    std::vector<geom_point> pts = {P(0, 0), P(0, 0), P(1, 1)};
    EXPECT_EQ(geom_polygon_create(pts.data(), 2, 1, nullptr), nullptr);
    EXPECT_EQ(geom_polygon_create(nullptr, 3, 1, nullptr), nullptr);
    // Passes the check on the point count and fails only after the repeat leaves two corners, too
    // few for a heap polygon to be returned.
    EXPECT_EQ(geom_polygon_create(pts.data(), 3, 1, nullptr), nullptr);

    // Using uint64_t elements aligns the block to 8 bytes, and the extra element makes up for the
    // division rounding down.
    std::vector<uint64_t> memory(GEOM_POLYGON_BLOCK_SIZE(3) / 8 + 1);
    geom_polygon* poly = geom_polygon_create(pts.data(), 3, 1, memory.data());
    ASSERT_EQ((void*)poly, (void*)memory.data());
    EXPECT_EQ(poly->in_caller_memory, 1);
    EXPECT_EQ(poly->count, 2);
    EXPECT_FALSE(geom_polygon_is_valid(poly));
    geom_polygon_free(poly);  // must not release the caller's block
    // Reading through poly after the free is valid here because the block still belongs to the
    // vector.
    EXPECT_EQ(poly->count, 2);
    geom_polygon_free(nullptr);
    EXPECT_FALSE(geom_polygon_is_valid(nullptr));
}

// Clockwise square of side 2, so that edges are not unit length.
class NearestSquare : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<geom_point> pts = {P(0, 0), P(0, 2), P(2, 2), P(2, 0)};
        // With segments, because the nearest-point query is tested against the edges built here.
        poly_.reset(geom_polygon_create(pts.data(), 4, 1, nullptr));
        ASSERT_TRUE(poly_);
    }
    PolygonPtr poly_;
};

TEST_F(NearestSquare, InsidePointIsItsOwnNearestPoint)
{
    geom_point p = P(1, 1.5f, 3), q{};
    // An inside point leaves the distance untouched, so callers must look at the flag before they
    // use it.
    float distance = -7.0f;
    uint32_t inside = 0;
    geom_polygon_nearest(poly_.get(), &p, &q, &distance, &inside);
    EXPECT_EQ(inside, 1u);
    EXPECT_EQ(q.x, 1.0f);
    EXPECT_EQ(q.y, 1.5f);
    EXPECT_EQ(q.z, 3.0f);
    EXPECT_EQ(distance, -7.0f);
}

TEST_F(NearestSquare, OutsidePointsGetEdgeOrCornerWithTrueDistance)
{
    // For (3, 1) the right edge gives a line value of 2, and dividing by its length of 2 gives the
    // expected 1. A square of side 1 would not show a missing division.
    struct Case {
        geom_point p;
        float qx, qy, distance;
    };
    const Case cases[] = {
        {P(3, 1), 2, 1, 1},                   // right of the right edge
        {P(1, -0.5f), 1, 0, 0.5f},            // below the bottom edge
        {P(-2, 0.5f), 0, 0.5f, 2},            // left of the left edge
        {P(3, 3), 2, 2, std::sqrt(2.0f)},     // beyond a corner
        {P(-1, -1), 0, 0, std::sqrt(2.0f)},
    };
    for (const Case& c : cases) {
        geom_point q{};
        float distance = -1;
        uint32_t inside = 9;
        geom_polygon_nearest(poly_.get(), &c.p, &q, &distance, &inside);
        EXPECT_EQ(inside, 0u) << c.p.x << "," << c.p.y;
        EXPECT_FLOAT_EQ(q.x, c.qx) << c.p.x << "," << c.p.y;
        EXPECT_FLOAT_EQ(q.y, c.qy) << c.p.x << "," << c.p.y;
        EXPECT_FLOAT_EQ(distance, c.distance) << c.p.x << "," << c.p.y;
    }
}

TEST(GeomPolygon, DropCollinear)
{
    // P and Q form the edge already accepted and R is the vertex under test. A result of 1 means R
    // lay on that line, and Q then holds the farther of the two.
    struct Case {
        geom_point p, q, r;
        int result;
        float qx, qy;
    };
    const Case cases[] = {
        {P(0, 0), P(1, 1), P(2, 2), 1, 2, 2},  // extends the edge: Q moves to R
        {P(0, 0), P(2, 2), P(1, 1), 1, 2, 2},  // inside the edge: R dropped
        {P(0, 0), P(1, 1), P(2, 0), 0, 1, 1},  // a real turn
        {P(0, 0), P(0, 1), P(0, 2), 1, 0, 2},  // vertical edge extended
        {P(0, 0), P(0, 2), P(0, 1), 1, 0, 2},  // vertical, inside
    };
    for (const Case& c : cases) {
        // The fourth cell repeats the first vertex, as in a closed outline.
        geom_point v[4] = {c.p, c.q, c.r, P(0, 0)};
        geom_polygon poly{nullptr, v, 3, 1, 0, 0};
        EXPECT_EQ(geom_polygon_drop_collinear(&poly, 2), c.result);
        EXPECT_EQ(v[1].x, c.qx);
        EXPECT_EQ(v[1].y, c.qy);
    }
    geom_point v[3] = {P(0, 0), P(1, 1), P(2, 2)};
    geom_polygon poly{nullptr, v, 3, 1, 0, 0};
    // Vertex 1 has only one vertex before it, so there is no edge to compare with and nothing
    // changes, although the three points are in line.
    EXPECT_EQ(geom_polygon_drop_collinear(&poly, 1), 0);
}

TEST(GeomPolygon, RotateAndStartLowerLeftKeepSegmentsWithTheirVertices)
{
    std::vector<geom_point> pts = {P(1, 2), P(2, 1), P(1, 0), P(0, 1)};
    PolygonPtr poly(geom_polygon_create(pts.data(), 4, 1, nullptr));
    ASSERT_TRUE(poly);
    // The vertex at index 2, (1, 0), becomes the first and the cyclic order stays as it was.
    geom_polygon_rotate(poly.get(), 2);
    EXPECT_EQ(Vertices(poly.get()), (XY{{1, 0}, {0, 1}, {1, 2}, {2, 1}}));
    // The closing copy has to follow the new first vertex; the old one would leave the last edge
    // pointing at (1, 2).
    EXPECT_EQ(poly->vertices[4].x, 1.0f);
    EXPECT_EQ(poly->vertices[4].y, 0.0f);
    geom_polygon_start_lower_left(poly.get());
    EXPECT_EQ(Vertices(poly.get()), (XY{{0, 1}, {1, 2}, {2, 1}, {1, 0}}));
    // Both calls move vertices and segments, and the two arrays must still agree after being
    // shifted twice.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(poly->segments[i].p0.x, poly->vertices[i].x);
        EXPECT_EQ(poly->segments[i].p0.y, poly->vertices[i].y);
        EXPECT_EQ(poly->segments[i].p1.x, poly->vertices[i + 1].x);
        EXPECT_EQ(poly->segments[i].p1.y, poly->vertices[i + 1].y);
    }
    // Two vertices of smallest x: the upper one comes first.
    std::vector<geom_point> square = {P(1, 1), P(1, 0), P(0, 0), P(0, 1)};
    // Built without segments, so the reordering is also run on a polygon that has vertices only.
    PolygonPtr sq(geom_polygon_create(square.data(), 4, 0, nullptr));
    ASSERT_TRUE(sq);
    geom_polygon_start_lower_left(sq.get());
    EXPECT_EQ(Vertices(sq.get()), (XY{{0, 1}, {1, 1}, {1, 0}, {0, 0}}));
}

TEST(GeomPoint, AlongSegment)
{
    // The z values differ from 0 on all three points, which shows that the result gets z = 0 and
    // neither keeps nor interpolates it.
    geom_point a = P(1, 1, 4), b = P(4, 5, 6), out = P(9, 9, 9);
    EXPECT_EQ(geom_point_along_segment(&out, &a, &b, 0.5f), &out);
    EXPECT_FLOAT_EQ(out.x, 2.5f);
    EXPECT_FLOAT_EQ(out.y, 3.0f);
    EXPECT_EQ(out.z, 0.0f);
    geom_point_along_segment(&out, &a, &b, 0.0f);
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.y, 1.0f);
    geom_point_along_segment(&out, &a, &b, 1.0f);
    EXPECT_FLOAT_EQ(out.x, 4.0f);
    EXPECT_FLOAT_EQ(out.y, 5.0f);
}

TEST(GeomSegment, AngleAndIntersection)
{
    geom_point o = P(0, 0);
    geom_point px = P(1, 0), py = P(0, 2), ny = P(0, -3), diag = P(1, 1);
    // The second segments have lengths 2, 3 and the square root of 2, so the results also show
    // that length is divided out.
    geom_segment sx, sy, sny, sd;
    ASSERT_EQ(geom_segment_init(&o, &px, &sx), 0);
    ASSERT_EQ(geom_segment_init(&o, &py, &sy), 0);
    ASSERT_EQ(geom_segment_init(&o, &ny, &sny), 0);
    ASSERT_EQ(geom_segment_init(&o, &diag, &sd), 0);
    // The values match the sine of the turn from the first segment to the second, positive when
    // counterclockwise: (1 * 2 - 0 * 0) / (1 * 2) = 1.
    EXPECT_FLOAT_EQ(geom_segment_angle(&sx, &sy), 1.0f);
    EXPECT_FLOAT_EQ(geom_segment_angle(&sx, &sny), -1.0f);
    EXPECT_FLOAT_EQ(geom_segment_angle(&sx, &sd), 0.70710678f);

    // The horizontal line has a = 0 and the vertical one b = 0. Passing them in both orders covers
    // a zero coefficient in either argument.
    geom_point h0 = P(0, 1), h1 = P(2, 1), v0 = P(1, 0), v1 = P(1, 3);
    geom_segment h, v;
    ASSERT_EQ(geom_segment_init(&h0, &h1, &h), 0);
    ASSERT_EQ(geom_segment_init(&v0, &v1, &v), 0);
    geom_point x{};
    geom_line_intersect(&h, &v, &x);
    EXPECT_FLOAT_EQ(x.x, 1.0f);
    EXPECT_FLOAT_EQ(x.y, 1.0f);
    geom_line_intersect(&v, &h, &x);
    EXPECT_FLOAT_EQ(x.x, 1.0f);
    EXPECT_FLOAT_EQ(x.y, 1.0f);

    // Two diagonals, where none of the four coefficients is zero.
    geom_point d0 = P(0, 0), d1 = P(2, 2), e0 = P(0, 2), e1 = P(2, 0);
    geom_segment d, e;
    ASSERT_EQ(geom_segment_init(&d0, &d1, &d), 0);
    ASSERT_EQ(geom_segment_init(&e0, &e1, &e), 0);
    geom_line_intersect(&d, &e, &x);
    EXPECT_FLOAT_EQ(x.x, 1.0f);
    EXPECT_FLOAT_EQ(x.y, 1.0f);
}

TEST(GeomHull, ExtremePointsMode)
{
    // The corners are given counterclockwise with the centre last; the result has to come out
    // clockwise from the top and without the centre.
    std::vector<geom_point> diamond = {P(0, 1), P(1, 0), P(2, 1), P(1, 2), P(1, 1)};
    PolygonPtr hull(geom_convex_hull_create(diamond.data(), 5, 1, nullptr, 2));
    ASSERT_TRUE(hull);
    EXPECT_EQ(Vertices(hull.get()), (XY{{1, 2}, {2, 1}, {1, 0}, {0, 1}}));

    // Smallest x and smallest y coincide at the origin: three vertices.
    std::vector<geom_point> square = {P(0, 0), P(0, 1), P(1, 1), P(1, 0)};
    PolygonPtr sq(geom_convex_hull_create(square.data(), 4, 1, nullptr, 2));
    ASSERT_TRUE(sq);
    // The corner (1, 0) is missing, so in this mode the outline need not contain all input points.
    EXPECT_EQ(Vertices(sq.get()), (XY{{0, 1}, {1, 1}, {0, 0}}));
}

// Hexagon with interior points, a point in the middle of the top edge, and a point (3, 3)
// outside the chain from the top to the right extreme but inside the hull.
const std::vector<geom_point> kHexagon = {P(0, 2), P(1, 4), P(3, 4), P(4, 2), P(3, 0), P(1, 0),
                                          P(2, 2), P(1, 2), P(3, 3), P(2, 4)};

TEST(GeomHull, ExactModeListsEveryVertexOnce)
{
    PolygonPtr hull(geom_convex_hull_create(kHexagon.data(), (int32_t)kHexagon.size(), 1, nullptr, 0));
    ASSERT_TRUE(hull);
    // The point (2, 4) lies on the top edge and is left out, because a vertex in line with its
    // neighbours is not a corner. The listing starts at the top.
    EXPECT_EQ(Vertices(hull.get()), (XY{{1, 4}, {3, 4}, {4, 2}, {3, 0}, {1, 0}, {0, 2}}));
    EXPECT_EQ(hull->has_segments, 1);
    ExpectConvexHullOf(hull.get(), kHexagon);
}

TEST(GeomHull, CoarseModeTakesChainStartsAndOneOuterPointEach)
{
    PolygonPtr hull(geom_convex_hull_create(kHexagon.data(), (int32_t)kHexagon.size(), 0, nullptr, 1));
    ASSERT_TRUE(hull);
    // The same six corners as in exact mode, but listed from the leftmost point, so code that uses
    // the start index cannot swap the modes freely.
    EXPECT_EQ(Vertices(hull.get()), (XY{{0, 2}, {1, 4}, {3, 4}, {4, 2}, {3, 0}, {1, 0}}));
}

TEST(GeomHull, ContainsItsPoints)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        // Gives between 6 points (seed 9) and 62 points (seed 17).
        const int n = 3 + (int)(seed * 7 % 60);
        std::vector<geom_point> pts = RandomPoints(seed, n, 0.5f, 0.4f, 0.3f);
        PolygonPtr hull(geom_convex_hull_create(pts.data(), n, 1, nullptr, 0));
        ASSERT_TRUE(hull) << "seed " << seed;
        // Adds the seed to failures reported inside the helper, which does not know it.
        SCOPED_TRACE(seed);
        ExpectConvexHullOf(hull.get(), pts);
    }
}

TEST(GeomHull, InCallerMemoryAndDegenerateInput)
{
    const int32_t n = (int32_t)kHexagon.size();
    std::vector<uint64_t> memory(GEOM_HULL_BLOCK_SIZE(n) / 8 + 1);
    geom_polygon* hull = geom_convex_hull_create(kHexagon.data(), n, 1, memory.data(), 0);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->in_caller_memory, 1);
    // The hull need only lie somewhere within the block, whereas geom_polygon_create returned the
    // start of it. Callers must keep both pointers apart.
    EXPECT_GE((void*)hull, (void*)memory.data());
    EXPECT_LT((void*)hull, (void*)(memory.data() + memory.size()));
    EXPECT_EQ(hull->count, 6);
    geom_polygon_free(hull);

    // Four points on one line enclose no area, so there is no hull to return.
    std::vector<geom_point> line = {P(0, 0), P(1, 1), P(2, 2), P(1, 1)};
    EXPECT_EQ(geom_convex_hull_create(line.data(), 4, 1, nullptr, 0), nullptr);
    EXPECT_EQ(geom_convex_hull_create(line.data(), 2, 1, nullptr, 0), nullptr);
    EXPECT_EQ(geom_convex_hull_create(nullptr, 5, 1, nullptr, 0), nullptr);
}

// Output of a merge with caller arrays sized for both inputs.
struct MergeOut {
    // A merge adds no new corners, so the sum of both counts is enough, plus one vertex for the
    // closing copy.
    explicit MergeOut(int32_t capacity) : v(capacity + 1), s(capacity)
    {
        // poly points into this object's own vectors. A copy of the struct would still point at
        // the arrays of the original, so it is used in place.
        poly.vertices = v.data();
        poly.segments = s.data();
        poly.in_caller_memory = 1;
    }
    std::vector<geom_point> v;
    std::vector<geom_segment> s;
    // The braces zero the remaining fields before the constructor body fills in the three above.
    geom_polygon poly{};
};

TEST(GeomMerge, OverlappingSquares)
{
    std::vector<geom_point> a = {P(0, 0), P(0, 2), P(2, 2), P(2, 0)};
    std::vector<geom_point> b = {P(1, 1), P(1, 3), P(3, 3), P(3, 1)};
    PolygonPtr pa(geom_polygon_create(a.data(), 4, 1, nullptr));
    PolygonPtr pb(geom_polygon_create(b.data(), 4, 1, nullptr));
    MergeOut out(8);
    int32_t switches[8] = {};
    int32_t nswitch = -1, first = -1;
    geom_convex_polygons_merge(pa.get(), pb.get(), &out.poly, 1, switches, &nswitch, &first);
    EXPECT_EQ(Vertices(&out.poly), (XY{{0, 2}, {1, 3}, {3, 3}, {3, 1}, {2, 0}, {0, 0}}));
    // Names the input on which the walk starts, 1 for a and 2 for b. Here a owns the leftmost
    // vertices.
    EXPECT_EQ(first, 1);
    ASSERT_EQ(nswitch, 2);
    // The entries are positions in the merged outline at which the walk changes to the other
    // polygon.
    EXPECT_EQ(switches[0], 1);  // onto b at (1, 3)
    EXPECT_EQ(switches[1], 4);  // back onto a at (2, 0)
    EXPECT_EQ(out.poly.closed, 1);
    EXPECT_EQ(out.poly.has_segments, 1);
    EXPECT_EQ(out.poly.vertices[6].x, 0.0f);
    EXPECT_EQ(out.poly.vertices[6].y, 2.0f);
    // The last segment has to end at the first vertex, (0, 2), to close the outline.
    EXPECT_EQ(out.poly.segments[5].p1.y, 2.0f);
    std::vector<geom_point> all = a;
    all.insert(all.end(), b.begin(), b.end());
    ExpectConvexHullOf(&out.poly, all);
}

TEST(GeomMerge, StackedSquaresShareAVerticalEdge)
{
    std::vector<geom_point> a = {P(0, 0), P(0, 1), P(1, 1), P(1, 0)};
    std::vector<geom_point> b = {P(0, 1), P(0, 2), P(1, 2), P(1, 1)};
    PolygonPtr pa(geom_polygon_create(a.data(), 4, 1, nullptr));
    PolygonPtr pb(geom_polygon_create(b.data(), 4, 1, nullptr));
    MergeOut out(8);
    int32_t first = 0;
    // The switch list and its counter may be left out while the starting polygon is still asked
    // for.
    geom_convex_polygons_merge(pa.get(), pb.get(), &out.poly, 0, nullptr, nullptr, &first);
    // Both squares reach x = 0, and the upper of those vertices, (0, 2), belongs to b.
    EXPECT_EQ(first, 2);
    // The shared corners (0, 1) and (1, 1) lie in the middle of the straight sides of the union
    // and drop out.
    EXPECT_EQ(Vertices(&out.poly), (XY{{0, 2}, {1, 2}, {1, 0}, {0, 0}}));
    EXPECT_EQ(out.poly.has_segments, 0);
}

TEST(GeomMerge, RandomHullPairsMergeToTheHullOfBoth)
{
    for (uint32_t seed = 1; seed <= 15; ++seed) {
        std::vector<geom_point> pa = RandomPoints(seed * 2, 12, 0.4f, 0.4f, 0.2f);
        // The second cloud moves right by 0.02 per seed, so the pairs go from almost on top of
        // each other to overlapping only in a narrow strip.
        std::vector<geom_point> pb = RandomPoints(seed * 2 + 1, 12, 0.4f + 0.02f * seed, 0.45f, 0.2f);
        PolygonPtr ha(geom_convex_hull_create(pa.data(), 12, 1, nullptr, 0));
        PolygonPtr hb(geom_convex_hull_create(pb.data(), 12, 1, nullptr, 0));
        ASSERT_TRUE(ha && hb);
        MergeOut out(ha->count + hb->count);
        geom_convex_polygons_merge(ha.get(), hb.get(), &out.poly, 1, nullptr, nullptr, nullptr);
        std::vector<geom_point> all;
        for (int32_t i = 0; i < ha->count; ++i)
            all.push_back(ha->vertices[i]);
        for (int32_t i = 0; i < hb->count; ++i)
            all.push_back(hb->vertices[i]);
        SCOPED_TRACE(seed);
        ExpectConvexHullOf(&out.poly, all);
        // Every point of both inputs is covered, not just their vertices.
        PolygonPtr both(geom_convex_hull_create(all.data(), (int32_t)all.size(), 0, nullptr, 0));
        ASSERT_TRUE(both);
        // A different count would mean that the merge lost a corner or kept one too many.
        EXPECT_EQ(out.poly.count, both->count);
    }
}

TEST(GeomMerge, OpenOrDegenerateInputs)
{
    std::vector<geom_point> a = {P(0, 0), P(0, 2), P(2, 2), P(2, 0)};
    PolygonPtr pa(geom_polygon_create(a.data(), 4, 1, nullptr));
    // A plain copy that shares its arrays with pa. Only pa releases them, so the copy must not be
    // passed to the free function.
    geom_polygon open = *pa;
    open.closed = 0;
    MergeOut out(8);
    // A marker that tells an untouched output from one that was emptied.
    out.poly.count = 77;
    geom_convex_polygons_merge(pa.get(), &open, &out.poly, 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(out.poly.count, 77);  // nothing happens
    geom_polygon small = *pa;
    small.count = 2;
    geom_convex_polygons_merge(pa.get(), &small, &out.poly, 1, nullptr, nullptr, nullptr);
    // Unlike an open input, one with fewer than three vertices does write to the output and leaves
    // it empty.
    EXPECT_EQ(out.poly.count, 0);
    EXPECT_EQ(out.poly.closed, 1);
    EXPECT_FALSE(geom_polygon_is_valid(&out.poly));
}

TEST(GeomMerge, ProjectMergeKeepsTheBandBetweenTwoLights)
{
    // The squares span x from 0 to 2 and from 4 to 6, with a gap between them.
    std::vector<geom_point> a = {P(0, 0), P(0, 2), P(2, 2), P(2, 0)};
    std::vector<geom_point> b = {P(4, 0), P(4, 2), P(6, 2), P(6, 0)};
    PolygonPtr pa(geom_polygon_create(a.data(), 4, 1, nullptr));
    PolygonPtr pb(geom_polygon_create(b.data(), 4, 1, nullptr));
    // Reference segments through each square's centre.
    geom_point refs[4] = {P(1, 0), P(1, 2), P(5, 0), P(5, 2)};
    // wa and wb receive the trimmed inputs and out the merged outline, so the inputs themselves
    // can stay as they are.
    MergeOut wa(5), wb(5), out(13);
    geom_polygons_project_merge(pa.get(), pb.get(), refs, &wa.poly, &wb.poly, &out.poly, 1);
    // Only the half facing the other square remains: (0, 2) and (0, 0) have moved to their feet on
    // the line x = 1.
    EXPECT_EQ(Vertices(&wa.poly), (XY{{1, 2}, {2, 2}, {2, 0}, {1, 0}}));
    EXPECT_EQ(Vertices(&wb.poly), (XY{{4, 2}, {5, 2}, {5, 0}, {4, 0}}));
    EXPECT_EQ(wa.poly.has_segments, 1);
    // The inner corners at x = 2 and x = 4 lie on the straight top and bottom sides, so the merge
    // leaves the plain band from x = 1 to x = 5.
    EXPECT_EQ(Vertices(&out.poly), (XY{{1, 2}, {5, 2}, {5, 0}, {1, 0}}));
    EXPECT_EQ(out.poly.has_segments, 1);
    EXPECT_EQ(out.poly.closed, 1);
}

}  // namespace
