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

    endings_test.py PROGRAM PRELOAD OLD_KERNEL [--sanitized] [--plain-posix]

--plain-posix: the program was built with the output file of plain POSIX
hosts, which knows only temporary names published by link.
"""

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

PROGRAM = os.path.abspath(sys.argv[1])
PRELOAD = os.path.abspath(sys.argv[2])
OLD_KERNEL = os.path.abspath(sys.argv[3])
SANITIZED = "--sanitized" in sys.argv[4:]
PLAIN_POSIX = "--plain-posix" in sys.argv[4:]

FILE_ERROR = b"File error.\n"
TAKEN = b"File out.txtalready exists!  Operation aborted.\n"
CANNOT_CREATE = b"Cannot create out.txt.  Operation aborted.\n"
WRITE_ERROR = b"Error writing out.txt.  Operation aborted.\n"
NO_MEMORY = b"Not enough memory for out.txt.  Operation aborted.\n"
BYSTANDER = b"somebody else's file\r\n"

# Every way of publishing, forced: the unnamed file linked by its descriptor
# or through /proc; a temporary name (no unnamed files) published by the
# descriptor; a temporary name renamed (a kernel that links no descriptor and
# no /proc); and no link or renameat2 either (the file under its name from
# the start).
PATHS = {
    "unnamed": {},
    "proc": {"MORVANE_FAULT_NO_EMPTY_PATH": "1"},
    "temporary": {"MORVANE_FAULT_NO_TMPFILE": "1"},
    "renamed": {"MORVANE_FAULT_NO_EMPTY_PATH": "1", "MORVANE_FAULT_NO_PROC": "1"},
    "direct": {"MORVANE_FAULT_NO_TMPFILE": "1", "MORVANE_FAULT_NO_LINK": "1"},
}
UNNAMED_PATHS = ("unnamed", "proc")
if PLAIN_POSIX:
    PATHS = {"temporary": {}, "direct": {"MORVANE_FAULT_NO_LINK": "1"}}
    UNNAMED_PATHS = ()
TEMPORARY = re.compile(r"^out\.txt\.morvane-[a-z0-9]{6}$")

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


def run(folder, env=None, preexec=None, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, args=None, timeout=120):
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


def start_held_run(folder, env, program=None):
    """Starts a conversion from a FIFO into which 3 MiB have gone; the run
    waits for more with its output open. Returns the process and the writer."""
    os.mkfifo(folder.file("in.fifo"))
    process = subprocess.Popen((program or [PROGRAM]) + ["in.fifo", "out.txt"], cwd=folder.path, env=env,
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
    "link": [WRITE_ERROR],
    "rename": [WRITE_ERROR],
    "close": [WRITE_ERROR],
}
# An interrupted call is made again: the run must end in the complete file.
RETRIED = ("open", "read", "write", "fallocate", "ftruncate", "link", "rename")

# The kinds of call each path makes: a path that stops making one (say, no
# longer preallocating) must fail here rather than skip that kind's faults.
EVERY_PATH = ["open", "read", "write", "fallocate", "ftruncate", "link", "close"]
EXPECTED = {
    "unnamed": EVERY_PATH,
    "proc": EVERY_PATH,
    "temporary": EVERY_PATH,
    "renamed": EVERY_PATH + ["rename"],
    "direct": EVERY_PATH + ([] if PLAIN_POSIX else ["rename"]),
}


def call_counts(folder, extra):
    counts_file = folder.file("counts")
    run(folder, environment(dict(extra, MORVANE_FAULT_COUNTS=counts_file), preload=True))
    counts = {}
    with open(counts_file) as f:
        for line in f:
            kind, count = line.split()
            counts[kind] = int(count)
    os.remove(counts_file)
    os.remove(folder.file("out.txt"))
    return counts


def faults():
    data = text(6 << 20)  # large enough for preallocation and several blocks
    for path, extra in PATHS.items():
        folder = Folder(data)
        counts = call_counts(folder, extra)
        print("  %s path, calls of a conversion: %s" % (path, " ".join("%s %d" % kv for kv in counts.items())))
        for kind in EXPECTED[path]:
            check(counts.get(kind, 0) >= 1, "%s path: no %s call at all" % (path, kind))
        for kind, fitting in FITTING.items():
            for error in ("EIO", "ENOSPC", "EINTR"):
                for nth in sorted({1, 2, counts[kind]}):
                    if nth < 1 or nth > counts[kind]:
                        continue
                    what = "%s path, %s fails with %s at call %d of %d" % (path, kind, error, nth, counts[kind])
                    fault = dict(extra, MORVANE_FAULT="%s:%s:%d" % (kind, error, nth))
                    result = run(folder, environment(fault, preload=True))
                    retried = error == "EINTR" and kind in RETRIED
                    all_or_nothing(folder, result, [] if retried else fitting, what)
                    if retried:
                        check(folder.left() == ["out.txt"], what + ": no complete file, %r" % result.stdout)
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
# Publication that cannot go by the usual way: an older kernel, a /proc that
# is not the host's, a temporary name taken over during the run.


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
    # refuses, and the other file keeps its bytes and its only name.
    folder = Folder(text(1 << 20))
    result = subprocess.run([OLD_KERNEL, "fake-proc", "bystander.txt", PROGRAM, "in.txt", "out.txt"],
                            cwd=folder.path, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    all_or_nothing(folder, result, [WRITE_ERROR], "older kernel, a plain folder as /proc")
    check(folder.left() == ([] if not PLAIN_POSIX else ["out.txt"]) and
          os.stat(folder.file("bystander.txt")).st_nlink == 1,
          "older kernel, a plain folder as /proc: left %r, %r" % (folder.left(), result.stdout))
    folder.close()


def temporary_taken_over():
    # Another process puts its own file at the temporary name during the run:
    # that file is never published under the new name, and stays its own.
    for path in [name for name in ("temporary", "renamed") if name in PATHS]:
        folder = Folder(None, "in.fifo")
        process, writer = start_held_run(folder, environment(PATHS[path], preload=True))
        temporary = [name for name in folder.left() if TEMPORARY.match(name)]
        check(len(temporary) == 1, "temporary name taken over, %s path: temporary names %r" % (path, temporary))
        if temporary:
            with open(folder.file("theirs"), "wb") as f:
                f.write(b"theirs")
            os.rename(folder.file("theirs"), folder.file(temporary[0]))
        os.close(writer)
        out, err = process.communicate(timeout=60)
        what = "temporary name taken over, %s path" % path
        check(process.returncode == 0 and err == b"", what + ": %r %r" % (process.returncode, err[:100]))
        if os.path.exists(folder.file("out.txt")):
            check(out == b"" and folder.read("out.txt") != b"theirs", what + ": their file published, %r" % out)
        else:
            check(out == WRITE_ERROR, what + ": message %r" % out)
        if temporary:
            check(os.path.exists(folder.file(temporary[0])) and folder.read(temporary[0]) == b"theirs",
                  what + ": their file is gone or changed")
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
    for size in (1000, 3 << 20):
        folder = Folder(text(size))
        runs = succeeded = 0
        for step in range(0, (24 << 20) // page):
            kib = lowest + step * page // 1024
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


def main():
    for part in (interruptions, limits, other_processes, faults, older_kernels, temporary_taken_over,
                 address_space_sweep):
        before = failed
        started = time.monotonic()
        part()
        print("%s: %s (%.1f s)" % (part.__name__, "ok" if failed == before else "FAILED",
                                    time.monotonic() - started), flush=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
