// libFuzzer target for the terminal emulator: arbitrary bytes, fed in arbitrary chunks to an
// emulator of an arbitrary size, with resizes in between; every grid invariant must hold, and
// copying its text, guarding a selection and encoding input in its modes must stay sound.
// Built only with -DQV_FUZZ=ON and clang (see tools/CMakeLists.txt); never part of the tests.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "terminal/emulator.h"
#include "terminal/input_encode.h"
#include "terminal/protocol.h"
#include "terminal/selection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    int64_t columns = 1 + data[0] % 40, rows = 1 + data[1] % 12;
    size_t chunk = 1 + data[2] % 64;
    uint8_t resize_every = data[3];
    data += 4;
    size -= 4;
    qv::Emulator em;
    qv::emulator_init(em, qv::emulator_default_config(columns, rows, 1 + int64_t(resize_every % 8)));
    size_t fed = 0, round = 0;
    while (fed < size) {
        size_t n = std::min(chunk, size - fed);
        qv::parser_feed(em, std::span<const uint8_t>(data + fed, n));
        fed += n;
        if (resize_every && ++round % (1 + resize_every % 16) == 0)
            qv::emulator_resize(em, 1 + (data[fed - 1] % 50), 1 + (data[fed / 2] % 14));
        std::string why;
        if (!qv::emulator_check_invariants(em, &why)) {
            std::fprintf(stderr, "invariant broken: %s\n", why.c_str());
            std::abort();
        }
        if (em.replies.size() > (1u << 20)) em.replies.clear();
    }
    // Copying every line the emulator holds, and encoding input in the modes the bytes left.
    qv::Term_Point first{em.lines_scrolled - em.count, 0}, last{em.lines_scrolled + em.rows - 1, em.columns};
    std::string text = qv::emulator_text_between(em, first, last);
    if (size > 0) {
        qv::Term_Point a{first.line + int64_t(data[0] % 64), int64_t(data[size - 1] % 64) - 8};
        text += qv::emulator_text_between(em, a, first);
    }
    qv::Term_Selection_Guard guard;
    qv::selection_guard_take(guard, em, first, last);
    if (!qv::selection_guard_holds(guard, em)) std::abort();
    std::string bytes = qv::term_encode_key(em.modes, 256 + int32_t(size % 80), int32_t(size % 16));
    bytes += qv::term_encode_mouse(em.modes, uint8_t(size % 6), uint8_t(size % 3), int64_t(size), int64_t(size % 300),
                                   int32_t(size % 16));
    bytes += qv::term_encode_paste(em.modes, std::string_view(reinterpret_cast<const char*>(data), size));
    return bytes.size() + text.size() > 0 ? 0 : 0;
}
