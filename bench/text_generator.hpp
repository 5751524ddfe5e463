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
    word_list,     // words of 3 to 9 random letters, one a line, ended by a CR
    every_4,       // three random letters and a CR, over and over
    random_mix,    // each byte a CR, an LF or a letter, a third of the time each
    all_lf,        // every byte an LF: the output is twice the input
    crlf_pairs,    // "ab" and CR LF, over and over: a DOS file converted again
};

inline constexpr TextKind all_text_kinds[] = {TextKind::cr_lines,  TextKind::lf_lines, TextKind::no_line_ends,
                                              TextKind::word_list, TextKind::every_4,  TextKind::random_mix,
                                              TextKind::all_lf,    TextKind::all_cr,   TextKind::crlf_pairs};

// "cr", "lf", "none", "words", "every4", "random", "alllf", "allcr" or
// "crlf"; nothing for any other name.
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
    char word_[10] = {};
    std::uint64_t phase_ = 0;  // position in a repeated pattern
};

}  // namespace morvane::bench
