/*
 * Keeps one entry per distinct image and takes it from request to decoded pixels to GL texture. A
 * background thread or the first caller that needs an image decodes it with the lock released,
 * while the upload happens in the calling thread once a context is current. Uploaded buffers are
 * moved to a separate list so that freeing them can be put off. One mutex guards the entries, the
 * spent buffers and the thread handle. Once a prefetch has started its thread, the release must
 * run before the program ends, because destroying a joinable std::thread terminates the process.
 */
#include "app/image_cache.h"

#include <GLFW/glfw3.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/home_screen.h"
#include "app/resources.h"
#include "ui/glyph_atlas_gl.h"
#include "ui/render_gl.h"

namespace qv {

namespace {

// Goes from waiting to decoding to decoded and never back. A decoded entry with no pixels and no
// texture is a failed image, which is not tried again until the cache is released.
struct Entry {
    Image_Request request;
    bool decoding = false;  // by the thread, or by another caller
    bool decoded = false;
    std::vector<uint8_t> pixels;  // until the texture is made
    int32_t width = 0, height = 0;
    Texture texture;
};

struct Cache {
    std::mutex lock;
    std::condition_variable done;
    std::vector<Entry> entries;
    std::vector<std::vector<uint8_t>> spent;  // uploaded, not yet freed
    std::thread thread;
};

Cache& cache() {
    static Cache c;
    return c;
}

bool same(const Image_Request& a, const Image_Request& b) {
    return a.kind == b.kind && a.name == b.name && a.width == b.width && a.height == b.height;
}

// The pointer holds only until entries grows, so code that adds entries or gives up the lock keeps
// an index instead.
Entry* find(Cache& c, const Image_Request& r) {
    for (Entry& e : c.entries)
        if (same(e.request, r)) return &e;
    return nullptr;
}

void decode(const Image_Request& r, std::vector<uint8_t>& px, int32_t& w, int32_t& h) {
    switch (r.kind) {
        case Image_Request::Picture: home_image_pixels(r.name, px, w, h); break;
        case Image_Request::Svg:
            px = svg_resource_pixels(r.name, r.width, r.height);
            w = r.width;
            h = r.height;
            break;
        case Image_Request::Grain:
            px = grain_pixels();
            w = h = grain_size;
            break;
    }
    // Leaves one sign of failure for all kinds: no pixels and a zero size.
    if (px.empty()) w = h = 0;
}

// Decodes the entry outside the lock; the lock is held on entry and on return.
void decode_entry(Cache& c, std::unique_lock<std::mutex>& g, size_t index) {
    // The request is copied because another caller may grow the vector, and so move its entries,
    // while the lock is released.
    Image_Request r = c.entries[index].request;
    c.entries[index].decoding = true;
    g.unlock();
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    decode(r, px, w, h);
    g.lock();
    Entry& e = c.entries[index];  // entries only grow under the lock; indices stay
    e.pixels = std::move(px);
    e.width = w;
    e.height = h;
    e.decoding = false;
    e.decoded = true;
    c.done.notify_all();
}

void prefetch_main(size_t from, size_t to) {
    Cache& c = cache();
    std::unique_lock<std::mutex> g(c.lock);
    // The size is checked again on every pass, and entries that a caller has already taken are
    // skipped.
    for (size_t i = from; i < to && i < c.entries.size(); ++i)
        if (!c.entries[i].decoded && !c.entries[i].decoding) decode_entry(c, g, i);
}

}  // namespace

size_t image_cache_bytes(const std::vector<Image_Request>& requests) {
    size_t total = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        const Image_Request& r = requests[i];
        bool again = false;  // one texture however often it is asked for
        for (size_t j = 0; j < i && !again; ++j) again = same(requests[j], r);
        if (again) continue;
        int32_t w = 0, h = 0;
        switch (r.kind) {
            case Image_Request::Picture: home_image_size(r.name, w, h); break;
            case Image_Request::Svg: w = r.width, h = r.height; break;
            case Image_Request::Grain: w = h = grain_size; break;
        }
        // Four bytes per pixel: a 64 by 64 SVG adds 16384, and asking for it twice still adds
        // 16384.
        if (w > 0 && h > 0) total += size_t(w) * size_t(h) * 4;
    }
    return total;
}

void image_cache_prefetch(std::vector<Image_Request> requests) {
    Cache& c = cache();
    std::lock_guard<std::mutex> g(c.lock);
    if (c.thread.joinable()) return;
    // The thread is given only the entries appended here. It blocks on the lock until this
    // function returns.
    size_t from = c.entries.size();
    for (Image_Request& r : requests)
        if (!find(c, r)) c.entries.push_back(Entry{std::move(r)});
    c.thread = std::thread(prefetch_main, from, c.entries.size());
}

Texture image_cache_texture(const Image_Request& request) {
    Cache& c = cache();
    std::unique_lock<std::mutex> g(c.lock);
    Entry* e = find(c, request);
    if (!e) {
        c.entries.push_back(Entry{request});
        e = &c.entries.back();
    }
    size_t index = size_t(e - c.entries.data());
    if (!c.entries[index].decoded) {
        // The predicate goes through the index, since the entry may have moved during the wait.
        if (c.entries[index].decoding) c.done.wait(g, [&] { return c.entries[index].decoded; });
        else decode_entry(c, g, index);
    }
    Entry& got = c.entries[index];
    if (got.texture.id != 0 || got.pixels.empty()) return got.texture;
    // An upload needs a context: without one the pixels wait for a later call.
    if (!glfwGetCurrentContext() && !glyph_atlas_make_current()) return {};
    got.texture = texture_create_rgba(got.pixels.data(), got.width, got.height);
    if (got.texture.id != 0) {
        // Moving hands over the buffer without freeing it, so the cost of the release is not paid
        // here.
        c.spent.push_back(std::move(got.pixels));
        got.pixels = {};
    }
    return got.texture;
}

bool image_cache_has_spent() {
    Cache& c = cache();
    std::lock_guard<std::mutex> g(c.lock);
    return !c.spent.empty();
}

void image_cache_free_spent() {
    Cache& c = cache();
    std::vector<std::vector<uint8_t>> spent;
    {
        std::lock_guard<std::mutex> g(c.lock);
        // The swap is all that needs the lock. The buffers are freed when the local list goes out
        // of scope, after the lock is released.
        spent.swap(c.spent);
    }
}

void image_cache_release() {
    Cache& c = cache();
    std::thread t;
    {
        std::lock_guard<std::mutex> g(c.lock);
        // The thread needs the lock to finish its entries, so joining it while holding the lock
        // would deadlock.
        t = std::move(c.thread);
    }
    if (t.joinable()) t.join();
    std::lock_guard<std::mutex> g(c.lock);
    bool context = glfwGetCurrentContext() || glyph_atlas_make_current();
    for (Entry& e : c.entries)
        if (e.texture.id != 0 && context) texture_delete(e.texture);
    c.entries.clear();
    c.entries.shrink_to_fit();
    c.spent.clear();
    c.spent.shrink_to_fit();
}

}  // namespace qv
