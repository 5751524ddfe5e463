// The SSE2 kernel: four 16-byte vectors to a chunk, and the branch-free byte
// table for chunks dense with line ends. SSE2 is part of every x86-64
// processor; a 32-bit build runs it where the processor reports it.
#include "convert_block/sse2_ops.hpp"
#include "convert_block/vector_loop.hpp"

namespace morvane::kernels {

std::size_t sse2(const unsigned char* in, std::size_t size, unsigned char* out) {
    return convert_with_vectors<Sse2>(in, size, out);
}

}  // namespace morvane::kernels
