#!/usr/bin/env python3
"""Every way a run can end, tried for real against the built program.

Interruptions by signal part way through a conversion, limits (file size,
address space, a closed standard output, a small file system), another
process taking the output's name during the run, a FIFO as the output name,
and a fault injected into each kind of file call (fault_preload). After each
run the folder holds either a complete, correct new file and the program
said nothing, or no new file and the program gave the fitting message; the
input and a bystander file are untouched, nothing went to standard error,
and the exit status is 0.

    endings_test.py PROGRAM PRELOAD OLD_KERNEL [--sanitized] [--plain-posix] [--part NAME]
    endings_test.py --parts

--plain-posix: the program was built with the output file of plain POSIX
hosts, which knows only temporary names published by link.
--part NAME: runs that part alone (CTest runs each part as a test of its
own, side by side); without it, every part in turn.
--parts: lists the parts' names, one a line.
"""

import ctypes
import errno
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time

LISTING = sys.argv[1:] == ["--parts"]
if not LISTING:
    PROGRAM = os.path.abspath(sys.argv[1])
    PRELOAD = os.path.abspath(sys.argv[2])
    OLD_KERNEL = os.path.abspath(sys.argv[3])
OPTIONS = sys.argv[4:]
SANITIZED = "--sanitized" in OPTIONS
PLAIN_POSIX = "--plain-posix" in OPTIONS
ONLY = OPTIONS[OPTIONS.index("--part") + 1] if "--part" in OPTIONS[:-1] else None

FILE_ERROR = b"File error.\n"
TAKEN = b"File out.txtalready exists!  Operation aborted.\n"
CANNOT_CREATE = b"Cannot create out.txt.  Operation aborted.\n"
WRITE_ERROR = b"Error writing out.txt.  Operation aborted.\n"
NO_MEMORY = b"Not enough memory for out.txt.  Operation aborted.\n"
BYSTANDER = b"somebody else's file\r\n"

# Every way of publishing, forced: the unnamed file linked by its descriptor
# or through /proc; a temporary name (no unnamed files) renamed, through a
# fresh temporary name, never replacing; the same for an unnamed file that
# cannot be linked (a kernel that links no descriptor, and no /proc); a
# temporary name linked by the descriptor where renameat2 takes no flags
# (ntfs-3g), or by the temporary name where neither the descriptor nor /proc
# links either; and no link or renameat2 at all (the file under its name from
# the start).
NO_DESCRIPTOR_LINKS = {"MORVANE_FAULT_NO_EMPTY_PATH": "1", "MORVANE_FAULT_NO_PROC": "1"}
PATHS = {
    "unnamed": {},
    "proc": {"MORVANE_FAULT_NO_EMPTY_PATH": "1"},
    "temporary": {"MORVANE_FAULT_NO_TMPFILE": "1"},
    "renamed": NO_DESCRIPTOR_LINKS,
    "linked": {"MORVANE_FAULT_NO_TMPFILE": "1", "MORVANE_FAULT_NO_RENAME2": "1"},
    "linked by name": dict(NO_DESCRIPTOR_LINKS, MORVANE_FAULT_NO_TMPFILE="1", MORVANE_FAULT_NO_RENAME2="1"),
    "direct": {"MORVANE_FAULT_NO_TMPFILE": "1", "MORVANE_FAULT_NO_LINK": "1"},
}
UNNAMED_PATHS = ("unnamed", "proc")
# Where the temporary name is renamed: the file has one name at every moment.
RENAMED_PATHS = ("temporary", "renamed")
# Where it is linked and then removed: a kill between the two leaves a second
# name of the complete file.
LINKED_PATHS = ("linked", "linked by name")
if PLAIN_POSIX:
    PATHS = {"linked by name": {}, "direct": {"MORVANE_FAULT_NO_LINK": "1"}}
    UNNAMED_PATHS = RENAMED_PATHS = ()
    LINKED_PATHS = ("linked by name",)
TEMPORARY_PATHS = RENAMED_PATHS + LINKED_PATHS
TEMPORARY = re.compile(r"^out\.txt\.morvane-[a-z0-9]{6}$")
TAG_ALONE = re.compile(r"^morvane-[a-z0-9]{6}$")  # where the output's name and a tag would be too long

passed = 0
failed = 0


def check(condition, what):
    global passed, failed
    if condition:
        passed += 1
    else:
        failed += 1
        print("FAILED: " + what, flush=True)


def convert(data):
    return data.replace(b"\r", b"\r\r\x00").replace(b"\n", b"\r\n").replace(b"\x00", b"\n")


def text(size, seed=1):
    """Word text with CR and LF line ends, size bytes."""
    words = [b"alpha", b"be", b"gamma", b"\r", b"delta", b"\n", b"e", b"zeta\r\n"]
    out = bytearray()
    state = seed
    while len(out) < size:
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        out += words[(state >> 33) % len(words)] + b" "
    return bytes(out[:size])


def environment(extra=None, preload=False):
    env = dict(os.environ)
    if preload:
        env["LD_PRELOAD"] = PRELOAD
        # The sanitizers' runtime need not come first for this.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    env.update(extra or {})
    return env


class Folder:
    """A fresh folder with an input, a bystander file, and what a run left."""

    def __init__(self, data=b"", name="in.txt"):
        self.tmp = tempfile.TemporaryDirectory(prefix="morvane-endings-")
        self.path = self.tmp.name
        self.data = data
        self.input = name
        if data is not None:
            with open(self.file(name), "wb") as f:
                f.write(data)
        with open(self.file("bystander.txt"), "wb") as f:
            f.write(BYSTANDER)

    def file(self, name):
        return os.path.join(self.path, name)

    def left(self):
        return sorted(set(os.listdir(self.path)) - {self.input, "bystander.txt"})

    def read(self, name):
        with open(self.file(name), "rb") as f:
            return f.read()

    def untouched(self):
        ok = self.read("bystander.txt") == BYSTANDER
        if self.data is not None and os.path.isfile(self.file(self.input)):
            ok = ok and self.read(self.input) == self.data
        return ok

    def close(self):
        self.tmp.cleanup()


def run(folder, env=None, preexec=None, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, args=None, timeout=30):
    result = subprocess.run([PROGRAM] + (args or [folder.input, "out.txt"]), cwd=folder.path, env=env,
                            preexec_fn=preexec, stdout=stdout, stderr=subprocess.PIPE, stdin=stdin, timeout=timeout)
    return result


def all_or_nothing(folder, result, fitting, what, allow_temporary=False):
    """The new file complete and silence, or no new file and a fitting message."""
    left = folder.left()
    if allow_temporary:
        left = [name for name in left if not TEMPORARY.match(name)]
    check(result.returncode == 0, what + ": exit status %r" % result.returncode)
    check(result.stderr == b"", what + ": standard error %r" % result.stderr[:200])
    check(folder.untouched(), what + ": the input or the bystander changed")
    if left == ["out.txt"]:
        check(folder.read("out.txt") == convert(folder.data) and result.stdout == b"",
              what + ": a new file that is not the complete conversion, or a message %r" % result.stdout)
    else:
        check(left == [], what + ": left %r" % left)
        check(result.stdout in fitting, what + ": message %r" % result.stdout)


# ---------------------------------------------------------------------------
# Interruptions: a FIFO input holds the run part way, with the output open.


def output_is_open(pid, folder):
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            if target.startswith(folder.path) and not target.endswith(("in.fifo", "in.txt")) and \
                    target != folder.path:
                return True
    except OSError:
        pass
    return False


def open_fifo_writer(path, process, limit=20):
    """Opens a FIFO for writing once the program has opened it for reading,
    without ever blocking: a program that never opens it fails the test
    instead of holding it for ever."""
    deadline = time.monotonic() + limit
    while True:
        try:
            writer = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
            os.set_blocking(writer, True)
            return writer
        except OSError as error:
            if error.errno != errno.ENXIO or process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("the program did not open the FIFO %s" % path)
            time.sleep(0.005)


def start_held_run(folder, env, program=None, output="out.txt"):
    """Starts a conversion from a FIFO into which 3 MiB have gone; the run
    waits for more with its output open. Returns the process and the writer."""
    os.mkfifo(folder.file("in.fifo"))
    process = subprocess.Popen((program or [PROGRAM]) + ["in.fifo", output], cwd=folder.path, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    writer = open_fifo_writer(folder.file("in.fifo"), process)
    chunk = text(1 << 20)
    for _ in range(3):
        os.write(writer, chunk)
    deadline = time.monotonic() + 20
    while not output_is_open(process.pid, folder) and time.monotonic() < deadline:
        time.sleep(0.01)
    return process, writer


def interruptions():
    for path, extra in PATHS.items():
        if path == "direct":
            continue  # there, an interruption may leave a partial file: that is the documented last resort
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGKILL):
            folder = Folder(None, "in.fifo")
            process, writer = start_held_run(folder, environment(extra, preload=bool(extra)))
            running = output_is_open(process.pid, folder)
            check(running, "%s path: the run was not under way" % path)
            process.send_signal(sig)
            process.wait(timeout=20)
            os.close(writer)
            left = folder.left()
            what = "%s, %s path" % (signal.Signals(sig).name, path)
            check(process.returncode == -sig, what + ": ended with %r" % process.returncode)
            if path in UNNAMED_PATHS:
                check(left == [], what + ": left %r" % left)
            else:
                check(len(left) == 1 and TEMPORARY.match(left[0]), what + ": left %r" % left)
            check(folder.untouched(), what + ": the bystander changed")
            folder.close()

    # A name with no room for a tag after it (250 bytes): killed part way,
    # the run leaves its temporary file under the tag alone, not hidden.
    for path in TEMPORARY_PATHS:
        folder = Folder(None, "in.fifo")
        process, writer = start_held_run(folder, environment(PATHS[path], preload=bool(PATHS[path])),
                                         output="b" * 250)
        process.kill()
        process.wait(timeout=20)
        os.close(writer)
        left = folder.left()
        check(len(left) == 1 and TAG_ALONE.match(left[0]),
              "SIGKILL, a name of 250 bytes, %s path: left %r" % (path, [name[:20] for name in left]))
        folder.close()

    # Where the file has its name from the start, a kill right after the
    # first preallocation leaves a prefix of the conversion: the space set
    # aside does not count as bytes of the file.
    folder = Folder(text(6 << 20))
    result = run(folder, environment(dict(PATHS["direct"], MORVANE_FAULT_KILL_AFTER_CALL="fallocate:1"), preload=True))
    left = folder.left()
    check(result.returncode == -signal.SIGKILL and left == ["out.txt"] and
          convert(folder.data).startswith(folder.read("out.txt")),
          "SIGKILL after the first preallocation, direct path: ended %r, left %r, %d bytes" %
          (result.returncode, left, os.path.getsize(folder.file("out.txt")) if left == ["out.txt"] else -1))
    folder.close()

    # A regular input large enough to be converted for a while, with disk
    # space preallocated for the output: killed part way, it leaves nothing.
    folder = Folder(b"\r" * (256 << 20))
    process = subprocess.Popen([PROGRAM, "in.txt", "out.txt"], cwd=folder.path, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    deadline = time.monotonic() + 20
    while not output_is_open(process.pid, folder) and process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.001)
    process.kill()
    process.wait()
    left = folder.left()
    if PLAIN_POSIX:
        left = [name for name in left if not TEMPORARY.match(name)]  # a temporary name is what a kill leaves there
    check(left == [] or (left == ["out.txt"] and os.path.getsize(folder.file("out.txt")) == 3 * (256 << 20)),
          "SIGKILL of a large conversion: left %r" % left)
    folder.close()


# ---------------------------------------------------------------------------
# Limits and other processes.


def limits():
    # The file size limit of the shell (ulimit -f 1000), SIGXFSZ as the
    # shell leaves it.
    def limit_file_size():
        resource.setrlimit(resource.RLIMIT_FSIZE, (1000 * 1024, 1000 * 1024))

    for path, extra in PATHS.items():
        folder = Folder(text(3 << 20))
        result = run(folder, environment(extra, preload=bool(extra)), preexec=limit_file_size)
        check(result.stdout == WRITE_ERROR, "file size limit, %s path: message %r" % (path, result.stdout))
        all_or_nothing(folder, result, [WRITE_ERROR], "file size limit, " + path)
        folder.close()

    # An address space limit (ulimit -v) that leaves too little for the
    # buffers of a large input, 2 MiB; a small input needs far less. The
    # sanitizers' runtime cannot start under such a limit at all.
    if not SANITIZED:
        def limit_memory():
            resource.setrlimit(resource.RLIMIT_AS, (4000 * 1024, 4000 * 1024))

        folder = Folder(text(4 << 20))
        result = run(folder, preexec=limit_memory)
        check(result.stdout == NO_MEMORY, "address space limit: message %r" % result.stdout)
        all_or_nothing(folder, result, [NO_MEMORY], "address space limit")
        folder.close()

    # Standard output a pipe whose reader has gone: the message is lost, the
    # exit status stays 0.
    for args in (["absent.txt", "out.txt"], ["/?"]):
        folder = Folder(text(100))
        reader, writer = os.pipe()
        os.close(reader)
        result = run(folder, stdout=writer, args=args)
        os.close(writer)
        check(result.returncode == 0 and result.stderr == b"", "closed standard output %r: exit %r, %r" %
              (args, result.returncode, result.stderr[:100]))
        folder.close()

    # Disk space preallocated and then refused (a disk that filled part way
    # through the request keeps what it set aside), and an input that shrank
    # while it was read: the new file is complete, and holds no more disk
    # space than its bytes need.
    for path, extra in PATHS.items():
        folder = Folder(text(16 << 20))
        shrunk = 1 << 20
        env = environment(dict(extra, MORVANE_FAULT_FULL_DISK="1", MORVANE_FAULT_SHRINK=str(shrunk)), preload=True)
        result = run(folder, env)
        folder.data = folder.data[:shrunk]
        what = "preallocation refused, input shrank, %s path" % path
        check(result.stdout == b"" and folder.left() == ["out.txt"] and
              folder.read("out.txt") == convert(folder.data), what + ": %r, left %r" % (result.stdout, folder.left()))
        if os.path.exists(folder.file("out.txt")):
            used = os.stat(folder.file("out.txt")).st_blocks * 512
            check(used <= os.path.getsize(folder.file("out.txt")) + (1 << 20),
                  what + ": %d bytes of disk for a file of %d" % (used, os.path.getsize(folder.file("out.txt"))))
        folder.close()

    # A small file system that fills up part way (a tmpfs mounted for the
    # test, where the machine lets it).
    mount_point = tempfile.mkdtemp(prefix="morvane-small-fs-")
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", mount_point],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    if mounted:
        try:
            for path, extra in PATHS.items():
                data = text(2 << 20)
                with open(os.path.join(mount_point, "in.txt"), "wb") as f:
                    f.write(b"")
                folder = Folder(data)
                result = subprocess.run([PROGRAM, folder.file("in.txt"), os.path.join(mount_point, "out.txt")],
                                        env=environment(extra, preload=bool(extra)), stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                message = ("Error writing %s/out.txt.  Operation aborted.\n" % mount_point).encode()
                left = sorted(set(os.listdir(mount_point)) - {"in.txt"})
                check(result.stdout == message and left == [],
                      "full file system, %s path: %r, left %r" % (path, result.stdout, left))
                usage = os.statvfs(mount_point)
                check(usage.f_bfree == usage.f_blocks, "full file system, %s path: space not given back" % path)
                folder.close()
        finally:
            subprocess.run(["umount", mount_point])
    else:
        print("note: cannot mount a small file system here; that case is left out")
    os.rmdir(mount_point)


def other_processes():
    # Another process puts a file under the output's name during the run:
    # the run refuses to replace it, and leaves it as it is.
    for path, extra in PATHS.items():
        if path == "direct":
            continue  # there the name is the program's own from the start
        folder = Folder(None, "in.fifo")
        process, writer = start_held_run(folder, environment(extra, preload=bool(extra)))
        with open(folder.file("out.txt"), "wb") as f:
            f.write(b"theirs")
        os.close(writer)
        out, err = process.communicate(timeout=60)
        left = [name for name in folder.left() if name != "in.fifo"]
        check(out == TAKEN and err == b"" and process.returncode == 0,
              "name taken during the run, %s path: %r %r" % (path, out, err[:100]))
        check(left == ["out.txt"] and folder.read("out.txt") == b"theirs",
              "name taken during the run, %s path: left %r" % (path, left))
        folder.close()

    # The same, and then a write failure: nothing of the other process's is
    # removed.
    for path, extra in PATHS.items():
        if path == "direct":
            continue
        folder = Folder(None, "in.fifo")
        os.mkfifo(folder.file("in.fifo"))
        process = subprocess.Popen(
            [PROGRAM, "in.fifo", "out.txt"], cwd=folder.path, env=environment(extra, preload=bool(extra)),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20)))
        writer = open_fifo_writer(folder.file("in.fifo"), process)
        os.write(writer, text(1000))
        deadline = time.monotonic() + 20
        while not output_is_open(process.pid, folder) and time.monotonic() < deadline:
            time.sleep(0.01)
        with open(folder.file("out.txt"), "wb") as f:
            f.write(b"theirs")
        try:
            for _ in range(8):
                os.write(writer, text(1 << 20))
        except BrokenPipeError:
            pass
        os.close(writer)
        out, err = process.communicate(timeout=60)
        left = [name for name in folder.left() if name != "in.fifo"]
        check(out == WRITE_ERROR and left == ["out.txt"] and folder.read("out.txt") == b"theirs",
              "name taken, then a write failure, %s path: %r, left %r" % (path, out, left))
        folder.close()

    # A FIFO as the output name, with a writer waiting on it: refused, and
    # the writer is not woken.
    folder = Folder(text(100))
    os.mkfifo(folder.file("out.txt"))
    waiting = subprocess.Popen(["sh", "-c", "echo waiting > out.txt"], cwd=folder.path,
                               stderr=subprocess.DEVNULL)
    time.sleep(0.1)
    result = run(folder)
    time.sleep(0.2)
    check(result.stdout == TAKEN, "FIFO as the output name: message %r" % result.stdout)
    check(waiting.poll() is None, "FIFO as the output name: the waiting writer was woken")
    reader = os.open(folder.file("out.txt"), os.O_RDONLY | os.O_NONBLOCK)  # lets the writer go, whatever happened
    try:
        check(waiting.wait(timeout=20) == 0, "FIFO as the output name: the writer failed")
    except subprocess.TimeoutExpired:
        waiting.kill()
        check(False, "FIFO as the output name: the writer never finished")
    os.close(reader)
    folder.close()


# ---------------------------------------------------------------------------
# Faults injected into every kind of file call, at its first, second and
# last call, on each path; then short reads and writes throughout.

FITTING = {
    "open": [FILE_ERROR, CANNOT_CREATE],
    "read": [FILE_ERROR],
    "write": [WRITE_ERROR],
    "fallocate": [],  # a refusal changes nothing: the file is written as usual
    "ftruncate": [],  # so is one to give space back
    "link": [CANNOT_CREATE, WRITE_ERROR],  # the trial's, or the publication's
    "rename": [CANNOT_CREATE, WRITE_ERROR],
    "close": [WRITE_ERROR],
}
# An interrupted call is made again: the run must end in the complete file.
RETRIED = ("open", "read", "write", "fallocate", "ftruncate", "link", "rename")

# The kinds of call each path makes: a path that stops making one (say, no
# longer preallocating) must fail here rather than skip that kind's faults.
EVERY_PATH = ["open", "read", "write", "fallocate", "ftruncate", "close"]
EXPECTED = {
    "unnamed": EVERY_PATH + ["link"],
    "proc": EVERY_PATH + ["link"],
    "temporary": EVERY_PATH + ["rename"],
    "renamed": EVERY_PATH + ["link", "rename"],
    "linked": EVERY_PATH + ["link", "rename"],
    "linked by name": EVERY_PATH + ["link"] + ([] if PLAIN_POSIX else ["rename"]),
    "direct": EVERY_PATH + ["link"] + ([] if PLAIN_POSIX else ["rename"]),
}


def read_counts(counts_file):
    counts = {}
    with open(counts_file) as f:
        for line in f:
            kind, count = line.split()
            counts[kind] = int(count)
    os.remove(counts_file)
    return counts


def call_counts(folder, extra, what):
    """The calls of a conversion without faults, or None if it failed."""
    counts_file = folder.file("counts")
    result = run(folder, environment(dict(extra, MORVANE_FAULT_COUNTS=counts_file), preload=True))
    converted = folder.left() == ["counts", "out.txt"] and folder.read("out.txt") == convert(folder.data)
    check(converted and result.stdout == b"", what + ": the conversion without faults failed, %r, left %r" %
          (result.stdout, folder.left()))
    for name in folder.left():
        if name != "counts":
            os.remove(folder.file(name))
    return read_counts(counts_file) if converted and os.path.exists(counts_file) else None


def faults():
    data = text(6 << 20)  # large enough for preallocation and several blocks
    for path, extra in PATHS.items():
        folder = Folder(data)
        counts = call_counts(folder, extra, "%s path" % path)
        if counts is None:
            folder.close()
            continue
        output_close = counts.pop("output_close")
        print("  %s path, calls of a conversion: %s" % (path, " ".join("%s %d" % kv for kv in counts.items())))
        for kind in EXPECTED[path]:
            check(counts.get(kind, 0) >= 1, "%s path: no %s call at all" % (path, kind))
        check(output_close >= 1, "%s path: the new file was never closed" % path)
        counts_file = folder.file("counts")
        for kind, fitting in FITTING.items():
            for error in ("EIO", "ENOSPC", "EINTR"):
                for nth in sorted({1, 2, counts[kind]} | ({output_close} if kind == "close" else set())):
                    if nth < 1 or nth > counts[kind]:
                        continue
                    what = "%s path, %s fails with %s at call %d of %d" % (path, kind, error, nth, counts[kind])
                    fault = dict(extra, MORVANE_FAULT="%s:%s:%d" % (kind, error, nth),
                                 MORVANE_FAULT_COUNTS=counts_file)
                    result = run(folder, environment(fault, preload=True))
                    made = read_counts(counts_file)
                    made.pop("output_close")
                    retried = error == "EINTR" and kind in RETRIED
                    all_or_nothing(folder, result, [] if retried else fitting, what)
                    if retried:
                        check(folder.left() == ["out.txt"], what + ": no complete file, %r" % result.stdout)
                        # The same way as without the interruption: the same calls, and the interrupted one again.
                        check(made == dict(counts, **{kind: counts[kind] + 1}),
                              what + ": calls %r, not as without it and one more" % made)
                    if kind == "close" and nth == output_close:
                        # The host may not have kept every byte of the new file.
                        check(result.stdout == WRITE_ERROR and folder.left() == [],
                              what + ": a failed close of the new file gave %r, left %r" %
                              (result.stdout, folder.left()))
                    if os.path.exists(folder.file("out.txt")):
                        os.remove(folder.file("out.txt"))
        folder.close()

        # Short reads and writes throughout: the same bytes.
        folder = Folder(text(200 << 10))
        result = run(folder, environment(dict(extra, MORVANE_FAULT_SHORT="1"), preload=True))
        check(result.stdout == b"" and folder.left() == ["out.txt"] and
              folder.read("out.txt") == convert(folder.data), "%s path, short reads and writes" % path)
        folder.close()


# ---------------------------------------------------------------------------
# A look-up (stat), a look-up of a descriptor (fstat), a removal (unlink) or
# a link failing, each call of a run in turn, on each path. Once (an I/O
# error, or a signal's interruption), it is asked again: the run converts and leaves the new file alone (a failed link ends
# in its message and leaves nothing). From that call on, every time, the host
# can no longer say which file is its own: the run ends in a fitting message
# with nothing under the new name, or in the complete new file; what it
# leaves beside is under temporary names only, and, after a success, only a
# second name of the new file or, where the file was created under its name,
# the empty temporary file. A trial link that answers that the file system
# has no links sends the run to creating the file under its name; any other
# failure of it is "Cannot create" and nothing left.

CHECKED_CALLS = ("stat", "fstat", "unlink", "link")
NO_LINKS = ("EPERM", "ENOSYS", "EOPNOTSUPP")


def leftovers_allowed(folder, result, what):
    left = folder.left()
    check(all(TEMPORARY.match(name) or name == "out.txt" for name in left), what + ": left %r" % left)
    if result.stdout != b"":
        check("out.txt" not in left, what + ": %r and a new file" % result.stdout)
        return
    check("out.txt" in left and folder.read("out.txt") == convert(folder.data), what + ": no complete new file")
    published = os.stat(folder.file("out.txt"))
    for name in left:
        status = os.stat(folder.file(name))
        check(name == "out.txt" or status.st_ino == published.st_ino or status.st_size == 0,
              what + ": %s beside the new file is neither its second name nor empty" % name)


def failed_checks():
    for path, extra in PATHS.items():
        folder = Folder(text(300 << 10))
        counts = call_counts(folder, extra, "%s path" % path)
        if counts is None:
            folder.close()
            continue
        for kind in CHECKED_CALLS:
            for nth in range(1, counts[kind] + 1):
                for error, later in (("EIO", ""), ("EINTR", ""), ("EIO", "+")):
                    if kind == "link" and error == "EINTR":
                        continue  # faults() has it
                    what = "%s path, %s fails with %s at call %d%s of %d" % (path, kind, error, nth, later,
                                                                            counts[kind])
                    result = run(folder, environment(dict(extra, MORVANE_FAULT="%s:%s:%d%s" % (kind, error, nth,
                                                                                                later)),
                                                     preload=True))
                    if kind == "link":
                        all_or_nothing(folder, result, [CANNOT_CREATE, WRITE_ERROR], what)
                    elif later == "":
                        check(result.stdout == b"" and folder.left() == ["out.txt"] and
                              folder.read("out.txt") == convert(folder.data),
                              what + ": %r, left %r" % (result.stdout, folder.left()))
                    else:
                        check(result.returncode == 0 and result.stderr == b"" and folder.untouched() and
                              result.stdout in (b"", CANNOT_CREATE, WRITE_ERROR),
                              what + ": %r %r" % (result.stdout, result.stderr[:200]))
                        leftovers_allowed(folder, result, what)
                    for name in folder.left():
                        os.remove(folder.file(name))
        if path in LINKED_PATHS:  # where the first link is the trial
            for error in NO_LINKS + ("EIO", "ENOSPC"):
                what = "%s path, the trial link fails with %s" % (path, error)
                result = run(folder, environment(dict(extra, MORVANE_FAULT="link:%s:1" % error), preload=True))
                check(result.stdout == (b"" if error in NO_LINKS else CANNOT_CREATE) and
                      folder.left() == (["out.txt"] if error in NO_LINKS else []),
                      what + ": %r, left %r" % (result.stdout, folder.left()))
                all_or_nothing(folder, result, [CANNOT_CREATE], what)
                for name in folder.left():
                    os.remove(folder.file(name))
        folder.close()


# ---------------------------------------------------------------------------
# Publication that cannot go by the usual way: an older kernel, a /proc that
# is not the host's, a temporary name taken over during the run.


def unusual_answers():
    # Unnamed files refused with EISDIR, as Linux before 3.11 refuses them:
    # the temporary name is used, and the run converts.
    folder = Folder(text(1 << 20))
    result = run(folder, environment({"MORVANE_FAULT_NO_TMPFILE": "EISDIR"}, preload=True))
    all_or_nothing(folder, result, [], "unnamed files refused with EISDIR")
    check(folder.left() == ["out.txt"],
          "unnamed files refused with EISDIR: %r, left %r" % (result.stdout, folder.left()))
    folder.close()

    # A clock that stands still, on the way that makes the most temporary
    # names: they differ all the same, and the run converts.
    folder = Folder(text(1 << 20))
    result = run(folder, environment(dict(PATHS["linked by name"], MORVANE_FAULT_FROZEN_CLOCK="1"), preload=True))
    all_or_nothing(folder, result, [], "a clock that stands still")
    check(folder.left() == ["out.txt"], "a clock that stands still: %r, left %r" % (result.stdout, folder.left()))
    folder.close()


def older_kernels():
    if SANITIZED:
        return  # the sanitizers' runtime cannot start without /proc
    # A kernel that links no descriptor and no /proc: the way of publishing
    # is chosen when the file is created, and the run ends in the complete
    # file, not in an error after the whole conversion.
    folder = Folder(text(3 << 20))
    result = subprocess.run([OLD_KERNEL, "no-proc", PROGRAM, "in.txt", "out.txt"], cwd=folder.path,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if result.returncode == 77:
        print("note: no mount namespace or seccomp filter here (%s); the older-kernel cases are left out" %
              result.stderr.decode(errors="replace").strip())
        folder.close()
        return
    all_or_nothing(folder, result, [], "older kernel, no /proc")
    check(folder.left() == ["out.txt"], "older kernel, no /proc: left %r, %r" % (folder.left(), result.stdout))
    folder.close()

    # The same with /proc a plain folder whose self/fd/N lead to another
    # file: linking through it would give the new name that file. The run
    # finds that /proc leads elsewhere before it converts, publishes its own
    # file by a temporary name instead, and the other file keeps its bytes
    # and its only name (kill_steps shows that it is never under the new
    # name, not even for a moment).
    folder = Folder(text(1 << 20))
    result = subprocess.run([OLD_KERNEL, "fake-proc", "bystander.txt", PROGRAM, "in.txt", "out.txt"],
                            cwd=folder.path, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    all_or_nothing(folder, result, [WRITE_ERROR], "older kernel, a plain folder as /proc")
    check(folder.left() == ["out.txt"] and os.stat(folder.file("bystander.txt")).st_nlink == 1,
          "older kernel, a plain folder as /proc: left %r, %r" % (folder.left(), result.stdout))
    folder.close()


def temporary_taken_over():
    # Another process puts its own file at the temporary name during the run,
    # by a rename that replaces the program's, or by one that swaps the two
    # (the program's file then has the other process's name): that file is
    # never published under the new name, and stays its own. Where the
    # temporary file is linked by its descriptor and still has a name, its
    # own bytes are published all the same; every other way refuses.
    libc = ctypes.CDLL(None, use_errno=True)
    for path in TEMPORARY_PATHS:
        for how in ("replaced", "swapped"):
            folder = Folder(None, "in.fifo")
            process, writer = start_held_run(folder, environment(PATHS[path], preload=True))
            temporary = [name for name in folder.left() if TEMPORARY.match(name)]
            what = "temporary name %s, %s path" % (how, path)
            check(len(temporary) == 1, what + ": temporary names %r" % temporary)
            if temporary:
                with open(folder.file("theirs"), "wb") as f:
                    f.write(b"theirs")
                if how == "replaced":
                    os.rename(folder.file("theirs"), folder.file(temporary[0]))
                else:
                    check(libc.renameat2(-100, folder.file("theirs").encode(), -100,
                                         folder.file(temporary[0]).encode(), 2) == 0,  # RENAME_EXCHANGE
                          what + ": no swap, errno %d" % ctypes.get_errno())
            os.close(writer)
            out, err = process.communicate(timeout=60)
            check(process.returncode == 0 and err == b"", what + ": %r %r" % (process.returncode, err[:100]))
            published = os.path.exists(folder.file("out.txt"))
            if published:
                check(out == b"" and folder.read("out.txt") != b"theirs", what + ": their file published, %r" % out)
            else:
                check(out == WRITE_ERROR, what + ": message %r" % out)
            check(published == (path == "linked" and how == "swapped"), what + ": published %r, %r" % (published, out))
            if temporary:
                check(os.path.exists(folder.file(temporary[0])) and folder.read(temporary[0]) == b"theirs",
                      what + ": their file is gone or changed")
            folder.close()


# ---------------------------------------------------------------------------
# Which calls each way makes to create, name and remove files, and what a
# kill right after each of them leaves: "T" a temporary name, "N" the new
# name; "0" an empty file, "~" an incomplete one, nothing the complete
# conversion. Two names of the complete file ("N T") are what the linked ways
# leave between the link and the removal, and two of the empty file ("T0 T0")
# what their trial link to a second temporary name leaves until it is
# removed; the new name never holds anything but the complete file, except
# where the file system has no links, and the renamed ways never give the
# file two names.

KILL_STEPS = {
    "unnamed": [("tmpfile ok", ""), ("link fd . failed", ""), ("link fd N ok", "N")],
    "proc": [("tmpfile ok", ""), ("link fd . failed", ""), ("link proc . failed", ""), ("link proc N ok", "N")],
    "temporary": [("create T ok", "T0"), ("rename T T ok", "T0"), ("rename T T ok", "T"), ("rename T N ok", "N")],
    "renamed": [("tmpfile ok", ""), ("link fd . failed", ""), ("link proc . failed", ""), ("create T ok", "T0"),
                ("rename T T ok", "T0"), ("rename T T ok", "T"), ("rename T N ok", "N")],
    "linked": [("create T ok", "T0"), ("rename T T failed", "T0"), ("link T T ok", "T0 T0"),
               ("unlink T ok", "T0"), ("link fd . failed", "T0"), ("link fd N ok", "N T"), ("rename T T ok", "N T"),
               ("unlink T ok", "N")],
    "linked by name": [("create T ok", "T0"), ("rename T T failed", "T0"), ("link T T ok", "T0 T0"),
                       ("unlink T ok", "T0"), ("link fd . failed", "T0"), ("link proc . failed", "T0"),
                       ("rename T T ok", "T"), ("link T N ok", "N T"), ("rename T T ok", "N T"), ("unlink T ok", "N")],
    "direct": [("create T ok", "T0"), ("rename T T failed", "T0"), ("link T T failed", "T0"),
               ("rename T T ok", "T0"), ("unlink T ok", ""), ("create N ok", "N0")],
}
if PLAIN_POSIX:
    KILL_STEPS = {
        "linked by name": [("create T ok", "T0"), ("link T T ok", "T0 T0"), ("unlink T ok", "T0"),
                           ("rename T T ok", "T"), ("link T N ok", "N T"), ("rename T T ok", "N T"),
                           ("unlink T ok", "N")],
        "direct": [("create T ok", "T0"), ("link T T failed", "T0"), ("rename T T ok", "T0"),
                   ("unlink T ok", ""), ("create N ok", "N0")],
    }


def name_kind(name):
    if name == "out.txt":
        return "N"
    if TEMPORARY.match(name) or TAG_ALONE.match(name):
        return "T"
    if name.startswith("/proc/self/fd/"):
        return "proc"
    return name


def traced_calls(trace_file):
    calls = []
    if os.path.exists(trace_file):
        with open(trace_file) as f:
            for line in f:
                words = line.split()
                calls.append(" ".join([words[0]] + [name_kind(w) for w in words[1:-1]] + [words[-1]]))
        os.remove(trace_file)
    return calls


def what_is_left(folder):
    expected = convert(folder.data)
    labels = []
    for name in folder.left():
        data = folder.read(name)
        labels.append(name_kind(name) + ("0" if not data else "" if data == expected else "~"))
    return " ".join(sorted(labels))


def old_kernel_runners():
    """The program as on a Linux before 6.10, where this machine can show one."""
    if SANITIZED or PLAIN_POSIX:
        return {}
    probe = subprocess.run([OLD_KERNEL, "no-proc", "/bin/true"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        return {}
    return {"old kernel, no /proc": [OLD_KERNEL, "no-proc"],
            "old kernel, a plain folder as /proc": [OLD_KERNEL, "fake-proc", "bystander.txt"]}


def kill_steps():
    trace_file = os.path.join(tempfile.gettempdir(), "morvane-trace-%d" % os.getpid())
    cases = [(path, extra, [], KILL_STEPS[path]) for path, extra in PATHS.items()]
    cases += [(name, {}, runner, KILL_STEPS["renamed"]) for name, runner in old_kernel_runners().items()]
    for path, extra, runner, steps in cases:
        folder = Folder(text(100 << 10))

        def run_traced(more):
            env = environment(dict(extra, MORVANE_FAULT_TRACE=trace_file, **more), preload=True)
            return subprocess.run(runner + [PROGRAM, folder.input, "out.txt"], cwd=folder.path, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)

        result = run_traced({})
        calls = traced_calls(trace_file)
        what = "%s path" % path
        all_or_nothing(folder, result, [], what)
        check(calls == [call for call, _ in steps], what + ": made the calls %r" % calls)
        for name in folder.left():
            os.remove(folder.file(name))
        for step, (call, left) in enumerate(steps, 1):
            result = run_traced({"MORVANE_FAULT_KILL_AFTER": str(step)})
            traced_calls(trace_file)
            found = what_is_left(folder)
            check(result.returncode == -signal.SIGKILL and found == left and folder.untouched() and
                  os.stat(folder.file("bystander.txt")).st_nlink == 1,
                  what + ": killed after %r (%d), ended %r and left %r, not %r" %
                  (call, step, result.returncode, found, left))
            for name in folder.left():
                os.remove(folder.file(name))
        folder.close()


# ---------------------------------------------------------------------------
# Other processes at the temporary name during the run: one that swaps a file
# of its own in and out of it (renameat2 with RENAME_EXCHANGE, in a loop), a
# second that puts a file of its own there whenever it is free, and a reader
# of the new name. The new name never holds any file but the complete
# conversion, and every file of theirs is still there, under some name.

RACER = r"""
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
temporary, stop = sys.argv[1].encode(), sys.argv[2]
with open("theirs", "wb") as f:
    f.write(b"theirs")
seconds = 0
while not os.path.exists(stop):
    if libc.renameat2(-100, b"theirs", -100, temporary, 2) != 0:  # RENAME_EXCHANGE
        name = b"second%d" % seconds
        with open(name, "wb") as f:
            f.write(b"second")
        if libc.renameat2(-100, name, -100, temporary, 1) == 0:  # RENAME_NOREPLACE
            seconds += 1
        else:
            os.remove(name)
print(seconds)
"""

READER = r"""
import os, sys
size, stop = int(sys.argv[1]), sys.argv[2]
seen = set()
while not os.path.exists(stop):
    try:
        with open("out.txt", "rb") as f:
            data = f.read(64)
            if len(data) + len(f.read()) != size:
                seen.add(data[:20])
    except OSError:
        pass
print(repr(sorted(seen)))
"""


def racers(rounds=12):
    cases = [(path, PATHS[path], None) for path in TEMPORARY_PATHS]
    cases += [(name, {}, runner) for name, runner in old_kernel_runners().items()]
    for path, extra, runner in cases:
        bad = []
        published = 0
        for attempt in range(rounds):
            folder = Folder(None, "in.fifo")
            data = text(1000, seed=attempt + 2)
            whole = text(1 << 20) * 3 + data  # after what start_held_run has written
            stop = folder.file("stop")
            process, writer = start_held_run(folder, environment(extra, preload=bool(extra)),
                                             program=runner and runner + [PROGRAM])
            temporary = [name for name in folder.left() if TEMPORARY.match(name)]
            if len(temporary) != 1:
                bad.append("temporary names %r" % temporary)
                os.close(writer)
                process.communicate(timeout=60)
                folder.close()
                continue
            racer = subprocess.Popen([sys.executable, "-c", RACER, temporary[0], stop], cwd=folder.path,
                                     stdout=subprocess.PIPE)
            reader = subprocess.Popen([sys.executable, "-c", READER, str(len(convert(whole))), stop],
                                      cwd=folder.path, stdout=subprocess.PIPE)
            time.sleep(0.05)
            os.write(writer, data)
            os.close(writer)
            out, err = process.communicate(timeout=60)
            time.sleep(0.05)
            with open(stop, "wb"):
                pass
            seconds = int(racer.communicate(timeout=60)[0])
            seen = reader.communicate(timeout=60)[0].decode().strip()
            contents = {}
            for name in folder.left():
                if name not in ("in.fifo", "stop"):
                    contents.setdefault(folder.read(name), []).append(name)
            if seen != "[]":
                bad.append("the reader saw %s under the new name" % seen)
            if os.path.exists(folder.file("out.txt")):
                published += 1
                if folder.read("out.txt") != convert(whole) or out != b"":
                    bad.append("out.txt holds %r, message %r" % (folder.read("out.txt")[:20], out))
            elif out != WRITE_ERROR:
                bad.append("no new file, message %r" % out)
            if len(contents.get(b"theirs", [])) != 1 or len(contents.get(b"second", [])) != seconds:
                bad.append("of their files, %d of 1 and %d of %d are left" %
                           (len(contents.get(b"theirs", [])), len(contents.get(b"second", [])), seconds))
            if err != b"" or process.returncode != 0 or not folder.untouched():
                bad.append("status %r, %r" % (process.returncode, err[:100]))
            folder.close()
        print("  racers at the temporary name, %s path: %d of %d runs published" % (path, published, rounds))
        check(not bad, "racers at the temporary name, %s path: %s" % (path, "; ".join(bad[:4])))


# ---------------------------------------------------------------------------
# Another program at the moments where a racer would need luck, made exact by
# the fault library (MORVANE_FAULT_RACE): just before or after a named call,
# it swaps a file of its own in at a name it has seen, or renames one over it.
# Each case says what out.txt must then be: the complete conversion
# ("ours"), nothing ("none", with a message), their file ("theirs1", with a
# message) or either (None). Whatever it is, no file of theirs is lost: each
# keeps its bytes under some name.


def race(moment, fault=None):
    env = {"MORVANE_FAULT_RACE": moment}
    if fault:
        env["MORVANE_FAULT"] = fault
    return env


# Their file swapped in at the temporary name at one moment, and the
# temporary name replaced by another of theirs at a later one: a file that
# MORVANE moves off the temporary name and finds not its own is never removed
# afterwards, whatever happens to that name meanwhile.
SWAP_THEN_REPLACE = "before %s exchange theirs1 temporary;before %s replace theirs2 temporary"
if PLAIN_POSIX:
    RACES = [
        ("swapped in before the claim of the temporary name, replaced before the next removal", "linked by name",
         race(SWAP_THEN_REPLACE % ("rename 1", "unlink 2")), "none"),
        ("swapped in before the trial link, replaced before the next removal", "linked by name",
         race(SWAP_THEN_REPLACE % ("link 1", "unlink 1")), "none"),
        ("renamed over the new name just after the trial link", "linked by name",
         race("after link 1 replace theirs1 to"), "none"),
        ("put at the fresh name just before the look that finds it free", "linked by name",
         race("before stat 2 replace theirs1 from"), None),
        ("swapped in at the claimed temporary name just before the naming link", "linked by name",
         race("before link 2 exchange theirs1 from"), "none"),
        ("renamed over the new name just after the naming", "linked by name", race("after link 2 replace theirs1 to"),
         "none"),
        ("renamed over the new name just after its creation, then a write fails", "direct",
         race("after create 2 replace theirs1 from", "write:EIO:1"), "theirs1"),
    ]
else:
    RACES = [
        ("swapped in before the naming, replaced before the next removal", "linked",
         race(SWAP_THEN_REPLACE % ("link 3", "unlink 2")), "ours"),
        ("swapped in before the claim of the temporary name, replaced before the next removal", "linked by name",
         race(SWAP_THEN_REPLACE % ("rename 2", "unlink 2")), "none"),
    ]
    for path in LINKED_PATHS:
        RACES += [
            ("swapped in before the trial link, replaced before the next removal", path,
             race(SWAP_THEN_REPLACE % ("link 1", "unlink 1")), "none"),
            ("renamed over the new name just after the trial link", path, race("after link 1 replace theirs1 to"),
             "none"),
            ("put at the fresh name just before the look that finds it free", path,
             race("before stat 2 replace theirs1 from"), None),
        ]
    for path in RENAMED_PATHS:
        RACES += [
            ("swapped in at the claimed temporary name just before the naming rename", path,
             race("before rename 3 exchange theirs1 from"), "none"),
            ("renamed over the new name just after the naming", path, race("after rename 3 replace theirs1 to"),
             "none"),
        ]
    RACES += [
        ("swapped in at the claimed temporary name just before the naming link", "linked by name",
         race("before link 4 exchange theirs1 from"), "none"),
        ("renamed over the new name just after the naming", "unnamed", race("after link 2 replace theirs1 to"), "none"),
        ("renamed over the new name just after the naming", "proc", race("after link 3 replace theirs1 to"), "none"),
        ("renamed over the new name just after the naming", "linked", race("after link 3 replace theirs1 to"), "none"),
        ("renamed over the new name just after the naming", "linked by name", race("after link 4 replace theirs1 to"),
         "none"),
        ("renamed over the new name just after its creation, then a write fails", "direct",
         race("after create 2 replace theirs1 from", "write:EIO:1"), "theirs1"),
    ]


def exact_races():
    theirs = {"theirs1": b"theirs1", "theirs2": b"theirs2"}
    for what, path, extra, expected in RACES:
        folder = Folder(text(100 << 10))
        for name, data in theirs.items():
            with open(folder.file(name), "wb") as f:
                f.write(data)
        result = run(folder, environment(dict(PATHS[path], **extra), preload=True))
        what = "their file %s, %s path" % (what, path)
        check(result.returncode == 0 and result.stderr == b"" and folder.untouched(),
              what + ": status %r, %r" % (result.returncode, result.stderr[:200]))
        held = {}
        for name in folder.left():
            held.setdefault(folder.read(name), []).append(name)
        lost = [name for name, data in theirs.items() if data not in held]
        check(not lost, what + ": %r lost; left %r" % (lost, folder.left()))
        out = folder.read("out.txt") if os.path.exists(folder.file("out.txt")) else None
        found = "ours" if out == convert(folder.data) else "none" if out is None else \
            next((name for name, data in theirs.items() if out == data), "something else")
        check(found in ((expected,) if expected else ("ours", "none")),
              what + ": out.txt holds %s, not %s; message %r" % (found, expected, result.stdout))
        check((result.stdout == b"") == (found == "ours"),
              what + ": out.txt holds %s, message %r" % (found, result.stdout))
        folder.close()


# A file at the second temporary name that the trial link is about to take:
# the link refuses to replace it, and the trial takes another fresh name, so
# the run converts and the file stays. With the clock and the process id
# fixed, a run makes the same names as the one before it, so the first run
# shows which name the trial links to, and the second finds a file there.
def fresh_name_taken():
    trace_file = os.path.join(tempfile.gettempdir(), "morvane-trace-%d" % os.getpid())
    for path in LINKED_PATHS:
        env = environment(dict(PATHS[path], MORVANE_FAULT_FROZEN_CLOCK="1", MORVANE_FAULT_TRACE=trace_file),
                          preload=True)
        folder = Folder(text(100 << 10))
        run(folder, env)
        with open(trace_file) as f:
            claimed = [words[2] for words in map(str.split, f) if words[0] == "link" and TEMPORARY.match(words[2])]
        os.remove(trace_file)
        os.remove(folder.file("out.txt"))
        what = "a file at the second name the trial links to, %s path" % path
        check(len(claimed) == 1, what + ": the trial linked to %r" % claimed)
        for name in claimed:
            with open(folder.file(name), "wb") as f:
                f.write(b"theirs1")
        result = run(folder, env)
        os.remove(trace_file)
        all_or_nothing(folder, result, [], what, allow_temporary=True)
        check(all(os.path.exists(folder.file(name)) and folder.read(name) == b"theirs1" for name in claimed),
              what + ": it was replaced")
        folder.close()


# ---------------------------------------------------------------------------
# Names at the file system's limit. One it cannot hold (256 bytes on ext4,
# tmpfs, XFS, Btrfs) is refused with "Cannot create" before a byte of the
# input is read; one that fits but leaves no room for the tag (255 bytes)
# gets a temporary name of the tag alone and ends in the complete file.


def long_names():
    # A folder part of exactly PATH_MAX bytes: longer than any path the host
    # opens, refused with no byte past the program's own room for it, and
    # without asking the host: the input is the only file it opens.
    counts_file = os.path.join(tempfile.gettempdir(), "morvane-counts-%d" % os.getpid())
    folder = Folder(text(1000))
    name = "d" * os.pathconf("/", "PC_PATH_MAX") + "/out.txt"
    result = run(folder, environment({"MORVANE_FAULT_COUNTS": counts_file}, preload=True), args=["in.txt", name])
    opened = read_counts(counts_file)["open"]
    check(result.stdout == b"Cannot create " + name.encode() + b".  Operation aborted.\n" and result.stderr == b"" and
          folder.left() == [] and opened == 1, "a folder part of PATH_MAX bytes: %r, %r, %d opens" %
          (result.stdout[-40:], result.stderr[:300], opened))
    folder.close()

    for path, extra in PATHS.items():
        folder = Folder(text(16 << 20))
        name = "a" * 256
        env = environment(dict(extra, MORVANE_FAULT_COUNTS=counts_file), preload=True)
        result = run(folder, env, args=["in.txt", name])
        counts = read_counts(counts_file)
        message = b"Cannot create " + name.encode() + b".  Operation aborted.\n"
        check(result.stdout == message and folder.left() == [] and counts["read"] == 0,
              "%s path, a name of 256 bytes: %r, left %r, %d reads" %
              (path, result.stdout[:40], [n[:20] for n in folder.left()], counts["read"]))
        folder.close()

        folder = Folder(text(100 << 10))
        name = "b" * 255
        result = run(folder, environment(extra, preload=bool(extra)), args=["in.txt", name])
        check(result.stdout == b"" and folder.left() == [name] and folder.read(name) == convert(folder.data),
              "%s path, a name of 255 bytes: %r, left %r" % (path, result.stdout[:40], [n[:20] for n in folder.left()]))
        folder.close()


# ---------------------------------------------------------------------------
# The new file's permission bits on every way: the input's, less the file
# creation mask, the execute bits included.


def permissions():
    for path, extra in PATHS.items():
        for mode, mask in ((0o755, 0o022), (0o754, 0o002), (0o711, 0o000), (0o640, 0o027)):
            folder = Folder(text(1000))
            os.chmod(folder.file("in.txt"), mode)
            result = run(folder, environment(extra, preload=bool(extra)), preexec=lambda: os.umask(mask))
            got = os.stat(folder.file("out.txt")).st_mode & 0o7777 if folder.left() == ["out.txt"] else None
            check(result.stdout == b"" and got == mode & ~mask,
                  "%s path, input mode %04o, umask %03o: %r, mode %r" % (path, mode, mask, result.stdout, got))
            folder.close()


# ---------------------------------------------------------------------------
# Every address-space limit: from the lowest at which the program starts up
# to where the conversion succeeds, in steps of a page, each run ends in the
# complete file or in the memory message, with nothing on standard error.


def address_space_sweep():
    if SANITIZED:
        return  # the sanitizers' runtime cannot start under such limits at all
    page = 4096

    def limited(kib):
        limit = kib * 1024
        return lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    help_folder = Folder(b"")
    plain = run(help_folder, args=["/?"])

    def starts(kib):
        try:
            started = run(help_folder, args=["/?"], preexec=limited(kib))
        except (OSError, subprocess.SubprocessError):
            return False
        return started.returncode == 0 and started.stdout == plain.stdout and started.stderr == b""

    # Up in large steps, then back down a page at a time.
    lowest = next((kib for kib in range(256, 64 << 10, 64) if starts(kib)), None)
    while lowest is not None and starts(lowest - page // 1024):
        lowest -= page // 1024
    help_folder.close()
    check(lowest is not None, "address space: the program never started")
    if lowest is None:
        return
    highest = lowest  # the limit at which the last of the sweeps ended
    for size in (1000, 3 << 20):
        folder = Folder(text(size))
        runs = succeeded = 0
        for step in range(0, (24 << 20) // page):
            kib = lowest + step * page // 1024
            highest = max(highest, kib)
            try:
                result = run(folder, preexec=limited(kib))
            except (OSError, subprocess.SubprocessError):
                continue  # below what the loader needs: the program never started
            runs += 1
            all_or_nothing(folder, result, [NO_MEMORY], "address space limit %d KiB, input %d" % (kib, size))
            if folder.left() == ["out.txt"]:
                os.remove(folder.file("out.txt"))
                succeeded += 1
                if succeeded >= 32:
                    break
        print("  address space, input %d bytes: %d limits from %d KiB, the last %d converted" %
              (size, runs, lowest, succeeded))
        check(succeeded >= 32, "address space, input %d: never converted" % size)
        folder.close()

    # An output that exists already, at every limit of the sweeps: the run
    # says so before it asks for memory, and leaves the file as it was.
    folder = Folder(text(3 << 20))
    with open(folder.file("out.txt"), "wb") as f:
        f.write(b"keep\n")
    runs = 0
    for kib in range(lowest, highest + 1, page // 1024):
        try:
            result = run(folder, preexec=limited(kib))
        except (OSError, subprocess.SubprocessError):
            continue
        runs += 1
        check(result.returncode == 0 and result.stdout == TAKEN and result.stderr == b"" and folder.untouched() and
              folder.left() == ["out.txt"] and folder.read("out.txt") == b"keep\n",
              "address space limit %d KiB, an existing output: %r, %r, left %r" %
              (kib, result.stdout, result.stderr[:100], folder.left()))
    print("  address space, an existing output: %d limits from %d KiB" % (runs, lowest))
    folder.close()


PARTS = (interruptions, limits, other_processes, faults, failed_checks, unusual_answers, older_kernels,
         temporary_taken_over, kill_steps, racers, exact_races, fresh_name_taken, long_names, permissions,
         address_space_sweep)


def main():
    if LISTING:
        print("\n".join(part.__name__ for part in PARTS))
        return 0
    chosen = [part for part in PARTS if ONLY in (None, part.__name__)]
    if not chosen:
        print("no part named %r" % ONLY)
        return 2
    for part in chosen:
        before = failed
        started = time.monotonic()
        part()
        print("%s: %s (%.1f s)" % (part.__name__, "ok" if failed == before else "FAILED",
                                    time.monotonic() - started), flush=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
