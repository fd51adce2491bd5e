/*
 * Plane geometry on convex polygons: line equations, projection, hulls, merging and cutting. A
 * polygon is one block of header, vertices and segments, where segment i starts at vertex i and an
 * uncounted copy of vertex 0 closes the list. Rings are expected to run clockwise with y up, so a
 * positive cross value means outside an edge; the nearest-point search, the hull and the merge
 * depend on that direction. Cutting feeds merging: each polygon is clipped by a reference line,
 * then the two pieces are wrapped into one hull.
 */
#include "oxa/maths/gamut_geometry.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

/* An absolute tolerance, applied both to coordinate differences and to cross values, which are
   products of two lengths; it does not scale with the size of the input. */
static const float k_eps = 1e-12f;
/* Compared with a cross value, that is, distance from the chain times chain length, not with a
   distance alone. */
static const float k_hull_mode1_margin = 0.0001f;

/* Positive when p lies left of p0 -> p1. For (0,0) -> (1,0) and p = (0.5, 2) it is 2 * 1 - 0.5 * 0
   = 2. It equals a * x + b * y + c of the same segment, apart from rounding. */
static float cross_of(const geom_segment* s, const geom_point* p)
{
    return (p->y - s->p0.y) * (s->p1.x - s->p0.x) - (p->x - s->p0.x) * (s->p1.y - s->p0.y);
}

/* The same cross value for the edge from a to b, without building a segment. */
static float cross_pts(const geom_point* a, const geom_point* b, const geom_point* p)
{
    return (p->y - a->y) * (b->x - a->x) - (p->x - a->x) * (b->y - a->y);
}

/* Exact comparison without tolerance; z is ignored. */
static int same_xy(const geom_point* a, const geom_point* b)
{
    return a->x == b->x && a->y == b->y;
}

/* Stores the end points and the line a * x + b * y + c = 0, scaled so that (a, b) is as long as
   the segment. Coincident ends are refused, but by then the end points and a, b, c have been
   overwritten, so a failed segment must not be used. */
qv_err geom_segment_init(const geom_point* p0, const geom_point* p1, geom_segment* segment)
{
    if (segment == NULL || p0 == NULL || p1 == NULL)
        return QV_ERR_ARGUMENT;
    segment->p0 = *p0;
    segment->p1 = *p1;
    float x0 = p0->x, y0 = p0->y, x1 = p1->x, y1 = p1->y;
    segment->a = y0 - y1;
    segment->b = x1 - x0;
    segment->c = (x0 - x1) * y0 + (y1 - y0) * x0;
    if (fabsf(segment->a) <= k_eps && fabsf(segment->b) <= k_eps)
        return QV_ERR_ARGUMENT;
    float dx = x1 - x0, dy = y1 - y0;
    segment->length = sqrtf(dx * dx + dy * dy);
    /* The box is used as an on-segment test for points already known to lie on the line. */
    segment->xmin = fminf(x0, x1) - k_eps;
    segment->xmax = fmaxf(x0, x1) + k_eps;
    segment->ymin = fminf(y0, y1) - k_eps;
    segment->ymax = fmaxf(y0, y1) + k_eps;
    return QV_ERR_NONE;
}

/* Foot of the perpendicular from p on the infinite line. For (0,0) -> (2,0) and p = (1,3): a = 0,
   b = 2, d = 6, k = 6 / 4 = 1.5, so q = (1,0), and *s receives 6, which is distance 3 times length
   2. The sign of *s tells the side, and q->z is left alone. */
void geom_point_project_segment(const geom_segment* segment, const geom_point* p, geom_point* q,
                                float* s, uint32_t* inside)
{
    float d = segment->a * p->x + segment->b * p->y + segment->c;
    /* (a, b) is as long as the segment, so the foot of the perpendicular lies d / |(a, b)|^2
     * along it; the locus users rely on d itself, distance times length. */
    float l2 = segment->a * segment->a + segment->b * segment->b;
    /* A zero (a, b) leaves q at p instead of dividing by zero. */
    float k = l2 > 0.0f ? d / l2 : 0.0f;
    q->x = p->x - k * segment->a;
    q->y = p->y - k * segment->b;
    *s = d;
    *inside = (q->x >= segment->xmin && q->x <= segment->xmax && q->y >= segment->ymin &&
               q->y <= segment->ymax)
                  ? 1u
                  : 0u;
}

/* Here n is the capacity, not the final count: the segments sit behind n + 1 vertices, the extra
   one being the closing copy, and do not move when vertices are dropped later. */
static void polygon_layout(geom_polygon* polygon, int32_t n)
{
    polygon->vertices = (geom_point*)(void*)(polygon + 1);
    polygon->segments = (geom_segment*)(void*)(polygon->vertices + (size_t)n + 1u);
}

/* Builds a polygon in the caller's memory or, when memory is NULL, in a heap block to be released
   with geom_polygon_free. With segments requested, too few usable edges give NULL only for the
   heap case; in caller memory the short polygon is returned, so check it with
   geom_polygon_is_valid. */
geom_polygon* geom_polygon_create(const geom_point* points, int32_t n, uint32_t build_segments,
                                  void* memory)
{
    if (n < 3 || points == NULL)
        return NULL;
    geom_polygon* polygon = (geom_polygon*)memory;
    if (polygon == NULL) {
        polygon = (geom_polygon*)calloc(1, GEOM_POLYGON_BLOCK_SIZE(n));
        if (polygon == NULL)
            return NULL;
    }
    /* Remembers who owns the block, which geom_polygon_free relies on. */
    polygon->in_caller_memory = memory != NULL;
    polygon->count = 0;
    polygon_layout(polygon, n);
    if (build_segments) {
        int32_t kept = 0;
        for (int32_t i = 0; i < n; ++i) {
            /* The vertex goes into the next free slot first and stays only if its edge can be
               built. For A, B, B, C the edge B -> B fails, the second B overwrites the first, and
               A, B, C remain. An input that repeats its first point at the end loses that repeat
               the same way. */
            polygon->vertices[kept] = points[i];
            if (geom_segment_init(&points[i], &points[(i + 1) % n], &polygon->segments[kept]) ==
                QV_ERR_NONE)
                ++kept;
        }
        if (kept < 3 && memory == NULL) {
            free(polygon);
            return NULL;
        }
        polygon->has_segments = 1;
        polygon->count = kept;
    } else {
        /* Without segments the points are taken as they are, duplicates included. */
        memcpy(polygon->vertices, points, (size_t)n * sizeof(geom_point));
        polygon->count = n;
        polygon->has_segments = 0;
    }
    /* The closing copy lets edge i be read as vertices i and i + 1 without wrapping the index. */
    polygon->vertices[polygon->count] = polygon->vertices[0];
    polygon->closed = 1;
    return polygon;
}

/* Does nothing for NULL or for a polygon in caller memory, so it can be called on the result of
   either kind of creation. */
void geom_polygon_free(geom_polygon* polygon)
{
    if (polygon == NULL || polygon->in_caller_memory)
        return;
    free(polygon);
}

/* Tests the vertex list only; whether segments were built is a separate question, answered by
   has_segments. */
int geom_polygon_is_valid(const geom_polygon* polygon)
{
    return polygon != NULL && polygon->vertices != NULL && polygon->count >= 3;
}

/* Projects p on segment s; true when the foot lies on the segment. */
static int project_on_edge(const geom_segment* s, const geom_point* p, geom_point* q,
                           float* distance)
{
    /* Working on a copy leaves *q untouched when the foot misses the edge. */
    geom_point foot = *q;
    float d;
    uint32_t inside;
    geom_point_project_segment(s, p, &foot, &d, &inside);
    if (!inside)
        return 0;
    q->x = foot.x;
    q->y = foot.y;
    /* d is distance times length: report the distance itself, as the vertex case does. */
    *distance = d / s->length;
    return 1;
}

/* Finds the closest vertex that has p outside one of its two edges, then tries the foot on those
   edges before settling for the vertex itself. When p is outside no edge, q becomes p, *inside is
   1 and *distance is not written. Without segments nothing is written at all. */
void geom_polygon_nearest(const geom_polygon* polygon, const geom_point* p, geom_point* q,
                          float* distance, uint32_t* inside)
{
    if (polygon == NULL || p == NULL || polygon->segments == NULL || !polygon->has_segments)
        return;
    const int32_t n = polygon->count;
    /* Vertices at a squared distance of 1e10 or more are not considered, so coordinates have to
       stay well within 1e5 units of each other. */
    float best = 1e10f;
    int32_t k = -1;
    for (int32_t i = 0; i < n; ++i) {
        const geom_point* v = &polygon->vertices[i];
        float dx = v->x - p->x, dy = v->y - p->y;
        float d2 = dx * dx + dy * dy;
        /* Edges i - 1 and i meet at vertex i; for vertex 0 the former is the last edge. */
        const geom_segment* prev = &polygon->segments[i == 0 ? n - 1 : i - 1];
        /* Vertices whose two edges both have p on the inner side are passed over, even if they are
           nearer. */
        if (d2 < best &&
            (cross_of(prev, p) > k_eps || cross_of(&polygon->segments[i], p) > k_eps)) {
            k = i;
            best = d2;
        }
    }
    if (k < 0) {
        *q = *p;
        *inside = 1;
        return;
    }
    *inside = 0;
    const geom_segment* before = &polygon->segments[k == 0 ? n - 1 : k - 1];
    const geom_segment* after = &polygon->segments[k];
    /* The side test comes first because a foot may also fall on an edge that p is inside of. */
    if (cross_of(before, p) > k_eps && project_on_edge(before, p, q, distance))
        return;
    if (cross_of(after, p) > k_eps && project_on_edge(after, p, q, distance))
        return;
    *q = polygon->vertices[k];
    float dx = q->x - p->x, dy = q->y - p->y;
    *distance = sqrtf(dx * dx + dy * dy);
}

/* Tests the newest vertex, at index n, against the edge from n - 2 to n - 1. A return of 1 means
   vertex n must not be counted; if it reached past the edge, vertex n - 1 has been moved to it.
   With (0,0), (1,0), (2,0) and n = 2, vertex 1 becomes (2,0). A new point at (0.5,0) would leave
   vertex 1 as it was, and also return 1. */
int geom_polygon_drop_collinear(geom_polygon* polygon, int32_t n)
{
    if (polygon == NULL || n < 2)
        return 0;
    const geom_point* pp = &polygon->vertices[n - 2];
    geom_point* qq = &polygon->vertices[n - 1];
    const geom_point* rr = &polygon->vertices[n];
    float cross = (rr->y - pp->y) * (qq->x - pp->x) - (rr->x - pp->x) * (qq->y - pp->y);
    if (cross < -k_eps || cross > k_eps)
        return 0;
    /* A vertical edge has no x extent to test against: use its y extent. */
    int extends;
    if (pp->x != qq->x)
        extends = rr->x < fminf(pp->x, qq->x) || rr->x > fmaxf(pp->x, qq->x);
    else
        extends = rr->y < fminf(pp->y, qq->y) || rr->y > fmaxf(pp->y, qq->y);
    if (extends) {
        qq->x = rr->x;
        qq->y = rr->y;
    }
    return 1;
}

/* Both bounds are inclusive; an empty or single-element range is left as it is. */
static void reverse_points(geom_point* v, int32_t lo, int32_t hi)
{
    for (; lo < hi; ++lo, --hi) {
        geom_point t = v[lo];
        v[lo] = v[hi];
        v[hi] = t;
    }
}

static void reverse_segments(geom_segment* s, int32_t lo, int32_t hi)
{
    for (; lo < hi; ++lo, --hi) {
        geom_segment t = s[lo];
        s[lo] = s[hi];
        s[hi] = t;
    }
}

/* Makes vertex k the first one while keeping the ring order. For n = 5 and k = 2, 0 1 2 3 4 goes
   through 1 0 2 3 4 and 1 0 4 3 2 to 2 3 4 0 1. Values of k beyond the count wrap round, negative
   ones are ignored. */
void geom_polygon_rotate(geom_polygon* polygon, int32_t k)
{
    if (polygon == NULL || polygon->vertices == NULL || polygon->count < 1 || k < 0)
        return;
    const int32_t n = polygon->count;
    k %= n;
    if (k != 0) {
        /* Rotation by three reversals, in place. */
        reverse_points(polygon->vertices, 0, k - 1);
        reverse_points(polygon->vertices, k, n - 1);
        reverse_points(polygon->vertices, 0, n - 1);
        /* Segment i keeps starting at vertex i. */
        if (polygon->has_segments && polygon->segments != NULL) {
            reverse_segments(polygon->segments, 0, k - 1);
            reverse_segments(polygon->segments, k, n - 1);
            reverse_segments(polygon->segments, 0, n - 1);
        }
    }
    /* The old closing copy still repeats the former first vertex, so it has to be renewed. */
    polygon->vertices[n] = polygon->vertices[0];
}

/* Starts the ring at the smallest x and, among equal x, at the largest y. This is the same choice
   geom_convex_polygons_merge makes for its first vertex. */
void geom_polygon_start_lower_left(geom_polygon* polygon)
{
    if (polygon == NULL || polygon->vertices == NULL || polygon->count < 3)
        return;
    int32_t best = 0;
    for (int32_t i = 1; i < polygon->count; ++i) {
        const geom_point* v = &polygon->vertices[i];
        const geom_point* b = &polygon->vertices[best];
        if (v->x < b->x || (v->x == b->x && v->y > b->y))
            best = i;
    }
    if (best != 0)
        geom_polygon_rotate(polygon, best);
}

/* t is a fraction of the way from a to b and is not clamped: (0,0) to (3,4) with t = 0.5 has len =
   5 and gives (1.5, 2). a and b must differ, because the direction is divided by the length. */
geom_point* geom_point_along_segment(geom_point* out, const geom_point* a, const geom_point* b,
                                     float t)
{
    float dx = b->x - a->x, dy = b->y - a->y;
    float len = sqrtf(dx * dx + dy * dy);
    out->x = a->x + (dx / len) * (len * t);
    out->y = a->y + (dy / len) * (len * t);
    out->z = 0.0f;
    return out;
}

/* Returns the sine of the turn from s1 to s2, not an angle: a left quarter turn gives 1, a right
   one -1, and turns of 30 and 150 degrees both give 0.5. Neither segment may have zero length. */
float geom_segment_angle(const geom_segment* s1, const geom_segment* s2)
{
    float d1x = s1->p1.x - s1->p0.x, d1y = s1->p1.y - s1->p0.y;
    float d2x = s2->p1.x - s2->p0.x, d2y = s2->p1.y - s2->p0.y;
    float l1 = sqrtf(d1x * d1x + d1y * d1y);
    float l2 = sqrtf(d2x * d2x + d2y * d2y);
    return (d1x * d2y - d1y * d2x) / (l2 * l1);
}

/* Intersects the infinite lines, so the result may lie outside both segments. The lines must not
   be parallel, or the divisor is zero. out->z is not written. */
void geom_line_intersect(const geom_segment* s1, const geom_segment* s2, geom_point* out)
{
    float x, y;
    if (fabsf(s1->a) > k_eps) {
        y = (s2->a * s1->c - s1->a * s2->c) / (s1->a * s2->b - s2->a * s1->b);
        x = -(s1->b * y + s1->c) / s1->a;
    } else {
        /* s1 is horizontal, so its own equation fixes y, and subtracting the two equations then
           leaves x. For y = 1 through (0,1), (2,1) and x = 1 through (1,0), (1,2), x = (2 - 2 - 2)
           / -2 = 1. */
        y = -s1->c / s1->b;
        x = ((s1->b - s2->b) * y + s1->c - s2->c) / s2->a;
    }
    out->x = x;
    out->y = y;
}

/* Hull construction state: the hull list lives in the last third of the work area. */
typedef struct hull_build {
    geom_point* list;
    int32_t count;
    int32_t capacity;
} hull_build;

static void hull_append(hull_build* h, const geom_point* p)
{
    /* A full list drops the point rather than writing past the work area. */
    if (h->count < h->capacity)
        h->list[h->count++] = *p;
}

/* Appends the hull vertices strictly between a and b, then b. pts[0 .. n) are the points on
 * the outer side of a -> b; they are reordered in place. */
static void hull_refine(hull_build* h, const geom_point* a, const geom_point* b, geom_point* pts,
                        int32_t n)
{
    if (n == 0) {
        hull_append(h, b);
        return;
    }
    /* A lone outer point is a hull vertex without further search. */
    if (n == 1) {
        hull_append(h, &pts[0]);
        hull_append(h, b);
        return;
    }
    int32_t fi = 0;
    /* With a and b fixed, the cross value grows with the distance from the line, so its maximum
       marks the farthest point, which must be on the hull. */
    float fbest = cross_pts(a, b, &pts[0]);
    for (int32_t i = 1; i < n; ++i) {
        float c = cross_pts(a, b, &pts[i]);
        if (c > fbest) {
            fbest = c;
            fi = i;
        }
    }
    /* Copied out because the swaps below move the points about; fi follows its slot so that f
       joins neither group and each recursion gets fewer points. */
    geom_point f = pts[fi];
    /* Outer points of a -> f to the front, of f -> b next; a point is never outer to both. */
    int32_t m1 = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (i != fi && cross_pts(a, &f, &pts[i]) > 0.0f) {
            geom_point t = pts[m1];
            pts[m1] = pts[i];
            pts[i] = t;
            if (m1 == fi)
                fi = i;
            ++m1;
        }
    }
    int32_t m2 = m1;
    for (int32_t i = m1; i < n; ++i) {
        if (i != fi && cross_pts(&f, b, &pts[i]) > 0.0f) {
            geom_point t = pts[m2];
            pts[m2] = pts[i];
            pts[i] = t;
            if (m2 == fi)
                fi = i;
            ++m2;
        }
    }
    /* The order of the two calls puts the vertices into the list in ring order. The first call
       reorders only its own m1 points, so the second group is still intact. Points beyond m2 lie
       within the triangle a, f, b and are dropped. */
    hull_refine(h, a, &f, pts, m1);
    hull_refine(h, &f, b, pts + m1, m2 - m1);
}

/* Mode 0 builds the full hull, mode 1 the extreme points plus at most one farthest point per
   chain, mode 2 the extreme points alone. Caller memory holds the work area first and the polygon
   behind it; with NULL both are allocated here and only the polygon outlives the call. Fewer than
   three hull points, as for collinear input, give NULL. */
geom_polygon* geom_convex_hull_create(const geom_point* points, int32_t n, uint32_t build_segments,
                                      void* memory, int32_t mode)
{
    if (n < 3 || points == NULL || mode < 0 || mode > 2)
        return NULL;
    const size_t nn = (size_t)n;
    geom_point* work = (geom_point*)memory;
    if (work == NULL) {
        work = (geom_point*)malloc(nn * 3u * sizeof(geom_point));
        if (work == NULL)
            return NULL;
    }
    geom_point* cand = work; /* points of the current chain */
    geom_point* kept = work + nn; /* strictly inner points, for the next chain */
    hull_build h = {work + 2u * nn, 0, n};

    int32_t li = 0, ti = 0, ri = 0, bi = 0;
    for (int32_t i = 1; i < n; ++i) {
        if (points[i].x < points[li].x)
            li = i;
        if (points[i].y > points[ti].y)
            ti = i;
        if (points[i].x > points[ri].x)
            ri = i;
        if (points[i].y < points[bi].y)
            bi = i;
    }
    /* Left, top, right, bottom and left again: this order makes the ring clockwise. */
    const geom_point* ends[5] = {&points[li], &points[ti], &points[ri], &points[bi], &points[li]};

    const geom_point* source = points;
    int32_t source_count = n;
    for (int c = 0; c < 4; ++c) {
        const geom_point* a = ends[c];
        const geom_point* b = ends[c + 1];
        /* One point can be extreme in two directions, and the chain between them is then empty. */
        if (same_xy(a, b))
            continue;
        if (mode == 2) {
            hull_append(&h, b);
            continue;
        }
        /* One pass: outer points compacted to the front of cand, inner ones kept. Reading
         * source (maybe cand itself) never falls behind the write position. */
        int32_t outer = 0, inner = 0;
        int32_t far_index = -1;
        float far_value = 0.0f;
        for (int32_t i = 0; i < source_count; ++i) {
            /* Copied first, since its slot in cand may be overwritten below. */
            geom_point p = source[i];
            float cr = cross_pts(a, b, &p);
            if (cr > 0.0f) {
                if (far_index < 0 || cr > far_value) {
                    far_value = cr;
                    /* The index p is about to get in cand, not its index in source. */
                    far_index = outer;
                }
                cand[outer++] = p;
            } else if (cr < 0.0f) {
                kept[inner++] = p;
            }
        }
        if (mode == 1) {
            hull_append(&h, a);
            if (far_index >= 0 && far_value > k_hull_mode1_margin)
                hull_append(&h, &cand[far_index]);
        } else {
            hull_refine(&h, a, b, cand, outer);
        }
        /* A point outside this chain cannot be outside another one, so only the inner points go
           on. Points on the line, including the chain's ends, are lost from source, but the next
           chain takes its ends from ends. */
        if (inner > 0) {
            /* kept becomes the next source; the old candidate area takes the next inner set. */
            geom_point* t = cand;
            cand = kept;
            kept = t;
            source = cand;
            source_count = inner;
        } else {
            source = points;
            source_count = n;
        }
    }

    geom_polygon* polygon = NULL;
    if (h.count >= 3)
        polygon = geom_polygon_create(h.list, h.count, build_segments,
                                      memory != NULL
                                          ? (void*)((unsigned char*)memory + GEOM_HULL_WORK_SIZE(n))
                                          : NULL);
    /* Released only now, because the polygon is copied from h.list, which lies in this block. */
    if (memory == NULL)
        free(work);
    return polygon;
}

/* Borrows a vertex from an input polygon and notes its origin, so that changes from one polygon to
   the other can be reported. */
typedef struct merge_vertex {
    const geom_point* p;
    int32_t polygon; /* 1 or 2 */
} merge_vertex;

/* Closes the vertex list and builds the segments between consecutive vertices; an edge that
 * cannot be built drops its start vertex. */
static void finish_polygon(geom_polygon* out, int32_t count, uint32_t build_segments)
{
    if (count > 0)
        out->vertices[count] = out->vertices[0];
    if (build_segments && out->segments != NULL && count > 0) {
        int32_t kept = 0;
        for (int32_t i = 0; i < count; ++i) {
            /* Copied because the vertices are compacted in place. kept never passes i, so vertices
               still to be read are not overwritten, and the last edge ends at the closing copy. */
            geom_point start = out->vertices[i];
            if (geom_segment_init(&start, &out->vertices[i + 1], &out->segments[kept]) ==
                QV_ERR_NONE)
                out->vertices[kept++] = start;
        }
        count = kept;
        /* Dropped vertices shorten the list, so the closing copy must move up. */
        if (count > 0)
            out->vertices[count] = out->vertices[0];
        out->has_segments = 1;
    } else {
        out->has_segments = 0;
    }
    out->count = count;
    out->closed = 1;
}

/* Writes the hull of both polygons to out, which needs room for all their vertices plus the
   closing copy. switches, if given, receives the index of each vertex where the hull passes to the
   other polygon, and first tells which polygon it starts on. An input with fewer than three
   vertices gives an empty result. */
void geom_convex_polygons_merge(const geom_polygon* a, const geom_polygon* b, geom_polygon* out,
                                uint32_t build_segments, int32_t* switches, int32_t* switch_count,
                                int32_t* first)
{
    if (a == NULL || b == NULL || out == NULL || out->vertices == NULL || !a->closed ||
        !b->closed)
        return;
    int32_t count = 0, nswitch = 0;
    const int32_t na = a->count, nb = b->count;
    if (na >= 3 && nb >= 3 && a->vertices != NULL && b->vertices != NULL) {
        /* Gift wrapping over the vertices of both: from the leftmost (then highest) vertex,
         * the next hull vertex is the one no other vertex lies outside of; of collinear ones
         * the farthest, so no vertex lands in the middle of an edge. */
        merge_vertex cur = {&a->vertices[0], 1};
        for (int32_t i = 0; i < na + nb; ++i) {
            merge_vertex v = i < na ? (merge_vertex){&a->vertices[i], 1}
                                    : (merge_vertex){&b->vertices[i - na], 2};
            if (v.p->x < cur.p->x || (v.p->x == cur.p->x && v.p->y > cur.p->y))
                cur = v;
        }
        const merge_vertex start = cur;
        if (first != NULL)
            *first = start.polygon;
        out->vertices[count++] = *start.p;
        int32_t last_polygon = start.polygon;
        /* The hull has at most na + nb vertices, so the walk is back at its start by then. */
        for (int32_t step = 0; step < na + nb - 1; ++step) {
            merge_vertex next = {NULL, 0};
            for (int32_t i = 0; i < na + nb; ++i) {
                merge_vertex w = i < na ? (merge_vertex){&a->vertices[i], 1}
                                        : (merge_vertex){&b->vertices[i - na], 2};
                /* Compared by position, so a vertex shared by both polygons is not chosen as its
                   own successor. */
                if (same_xy(w.p, cur.p))
                    continue;
                if (next.p == NULL) {
                    next = w;
                    continue;
                }
                float cr = cross_pts(cur.p, next.p, w.p);
                if (cr > k_eps) {
                    next = w;
                } else if (cr >= -k_eps) {
                    /* The dot product rejects collinear vertices lying behind cur, which would
                       turn the walk back. */
                    float ux = next.p->x - cur.p->x, uy = next.p->y - cur.p->y;
                    float wx = w.p->x - cur.p->x, wy = w.p->y - cur.p->y;
                    if (ux * wx + uy * wy > 0.0f && wx * wx + wy * wy > ux * ux + uy * uy)
                        next = w;
                }
            }
            if (next.p == NULL || same_xy(next.p, start.p))
                break;
            /* Stored before it is counted, as geom_polygon_drop_collinear expects the new vertex
               at index count. If it is merged, the switch position is the previous vertex. */
            out->vertices[count] = *next.p;
            int32_t position = count;
            if (count >= 2 && geom_polygon_drop_collinear(out, count))
                position = count - 1;
            else
                ++count;
            if (next.polygon != last_polygon) {
                if (switches != NULL)
                    switches[nswitch] = position;
                ++nswitch;
                last_polygon = next.polygon;
            }
            cur = next;
        }
        if (count > 1 && same_xy(&out->vertices[count - 1], &out->vertices[0]))
            --count;
    }
    if (switch_count != NULL)
        *switch_count = nswitch;
    finish_polygon(out, count, build_segments);
}

/* Keeps the part of a polygon on the side of line `cut` where `side` > 0, into `work`. */
static void cut_polygon(const geom_polygon* polygon, const geom_segment* cut, float side,
                        geom_polygon* work, uint32_t build_segments)
{
    int32_t count = 0, crossings = 0;
    const int32_t n = polygon->count;
    for (int32_t i = 0; i < n; ++i) {
        const geom_point* p = &polygon->vertices[i];
        const geom_point* q = &polygon->vertices[(i + 1) % n];
        /* With side 0 both values are 0, so each vertex passes and no crossing is seen: the
           polygon is kept whole. */
        float fp = side * (cut->a * p->x + cut->b * p->y + cut->c);
        float fq = side * (cut->a * q->x + cut->b * q->y + cut->c);
        /* A vertex on the line is kept here, while a crossing needs both ends clear of the line,
           so such a vertex is not added twice. */
        if (fp >= -k_eps)
            work->vertices[count++] = *p;
        /* A line crosses a convex polygon at most twice; the cap also bounds the piece to
         * count + 1 vertices when the input is not quite convex. */
        if (crossings < 2 && ((fp > k_eps && fq < -k_eps) || (fp < -k_eps && fq > k_eps))) {
            ++crossings;
            geom_segment edge;
            if (geom_segment_init(p, q, &edge) == QV_ERR_NONE) {
                geom_point x = *p;
                geom_line_intersect(&edge, cut, &x);
                /* x began as a copy of p, whose z does not belong to the new point. */
                x.z = 0.0f;
                work->vertices[count++] = x;
            }
        }
    }
    finish_polygon(work, count, build_segments);
    /* Done after the segments exist, so that they are rotated together with the vertices. */
    geom_polygon_start_lower_left(work);
}

/* points[0] and points[1] span the reference line for a, points[2] and points[3] the one for b. If
   either pair coincides, nothing is written. Bit 0 of flags asks for segments in the work
   polygons; out gets them regardless. A piece left with fewer than three vertices makes out empty. */
void geom_polygons_project_merge(const geom_polygon* a, const geom_polygon* b,
                                 const geom_point* points, geom_polygon* work_a,
                                 geom_polygon* work_b, geom_polygon* out, uint32_t flags)
{
    if (a == NULL || b == NULL || points == NULL || work_a == NULL || work_b == NULL ||
        out == NULL || work_a->vertices == NULL || work_b->vertices == NULL ||
        a->vertices == NULL || b->vertices == NULL || !a->closed || !b->closed)
        return;
    geom_segment ref_a, ref_b;
    if (geom_segment_init(&points[0], &points[1], &ref_a) != QV_ERR_NONE ||
        geom_segment_init(&points[2], &points[3], &ref_b) != QV_ERR_NONE)
        return;
    /* Each polygon keeps the side of its reference line that faces the other light. */
    float to_b = ref_a.a * points[2].x + ref_a.b * points[2].y + ref_a.c;
    float to_a = ref_b.a * points[0].x + ref_b.b * points[0].y + ref_b.c;
    const uint32_t segments = flags & 1u;
    /* The sign of to_b selects the half to keep; when points[2] lies on the line itself, a is not
       cut. */
    cut_polygon(a, &ref_a, fabsf(to_b) <= k_eps ? 0.0f : (to_b > 0.0f ? 1.0f : -1.0f), work_a,
                segments);
    cut_polygon(b, &ref_b, fabsf(to_a) <= k_eps ? 0.0f : (to_a > 0.0f ? 1.0f : -1.0f), work_b,
                segments);
    geom_convex_polygons_merge(work_a, work_b, out, 1u, NULL, NULL, NULL);
}
