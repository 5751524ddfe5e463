/*
 * Answers DOS's file calls from one in-memory state, the_model, so that code written for DOS can
 * be tested on another host. A call first asks fails() whether it is to fail by request. A name
 * then goes through parse(), which gives one canonical spelling, and in most calls through
 * existing_folder(), which logs it and checks its folder; the canonical name is the key into
 * nodes. Handles lead to open, whose entries hold a path and a position, so reads and writes look
 * the node up again by name. A test starts with reset() and then sets up drives, files and
 * failures through model().
 */
#include "dos/model.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/memory.hpp"

namespace morvane::dos_model {

namespace {

// As constructed it has no open handles; reset() is what opens handle 1, without which a write to
// standard output answers bad_handle.
Model the_model;

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Changes only a to z, whatever the locale; bytes from 80h up stay as they are.
std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// A part of a name in DOS's form: upper case, cut to 8.3; nothing for a part
// DOS refuses.
std::optional<std::string> dos_part(const std::string& part) {
    const std::size_t dot = part.find('.');
    // Refuses ".TXT" and "A.B.C". The parts "." and ".." do not come here, as parse() resolves
    // them itself.
    if (dot == 0 || (dot != std::string::npos && part.find('.', dot + 1) != std::string::npos)) {
        return std::nullopt;
    }
    for (const char c : part) {
        // Without the cast, a byte from 80h up would be negative where char is signed and would be
        // refused as a control character.
        if (static_cast<unsigned char>(c) <= ' ' || std::strchr("\"*+,:;<=>?[]|", c) != nullptr) {
            return std::nullopt;
        }
    }
    // Without a dot, substr(0, npos) takes the whole part. "longfilename.text" becomes
    // LONGFILE.TEX, and "readme." becomes README, since an empty extension drops the dot.
    std::string stem = upper(part.substr(0, dot)).substr(0, 8);
    std::string extension = dot == std::string::npos ? "" : upper(part.substr(dot + 1)).substr(0, 3);
    return extension.empty() ? stem : stem + "." + extension;
}

struct Name {
    std::string canonical;  // C:\SUB\OUT.TXT; for a name without a last part, its folder's (C:\SUB, C:\)
    std::string folder;     // the folder the last part is in (C:\SUB, C:\)
    bool has_last_part = false;
};

// In C:\OUT.TXT the last backslash is at index 2 and belongs to the root, so it is kept: C:\. In
// C:\SUB\OUT.TXT it is at 6 and is dropped: C:\SUB. A root gives itself.
std::string folder_of(const std::string& canonical) {
    const std::size_t last = canonical.rfind('\\');
    return last <= 2 ? canonical.substr(0, 3) : canonical.substr(0, last);
}

// Roots have no node, so the length of three tells them. The name must come from parse(), which
// has checked the drive. A file standing where a folder is asked for gives false.
bool folder_exists(const std::string& canonical) {
    if (canonical.size() == 3) {
        return true;  // a root, on a drive that exists
    }
    const auto found = the_model.nodes.find(canonical);
    return found != the_model.nodes.end() && found->second.folder;
}

// A name as DOS reads it, or DOS's error.
std::optional<Name> parse(const char* name, std::uint16_t& error) {
    // The answer for each refusal below that sets no error of its own.
    error = path_not_found;
    // strnlen reads at most canonical_room bytes, so a name without an end is caught before it is
    // copied.
    if (name == nullptr || strnlen(name, canonical_room) == canonical_room) {
        the_model.faults.push_back("a name of 128 bytes or more, or none");
        return std::nullopt;
    }
    std::string text = name;
    char drive = the_model.current_drive;
    if (text.size() >= 2 && text[1] == ':') {
        drive = upper(text.substr(0, 1))[0];
        text = text.substr(2);
    }
    // Must come before drives[drive] below, which would add a missing drive instead of refusing
    // it.
    if (the_model.drives.count(drive) == 0) {
        error = bad_drive;
        return std::nullopt;
    }
    std::vector<std::string> parts;
    // Runs one step past the last character, so the final part is pushed even when empty: "SUB\"
    // gives "SUB" and "", and an empty text gives "". That keeps parts.back() valid below.
    const auto split = [&parts](const std::string& path) {
        std::string part;
        for (std::size_t i = 0; i <= path.size(); ++i) {
            if (i == path.size() || is_separator(path[i])) {
                parts.push_back(part);
                part.clear();
            } else {
                part += path[i];
            }
        }
    };
    Name parsed;
    // A name without a leading separator starts at its drive's current folder: with \SUB current,
    // "C:OUT.TXT" gives SUB and OUT.TXT.
    if (text.empty() || !is_separator(text[0])) {
        split(the_model.drives[drive].current.substr(1));
        if (!parts.empty() && parts.back().empty()) {
            parts.pop_back();  // the root
        }
        split(text);
    } else {
        split(text.substr(1));
    }
    // Has to be settled before the empty last part is dropped, as that part is what tells "SUB\"
    // from "SUB".
    parsed.has_last_part = !parts.back().empty() && parts.back() != "." && parts.back() != "..";
    if (parts.back().empty()) {
        parts.pop_back();
    }
    std::vector<std::string> resolved;
    for (const std::string& part : parts) {
        if (part == ".") {
            continue;
        }
        // Going above the root is path_not_found; "\SUB\..\OUT.TXT" resolves to OUT.TXT in the
        // root.
        if (part == "..") {
            if (resolved.empty()) {
                return std::nullopt;
            }
            resolved.pop_back();
            continue;
        }
        // An empty part here comes from two separators in a row within the name, which is refused.
        const std::optional<std::string> dos_form = part.empty() ? std::nullopt : dos_part(part);
        if (!dos_form) {
            return std::nullopt;
        }
        resolved.push_back(*dos_form);
    }
    parsed.canonical = std::string{drive} + ":";
    for (const std::string& part : resolved) {
        parsed.canonical += "\\" + part;
    }
    // Only a root ends in a backslash; folder_of() and folder_exists() depend on that.
    if (resolved.empty()) {
        parsed.canonical += "\\";
    }
    // The current folder put in front can make the result longer than the name given. This limit
    // leaves room for the closing zero in canonical_name()'s buffer.
    if (parsed.canonical.size() >= canonical_room) {
        return std::nullopt;
    }
    parsed.folder = folder_of(parsed.canonical);
    return parsed;
}

// A name whose last part is in a folder that exists, or DOS's error.
std::optional<Name> existing_folder(const char* name, const char* call, std::uint16_t& error) {
    std::optional<Name> parsed = parse(name, error);
    if (parsed) {
        // Logged before the folder is checked, so a call that fails on its folder is in the list
        // too; a name that parse() refuses is not.
        the_model.calls.push_back(std::string{call} + " " + parsed->canonical);
        if (!parsed->has_last_part || !folder_exists(parsed->folder)) {
            // "C:\SUB\" answers not_found, while C:\NONE\OUT.TXT without that folder answers
            // path_not_found.
            error = parsed->has_last_part ? path_not_found : not_found;
            return std::nullopt;
        }
    }
    return parsed;
}

// The device that a name's last part names (NUL.TXT is NUL), if any.
std::optional<std::string> device_of(const Name& name) {
    static const std::set<std::string> devices{"NUL", "CON", "PRN", "AUX", "COM1", "COM2", "LPT1", "LPT2", "CLOCK$"};
    const std::string last = name.canonical.substr(name.canonical.rfind('\\') + 1);
    const std::string stem = last.substr(0, last.find('.'));
    return devices.count(stem) != 0 ? std::optional(stem) : std::nullopt;
}

bool is_open(const std::string& canonical) {
    return std::any_of(the_model.open.begin(), the_model.open.end(),
                       [&](const auto& entry) { return !entry.second.device && entry.second.path == canonical; });
}

bool in_root(const std::string& canonical) { return folder_of(canonical).size() == 3; }

// Whether this use of the call is one made to fail.
bool fails(const char* call) {
    Model& m = the_model;
    if (!m.fail_call.empty() && m.fail_call != call) {
        return false;
    }
    ++m.uses;
    return m.fail_at != 0 && m.uses >= m.fail_at && m.uses - m.fail_at < m.fail_times;
}

// Gives the lowest free handle from 5 up, so a closed handle's number is used again.
Handle open_handle(OpenFile file) {
    Handle handle = 5;
    while (the_model.open.count(handle) != 0) {
        ++handle;
    }
    the_model.open[handle] = std::move(file);
    return handle;
}

}  // namespace

Model& model() { return the_model; }

void reset() {
    the_model = Model();
    the_model.open[1] = OpenFile{"CON", true, false, 0};
}

// The search starts behind "C:\", so the root gets no node: C:\A\B adds C:\A, then C:\A\B. Paths
// are stored as given, so they must be in the form parse() makes or the calls will not find them.
void Model::add_folder(const std::string& path) {
    for (std::size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
        nodes[path.substr(0, at)].folder = true;
    }
    nodes[path].folder = true;
}

// Replaces a node of the same name, and leaves root_entries_left alone.
void Model::add_file(const std::string& path, const std::string& data) {
    if (folder_of(path).size() > 3) {
        add_folder(folder_of(path));
    }
    nodes[path] = Node{false, data};
}

// A plain prefix match, so the closing backslash matters: C:\SUB without it would also match the
// folder itself and C:\SUBWAY.
std::set<std::string> Model::names_under(const std::string& folder) const {
    std::set<std::string> names;
    for (const auto& [name, node] : nodes) {
        if (name.compare(0, folder.size(), folder) == 0) {
            names.insert(name);
        }
    }
    return names;
}

}  // namespace morvane::dos_model

namespace morvane::dos {

using namespace dos_model;

Result open(const char* name, std::uint8_t access) {
    if (fails("open")) {
        return {false, access_denied};
    }
    std::uint16_t error = 0;
    const std::optional<Name> parsed = existing_folder(name, "open", error);
    if (!parsed) {
        return {false, error};
    }
    // Devices come before the nodes, so they open with any access and need no node.
    if (const std::optional<std::string> device = device_of(*parsed)) {
        return {true, open_handle(OpenFile{*device, true, false, 0})};
    }
    const auto found = model().nodes.find(parsed->canonical);
    if (found == model().nodes.end()) {
        return {false, not_found};
    }
    // Access 0 is reading, the one mode in which a file opens here.
    if (found->second.folder || access != 0) {
        return {false, access_denied};
    }
    return {true, open_handle(OpenFile{parsed->canonical, false, false, 0})};
}

Result create_new(const char* name) {
    if (fails("create_new")) {
        return {false, access_denied};
    }
    std::uint16_t error = 0;
    const std::optional<Name> parsed = existing_folder(name, "create_new", error);
    if (!parsed) {
        return {false, error};
    }
    // A device name succeeds instead of answering file_exists; the caller learns what it got from
    // device_info().
    if (const std::optional<std::string> device = device_of(*parsed)) {
        return {true, open_handle(OpenFile{*device, true, false, 0})};
    }
    const auto found = model().nodes.find(parsed->canonical);
    if (found != model().nodes.end()) {
        return {false, found->second.folder ? access_denied : dos_model::file_exists};
    }
    Drive& drive = model().drives[parsed->canonical[0]];
    // Only a root has a limited number of entries. One is taken after the last refusal, so a
    // failed call costs none.
    if (drive.read_only || (in_root(parsed->canonical) && drive.root_entries_left == 0)) {
        return {false, access_denied};
    }
    if (in_root(parsed->canonical)) {
        --drive.root_entries_left;
    }
    model().nodes[parsed->canonical] = Node{};
    return {true, open_handle(OpenFile{parsed->canonical, false, false, 0})};
}

// A close made to fail leaves the handle open. Closing standard output is noted as a fault but
// still done.
bool close(Handle handle) {
    if (fails("close")) {
        return false;
    }
    if (handle == standard_output) {
        model().faults.push_back("standard output closed");
    }
    return model().open.erase(handle) != 0;
}

Result read(Handle handle, void* to, std::uint16_t count) {
    if (fails("read")) {
        return {false, access_denied};
    }
    const auto found = model().open.find(handle);
    if (found == model().open.end()) {
        return {false, bad_handle};
    }
    if (found->second.device) {
        return {true, 0};  // NUL reads as an empty file
    }
    // Noted before the failure below, so a read that fails is in the list as well.
    model().file_reads.push_back(count);
    // The count stays at 0, so later reads of files fail too until the test raises it.
    if (model().reads_that_work == 0) {
        return {false, access_denied};
    }
    --model().reads_that_work;
    // The path still names the file, because rename() and remove() refuse one that is open.
    const std::string& data = model().nodes[found->second.path].data;
    // A seek may have gone past the end; the limit then makes the read return 0 bytes instead of
    // letting the subtraction wrap. With 10 bytes of data and position 8, a read of 4 gives 2.
    const std::size_t position = std::min<std::size_t>(found->second.position, data.size());
    const std::size_t size = std::min<std::size_t>(count, data.size() - position);
    std::memcpy(to, data.data() + position, size);
    found->second.position += static_cast<std::uint32_t>(size);
    return {true, static_cast<std::uint16_t>(size)};
}

Result write(Handle handle, const void* from, std::uint16_t count) {
    // Messages are left out of the count, so printing one does not shift which use fails.
    if (handle != standard_output && fails("write")) {
        return {false, access_denied};
    }
    const auto found = model().open.find(handle);
    if (found == model().open.end()) {
        return {false, bad_handle};
    }
    if (handle == standard_output) {
        model().console.append(static_cast<const char*>(from), count);
        model().console_writes.push_back(count);
        return {true, count};
    }
    if (found->second.device) {
        return {true, count};
    }
    Node& node = model().nodes[found->second.path];
    const std::size_t position = found->second.position;
    found->second.written = true;
    // After a seek to 100 this leaves 100 bytes, cut short or filled up with zeros.
    if (count == 0) {
        node.data.resize(position);  // a write of no bytes sets the size
        return {true, 0};
    }
    model().file_writes.push_back(count);
    // A full disk is no error, as in DOS: with 3 bytes free, a write of 10 succeeds and answers 3,
    // and the next answers 0. Callers must compare the answer with the count.
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(count, model().free_bytes));
    model().free_bytes -= size;
    // Fills a gap left by a seek past the end with zeros; replace() would throw if position lay
    // beyond the data.
    if (node.data.size() < position + size) {
        node.data.resize(position + size);
    }
    node.data.replace(position, size, static_cast<const char*>(from), size);
    found->second.position += static_cast<std::uint32_t>(size);
    return {true, static_cast<std::uint16_t>(size)};
}

bool seek(Handle handle, std::uint8_t from, std::uint32_t offset, std::uint32_t& position) {
    if (fails("seek")) {
        return false;
    }
    const auto found = model().open.find(handle);
    if (found == model().open.end() || from > 2) {
        return false;
    }
    // Counts from the start (0), the position (1) or the end (2), a device having size 0. The sum
    // wraps at 32 bits, which allows steps back: position 10 plus FFFFFFFFh is 9.
    const std::uint32_t base = from == 0   ? 0
                               : from == 1 ? found->second.position
                               : found->second.device ? 0
                                                      : static_cast<std::uint32_t>(model().nodes[found->second.path].data.size());
    position = found->second.position = base + offset;
    return true;
}

Result device_info(Handle handle) {
    if (fails("device_info")) {
        return {false, access_denied};
    }
    const auto found = model().open.find(handle);
    if (found == model().open.end()) {
        return {false, bad_handle};
    }
    if (found->second.device) {
        // Bit 80h marks a device and 04h the NUL device.
        return {true, static_cast<std::uint16_t>(found->second.path == "NUL" ? 0x84 : 0x80)};
    }
    // A file: its drive (0 for A:), and 40h while it is not written.
    const auto drive = static_cast<std::uint16_t>(found->second.path[0] - 'A');
    // An unwritten file on C: answers 42h, and 02h after a write.
    return {true, static_cast<std::uint16_t>(drive | (found->second.written ? 0 : 0x40))};
}

Result attributes(const char* name) {
    if (fails("attributes")) {
        return {false, access_denied};
    }
    std::uint16_t error = 0;
    const std::optional<Name> parsed = existing_folder(name, "attributes", error);
    if (!parsed) {
        return {false, error};
    }
    const auto found = model().nodes.find(parsed->canonical);
    if (found == model().nodes.end()) {
        return {false, not_found};
    }
    // 10h is the folder attribute and 20h the archive attribute.
    return {true, static_cast<std::uint16_t>(found->second.folder ? 0x10 : 0x20)};
}

Result rename(const char* from, const char* to) {
    if (fails("rename")) {
        return {false, access_denied};
    }
    std::uint16_t error = 0;
    // The order of the checks decides which error is answered: the old name's folder, the new
    // name's folder, the file itself, then the drives.
    const std::optional<Name> old_name = existing_folder(from, "rename", error);
    if (!old_name) {
        return {false, error};
    }
    const std::optional<Name> new_name = existing_folder(to, "rename_to", error);
    if (!new_name) {
        return {false, error};
    }
    const auto found = model().nodes.find(old_name->canonical);
    if (found == model().nodes.end() || found->second.folder) {
        return {false, not_found};
    }
    if (is_open(old_name->canonical)) {
        model().faults.push_back("an open file renamed: " + old_name->canonical);
        return {false, access_denied};
    }
    if (old_name->canonical[0] != new_name->canonical[0]) {
        return {false, not_same_device};
    }
    Drive& drive = model().drives[new_name->canonical[0]];
    // An existing target is refused, the file's own name included. A move from root to root needs
    // no free entry.
    if (device_of(*new_name) || model().has(new_name->canonical) || drive.read_only ||
        (in_root(new_name->canonical) && !in_root(old_name->canonical) && drive.root_entries_left == 0)) {
        return {false, access_denied};
    }
    // The bools count as 0 or 1: leaving the root gives an entry back, entering it takes one, and
    // otherwise nothing changes.
    drive.root_entries_left += in_root(old_name->canonical) - in_root(new_name->canonical);
    // The data is moved out first, because erase() ends the node that found points to.
    Node node = std::move(found->second);
    model().nodes.erase(found);
    model().nodes[new_name->canonical] = std::move(node);
    return {true, 0};
}

bool current_folder_exists(std::uint8_t drive) {
    if (fails("current_folder_exists")) {
        return false;
    }
    // 0 stands for the current drive and is accepted without a lookup; 1 is A:, so 3 looks for C.
    // Only the drive is checked.
    return drive == 0 || (drive <= 26 && model().drives.count(static_cast<char>('A' + drive - 1)) != 0);
}

Result canonical_name(const char* name, char (&into)[canonical_room]) {
    if (fails("canonical_name")) {
        return {false, access_denied};
    }
    std::uint16_t error = 0;
    // Uses parse() alone, so the name need not exist and is not logged in calls. On an error the
    // buffer is left as it was.
    const std::optional<Name> parsed = parse(name, error);
    if (!parsed) {
        return {false, error};
    }
    std::memcpy(into, parsed->canonical.c_str(), parsed->canonical.size() + 1);
    return {true, 0};
}

// Answers false for every refusal without saying why; an open file is also noted as a fault.
bool remove(const char* name) {
    if (fails("remove")) {
        return false;
    }
    std::uint16_t error = 0;
    const std::optional<Name> parsed = existing_folder(name, "remove", error);
    if (!parsed) {
        return false;
    }
    const auto found = model().nodes.find(parsed->canonical);
    if (found == model().nodes.end() || found->second.folder || model().drives[parsed->canonical[0]].read_only) {
        return false;
    }
    if (is_open(parsed->canonical)) {
        model().faults.push_back("an open file removed: " + parsed->canonical);
        return false;
    }
    if (in_root(parsed->canonical)) {
        ++model().drives[parsed->canonical[0]].root_entries_left;
    }
    model().nodes.erase(found);
    return true;
}

}  // namespace morvane::dos

namespace morvane {

// The buffers' memory, in place of the region of the program's segment that
// dos/memory.cpp hands out, which only DOS has.
unsigned char* allocate_buffer(std::size_t size) noexcept {
    // Memory from aligned_alloc can be given back with free(), as release_buffer() does. When
    // there is none the result is null, not an exception.
    return static_cast<unsigned char*>(std::aligned_alloc(page_size, size));
}

void release_buffer(unsigned char* bytes) noexcept { std::free(bytes); }

}  // namespace morvane
