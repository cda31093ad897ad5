// Project grep's search and its worker, without a window: rows in index order up to the row
// limit, skipped files, and jobs that replace or cancel each other without leaking rows.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <thread>

#include "screens/file_screen/file_fuzzy.h"
#include "screens/file_screen/grep_worker.h"
#include "support/test_support.h"

namespace qv {
namespace {

std::vector<std::string> labels(const std::vector<Fuzzy_Result>& rows) {
    std::vector<std::string> out;
    for (const Fuzzy_Result& r : rows) out.push_back(r.target + ":" + std::to_string(r.line) + " " + r.title);
    return out;
}

std::vector<Fuzzy_Result> search_all(const std::vector<std::string>& paths, const std::string& root,
                                     const std::string& query) {
    std::vector<Fuzzy_Result> out;
    grep_search(paths, root, query, [&](std::vector<Fuzzy_Result>& rows) {
        for (auto& r : rows) out.push_back(std::move(r));
    }, [] { return false; });
    return out;
}

// The search as it was before the vector filter, kept as the reference its rows must equal:
// the query's rarest byte found with memchr, lines counted between matches.
namespace reference {

struct Needle {
    std::string_view query;
    size_t rare = 0;
    static int rank(unsigned char c) {
        static const auto table = [] {
            std::array<uint8_t, 256> r{};
            r.fill(40);
            for (int i = 'A'; i <= 'Z'; ++i) r[i] = 60;
            for (int i = '0'; i <= '9'; ++i) r[i] = 90;
            for (unsigned char c : std::string_view("();,.=_*->\"'{}[]:#/&+<!|")) r[c] = 110;
            const char* letters = "etaoinsrlcdhupmfgbywvkxjqz";
            for (int i = 0; letters[i]; ++i) r[static_cast<unsigned char>(letters[i])] = uint8_t(200 - i * 4);
            r['\t'] = 150;
            r['\n'] = 180;
            r[' '] = 255;
            return r;
        }();
        return table[c];
    }
    explicit Needle(std::string_view q) : query(q) {
        for (size_t i = 1; i < q.size(); ++i)
            if (rank(static_cast<unsigned char>(q[i])) < rank(static_cast<unsigned char>(q[rare]))) rare = i;
    }
    size_t find(std::string_view text, size_t from) const {
        size_t n = query.size();
        if (from > text.size() || n > text.size() - from) return std::string_view::npos;
        const char* base = text.data();
        const char* at = base + from + rare;
        const char* last = base + text.size() - (n - rare);
        char c = query[rare];
        while (at <= last) {
            const void* hit = std::memchr(at, static_cast<unsigned char>(c), size_t(last - at) + 1);
            if (!hit) break;
            const char* start = static_cast<const char*>(hit) - rare;
            if (start[0] == query[0] && std::memcmp(start, query.data(), n) == 0) return size_t(start - base);
            at = static_cast<const char*>(hit) + 1;
        }
        return std::string_view::npos;
    }
};

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

void text_rows(std::string_view text, std::string_view query, const std::string& rel_path,
               std::vector<Fuzzy_Result>& out, size_t limit) {
    if (query.empty() || query.find('\n') != std::string_view::npos) return;
    Needle needle(query);
    size_t at = 0, counted_to = 0;
    int64_t line = 0;
    while (out.size() < limit) {
        size_t hit = needle.find(text, at);
        if (hit == std::string_view::npos) break;
        size_t start = 0;
        if (hit > 0) {
            size_t feed = text.rfind('\n', hit - 1);
            if (feed != std::string_view::npos) start = feed + 1;
        }
        line += std::count(text.data() + counted_to, text.data() + start, '\n');
        counted_to = start;
        size_t end = text.find('\n', hit);
        size_t stop = end == std::string_view::npos ? text.size() : end;
        std::string_view l = text.substr(start, stop - start);
        while (!l.empty() && is_space(static_cast<unsigned char>(l.front()))) l.remove_prefix(1);
        while (!l.empty() && is_space(static_cast<unsigned char>(l.back()))) l.remove_suffix(1);
        Fuzzy_Result r;
        r.target = rel_path;
        r.line = line;
        r.title = std::string(l.substr(0, 160));
        out.push_back(std::move(r));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
}

// The whole search: regular files of at most 2 MiB, read plainly, in index order.
std::vector<Fuzzy_Result> search(const std::vector<std::string>& paths, const std::string& root,
                                 const std::string& query) {
    std::vector<Fuzzy_Result> out;
    if (query.empty()) return out;
    for (const std::string& path : paths) {
        if (out.size() >= grep_max_results) break;
        struct stat st{};
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > grep_max_file_bytes) continue;
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<Fuzzy_Result> rows;
        text_rows(text, query, {}, rows, grep_max_results - out.size());
        std::string rel;
        if (rows.empty() || !grep_relative_path(root, path, rel)) continue;
        for (Fuzzy_Result& r : rows) {
            r.target = rel;
            out.push_back(std::move(r));
        }
    }
    return out;
}

}  // namespace reference

std::vector<std::string> full_labels(const std::vector<Fuzzy_Result>& rows) {
    std::vector<std::string> out;
    for (const Fuzzy_Result& r : rows)
        out.push_back(r.target + ":" + std::to_string(r.line) + ":" + std::to_string(r.column) + " " + r.title);
    return out;
}

// Text of the bytes that make near-misses common: a few letters, line ends, spaces, a NUL and
// bytes above 0x7F, in lines short and long (past the title's cut).
std::string random_text(std::mt19937& rng, size_t size) {
    static const char alphabet[] = {'a', 'b', 'a', 'b', 'c', '\n', ' ', '\t', '\r', '\0', '\xC3', '\xA9', '\xFF', '_'};
    std::string t(size, 'a');
    for (char& c : t) c = alphabet[rng() % sizeof alphabet];
    if (size > 400 && rng() % 2) std::fill(t.begin() + 100, t.begin() + 100 + long(rng() % 300), 'b');
    return t;
}

// A query cut from the text (so that it is found) or made up (mostly not found), 1 to 70 bytes.
std::string random_query(std::mt19937& rng, const std::string& text) {
    size_t n = 1 + rng() % (rng() % 4 == 0 ? 70 : 6);
    if (text.size() >= n && rng() % 3) {
        std::string q = text.substr(rng() % (text.size() - n + 1), n);
        std::replace(q.begin(), q.end(), '\n', 'a');
        return q;
    }
    std::string q(n, 'a');
    for (char& c : q) c = "abc _\xC3\xFF\r"[rng() % 8];
    return q;
}

// Takes rows until the job ends (bounded wait).
bool take_all(Grep_Worker& w, uint64_t job, std::vector<Fuzzy_Result>& out) {
    for (int i = 0; i < 2000; ++i) {
        if (grep_worker_take(w, job, out)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(GrepText, RowsAreLinesCountedAcrossMatches) {
    struct Case {
        std::string text, query;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"ab\nxx\nab ab\n\n\nab", "ab", {"f:0 ab", "f:2 ab ab", "f:5 ab"}},
        {"ab", "ab", {"f:0 ab"}},
        {"\nab\r\n", "ab", {"f:1 ab"}},
        {"a\nb", "a\nb", {}},  // a row is one line: a line feed in the query matches none
        {"xaax", "aa", {"f:0 xaax"}},
        {"aaa\naaa", "aa", {"f:0 aaa", "f:1 aaa"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<Fuzzy_Result> out;
        grep_text_rows(c.text, c.query, "f", out);
        EXPECT_EQ(labels(out), c.rows);
    }
    std::vector<Fuzzy_Result> out;
    grep_text_rows("a\na\na\na\n", "a", "f", out, 2);
    EXPECT_EQ(out.size(), 2u);
}

// Runs a check once with each set of vector instructions the processor has, and none.
template <typename Check>
void at_each_vector_level(Check&& check) {
    for (int level = 0; level <= grep_vector_level(); ++level) {
        SCOPED_TRACE("vector level " + std::to_string(level));
        grep_force_vector_level(level);
        check();
    }
    grep_force_vector_level(-1);
}

TEST(GrepText, RowsEqualThePlainSearchsOnRandomTexts) {
    at_each_vector_level([] {
    std::mt19937 rng(22);
    for (int i = 0; i < 3000; ++i) {
        size_t size = i % 50 == 0 ? 0 : (i % 7 == 0 ? 20000 + rng() % 40000 : rng() % 600);
        std::string text = random_text(rng, size);
        std::string query = random_query(rng, text);
        size_t limit = i % 5 == 0 ? 1 + rng() % 20 : grep_max_results;
        // Storage of exactly the text's size, so that a read past its end is caught.
        std::unique_ptr<char[]> exact(new char[std::max<size_t>(size, 1)]);
        std::memcpy(exact.get(), text.data(), size);
        std::vector<Fuzzy_Result> got, want;
        grep_text_rows(std::string_view(exact.get(), size), query, "f", got, limit);
        reference::text_rows(text, query, "f", want, limit);
        ASSERT_EQ(full_labels(got), full_labels(want)) << "case " << i << " query " << testing::PrintToString(query);
    }
    });
}

TEST(GrepText, MatchesAtEveryPlaceOfABlockAndTheTextsEnds) {
    // A query of each length put at each offset of a longer run, and at the very end of texts
    // of each size: the places where a block filter's edges and its last block lie.
    at_each_vector_level([] {
    for (size_t n : {1, 2, 3, 15, 16, 17, 31, 32, 33, 63, 64, 65}) {
        std::string query(n, 'q');
        query.front() = 'x';
        query.back() = 'y';
        for (size_t size = n; size < n + 100; ++size) {
            for (size_t at : {size_t(0), (size - n) / 2, size - n}) {
                std::string text(size, '.');
                text.replace(at, n, query);
                std::unique_ptr<char[]> exact(new char[size]);
                std::memcpy(exact.get(), text.data(), size);
                std::vector<Fuzzy_Result> got, want;
                grep_text_rows(std::string_view(exact.get(), size), query, "f", got);
                reference::text_rows(text, query, "f", want, grep_max_results);
                ASSERT_EQ(full_labels(got), full_labels(want)) << n << " " << size << " " << at;
                ASSERT_EQ(got.size(), 1u);
            }
        }
    }
    // Line numbers past long runs of line feeds (byte counters that must not wrap).
    for (size_t feeds : {255, 256, 254 * 128, 40000}) {
        std::string text = std::string(feeds, '\n') + "  x y\n" + std::string(feeds, '\n') + "x y";
        std::vector<Fuzzy_Result> got;
        grep_text_rows(text, "x y", "f", got);
        EXPECT_EQ(full_labels(got), (std::vector<std::string>{"f:" + std::to_string(feeds) + ":0 x y",
                                                            "f:" + std::to_string(2 * feeds + 1) + ":0 x y"}));
    }
    });
}

struct GrepTree : ::testing::Test {
    test::Temp_Dir dir;
    std::vector<std::string> paths;
    void add(const std::string& name, const std::string& text) { paths.push_back(dir.write(name, text)); }
};

TEST_F(GrepTree, SearchKeepsIndexOrderSkipsWhatItCannotReadAndStopsAtTheLimit) {
    add("b.txt", "needle one\n");
    add("a.txt", "no\nneedle two\n");
    paths.push_back(dir.path);               // a folder is skipped
    paths.push_back(dir.file("gone.txt"));   // so is a file that went away
    paths.push_back("/elsewhere/needle.txt");  // and one outside the root
    add("many.txt", std::string("needle\n").append(std::string("needle\n")).append("x\n"));
    EXPECT_EQ(labels(search_all(paths, dir.path, "needle")),
              (std::vector<std::string>{"b.txt:0 needle one", "a.txt:1 needle two", "many.txt:0 needle",
                                        "many.txt:1 needle"}));
    // The limit counts rows over all files: the second file is cut part way.
    std::string lines;
    for (int i = 0; i < 6000; ++i) lines += "hit\n";
    std::vector<std::string> two = {dir.write("one.txt", lines), dir.write("two.txt", lines)};
    std::vector<Fuzzy_Result> rows = search_all(two, dir.path, "hit");
    ASSERT_EQ(rows.size(), grep_max_results);
    EXPECT_EQ(rows.back().target, "two.txt");
    EXPECT_EQ(rows.back().line, int64_t(grep_max_results) - 6001);
}

TEST_F(GrepTree, SearchEqualsThePlainSearchOnAGeneratedTree) {
    std::mt19937 rng(7);
    for (int i = 0; i < 240; ++i) {
        size_t size = i % 40 == 0 ? 0 : (i % 9 == 0 ? 60000 + rng() % 100000 : rng() % 4000);
        std::string name = "d" + std::to_string(i % 6) + "/s" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".c";
        add(name, random_text(rng, size));
    }
    // At the size limit with a match in its last bytes (read), one byte over it (skipped).
    std::string big(size_t(grep_max_file_bytes), 'z');
    big.replace(big.size() - 5, 5, "\nabcb");
    add("limit/exact.txt", big);
    add("limit/over.txt", big + "b");
    paths.push_back(dir.file("d1"));             // a folder
    paths.push_back(dir.file("gone.c"));         // a file that went away
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    paths.push_back(dir.file("fifo"));           // not a regular file
    std::shuffle(paths.begin(), paths.end(), rng);  // index order is whatever it is
    const std::string queries[] = {"abcb", "a", "ab", "\xC3\xA9", "b\r", "_", "c c", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
                                   "\xFF\xFF", std::string("a\0b", 3), "zzz", "a\nb"};
    for (const std::string& q : queries) {
        SCOPED_TRACE(testing::PrintToString(q));
        std::vector<Fuzzy_Result> got = search_all(paths, dir.path, q);
        std::vector<Fuzzy_Result> want = reference::search(paths, dir.path, q);
        EXPECT_EQ(full_labels(got), full_labels(want));
        if (q == "a") EXPECT_EQ(got.size(), grep_max_results);  // the limit falls inside a file
        if (q == "abcb") {
            auto in = [&](const std::string& file) {
                return std::count_if(got.begin(), got.end(), [&](const Fuzzy_Result& r) { return r.target == file; });
            };
            EXPECT_EQ(in("limit/exact.txt"), 1);
            EXPECT_EQ(in("limit/over.txt"), 0);
        }
    }
}

TEST_F(GrepTree, WorkerStreamsOneJobAndDropsReplacedAndCancelledOnes) {
    for (int i = 0; i < 300; ++i) add("f" + std::to_string(1000 + i) + ".txt", "alpha\nbeta " + std::to_string(i) + "\n");
    auto shared = std::make_shared<const std::vector<std::string>>(paths);
    Grep_Worker w;
    uint64_t first = grep_worker_start(w, shared, dir.path, "alpha");
    uint64_t second = grep_worker_start(w, shared, dir.path, "beta");
    std::vector<Fuzzy_Result> got;
    // The replaced job hands nothing over, now or later.
    EXPECT_FALSE(grep_worker_take(w, first, got));
    ASSERT_TRUE(take_all(w, second, got));
    EXPECT_FALSE(grep_worker_take(w, first, got));
    EXPECT_EQ(labels(got), labels(search_all(paths, dir.path, "beta")));
    EXPECT_FALSE(grep_worker_has_news(w, second));  // all taken
    // A cancelled job ends with nothing, and a later one runs normally on the same thread.
    uint64_t third = grep_worker_start(w, shared, dir.path, "alpha");
    grep_worker_cancel(w);
    std::vector<Fuzzy_Result> none;
    EXPECT_FALSE(grep_worker_take(w, third, none));
    EXPECT_TRUE(none.empty());
    uint64_t fourth = grep_worker_start(w, shared, dir.path, "zzz");
    std::vector<Fuzzy_Result> empty;
    ASSERT_TRUE(take_all(w, fourth, empty));
    EXPECT_TRUE(empty.empty());
    grep_worker_stop(w);
}

TEST_F(GrepTree, StoppingAWorkerInTheMiddleOfASearchReturns) {
    for (int i = 0; i < 2000; ++i) add("g" + std::to_string(i) + ".txt", "x\n");
    Grep_Worker w;
    grep_worker_start(w, std::make_shared<const std::vector<std::string>>(paths), dir.path, "x");
    grep_worker_stop(w);
    EXPECT_FALSE(w.thread.joinable());
}

}  // namespace
}  // namespace qv
