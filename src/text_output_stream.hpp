// The output side of the conversion: a new file stored in text form. Every LF
// handed to the stream is stored as CR LF; every other byte, CR included, is
// stored as it was handed. The form is the stream's own, so the stored bytes
// are the same on every host.
//
// For speed, a caller that already has bytes in stored form can also have
// them placed in the buffer directly: reserve_stored, then commit_stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/file.hpp"
#include "stream_buffer.hpp"

namespace morvane {

class TextOutputStream {
public:
    // The smallest buffer the stream works with.
    static constexpr std::size_t smallest_buffer_size = 256;

    // Creates the named file as a new, empty file, to be stored through a
    // buffer of buffer_size bytes (at least smallest_buffer_size); check
    // is_open() afterwards, and error for the reason when it is not.
    static TextOutputStream create(const char* name, CreateError& error, std::size_t buffer_size = output_buffer_size);

    bool is_open() const { return file_.is_open(); }

    std::size_t buffer_size() const { return buffer_size_; }

    // Hands one byte to the file. Returns false once storing has failed; from
    // then on nothing more is stored.
    bool put(unsigned char byte) {
        if (byte == '\n' && !put_stored('\r')) {
            return false;
        }
        return put_stored(byte);
    }

    // The free room in the buffer, for bytes that are already in stored form,
    // after storing what the buffer holds if less than min_size bytes are
    // free; min_size must not exceed the buffer's size. Empty once storing
    // has failed.
    std::span<unsigned char> reserve_stored(std::size_t min_size) {
        if (static_cast<std::size_t>(end_ - next_) < min_size && !flush()) {
            return {};
        }
        return {next_, end_};
    }

    // Keeps the first count bytes written to the room that reserve_stored lent.
    void commit_stored(std::size_t count) { next_ += count; }

    // Tells the stream that at least more bytes will be stored after those
    // handed so far. The stream has the host set disk space aside for them
    // when that is worth a call; it changes no byte of the file.
    void expect_at_least(std::uint64_t more) {
        if (reserving_ && stored_ + held() + more >= reserved_ + smallest_reservation) {
            reserve(stored_ + held() + more);
        }
    }

    // Stores the bytes still held in the buffer, gives back any space set
    // aside beyond them, then releases the file. Returns false if anything
    // handed to the stream was not stored.
    bool close();

    // Releases the file without storing what the buffer still holds.
    void discard() { file_ = File(); }

private:
    TextOutputStream(File file, std::size_t buffer_size);
    bool put_stored(unsigned char byte) {
        if (next_ == end_ && !flush()) {
            return false;
        }
        *next_++ = byte;
        return true;
    }
    bool flush();
    void reserve(std::uint64_t size);
    std::uint64_t held() const { return static_cast<std::uint64_t>(next_ - buffer_.get()); }

    // Space is set aside in steps of at least this much; smaller files do
    // without.
    static constexpr std::uint64_t smallest_reservation = std::uint64_t{4} << 20;

    File file_;
    StreamBuffer buffer_;
    std::size_t buffer_size_;
    unsigned char* next_ = nullptr;
    unsigned char* end_ = nullptr;
    bool failed_ = false;
    std::uint64_t stored_ = 0;    // bytes written to the file
    std::uint64_t reserved_ = 0;  // bytes of disk space set aside
    bool reserving_ = true;       // false once the host has refused
};

}  // namespace morvane
