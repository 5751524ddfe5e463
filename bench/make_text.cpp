// Writes a benchmark input: make_text KIND SIZE FILE [SEED]
//   KIND  cr, lf, none, words, every4, random, alllf, allcr or crlf
//         (see text_generator.hpp)
//   SIZE  bytes, or KiB or MiB with a K or M after the number (256M)
// The same arguments give the same bytes on every run.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "text_generator.hpp"

int main(int argc, char** argv) {
    using morvane::bench::TextGenerator;
    const auto kind = argc >= 4 ? morvane::bench::text_kind_named(argv[1]) : std::nullopt;
    if (!kind) {
        std::fprintf(stderr,
                     "usage: make_text cr|lf|none|words|every4|random|alllf|allcr|crlf SIZE[K|M] FILE [SEED]\n");
        return 2;
    }
    char* unit = nullptr;
    std::size_t size = std::strtoull(argv[2], &unit, 10);
    if (*unit == 'K') {
        size <<= 10;
    } else if (*unit == 'M') {
        size <<= 20;
    }
    const std::uint64_t seed = argc >= 5 ? std::strtoull(argv[4], nullptr, 10) : 1;

    std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
    TextGenerator generator(*kind, seed);
    std::vector<char> chunk(std::size_t{1} << 20);
    for (std::size_t left = size; left > 0 && file;) {
        const std::size_t n = left < chunk.size() ? left : chunk.size();
        generator.fill(chunk.data(), n);
        file.write(chunk.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    file.close();
    if (!file) {
        std::fprintf(stderr, "make_text: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
