// The thin layer between MORVANE and the host's file services: a file handle
// that closes itself, and the few operations the conversion needs. Every call
// that the host may interrupt is retried here, so callers see only success,
// end of file or a real failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// NativeHandle and no_native_handle, for the host this is built for.
#include MORVANE_FILE_HANDLE

namespace morvane {

class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing file for reading, bytes exactly as stored. On failure
    // the returned handle is not open.
    static File open_for_reading(const char* name);

    // Takes over an open handle of the host's: it is closed with this File.
    // For the platform layer's own files, made by the host's own calls.
    static File adopt(NativeHandle handle) { return File(handle); }

    bool is_open() const { return handle_ != no_native_handle; }

    // The host's handle, for calls this class does not make; still this
    // File's to close.
    NativeHandle native_handle() const { return handle_; }

    // Reads up to buffer.size() bytes. Returns the count, 0 at the end of the
    // file, or nothing on a read failure.
    std::optional<std::size_t> read(std::span<std::byte> buffer);

    // Writes every byte of data, continuing after short writes. Returns false
    // on the first failure.
    bool write_all(std::span<const std::byte> data);

    // The size of an ordinary file at this moment; nothing for other kinds of
    // file (a FIFO, a device) or if the host cannot tell. size_failed where
    // finding it out failed and may have moved the read position (on DOS,
    // whose calls for it move it): the file is then not to be read.
    std::optional<std::uint64_t> size() const;
    static constexpr std::uint64_t size_failed = UINT64_MAX;  // larger than any file

    // The nine read, write and execute permission bits of the file, on hosts
    // that have them; nothing on Windows or if the host cannot tell.
    std::optional<unsigned> permissions() const;

    // Asks the host to preallocate disk space for the file's first size
    // bytes, without changing the file's size or contents, so that later
    // writes need not find space a block at a time. Returns false if the host
    // did not; the file is as it was, and writing works as usual.
    bool preallocate(std::uint64_t size);

    // Sets the file's size; space preallocated beyond it is given back.
    bool set_size(std::uint64_t size);

    // Releases the file and reports whether the host accepted the close. The
    // destructor closes a file that is still open and ignores the result.
    bool close();

private:
    explicit File(NativeHandle handle) : handle_(handle) {}

    // Gives an open handle back to the host; false if the host reported a
    // failure. Each host's file provides it.
    static bool release(NativeHandle handle);

    NativeHandle handle_ = no_native_handle;
};

}  // namespace morvane
