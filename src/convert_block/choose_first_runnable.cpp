// The command's choice of kernel: the first in priority order that this
// processor runs. Test programs link a choice of their own in place of this
// file, one that can be set to each kernel in turn.
#include "convert_block/convert_block.hpp"

namespace morvane {

std::size_t convert_block(std::span<const unsigned char> in, unsigned char* out) {
    static const ConvertBlock first = runnable_kernels().front().convert;
    return first(in, out);
}

}  // namespace morvane
