/*
 * Makes benchmark text that depends only on the kind, the seed and the number of bytes already
 * produced, not on how the caller splits its requests. fill writes the patterned and mixed kinds
 * byte by byte; for the kinds made of words it copies from pending_ and asks next_piece for more
 * once that is empty. Random choices all draw on the one state_, so a draw added, dropped or moved
 * changes the text that follows.
 */
#include "text_generator.hpp"

#include <array>

namespace morvane::bench {

namespace {

// 128 common English words, about 5.3 letters on average, so that a line of
// 0 to 14 of them, blanks and its line end comes to about 45 bytes.
constexpr std::array<std::string_view, 128> vocabulary = {
    "the",      "of",     "and",       "to",        "in",      "is",      "that",      "it",      "was",      "for",
    "on",       "are",    "as",        "with",      "his",     "they",    "at",        "be",      "there",    "which",
    "their",    "about",  "these",     "would",     "other",   "could",   "first",     "people",  "water",    "little",
    "after",    "words",  "called",    "where",     "through", "before",  "write",     "right",   "think",    "around",
    "another",  "three",  "because",   "place",     "things",  "years",   "different", "again",   "number",   "great",
    "small",    "every",  "found",     "still",     "between", "should",  "under",     "never",   "along",    "while",
    "might",    "sound",  "below",     "something", "thought", "those",   "always",    "looked",  "large",    "often",
    "together", "asked",  "house",     "world",     "going",   "school",  "important", "until",   "children", "without",
    "animals",  "enough", "sometimes", "above",     "began",   "almost",  "earth",     "mother",  "light",    "parts",
    "country",  "father", "night",     "following", "picture", "being",   "study",     "second",  "times",    "story",
    "since",    "white",  "paper",     "sentence",  "better",  "across",  "during",    "today",   "others",   "however",
    "means",    "young",  "miles",     "thing",     "whole",   "example", "heard",     "several", "change",   "answer",
    "against",  "turned", "learn",     "point",     "toward",  "using",   "himself",   "usually",
};

constexpr int max_words_per_line = 14;

}  // namespace

// Takes the names from text_kind_name, so a kind is found here only if all_text_kinds lists it
// too. The match is exact, case included.
std::optional<TextKind> text_kind_named(std::string_view name) {
    for (const TextKind kind : all_text_kinds) {
        if (name == text_kind_name(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

const char* text_kind_name(TextKind kind) {
    switch (kind) {
        case TextKind::cr_lines:
            return "cr";
        case TextKind::lf_lines:
            return "lf";
        case TextKind::no_line_ends:
            return "none";
        case TextKind::all_cr:
            return "allcr";
        case TextKind::word_list:
            return "words";
        case TextKind::every_4:
            return "every4";
        case TextKind::random_mix:
            return "random";
        case TextKind::all_lf:
            return "alllf";
        case TextKind::crlf_pairs:
            return "crlf";
    }
    // The switch has no default, so a compiler can warn of a kind without a name; only a value
    // outside the enumeration gets here.
    return "?";
}

TextGenerator::TextGenerator(TextKind kind, std::uint64_t seed) : kind_(kind), state_(seed) { start_line(); }

// SplitMix64: tiny, fast, and fully specified, so the data is the same
// everywhere (the standard library's distributions are not).
std::uint64_t TextGenerator::next_random() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// The remainder by 15 is 0 to 14, so the largest count can occur too. A count of 0 makes a line of
// nothing but its end.
void TextGenerator::start_line() { words_left_ = static_cast<int>(next_random() % (max_words_per_line + 1)); }

// Returns one word, blank or line end, at least a byte long, so that fill moves on with every
// piece. With words_left_ at 2 the calls give a word, a blank, a word, then the line end, just
// before which the next line's count is drawn. A word_list word lies in word_ itself and must be
// used up before the next call overwrites it.
std::string_view TextGenerator::next_piece() {
    if (kind_ == TextKind::word_list) {
        if (blank_due_) {
            blank_due_ = false;
            return "\r";
        }
        // For this kind the flag means that a CR is due, not a blank.
        blank_due_ = true;
        // 3 plus a remainder of 0 to 6 stays within word_'s 10 bytes.
        const std::size_t length = 3 + next_random() % 7;
        for (std::size_t i = 0; i < length; ++i) {
            word_[i] = static_cast<char>('a' + next_random() % 26);
        }
        return {word_, length};
    }
    if (blank_due_) {
        blank_due_ = false;
        return " ";
    }
    if (words_left_ > 0) {
        --words_left_;
        blank_due_ = words_left_ > 0;
        return vocabulary[next_random() % vocabulary.size()];
    }
    start_line();
    switch (kind_) {
        case TextKind::cr_lines:
            return "\r";
        case TextKind::lf_lines:
            return "\n";
        // no_line_ends gets a blank, one byte like a CR or LF, after the same draws, so for one
        // seed the three kinds differ only at the line ends.
        default:
            return " ";
    }
}

void TextGenerator::fill(char* out, std::size_t size) {
    switch (kind_) {
        case TextKind::all_cr:
        case TextKind::all_lf:
            for (std::size_t i = 0; i < size; ++i) {
                out[i] = kind_ == TextKind::all_cr ? '\r' : '\n';
            }
            return;
        case TextKind::crlf_pairs:
            for (std::size_t i = 0; i < size; ++i) {
                // phase_ outlives the call: after a fill of 3 bytes (a, b, CR) the next one begins
                // with the LF.
                out[i] = "ab\r\n"[phase_++ % 4];
            }
            return;
        case TextKind::every_4:
            for (std::size_t i = 0; i < size; ++i) {
                out[i] = phase_++ % 4 == 3 ? '\r' : static_cast<char>('a' + next_random() % 26);
            }
            return;
        case TextKind::random_mix:
            for (std::size_t i = 0; i < size; ++i) {
                const std::uint64_t r = next_random() % 3;
                out[i] = r == 0 ? '\r' : r == 1 ? '\n' : static_cast<char>('a' + next_random() % 26);
            }
            return;
        default:
            break;
    }
    std::size_t i = 0;
    while (i < size) {
        if (pending_.empty()) {
            pending_ = next_piece();
        }
        // A piece longer than the room left is cut: with 3 bytes free, "because" gives "bec" now
        // and "ause" stays in pending_ for the next fill.
        const std::size_t n = pending_.size() < size - i ? pending_.size() : size - i;
        for (std::size_t k = 0; k < n; ++k) {
            out[i + k] = pending_[k];
        }
        i += n;
        pending_.remove_prefix(n);
    }
}

}  // namespace morvane::bench
