// Benchmark inputs: seeded, repeatable text of the kinds MORVANE meets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace morvane::bench {

enum class TextKind {
    cr_lines,      // word text, lines of 0 to 14 words ended by a bare CR
    lf_lines,      // the same text with LF line ends
    no_line_ends,  // the same words, blanks only, not a single line end
    all_cr,        // every byte a CR: the output is three times the input
};

// "cr", "lf", "none" or "allcr"; nothing for any other name.
std::optional<TextKind> text_kind_named(std::string_view name);
const char* text_kind_name(TextKind kind);

// Produces the bytes of one kind of text, the same for the same seed on every
// host and compiler, in pieces of any size.
class TextGenerator {
public:
    TextGenerator(TextKind kind, std::uint64_t seed);

    void fill(char* out, std::size_t size);

private:
    std::uint64_t next_random();
    void start_line();
    std::string_view next_piece();

    TextKind kind_;
    std::uint64_t state_;
    // What is left of the current line: its words still to come, whether a
    // blank goes before the next one, and the rest of the piece being written.
    int words_left_ = 0;
    bool blank_due_ = false;
    std::string_view pending_;
};

}  // namespace morvane::bench
