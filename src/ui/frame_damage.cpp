#include "ui/frame_damage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace qv {

bool same_clip_region(const Clip_Region& a, const Clip_Region& b) {
    if (!(a.rect == b.rect) || a.count != b.count) return false;
    for (int64_t i = 0; i < std::min<int64_t>(a.count, max_clip_shapes); ++i) {
        const Clip_Shape &x = a.shapes[i], &y = b.shapes[i];
        if (!(x.center == y.center) || !(x.half == y.half) || !(x.radii == y.radii)) return false;
    }
    return true;
}

namespace {

// The rasteriser shades 4x4 blocks; damage edges on block edges keep each block whole.
constexpr int32_t block = 4;

// Pixels a merge of two damage rectangles may add (about 80 by 80 at most).
constexpr int64_t merge_slack = 6400;

int32_t align_down(int32_t v) { return v >= 0 ? v / block * block : -((-v + block - 1) / block * block); }
int32_t align_up(int32_t v) { return -align_down(-v); }

// Whether `ix` is six indices per quad, 0 1 2 0 2 3 over each quad's four vertices, for
// `quads` quads: compared with a pattern kept between calls, which memcmp does at memory speed.
bool quad_index_pattern(const std::vector<uint32_t>& ix, size_t quads) {
    thread_local std::vector<uint32_t> pattern;
    if (size_t have = pattern.size() / 6; have < quads) push_quad_indices(pattern, uint32_t(have * 4), quads - have);
    return ix.size() == quads * 6 && (quads == 0 || std::memcmp(ix.data(), pattern.data(), ix.size() * 4) == 0);
}

// Each quad's batch, or false when the frame is not laid out as whole quads in batches that
// cover every index once, in order.
bool quad_batches(const Frame_Quads& f, std::vector<int32_t>& out) {
    const auto& v = *f.vertices;
    const auto& ix = *f.indices;
    const auto& bs = *f.batches;
    if (v.size() % 4 != 0 || !quad_index_pattern(ix, v.size() / 4)) return false;
    size_t quads = v.size() / 4;
    out.assign(quads, -1);
    int64_t next = 0;
    for (size_t i = 0; i < bs.size(); ++i) {
        const Draw_Batch& b = bs[i];
        if (b.count == 0) continue;
        if (b.first != next || b.count < 0 || b.count % 6 != 0 || b.first + b.count > int64_t(ix.size())) return false;
        std::fill(out.begin() + b.first / 6, out.begin() + (b.first + b.count) / 6, int32_t(i));
        next = b.first + b.count;
    }
    return next == int64_t(ix.size());
}

// How many quads from the start (or, with from_end, from the end) of `a` and `b` are the same
// bytes: compared in long runs first, as most of two frames are.
size_t same_quad_bytes(const Quad_Vertex* a, const Quad_Vertex* b, size_t quads, bool from_end) {
    constexpr size_t chunk = 64;  // quads per memcmp
    size_t same = 0;
    while (same < quads) {
        const size_t n = std::min(chunk, quads - same);
        const Quad_Vertex* pa = from_end ? a + (quads - same - n) * 4 : a + same * 4;
        const Quad_Vertex* pb = from_end ? b + (quads - same - n) * 4 : b + same * 4;
        if (std::memcmp(pa, pb, n * 4 * sizeof(Quad_Vertex)) == 0) {
            same += n;
            continue;
        }
        for (size_t k = 0; k < n; ++k) {
            const size_t q = from_end ? n - 1 - k : k;
            if (std::memcmp(pa + q * 4, pb + q * 4, 4 * sizeof(Quad_Vertex)) != 0) return same + k;
        }
        return same + n;  // not reached: the run differed
    }
    return same;
}

bool overlap(const Pixel_Rect& a, const Pixel_Rect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

struct Damage {
    const Frame_Target& target;
    int64_t limit;  // most pixels worth redrawing in part
    std::vector<Pixel_Rect>& rects;
    bool ok = true;

    int64_t area() const {
        int64_t a = 0;
        for (const Pixel_Rect& r : rects) a += pixel_rect_area(r);
        return a;
    }

    static bool touch(const Pixel_Rect& a, const Pixel_Rect& b) {
        return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
    }
    static Pixel_Rect hull(const Pixel_Rect& a, const Pixel_Rect& b) {
        return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
    }

    void add_quad(const Quad_Vertex* v) {
        if (!ok) return;
        Pixel_Rect r;
        if (!quad_device_bounds(v, target, r)) {
            ok = false;
            return;
        }
        r.x0 = std::max(align_down(r.x0), 0);
        r.y0 = std::max(align_down(r.y0), 0);
        r.x1 = std::min(align_up(r.x1), target.width);
        r.y1 = std::min(align_up(r.y1), target.height);
        if (r.x1 <= r.x0 || r.y1 <= r.y0) return;  // off the framebuffer
        add(r);
    }

    // The pair of rectangles whose hull adds the fewest pixels, and how many it adds.
    int64_t cheapest_merge(size_t& bi, size_t& bj) const {
        int64_t best = INT64_MAX;
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j) {
                int64_t grow = pixel_rect_area(hull(rects[i], rects[j])) - pixel_rect_area(rects[i]) -
                               pixel_rect_area(rects[j]);
                if (grow < best) best = grow, bi = i, bj = j;
            }
        return best;
    }

    void add(Pixel_Rect r) {
        // Merge with whatever it touches until it touches nothing, so the list stays disjoint.
        for (size_t i = 0; i < rects.size();) {
            if (touch(rects[i], r)) {
                r = hull(rects[i], r);
                rects.erase(rects.begin() + std::ptrdiff_t(i));
                i = 0;
            } else {
                ++i;
            }
        }
        rects.push_back(r);
        // Each rectangle costs its own draws and its own copy to the front, which cost more
        // than drawing a few thousand more pixels: near ones (a line's changed words and its
        // caret) become one, and so does the cheapest pair while there are too many.
        while (rects.size() > 1) {
            size_t bi = 0, bj = 1;
            if (cheapest_merge(bi, bj) > merge_slack && rects.size() <= size_t(max_damage_rects)) break;
            Pixel_Rect h = hull(rects[bi], rects[bj]);
            rects.erase(rects.begin() + std::ptrdiff_t(bj));
            rects.erase(rects.begin() + std::ptrdiff_t(bi));
            add(h);  // the hull may now touch others
        }
        if (area() > limit) ok = false;
    }
};

// The fewest quads to take out of `a` (n of them) and put into `b` (m) so that the rest of
// both is one sequence in the same order (Myers' greedy diff): their indices, false when more
// than max_edits are needed (a scroll: everything moved). Quads that cover another's old place
// usually break the comparison at once, so this costs about one comparison per quad.
constexpr int max_edits = 64;

template <class Same>
bool fewest_edits(size_t n, size_t m, Same same, std::vector<size_t>& gone, std::vector<size_t>& added) {
    gone.clear();
    added.clear();
    if (n + m == 0) return true;
    const int64_t limit = std::min<int64_t>(int64_t(n + m), max_edits);
    const int64_t offset = limit + 1;
    // v[k + offset]: the furthest index into `a` on diagonal k (= x - y) after d edits; trace
    // holds v as it was before each d, one row after another (kept between calls).
    thread_local std::vector<int64_t> v, trace;
    const size_t row = size_t(2 * offset + 1);
    v.assign(row, 0);
    trace.clear();
    const int64_t na = int64_t(n), nb = int64_t(m);
    for (int64_t d = 0; d <= limit; ++d) {
        trace.insert(trace.end(), v.begin(), v.end());
        for (int64_t k = -d; k <= d; k += 2) {
            bool down = k == -d || (k != d && v[size_t(k - 1 + offset)] < v[size_t(k + 1 + offset)]);
            int64_t x = down ? v[size_t(k + 1 + offset)] : v[size_t(k - 1 + offset)] + 1;
            int64_t y = x - k;
            while (x < na && y < nb && same(size_t(x), size_t(y))) ++x, ++y;
            v[size_t(k + offset)] = x;
            if (x < na || y < nb) continue;
            // Back from the end: each edit is the step before its run of kept quads.
            for (int64_t e = d; e > 0; --e) {
                const int64_t* pv = trace.data() + size_t(e) * row;
                int64_t kk = x - y;
                bool was_down = kk == -e || (kk != e && pv[kk - 1 + offset] < pv[kk + 1 + offset]);
                int64_t pk = was_down ? kk + 1 : kk - 1;
                int64_t px = pv[pk + offset], py = px - pk;
                if (was_down) added.push_back(size_t(py));
                else gone.push_back(size_t(px));
                x = px;
                y = py;
            }
            return true;
        }
    }
    return false;
}

// A quad's place and texture coordinates, hashed: equal quads have equal keys, and quads of one
// frame seldom share one, so a key finds where a quad went without comparing whole quads.
uint64_t quad_key(const Quad_Vertex* v) {
    uint64_t p0, p2, t0;
    std::memcpy(&p0, v[0].pos, 8);
    std::memcpy(&p2, v[2].pos, 8);
    std::memcpy(&t0, v[0].uv, 8);
    uint64_t h = (p0 ^ 0x9e3779b97f4a7c15ull) * 0xff51afd7ed558ccdull;
    h = (h ^ (h >> 29) ^ p2) * 0xc4ceb9fe1a85ec53ull;
    h = (h ^ (h >> 32) ^ t0) * 0x9e3779b97f4a7c15ull;
    return h ^ (h >> 31);
}

// Quads of two frames kept in one order: a common subsequence, found by walking both frames
// side by side. Any common subsequence is sound (what is outside the places of the quads left
// out is drawn by the same quads in the same order), not only the longest; this one costs about
// one comparison per quad however far apart the changes are, where Myers' diff walks the kept
// quads between two changes once per edit. Runs the painter says it repeated are taken without
// comparing their bytes. Where the frames part, the walk goes on from the nearest place where
// two quads in a row agree again (fewest quads left out on both sides together), found by key.
struct Quad_Walk {
    const Quad_Vertex *a = nullptr, *b = nullptr;
    size_t n = 0, m = 0;
    std::vector<Repeated_Quads> repeats;  // now's runs of before's quads, in order on both sides
    struct Gap {
        size_t i0, i1, j0, j1;  // before's quads [i0, i1) and now's [j0, j1) left out
    };
    std::vector<Gap> gaps;
    // Now's quads by key, from `table_from` on, built when first needed.
    std::vector<int32_t> heads, chain;
    std::vector<uint64_t> keys;
    static constexpr size_t window = 64, window_buckets = 256;
    std::array<uint64_t, window> window_keys;
    std::array<int16_t, window> window_chain;
    std::array<int16_t, window_buckets> window_heads;
    size_t table_from = SIZE_MAX, buckets = 0;

    void take_repeats(const Frame_Quads& before, const Frame_Quads& now) {
        repeats.clear();
        if (!now.repeated || before.number == 0 || before.number == now.number) return;
        uint64_t end_a = 0, end_b = 0;
        for (const Repeated_Quads& r : *now.repeated) {
            if (r.from_frame != before.number || r.count == 0) continue;
            if (uint64_t(r.from_quad) + r.count > n || uint64_t(r.quad) + r.count > m) continue;
            if (r.from_quad < end_a || r.quad < end_b) continue;  // out of order: compared instead
            repeats.push_back(r);
            end_a = uint64_t(r.from_quad) + r.count;
            end_b = uint64_t(r.quad) + r.count;
        }
    }

    // The first repeat that ends after now's quad j.
    std::vector<Repeated_Quads>::const_iterator repeat_after(size_t j) const {
        return std::upper_bound(repeats.begin(), repeats.end(), j, [](size_t v, const Repeated_Quads& r) {
            return v < size_t(r.quad) + r.count;
        });
    }

    // How many quads agree from before's i and now's j on, at most `max`: repeats lined up with
    // (i, j) at once, the rest by `compare(i, j, count)` (how many of count agree).
    template <class Compare>
    size_t agree(size_t i, size_t j, size_t max, Compare& compare) const {
        size_t same = 0;
        auto h = repeat_after(j);
        while (same < max) {
            const size_t x = i + same, y = j + same;
            while (h != repeats.end() && size_t(h->quad) + h->count <= y) ++h;
            size_t limit = m - y;
            if (h != repeats.end() && h->quad <= y) {
                if (size_t(h->from_quad) + (y - h->quad) == x) {
                    same += std::min(max - same, size_t(h->quad) + h->count - y);
                    continue;
                }
                limit = size_t(h->quad) + h->count - y;
            } else if (h != repeats.end()) {
                limit = h->quad - y;
            }
            const size_t want = std::min(max - same, limit);
            const size_t got = compare(x, y, want);
            same += got;
            if (got < want) break;
        }
        return same;
    }

    // Whether the pair (i2, j2) starts two quads that agree (or the rest of either side).
    template <class Compare>
    bool anchors(size_t i2, size_t j2, Compare& compare) const {
        const size_t want = std::min<size_t>({2, n - i2, m - j2});
        return agree(i2, j2, want, compare) == want;
    }

    // The whole walk; false when it gave up (many quads share keys), with `gaps` meaningless.
    template <class Compare>
    bool walk(const Quad_Vertex* va, size_t na, const Quad_Vertex* vb, size_t nb, Compare compare) {
        a = va, b = vb, n = na, m = nb;
        gaps.clear();
        table_from = SIZE_MAX;
        int64_t budget = 8 * int64_t(n + m) + 256;  // candidates looked at before giving up
        size_t i = 0, j = 0;
        while (i < n && j < m) {
            const size_t same = agree(i, j, std::min(n - i, m - j), compare);
            i += same;
            j += same;
            if (i == n || j == m) break;
            size_t best = SIZE_MAX, bi = n, bj = m;
            // The next repeat agrees from its start on.
            for (auto h = repeat_after(j); h != repeats.end(); ++h)
                if (h->quad >= j && h->from_quad >= i) {
                    best = (h->from_quad - i) + (h->quad - j), bi = h->from_quad, bj = h->quad;
                    break;
                }
            // Nearer pairs within a window on both sides: now's quads there by key, in order.
            const size_t wa = std::min({n - i, window, best}), wb = std::min({m - j, window, best});
            window_heads.fill(-1);
            for (size_t k = wb; k-- > 0;) {
                window_keys[k] = quad_key(b + (j + k) * 4);
                int16_t& h = window_heads[window_keys[k] & (window_buckets - 1)];
                window_chain[k] = h;
                h = int16_t(k);
            }
            bool found = false;
            for (size_t di = 0; di < wa && di < best; ++di) {
                const uint64_t key = quad_key(a + (i + di) * 4);
                for (int16_t c = window_heads[key & (window_buckets - 1)]; c >= 0; c = window_chain[size_t(c)]) {
                    const size_t dj = size_t(c);
                    if (di + dj >= best) break;  // in order: later ones cost more
                    if (--budget < 0) return false;
                    if (window_keys[dj] != key || (di == 0 && dj == 0) || !anchors(i + di, j + dj, compare)) continue;
                    best = di + dj, bi = i + di, bj = j + dj, found = true;
                    break;
                }
            }
            if (!found && best == SIZE_MAX && !far_anchor(i, j, best, bi, bj, budget, compare)) return false;
            if (--budget < 0) return false;
            gaps.push_back({i, bi, j, bj});
            i = bi;
            j = bj;
        }
        if (i < n || j < m) gaps.push_back({i, n, j, m});
        return true;
    }

    // Beyond the window: every quad of `a` from i on looked up among now's from j on. False when
    // the budget ran out; best stays SIZE_MAX (and bi, bj the ends) when nothing agrees again.
    template <class Compare>
    bool far_anchor(size_t i, size_t j, size_t& best, size_t& bi, size_t& bj, int64_t& budget, Compare& compare) {
        if (table_from > j) {
            table_from = j;
            buckets = 16;
            while (buckets < 2 * (m - j)) buckets *= 2;
            heads.assign(buckets, -1);
            chain.resize(m);
            keys.resize(m);
            for (size_t k = m; k-- > j;) {
                keys[k] = quad_key(b + k * 4);
                int32_t& h = heads[keys[k] & (buckets - 1)];
                chain[k] = h;
                h = int32_t(k);
            }
        }
        for (size_t i2 = i; i2 < n && i2 - i < best; ++i2) {
            const uint64_t key = quad_key(a + i2 * 4);
            for (int32_t c = heads[key & (buckets - 1)]; c >= 0; c = chain[size_t(c)]) {
                if (--budget < 0) return false;
                const size_t j2 = size_t(c);
                if (j2 < j || keys[j2] != key) continue;
                if ((i2 - i) + (j2 - j) >= best) break;  // chains run in order: later ones cost more
                if (anchors(i2, j2, compare)) {
                    best = (i2 - i) + (j2 - j), bi = i2, bj = j2;
                    break;
                }
            }
        }
        return true;
    }
};

}  // namespace

bool quad_device_bounds(const Quad_Vertex* v, const Frame_Target& target, Pixel_Rect& out) {
    float x0 = v[0].pos[0], x1 = x0, y0 = v[0].pos[1], y1 = y0;
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, v[i].pos[0]);
        x1 = std::max(x1, v[i].pos[0]);
        y0 = std::min(y0, v[i].pos[1]);
        y1 = std::max(y1, v[i].pos[1]);
    }
    // min/max drop a NaN only sometimes; any corner that is not finite counts.
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(v[i].pos[0]) || !std::isfinite(v[i].pos[1])) return false;
    // Pixels whose centres lie inside, and one more on each side. Clamped far outside the
    // framebuffer first, so that the conversion to integers cannot overflow.
    const float w = float(target.width), h = float(target.height);
    auto clamp = [](float v, float hi) { return std::clamp(v, -16.0f, hi + 16); };
    float dx0 = clamp(std::floor(x0 * target.scale_x) - 1, w), dx1 = clamp(std::ceil(x1 * target.scale_x) + 1, w);
    float dy0 = clamp(std::floor(y0 * target.scale_y) - 1, h), dy1 = clamp(std::ceil(y1 * target.scale_y) + 1, h);
    // Rows from the top become GL rows from the bottom.
    out = {int32_t(dx0), int32_t(h - dy1), int32_t(dx1), int32_t(h - dy0)};
    return true;
}

void partial_quads(const Frame_Quads& frame, const Frame_Target& target, const std::vector<Pixel_Rect>& rects,
                   Partial_Quads& out) {
    out.vertices.clear();
    out.draws.clear();
    out.reach.clear();
    if (rects.empty() || rects.size() > 32) return;
    Pixel_Rect hull = rects[0];
    for (const Pixel_Rect& r : rects) hull = Damage::hull(hull, r);
    // The hull in logical pixels, widened by more than quad_device_bounds widens and rounds: a
    // quad wholly outside it reaches no rectangle, found without converting its corners.
    const float lx0 = float(hull.x0 - 4) / target.scale_x, lx1 = float(hull.x1 + 4) / target.scale_x;
    const float ly0 = float(target.height - hull.y1 - 4) / target.scale_y;
    const float ly1 = float(target.height - hull.y0 + 4) / target.scale_y;
    // One walk over the frame: which rectangles each quad reaches. A repeated run wholly on one
    // side of the hull is passed over at once (each of its quads would be, by its corners).
    const Quad_Vertex* vs = frame.vertices->data();
    static const std::vector<Repeated_Quads> no_runs;
    const std::vector<Repeated_Quads>& runs = frame.repeated ? *frame.repeated : no_runs;
    size_t run = 0;
    for (const Draw_Batch& b : *frame.batches) {
        if (b.count < 1) continue;
        const int64_t batch_end = (b.first + b.count) / 6;
        for (int64_t q = b.first / 6; q < batch_end; ++q) {
            while (run < runs.size() && int64_t(runs[run].quad) + runs[run].count <= q) ++run;
            if (run < runs.size() && runs[run].quad <= q && runs[run].bounded) {
                const float* rb = runs[run].bounds;
                if (rb[2] < lx0 || rb[0] > lx1 || rb[3] < ly0 || rb[1] > ly1) {
                    q = std::min<int64_t>(int64_t(runs[run].quad) + runs[run].count, batch_end) - 1;
                    continue;
                }
            }
            const uint16_t* c = vs[q * 4].clip_rect;
            // Its clip leaves it nothing to write there: no need to find its bounds.
            if (c[2] <= hull.x0 || c[0] >= hull.x1 || c[3] <= hull.y0 || c[1] >= hull.y1) continue;
            const Quad_Vertex* v = vs + q * 4;
            // All four corners on one side (false for a NaN, which goes on to the full test).
            if ((v[0].pos[0] < lx0 && v[1].pos[0] < lx0 && v[2].pos[0] < lx0 && v[3].pos[0] < lx0) ||
                (v[0].pos[0] > lx1 && v[1].pos[0] > lx1 && v[2].pos[0] > lx1 && v[3].pos[0] > lx1) ||
                (v[0].pos[1] < ly0 && v[1].pos[1] < ly0 && v[2].pos[1] < ly0 && v[3].pos[1] < ly0) ||
                (v[0].pos[1] > ly1 && v[1].pos[1] > ly1 && v[2].pos[1] > ly1 && v[3].pos[1] > ly1))
                continue;
            Pixel_Rect bounds;
            // A corner not finite: where it draws is not known, so it is drawn everywhere.
            const bool known = quad_device_bounds(vs + q * 4, target, bounds);
            uint32_t mask = 0;
            for (size_t i = 0; i < rects.size(); ++i)
                if (!known || overlap(bounds, rects[i])) mask |= 1u << i;
            if (mask) out.reach.push_back({q, mask});
        }
    }
    // Batches are consecutive, so each quad's texture is found by walking them alongside.
    const std::vector<Draw_Batch>& bs = *frame.batches;
    for (size_t i = 0; i < rects.size(); ++i) {
        const Pixel_Rect& r = rects[i];
        // Black and opaque, blended as every quad is (one, one minus source alpha): exactly what
        // clearing to black gives, drawn in the same call as what covers it.
        Quad_Vertex v;
        std::memset(static_cast<void*>(&v), 0, sizeof v);
        v.color[3] = 1;
        v.params[0] = 1;  // clear of every rounded clip
        v.params[2] = 4;  // a flat colour
        v.clip_rect[0] = uint16_t(r.x0);
        v.clip_rect[1] = uint16_t(r.y0);
        v.clip_rect[2] = uint16_t(r.x1);
        v.clip_rect[3] = uint16_t(r.y1);
        // A pixel beyond the rectangle on each side; the scissor keeps the rectangle's own.
        const float x0 = float(r.x0 - 1) / target.scale_x, x1 = float(r.x1 + 1) / target.scale_x;
        const float y0 = float(target.height - r.y1 - 1) / target.scale_y;
        const float y1 = float(target.height - r.y0 + 1) / target.scale_y;
        const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        const int64_t clear_quad = int64_t(out.vertices.size() / 4);
        for (const auto& c : corners) {
            v.pos[0] = c[0];
            v.pos[1] = c[1];
            out.vertices.push_back(v);
        }
        bool open = false;  // the clear opened this rectangle's first draw
        size_t bi = 0;
        for (const auto& [q, mask] : out.reach) {
            if (!(mask & (1u << i))) continue;
            while (bs[bi].count < 1 || q >= (bs[bi].first + bs[bi].count) / 6) ++bi;
            const uint32_t texture = bs[bi].texture;
            const int64_t at = int64_t(out.vertices.size() / 4);
            append_vertices(out.vertices, vs + q * 4, 4);
            Partial_Draw* d = open ? &out.draws.back() : nullptr;
            if (d && d->texture != texture && !d->second_texture) d->second_texture = texture;
            if (!d) {
                out.draws.push_back({texture, 0, int32_t(i), clear_quad, at - clear_quad + 1});
            } else if (d->texture == texture) {
                ++d->count;
            } else if (d->second_texture == texture) {
                ++d->count;
                for (Quad_Vertex* o = &out.vertices[size_t(at) * 4]; o < &out.vertices[size_t(at) * 4] + 4; ++o)
                    o->params[2] += second_texture_mode;
            } else {
                out.draws.push_back({texture, 0, int32_t(i), at, 1});
            }
            open = true;
        }
        // Nothing reaches the rectangle: the clear alone, with whatever texture is bound.
        if (!open) out.draws.push_back({0, 0, int32_t(i), clear_quad, 1});
    }
}

bool frame_damage(const Frame_Quads& before, const Frame_Quads& now, const Frame_Target& target,
                  std::vector<Pixel_Rect>& out, float max_share) {
    out.clear();
    if (target.width <= 0 || target.height <= 0) return false;
    // Kept between calls so that a frame allocates nothing here.
    thread_local std::vector<int32_t> qb, qn;
    // The frame before was the frame now of the last call, mostly: its batches are known then.
    thread_local uint64_t qn_number = 0;
    const bool known = before.number != 0 && before.number == qn_number && qn.size() * 4 == before.vertices->size();
    if (known) qb.swap(qn);
    qn_number = 0;
    if ((!known && !quad_batches(before, qb)) || !quad_batches(now, qn)) return false;
    qn_number = now.number;

    const Quad_Vertex* vb = before.vertices->data();
    const Quad_Vertex* vn = now.vertices->data();
    const std::vector<Draw_Batch>& bb = *before.batches;
    const std::vector<Draw_Batch>& bn = *now.batches;

    // Neighbouring quads mostly share a batch: the last pair's answer is kept.
    int32_t last_b = -1, last_n = -1;
    bool last_same = false;
    auto same_quad = [&](size_t i, size_t j) {
        if (std::memcmp(vb + i * 4, vn + j * 4, 4 * sizeof(Quad_Vertex)) != 0) return false;
        if (qb[i] != last_b || qn[j] != last_n) {
            last_b = qb[i];
            last_n = qn[j];
            const Draw_Batch &x = bb[size_t(last_b)], &y = bn[size_t(last_n)];
            last_same = x.texture == y.texture && same_clip_region(x.clip, y.clip);
        }
        return last_same;
    };

    const size_t nb = qb.size(), nn = qn.size();
    Damage d{target, int64_t(double(max_share) * double(target.width) * double(target.height)), out};
    thread_local std::vector<size_t> gone, added;
    // How many of `count` quads agree from before's i and now's j on: bytes in long runs,
    // batches only where one changes.
    auto compare = [&](size_t i, size_t j, size_t count) {
        const size_t same = same_quad_bytes(vb + i * 4, vn + j * 4, count, false);
        for (size_t q = 0; q < same; ++q)
            if ((q == 0 || qb[i + q] != qb[i + q - 1] || qn[j + q] != qn[j + q - 1]) && !same_quad(i + q, j + q))
                return q;
        return same;
    };
    thread_local Quad_Walk walk;
    walk.n = nb, walk.m = nn;
    walk.take_repeats(before, now);
    if (walk.walk(vb, nb, vn, nn, compare)) {
        // A short gap between the runs that agree may still hold quads that stayed: Myers finds
        // them there at little cost. Longer ones are damaged whole.
        constexpr size_t short_gap = 16;
        for (const Quad_Walk::Gap& g : walk.gaps) {
            const size_t gn = g.i1 - g.i0, gm = g.j1 - g.j0;
            if (gn > 0 && gm > 0 && gn + gm <= short_gap &&
                fewest_edits(
                    gn, gm, [&](size_t i, size_t j) { return same_quad(g.i0 + i, g.j0 + j); }, gone, added)) {
                for (size_t k : gone) d.add_quad(vb + (g.i0 + k) * 4);
                for (size_t k : added) d.add_quad(vn + (g.j0 + k) * 4);
                continue;
            }
            for (size_t k = g.i0; k < g.i1 && d.ok; ++k) d.add_quad(vb + k * 4);
            for (size_t k = g.j0; k < g.j1 && d.ok; ++k) d.add_quad(vn + k * 4);
        }
        if (!d.ok) out.clear();
        return d.ok;
    }
    // Many quads alike (the walk gave up): the equal head and tail, and Myers between them.
    const size_t common = std::min(nb, nn);
    const size_t head = compare(0, 0, common);
    size_t tail = same_quad_bytes(vb + (nb - (common - head)) * 4, vn + (nn - (common - head)) * 4, common - head, true);
    for (size_t t = 0; t < tail; ++t) {
        const size_t i = nb - 1 - t, j = nn - 1 - t;
        if ((t == 0 || qb[i] != qb[i + 1] || qn[j] != qn[j + 1]) && !same_quad(i, j)) {
            tail = t;
            break;
        }
    }
    const size_t mb = nb - head - tail, mn = nn - head - tail;
    if (fewest_edits(
            mb, mn, [&](size_t i, size_t j) { return same_quad(head + i, head + j); }, gone, added)) {
        // Quads kept in order draw the same outside the places of those that went or came.
        for (size_t k : gone) d.add_quad(vb + (head + k) * 4);
        for (size_t k : added) d.add_quad(vn + (head + k) * 4);
    } else if (mb == mn) {
        // The same number of quads in between: only those that changed, in their old and new places.
        for (size_t k = head; k < head + mb && d.ok; ++k)
            if (!same_quad(k, k)) {
                d.add_quad(vb + k * 4);
                d.add_quad(vn + k * 4);
            }
    } else {
        for (size_t k = head; k < head + mb && d.ok; ++k) d.add_quad(vb + k * 4);
        for (size_t k = head; k < head + mn && d.ok; ++k) d.add_quad(vn + k * 4);
    }
    if (!d.ok) out.clear();
    return d.ok;
}

}  // namespace qv
