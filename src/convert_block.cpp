/*
 * Lists the conversion versions this processor can run and sends convert_block to the last of
 * them. The list is built once, on first use, and the choice is kept, so later calls go straight
 * through a function pointer.
 */
#include "convert_block.hpp"

#include <array>

#include "convert_block_versions.hpp"

namespace morvane {

namespace {

#if MORVANE_X86_VECTORS
bool cpu_runs_avx2_version() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
}
#endif

// Taking the version as a template argument gives each its own plain function of the ConvertBlock
// type.
template <std::size_t (*version)(const unsigned char*, std::size_t, unsigned char*)>
std::size_t on_span(std::span<const unsigned char> in, unsigned char* out) {
    return version(in.data(), in.size(), out);
}

struct Versions {
    // Five is the most find_versions adds; add does not check, so a sixth needs a larger array.
    std::array<ConvertBlockVersion, 5> list{};
    std::size_t count = 0;

    void add(const char* name, ConvertBlock convert) { list[count++] = {name, convert}; }
};

// The order matters: convert_block takes the last entry as the fastest.
Versions find_versions() {
    Versions found;
    found.add("bytewise", on_span<versions::bytewise>);
    found.add("table", on_span<versions::table>);
    found.add("words", on_span<versions::words>);
#if MORVANE_X86_VECTORS
    found.add("sse2", on_span<versions::sse2>);
    if (cpu_runs_avx2_version()) {
        found.add("avx2", on_span<versions::avx2>);
    }
#endif
    return found;
}

const Versions& runnable_versions() {
    static const Versions found = find_versions();
    return found;
}

}  // namespace

std::span<const ConvertBlockVersion> convert_block_versions() {
    const Versions& found = runnable_versions();
    return std::span(found.list.data(), found.count);
}

std::size_t convert_block(std::span<const unsigned char> in, unsigned char* out) {
    static const ConvertBlock fastest = convert_block_versions().back().convert;
    return fastest(in, out);
}

}  // namespace morvane
