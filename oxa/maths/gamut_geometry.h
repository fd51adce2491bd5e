#ifndef QV_OXA_MATHS_GAMUT_GEOMETRY_H
#define QV_OXA_MATHS_GAMUT_GEOMETRY_H

/* Single-precision plane geometry for white-point gamuts and the light-source locus:
 * segments with their line equations, closed polygons in one block, nearest boundary
 * points, convex hulls and merges of convex polygons.
 *
 * Orientation: polygons run clockwise with y pointing up. For a segment from (x0, y0) to
 * (x1, y1), cross(s, p) = (p.y - y0)(x1 - x0) - (p.x - x0)(y1 - y0) is positive for a
 * point on the outer side. */

#include <stddef.h>
#include <stdint.h>

#include "qv/qv_err.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Only x and y take part in the geometry; z travels with copies of a point. */
typedef struct geom_point {
    float x;
    float y;
    float z;
} geom_point;

/* The line a*x + b*y + c = 0 with (a, b) of the segment's length, not normalised; the box
 * is widened by 1e-12 on each side. */
typedef struct geom_segment {
    geom_point p0;
    geom_point p1;
    float a;
    float b;
    float c;
    float length;
    float xmin;
    float xmax;
    float ymin;
    float ymax;
} geom_segment;

/* Header of one block: header, count + 1 vertices (the last repeats the first), then count
 * segments, segment i running from vertex i to vertex i + 1. */
typedef struct geom_polygon {
    geom_segment* segments;
    geom_point* vertices;
    int32_t count;
    int32_t in_caller_memory;
    int32_t has_segments;
    int32_t closed;
} geom_polygon;

/* Bytes a caller provides to build a polygon of n points in its own memory. */
#define GEOM_POLYGON_BLOCK_SIZE(n) \
    (sizeof(geom_polygon) + ((size_t)(n) + 1u) * sizeof(geom_point) + (size_t)(n) * sizeof(geom_segment))
/* Bytes a caller provides for a convex hull of n points: the 3n-point work area (rounded up
 * so that the polygon header after it is aligned), then the polygon block. */
#define GEOM_HULL_WORK_SIZE(n) \
    (((size_t)(n) * 3u * sizeof(geom_point) + sizeof(void*) - 1u) / sizeof(void*) * sizeof(void*))
#define GEOM_HULL_BLOCK_SIZE(n) (GEOM_HULL_WORK_SIZE(n) + GEOM_POLYGON_BLOCK_SIZE(n))

/* 0; 32 for a null segment or coincident points (then only points and line are written). */
qv_err geom_segment_init(const geom_point* p0, const geom_point* p1, geom_segment* segment);

/* s = a*p.x + b*p.y + c, the signed distance times the segment's length (positive on the
 * outer side); q (x and y) is the foot of the perpendicular from p on the segment's line;
 * inside is 1 when q lies in the segment's box. */
void geom_point_project_segment(const geom_segment* segment, const geom_point* p, geom_point* q,
                                float* s, uint32_t* inside);

/* Polygon of n points (n >= 3) in `memory` (GEOM_POLYGON_BLOCK_SIZE(n) bytes) or in a block
 * allocated here. With segments, repeated points drop out with their zero-length edge; an
 * allocated polygon left with fewer than 3 edges is freed and null returned, one in caller
 * memory is returned with its count below 3. */
geom_polygon* geom_polygon_create(const geom_point* points, int32_t n, uint32_t build_segments,
                                  void* memory);
void geom_polygon_free(geom_polygon* polygon);
int geom_polygon_is_valid(const geom_polygon* polygon);

/* Nearest boundary point q of a polygon with segments and its Euclidean distance; for a
 * point inside, q = p, inside = 1 and the distance is left as it was. */
void geom_polygon_nearest(const geom_polygon* polygon, const geom_point* p, geom_point* q,
                          float* distance, uint32_t* inside);

/* For vertex n just appended: 1 when it is collinear with vertices n - 2 and n - 1 (vertex
 * n - 1 then moves to it when it extends the edge), else 0. */
int geom_polygon_drop_collinear(geom_polygon* polygon, int32_t n);

/* Vertex k becomes vertex 0 (segments follow their start vertex). */
void geom_polygon_rotate(geom_polygon* polygon, int32_t k);
/* The vertex of smallest x (of those, the largest y) becomes vertex 0. */
void geom_polygon_start_lower_left(geom_polygon* polygon);

/* The point at fraction t from a to b (z = 0). */
geom_point* geom_point_along_segment(geom_point* out, const geom_point* a, const geom_point* b,
                                     float t);
/* Sine of the angle from s1 to s2. */
float geom_segment_angle(const geom_segment* s1, const geom_segment* s2);
/* Crossing of the two segments' lines (x and y); parallel lines are not detected. */
void geom_line_intersect(const geom_segment* s1, const geom_segment* s2, geom_point* out);

/* Convex hull, clockwise through the chains leftmost -> top -> rightmost -> bottom extreme
 * point. Mode 0: exact, from the vertex after the leftmost point; mode 1: each chain's start
 * and its farthest outer point; mode 2: the extreme points only, top first. `memory`, when
 * given, holds GEOM_HULL_BLOCK_SIZE(n) bytes. Null for fewer than 3 hull vertices. */
geom_polygon* geom_convex_hull_create(const geom_point* points, int32_t n, uint32_t build_segments,
                                      void* memory, int32_t mode);

/* Convex hull of two closed convex polygons, walked clockwise from their leftmost vertex.
 * `out` comes with its vertex array for a->count + b->count + 1 points and, with segments,
 * its segment array for a->count + b->count segments. `switches` (room for a->count +
 * b->count entries) receives the output positions where the walk changes polygon, their
 * number in `switch_count`; `first` is 1 when the walk starts on a, 2 on b. */
void geom_convex_polygons_merge(const geom_polygon* a, const geom_polygon* b, geom_polygon* out,
                                uint32_t build_segments, int32_t* switches, int32_t* switch_count,
                                int32_t* first);

/* The band between two neighbouring light sources: `points` holds two reference segments
 * (points[0] -> points[1] for a, points[2] -> points[3] for b). Each convex polygon is cut
 * along its reference line and keeps the side that faces the other segment's first point
 * (all of it when that point lies on the line); the pieces go to `work_a` and `work_b`
 * (vertex arrays for count + 2 points and, with bit 0 of `flags`, segment arrays for
 * count + 1 segments), start at their leftmost vertex and are merged into `out` with
 * segments (arrays for a->count + b->count + 3 points and + 2 segments). Nothing happens
 * when a reference segment has coincident ends. */
void geom_polygons_project_merge(const geom_polygon* a, const geom_polygon* b,
                                 const geom_point* points, geom_polygon* work_a,
                                 geom_polygon* work_b, geom_polygon* out, uint32_t flags);

#ifdef __cplusplus
}
#endif

#endif
