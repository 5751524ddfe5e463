#!/usr/bin/env python3
"""Long and non-ASCII output names on exFAT, NTFS and FAT, through their
FUSE drivers (exfat-fuse, ntfs-3g, fusefat), each on a loopback image made
for the test, and on bindfs, ext4 and tmpfs. On FAT and exFAT the driver can
neither link nor rename without replacing, so the file is created under its
name from the start; everywhere else nothing is under the name before the
complete file: a watcher that opens the name the moment it appears, and
writes into what it finds there incomplete, never finds anything but the
complete file.

Both count a name's length in UTF-16 units, not bytes: a name of 150
two-byte letters (300 bytes of UTF-8) fits, and so do ones of 240 and 250
bytes, whose temporary name would not (fusefat refuses that one with EPERM,
not ENAMETOOLONG). Every run must end in the complete file under its name
and nothing else in the folder. A name that cp cannot create there (256
characters, which none of them holds; on NTFS mounted with windows_names,
one Windows cannot have) gives "Cannot create" before a byte of the input is
read (with PRELOAD, the fault library, to count the reads). Needs root, /dev/fuse and a
loop device (exfat-fuse mounts only block devices);
where an image cannot be made or mounted, the test says so and is skipped.

    file_systems_test.py PROGRAM [PRELOAD]
"""

import os
import shutil
import subprocess
import sys
import tempfile

PROGRAM = os.path.abspath(sys.argv[1])
PRELOAD = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
SKIPPED = 77

# How each is made (on an image; "folder": bindfs shows a folder; None:
# tmpfs, from memory) and mounted, and whether the name is free until the file is
# complete (not where the file is created under its name).
FILE_SYSTEMS = {
    "exFAT": (["mkfs.exfat"], ["mount.exfat-fuse"], False),
    "NTFS": (["mkntfs", "-F", "-Q", "-q"], ["ntfs-3g"], True),
    # Names Windows cannot have refused, as on a disk shared with Windows.
    "NTFS with windows_names": (["mkntfs", "-F", "-Q", "-q"], ["ntfs-3g", "-o", "windows_names"], True),
    "FAT": (["mkfs.vfat"], ["fusefat", "-o", "rw+"], False),
    # A FUSE file system that links but renames only by replacing.
    "bindfs": ("folder", ["bindfs"], True),
    "ext4": (["mkfs.ext4", "-q", "-F"], ["mount"], True),
    "tmpfs": (None, ["mount", "-t", "tmpfs", "tmpfs"], True),
}
# Each file system's tools, by the package that has them.
TOOL_PACKAGES = [("mkfs.exfat", "exfatprogs"), ("mount.exfat-fuse", "exfat-fuse"), ("mkntfs", "ntfs-3g"),
                 ("ntfs-3g", "ntfs-3g"), ("mkfs.vfat", "dosfstools"), ("fusefat", "fusefat"), ("bindfs", "bindfs"),
                 ("mkfs.ext4", "e2fsprogs")]
NAMES = {
    "a short name": "out.txt",
    "240 bytes": "n" * 236 + ".txt",
    "250 bytes": "n" * 246 + ".txt",
    "150 two-byte letters": "\u00e9" * 146 + ".txt",
}


def convert(data):
    return data.replace(b"\r", b"\r\r\x00").replace(b"\n", b"\r\n").replace(b"\x00", b"\n")


# The tools live in the system folders, which a user's PATH may lack.
SEARCH = os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/sbin", "/usr/bin"])


def tool(name):
    return shutil.which(name, path=SEARCH)


def quiet(command):
    return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


# Names that some of them cannot hold: too long for any, or names Windows
# cannot have (a reserved character, a device name even with an extension,
# a trailing dot or blank). A name of these that cp cannot create either gets
# "Cannot create" before a byte of the input is read: the temporary name
# carries what the file system refuses ("trail.morvane-xxxxxx." for
# "trail."), also where it is the tag alone, the name being too long for one.
REFUSED = {
    "a name of 256 characters": "a" * 256,
    "a name with a colon": "a:b.txt",
    "a name with a question mark": "a?b.txt",
    "a name with a bar": "a|b",
    "a device name": "CON",
    "a device name with an extension": "nul.txt",
    "a device name with two extensions": "AUX.tar.gz",
    "a name ending in a dot": "trail.",
    "a name ending in a blank": "trail ",
    "a name with dots ending in a dot": "a.b.",
    "a name ending in two dots": "x..",
    "245 characters ending in a colon": "n" * 244 + ":",
    "a device name with a long extension": "AUX." + "n" * 246 + ".txt",
    "250 characters ending in a dot": "n" * 249 + ".",
}

# Opens the name the moment it appears, as a program writing to it would
# (without creating it), and writes into any file it finds there that is not
# the complete conversion; says so on standard output.
WATCHER = r"""
import os, sys
path, complete = sys.argv[1], int(sys.argv[2])
while True:
    try:
        fd = os.open(path, os.O_RDWR)
    except OSError:
        continue
    size = os.fstat(fd).st_size
    if size != complete:
        os.write(fd, b"FOREIGN")
        print("opened at %d bytes" % size, flush=True)
    os.close(fd)
"""


def watched_runs(system, source, point, complete, runs=40):
    """Conversions with the watcher at the name: it never finds a file under
    it that is not complete, and never writes into MORVANE's file."""
    output = os.path.join(point, "out.txt")
    watcher = subprocess.Popen([sys.executable, "-c", WATCHER, output, str(complete)], stdout=subprocess.PIPE)
    # A file removed while the watcher holds it open stays, on a FUSE file
    # system, under a hidden name of the driver's until the watcher closes it.
    def names():
        return [name for name in os.listdir(point) if not name.startswith(".fuse_hidden")]

    wrong = []
    try:
        for _ in range(runs):
            result = subprocess.run([PROGRAM, source, output], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    timeout=120)
            if result.stdout or result.stderr or names() != ["out.txt"] or os.path.getsize(output) != complete:
                wrong.append((result.stdout[:40], os.listdir(point)))
            for entry in names():
                os.remove(os.path.join(point, entry))
    finally:
        watcher.kill()
        seen = watcher.communicate()[0].decode().split("\n")
    seen = [line for line in seen if line]
    if not wrong and not seen:
        return True
    print("FAILED: %s, a watcher at the name: it %s; runs %r" % (system, seen[:3] or "saw nothing wrong", wrong[:3]))
    return False


def refused_at_creation(system, source, point, what, name):
    """A name the file system refuses: refused before anything is read."""
    output = os.path.join(point, name)
    if quiet(["cp", "-n", source, output]).returncode == 0:
        for entry in os.listdir(point):
            os.remove(os.path.join(point, entry))
        print("note: %s keeps %s; that case is left out" % (system, what))
        return True
    env = dict(os.environ)
    counts = os.path.join(os.path.dirname(point), "counts")
    if PRELOAD:
        # The sanitizers' runtime need not come first for this.
        env.update(LD_PRELOAD=PRELOAD, MORVANE_FAULT_COUNTS=counts,
                   ASAN_OPTIONS=env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
    result = subprocess.run([PROGRAM, source, output], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                            timeout=120)
    reads = 0
    if PRELOAD:
        with open(counts) as f:
            reads = dict(line.split() for line in f)["read"]
        os.remove(counts)
    left = os.listdir(point)
    message = ("Cannot create %s.  Operation aborted.\n" % output).encode()
    if result.stdout == message and result.stderr == b"" and left == [] and int(reads) == 0:
        return True
    print("FAILED: %s, %s: %r, %s reads, left %r" %
          (system, what, result.stdout[-60:], reads, [n[:40] for n in left]))
    for entry in left:
        os.remove(os.path.join(point, entry))
    return False


def why_none_mounted():
    if os.geteuid() != 0:
        return "mounts need root"
    if not os.path.exists("/dev/fuse"):
        return "this system has no /dev/fuse"
    missing = ["%s (%s)" % (name, package) for name, package in TOOL_PACKAGES if not tool(name)]
    if missing:
        return "not installed here: " + ", ".join(missing)
    return "no image could be made or mounted here"


def skipped(reason):
    """Says why, here and in the note that the test run prints at its end."""
    print("skipped: %s" % reason)
    note = os.environ.get("MORVANE_SKIP_NOTE")
    if note:
        os.makedirs(os.path.dirname(note), exist_ok=True)
        with open(note, "w") as f:
            f.write("file_systems was skipped: %s\n" % reason)
    return SKIPPED


def main():
    passed = failed = 0
    tried = 0
    data = b"first line\rsecond\nthird\r\n" * 5000
    work = tempfile.mkdtemp(prefix="morvane-fs-")
    try:
        source = os.path.join(work, "in.txt")
        with open(source, "wb") as f:
            f.write(data)
        for system, (make, mount, free_until_complete) in FILE_SYSTEMS.items():
            on_image = make not in (None, "folder")
            if not ((not on_image or tool(make[0])) and tool(mount[0])):
                print("note: %s: %s is not installed; left out" % (system, " or ".join(
                    c[0] for c in (make, mount) if isinstance(c, list))))
                continue
            mount = [tool(mount[0])] + mount[1:]
            image = os.path.join(work, system + ".img")
            mount_point = os.path.join(work, system)
            os.mkdir(mount_point)
            if not on_image:
                os.mkdir(image)
                made = True
            else:
                make = [tool(make[0])] + make[1:]
                with open(image, "wb") as f:
                    f.truncate(64 << 20)
                made = quiet(make + [image]).returncode == 0
            # exfat-fuse needs a block device: the image through a loop
            # device where one can be had.
            loop = subprocess.run([tool("losetup") or "losetup", "-f", "--show", image], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL) if on_image and made and tool("losetup") else None
            device = loop.stdout.decode().strip() if loop and loop.returncode == 0 else image
            mounted = made and quiet(mount + ([device] if make else []) + [mount_point]).returncode == 0
            if not mounted:
                print("note: %s: cannot make or mount an image here; left out" % system)
                if device != image:
                    quiet([tool("losetup"), "-d", device])
                continue
            tried += 1
            # A folder of the test's own: ext4's root holds lost+found.
            point = os.path.join(mount_point, "work")
            try:
                os.mkdir(point)
                for what, name in NAMES.items():
                    output = os.path.join(point, name)
                    # A name the file system itself refuses or does not
                    # keep (some fusefat versions store only an 8.3 name for
                    # non-ASCII ones) is no test of MORVANE: cp must be able
                    # to create it, under that very name, first.
                    copied = quiet(["cp", "-n", source, output]).returncode == 0
                    kept = os.listdir(point) == [name]
                    for entry in os.listdir(point):
                        os.remove(os.path.join(point, entry))
                    if not (copied and kept):
                        print("note: %s does not keep a name of %s for cp either; left out" % (system, what))
                        continue
                    result = subprocess.run([PROGRAM, source, output], stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, timeout=120)
                    left = os.listdir(point)
                    ok = (result.returncode == 0 and result.stdout == b"" and result.stderr == b"" and
                          left == [name] and open(output, "rb").read() == convert(data))
                    if ok:
                        passed += 1
                    else:
                        failed += 1
                        print("FAILED: %s, %s: %r %r, left %r" % (system, what, result.stdout[:60], result.stderr[:200],
                                                                 [n[:40] for n in left]))
                    for entry in left:
                        os.remove(os.path.join(point, entry))
                for what, name in REFUSED.items():
                    if refused_at_creation(system, source, point, what, name):
                        passed += 1
                    else:
                        failed += 1
                if free_until_complete:
                    if watched_runs(system, source, point, len(convert(data))):
                        passed += 1
                    else:
                        failed += 1
            finally:
                quiet([tool("umount") or "umount", mount_point])
                if device != image:
                    quiet([tool("losetup"), "-d", device])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if tried == 0:
        return skipped(why_none_mounted())
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
