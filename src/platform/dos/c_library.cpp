// The few C library functions that the program and the compiler's own code
// call, for DOS, where there is no C library. The copies move 32 bits a step
// with the string instructions, which cost about as little per byte as
// anything on a 386 (and in DOSBox almost nothing). The build compiles this
// file without the compiler's built-in versions of these functions, so that
// no loop here becomes a call to the function it is in.
#include <cstddef>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t size) {
    void* out = to;
    std::size_t words = size / 4;
    asm volatile("rep movsl\n\tmovl %3, %%ecx\n\trep movsb"
                 : "+D"(out), "+S"(from), "+c"(words)
                 : "r"(size % 4)
                 : "memory");
    return to;
}

void* memmove(void* to, const void* from, std::size_t size) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    if (out <= in || out >= in + size) {
        return memcpy(to, from, size);
    }
    // Overlapping with the destination above: from the last byte down.
    out += size - 1;
    in += size - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(out), "+S"(in), "+c"(size) : : "memory");
    return to;
}

void* memset(void* to, int value, std::size_t size) {
    void* out = to;
    asm volatile("rep stosb" : "+D"(out), "+c"(size) : "a"(value) : "memory");
    return to;
}

int memcmp(const void* a, const void* b, std::size_t size) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (std::size_t i = 0; i < size; ++i) {
        if (x[i] != y[i]) {
            return x[i] < y[i] ? -1 : 1;
        }
    }
    return 0;
}

std::size_t strlen(const char* text) {
    std::size_t size = 0;
    while (text[size] != '\0') {
        ++size;
    }
    return size;
}

int strcmp(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (; *x == *y; ++x, ++y) {
        if (*x == '\0') {
            return 0;
        }
    }
    return *x < *y ? -1 : 1;
}

}  // extern "C"
