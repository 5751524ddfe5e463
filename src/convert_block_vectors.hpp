// The vector loop behind the SSE2 and AVX2 versions of convert_block. Each
// version's file is compiled for its own instruction set and includes this
// with its vector operations. Nothing here has external linkage and the files
// use no library templates, so no code built for one instruction set can be
// picked by the linker for a caller in another file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert_block_versions.hpp"

namespace morvane {
namespace {

// Ops provides:
//   width                     bytes in a vector
//   Vector load(const unsigned char*)     unaligned load
//   void store(unsigned char*, Vector)    unaligned store
//   std::uint32_t line_ends(Vector)       bit i set if byte i is CR or LF
//
// The loop stores each vector whole, then for every line end in it writes the
// line end's stored bytes and stores the rest of the vector again behind them.
// The bytes stored past the line end are overwritten by what follows.
// The last bytes, fewer than two vectors, go to the byte-at-a-time version.
template <class Ops>
std::size_t convert_with_vectors(const unsigned char* in, std::size_t size, unsigned char* out) {
    constexpr std::size_t width = Ops::width;
    // The stored forms of LF and CR, four bytes each so that one copy of a
    // fixed size writes either; the count of real bytes is 2 + (byte == CR).
    static constexpr unsigned char stored_form[2][4] = {{13, 10, 0, 0}, {13, 13, 10, 0}};

    unsigned char* o = out;
    std::size_t i = 0;
    // A vector's rest is loaded from up to width - 1 bytes further on, so the
    // loop stops two vectors before the end.
    while (i + 2 * width <= size) {
        const auto v = Ops::load(in + i);
        std::uint32_t ends = Ops::line_ends(v);
        Ops::store(o, v);
        if (ends == 0) {
            i += width;
            o += width;
            continue;
        }
        std::size_t done = 0;  // bytes of this vector already in place at o
        do {
            const auto at = static_cast<std::size_t>(__builtin_ctz(ends));
            o += at - done;
            const unsigned is_cr = in[i + at] == 13;
            std::memcpy(o, stored_form[is_cr], 4);
            o += 2 + is_cr;
            done = at + 1;
            Ops::store(o, Ops::load(in + i + done));
            ends &= ends - 1;
        } while (ends != 0);
        o += width - done;
        i += width;
    }
    return static_cast<std::size_t>(o - out) + versions::bytewise(in + i, size - i, o);
}

}  // namespace
}  // namespace morvane
