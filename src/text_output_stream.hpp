// The output side of the conversion: a new file stored in text form. Every LF
// handed to the stream is stored as CR LF; every other byte, CR included, is
// stored as it was handed. The form is the stream's own, so the stored bytes
// are the same on every host.
//
// For speed, a caller that already has bytes in stored form can also have
// them placed in the buffer directly: reserve_stored, then commit_stored.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/file.hpp"
#include "stream_buffer.hpp"

namespace morvane {

class TextOutputStream {
public:
    // Creates the named file as a new, empty file; check is_open() afterwards,
    // and error for the reason when it is not.
    static TextOutputStream create(const char* name, CreateError& error);

    bool is_open() const { return file_.is_open(); }

    // Hands one byte to the file. Returns false once storing has failed; from
    // then on nothing more is stored.
    bool put(unsigned char byte) {
        if (byte == '\n' && !put_stored('\r')) {
            return false;
        }
        return put_stored(byte);
    }

    // Room in the buffer for up to size bytes that are already in stored form,
    // after storing what the buffer holds if they might not fit; size must not
    // exceed the buffer's size. Returns nullptr once storing has failed.
    unsigned char* reserve_stored(std::size_t size) {
        if (static_cast<std::size_t>(end_ - next_) < size && !flush()) {
            return nullptr;
        }
        return next_;
    }

    // Keeps the first count bytes written to the room that reserve_stored lent.
    void commit_stored(std::size_t count) { next_ += count; }

    // Stores the bytes still held in the buffer, then releases the file.
    // Returns false if anything handed to the stream was not stored.
    bool close();

    // Releases the file without storing what the buffer still holds.
    void discard() { file_ = File(); }

private:
    explicit TextOutputStream(File file);
    bool put_stored(unsigned char byte) {
        if (next_ == end_ && !flush()) {
            return false;
        }
        *next_++ = byte;
        return true;
    }
    bool flush();

    File file_;
    StreamBuffer buffer_;
    unsigned char* next_ = nullptr;
    unsigned char* end_ = nullptr;
    bool failed_ = false;
};

}  // namespace morvane
