// File services on DOS: int 21h handles, bytes exactly as stored (DOS
// translates nothing on a file handle).
#include <cstdint>

#include "platform/dos/calls.hpp"
#include "platform/file.hpp"

namespace morvane {

namespace {

// DOS moves at most 65535 bytes a call; steps of whole paragraphs keep
// buffers' alignment. A call costs about the same whatever its size, so the
// filter's whole buffer goes in one.
constexpr std::size_t largest_call = 0xFFF0;

std::uint16_t call_size(std::size_t size) {
    return static_cast<std::uint16_t>(size < largest_call ? size : largest_call);
}

}  // namespace

File File::open_for_reading(const char* name) {
    const dos::Result opened = dos::open(name, 0);
    return opened.ok ? File(opened.value) : File();
}

std::optional<std::size_t> File::read(std::span<std::byte> buffer) {
    const dos::Result read = dos::read(handle_, buffer.data(), call_size(buffer.size()));
    if (!read.ok) {
        return std::nullopt;
    }
    return read.value;
}

bool File::write_all(std::span<const std::byte> data) {
    while (!data.empty()) {
        const std::uint16_t size = call_size(data.size());
        const dos::Result written = dos::write(handle_, data.data(), size);
        // DOS writes fewer bytes than asked only when the disk is full.
        if (!written.ok || written.value != size) {
            return false;
        }
        data = data.subspan(size);
    }
    return true;
}

// DOS tells whether a handle is a device, and a file's size only by moving
// the read position to the end and back. Where it fails any of these calls,
// the position may not be where reading goes on: the answer is size_failed,
// and the file is not read.
std::optional<std::uint64_t> File::size() const {
    constexpr std::uint16_t is_device = 0x80;
    const dos::Result info = dos::device_info(handle_);
    if (info.ok && (info.value & is_device) != 0) {
        return std::nullopt;
    }
    std::uint32_t here = 0;
    std::uint32_t end = 0;
    std::uint32_t back = 0;
    if (!info.ok || !dos::seek(handle_, 1, 0, here) || !dos::seek(handle_, 2, 0, end) ||
        !dos::seek(handle_, 0, here, back)) {
        return size_failed;
    }
    return end;
}

// DOS files have no permission bits; a new file is an ordinary one that
// anyone may read and write.
std::optional<unsigned> File::permissions() const { return std::nullopt; }

// DOS cannot set disk space aside without making the file that long.
bool File::preallocate(std::uint64_t) { return false; }

bool File::set_size(std::uint64_t size) {
    std::uint32_t position = 0;
    return size <= UINT32_MAX && dos::seek(handle_, 0, static_cast<std::uint32_t>(size), position) &&
           dos::write(handle_, nullptr, 0).ok;
}

// A close that fails is tried once more: DOS removes no open file, so a file
// left open could not be dropped. One that did close answers the second try
// as an unknown handle, and no other handle is made in between.
bool File::release(NativeHandle handle) { return dos::close(handle) || dos::close(handle); }

}  // namespace morvane
