// libFuzzer target for the terminal emulator: arbitrary bytes, fed in arbitrary chunks to an
// emulator of an arbitrary size, with resizes in between; every grid invariant must hold.
// Built only with -DQV_FUZZ=ON and clang (see tools/CMakeLists.txt); never part of the tests.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "terminal/emulator.h"
#include "terminal/protocol.h"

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
    return 0;
}
