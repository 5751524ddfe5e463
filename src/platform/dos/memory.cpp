// The buffers' memory on DOS: a region of the program's segment past its
// stack, handed out from its start. The program holds one buffer at a time
// (its conversion takes the input's and the output's as one); the region is
// given back whole once every buffer handed out is.
#include <cstdint>

#include "platform/memory.hpp"

namespace morvane {

namespace {

// Room for the largest buffers; the linker places it last and checks that
// it ends within the segment. It takes no room in MORVANE.COM.
[[gnu::section(".arena")]] alignas(page_size) unsigned char arena[input_block_size + output_buffer_size];

std::size_t in_use = 0;  // bytes of the arena handed out
int held = 0;            // buffers not yet given back

// The end of the memory DOS gave the program: PSP:2 holds the paragraph past
// it. DOS starts a .COM in a block smaller than 64 KiB all the same.
std::uintptr_t memory_top() {
    std::uint16_t top;
    std::uint16_t segment;
    asm("movw %%cs:2, %0\n\tmovw %%cs, %1" : "=r"(top), "=r"(segment));
    const std::uintptr_t paragraphs = static_cast<std::uint16_t>(top - segment);
    return paragraphs * 16;
}

}  // namespace

unsigned char* allocate_buffer(std::size_t size) noexcept {
    const std::size_t start = (in_use + page_size - 1) / page_size * page_size;
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(arena);
    if (size > sizeof arena - start || base + start + size > memory_top()) {
        return nullptr;
    }
    in_use = start + size;
    ++held;
    return arena + start;
}

void release_buffer(unsigned char* bytes) noexcept {
    if (bytes != nullptr && --held == 0) {
        in_use = 0;
    }
}

}  // namespace morvane
