#!/usr/bin/env python3
"""The command as a DOS user meets it: MORVANE.COM run in DOSBox, headless.

Each group of cases is one DOSBox launch. Every case has a folder of its own
on drive C: holding its files beforehand; a batch file runs the cases one
after another with standard output redirected to a file, and afterwards the
whole of every drive is compared with what each case should have left: the
message, byte for byte in CR LF, the exit status (as ERRORLEVEL, since
DOSBox's own exit status says nothing of the program's), and every file and
folder, so that a stray temporary file is caught as surely as a wrong byte.

    dos_command_test.py --program MORVANE.COM --help-text tests/data/help.txt \
        --sizes-from src/platform/dos/buffer_sizes.hpp --sizes-from src/stream_buffer.hpp \
        --sizes-from src/conversion/filter_in_place.hpp \
        [--group table|conversions|floppy|memory|stopped|processor ...] [--keep DIR] \
        [--older-processor-build AS8086.COM ...]

The buffer sizes, and the gap of the one buffer that DOS converts in, are
read from the build's own headers, so that the conversions put line ends at
the edges of the blocks the program really uses.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from dosbox import run_dosbox

# --- What the program prints: the texts of its messages, as DOS shows them. --

NAMES_MISSING = "Specify both input AND output file.  MORVANE /? for HELP.\n"
SAME_NAMES = "Please use a different name for the OUTPUT FILE.\n"
FILE_ERROR = "File error.\n"
OLD_PROCESSOR = "MORVANE requires a 386 or later processor.\n"


def exists(name):
    return f"File {name}already exists!  Operation aborted.\n"


def cannot_create(name):
    return f"Cannot create {name}.  Operation aborted.\n"


def not_enough_memory(name):
    return f"Not enough memory for {name}.  Operation aborted.\n"


def error_writing(name):
    return f"Error writing {name}.  Operation aborted.\n"


def as_dos_prints(text):
    """Standard output on DOS is in text form: each "\\n" arrives as CR LF."""
    return text.replace("\n", "\r\n").encode("latin-1")


HELP = "<help>"  # stands for the whole help text

# --- The byte rule, plainly, a byte at a time. -------------------------------

_REFERENCE = [bytes([b]) for b in range(256)]
_REFERENCE[13] = b"\r\r\n"
_REFERENCE[10] = b"\r\n"


def convert_by_reference(data):
    """CR becomes 13 13 10, LF becomes 13 10, every other byte stays."""
    return b"".join(_REFERENCE[b] for b in data)


# --- Inputs. -----------------------------------------------------------------

CR_TEXT = b"first line\rsecond line\r"
OLD_TEXT = b"an older file\r\n"


def prose(size, seed, line_end=b"\r"):
    """Words in lines of 20 to 70 characters, each ended by line_end."""
    rng = random.Random(seed)
    words = [b"the", b"line", b"ends", b"of", b"a", b"file", b"taken", b"from", b"an", b"older",
             b"computer", b"are", b"single", b"carriage", b"returns", b"and", b"DOS", b"wants", b"more"]
    out = bytearray()
    while len(out) < size:
        line = bytearray()
        width = rng.randint(20, 70)
        while len(line) < width:
            line += rng.choice(words) + b" "
        out += line[:-1] + line_end
    return bytes(out[:size])


def mixed(size, seed):
    """Prose with every kind of line end, dense stretches and all byte values."""
    rng = random.Random(seed)
    pieces = [prose(4096, seed), b"\r" * 300, b"\n" * 200, b"\r\n" * 150, b"\n\r" * 150,
              bytes(range(256)) * 4, bytes(rng.randrange(256) for _ in range(2048)),
              prose(4096, seed + 1, b"\r\n"), prose(4096, seed + 2, b"\n")]
    out = bytearray()
    while len(out) < size:
        piece = rng.choice(pieces)
        start = rng.randrange(len(piece))
        out += piece[start:start + rng.randint(1, 3000)]
    return bytes(out[:size])


def with_line_ends_at(size, edges, first, second):
    """Letters, with first just before and second at every edge offset."""
    out = bytearray(b"abcdefghijklmnopqrstuvwxyz"[i % 26] for i in range(size))
    for edge in edges:
        if 0 < edge <= size:
            out[edge - 1] = first
        if 0 <= edge < size:
            out[edge] = second
    return bytes(out)


# --- Cases. ------------------------------------------------------------------


class Case:
    """One run of the program in a folder of its own on drive C:.

    args is the command line after MORVANE as typed; before and after map a
    file's path in the folder ("SUB/X.TXT") to its bytes, or a folder's path
    to None. out is the message ("" for none, HELP for the help text) or a
    function of the printed bytes and the folder afterwards that returns a
    fault, or None if there is none.
    """

    def __init__(self, what, args, before, out, after=None, command=None):
        self.what = what
        self.args = args
        self.before = dict(before)
        self.out = out
        self.after = dict(before) if after is None else dict(after)
        self.command = command  # the batch lines of the run, if not the plain one
        self.folder = None


def converts(what, args, data, before_extra=None, out_name="OUT.TXT", in_name="IN.TXT"):
    before = {in_name: data, **(before_extra or {})}
    return Case(what, args, before, "", {**before, out_name: convert_by_reference(data)})


def table_cases():
    """The messages, the names a user may type, and how DOS divides them."""
    base = {"IN.TXT": CR_TEXT}
    out_taken = {"IN.TXT": CR_TEXT, "OUT.TXT": OLD_TEXT}
    with_sub = {"IN.TXT": CR_TEXT, "SUB": None}
    cases = [
        Case("no arguments", "", {}, NAMES_MISSING),
        Case("one argument", "IN.TXT", base, NAMES_MISSING),
        Case("empty quoted input name", '"" OUT.TXT', base, NAMES_MISSING),
        Case("empty quoted output name", 'IN.TXT ""', base, NAMES_MISSING),
        Case("empty name before the help switch", '"" /?', base, NAMES_MISSING),
        Case("help", "/?", {}, HELP),
        Case("help, quoted", '"/?"', {}, HELP),
        Case("help, the second argument unread", "/? OUT.TXT", {}, HELP),
        Case("help switch as output name is a name", "ABSENT.TXT /?", {}, FILE_ERROR),
        Case("minus form is a name", "-? OUT.TXT", {}, FILE_ERROR),
        Case("longer switch is a name", "/?x OUT.TXT", {}, FILE_ERROR),
        Case("same name twice", "IN.TXT IN.TXT", base, SAME_NAMES),
        Case("same name twice, no such file", "ABSENT.TXT ABSENT.TXT", {}, SAME_NAMES),
        converts("conversion", "IN.TXT OUT.TXT", CR_TEXT),
        converts("quoted names", '"IN.TXT" "OUT.TXT"', CR_TEXT),
        converts("names divided by tabs", "\tIN.TXT\tOUT.TXT\t", CR_TEXT),
        converts("names divided by blanks and tabs", "  IN.TXT \t \t OUT.TXT   ", CR_TEXT),
        converts("quotes in the middle of names", 'IN".TXT" OU"T.T"XT', CR_TEXT),
        Case("a quoted name keeps its blank", 'IN.TXT "NO NE\\OUT.TXT"', base, cannot_create("NO NE\\OUT.TXT")),
        Case("two empty quoted names", '"" ""', base, NAMES_MISSING),
        Case("the same name, once quoted", 'IN.TXT "IN.TXT"', base, SAME_NAMES),
        converts("third argument ignored", "IN.TXT OUT.TXT MORE", CR_TEXT),
        # DOS gives a program at most 126 characters of command line.
        converts("the longest command line, every argument after the second ignored",
                 "IN.TXT OUT.TXT" + " x" * 56, CR_TEXT),
        converts("names in lower case", "in.txt out.txt", CR_TEXT),
        converts("a name longer than 8.3 is cut by DOS", "IN.TXT LONGERNAME.TEXT", CR_TEXT,
                 out_name="LONGERNA.TEX"),
        converts("names with the drive and folder", r"C:IN.TXT C:SUB\OUT.TXT", CR_TEXT, {"SUB": None},
                 out_name="SUB/OUT.TXT"),
        Case("input on a CD-ROM", r"D:\IN.TXT OUT.TXT", {}, "", {"OUT.TXT": convert_by_reference(CR_TEXT)}),
        # A run stopped by Ctrl-C leaves its temporary file (MORVANE.$nn): the
        # next run takes another name and leaves the old ones alone.
        converts("temporary files of stopped runs in the folder", "IN.TXT OUT.TXT", CR_TEXT,
                 {"MORVANE.$00": OLD_TEXT, "MORVANE.$01": b""}),
        converts("output named as a temporary file", "IN.TXT MORVANE.$00", CR_TEXT, out_name="MORVANE.$00"),
        converts("output named as a temporary file, one taken", "IN.TXT MORVANE.$01", CR_TEXT,
                 {"MORVANE.$00": OLD_TEXT}, out_name="MORVANE.$01"),
        converts("a slash between folder and name", "IN.TXT SUB/OUT.TXT", CR_TEXT, {"SUB": None},
                 out_name="SUB/OUT.TXT"),
        # The temporary name is never the output's own in DOS's form, whose
        # extension is three characters.
        converts("output whose 8.3 form is a temporary name", "IN.TXT MORVANE.$000", CR_TEXT,
                 out_name="MORVANE.$00"),
        converts("output whose 8.3 form is a temporary name, with a letter", "IN.TXT MORVANE.$00X", CR_TEXT,
                 out_name="MORVANE.$00"),
        # DOSBox's create-new answers "not found" for a folder's name.
        converts("a folder named as a temporary file beside the output", "IN.TXT OUT.TXT", CR_TEXT,
                 {"MORVANE.$00": None}),
        converts("output named as the only free two-digit temporary name", "IN.TXT MORVANE.$99", CR_TEXT,
                 {f"MORVANE.${n:02d}": b"" for n in range(99)}, out_name="MORVANE.$99"),
        converts("every two-digit temporary name taken", "IN.TXT OUT.TXT", CR_TEXT,
                 {f"MORVANE.${n:02d}": b"" for n in range(100)}),
        # Folder parts that DOS takes but that are longer than the 80
        # characters DOSBox takes once a temporary name is appended.
        converts("a long folder part of dots", "IN.TXT " + ".\\" * 35 + "OUT.TXT", CR_TEXT),
        converts("a long folder part through a subfolder", "IN.TXT " + "SUB\\..\\" * 10 + "O.TXT", CR_TEXT,
                 {"SUB": None}, out_name="O.TXT"),
        Case("missing input", "ABSENT.TXT OUT.TXT", {}, FILE_ERROR),
        Case("missing input, output taken", "ABSENT.TXT OUT.TXT", {"OUT.TXT": OLD_TEXT}, FILE_ERROR),
        Case("input on a missing drive", r"Q:\IN.TXT OUT.TXT", {}, FILE_ERROR),
        Case("input is a folder", "SUB OUT.TXT", {"SUB": None}, FILE_ERROR),
        Case("output taken", "IN.TXT OUT.TXT", out_taken, exists("OUT.TXT")),
        Case("output taken, typed in lower case", "IN.TXT out.txt", out_taken, exists("out.txt")),
        Case("names differing in case", "in.txt IN.TXT", base, exists("IN.TXT")),
        Case("names differing in case, the other way", "IN.TXT in.txt", base, exists("in.txt")),
        Case("another name of the input", r"IN.TXT .\IN.TXT", base, exists(r".\IN.TXT")),
        Case("another name of the input, with the drive", r"IN.TXT C:IN.TXT", base, exists("C:IN.TXT")),
        Case("output taken by a read-only file on a CD-ROM", r"IN.TXT D:\IN.TXT", base, exists(r"D:\IN.TXT")),
        Case("output in a missing folder", r"IN.TXT NONE\OUT.TXT", base, cannot_create(r"NONE\OUT.TXT")),
        Case("output on a missing drive", r"IN.TXT Q:\OUT.TXT", base, cannot_create(r"Q:\OUT.TXT")),
        Case("output on a CD-ROM", r"IN.TXT D:\OUT.TXT", base, cannot_create(r"D:\OUT.TXT")),
        Case("output on a CD-ROM, lower case", r"IN.TXT d:\out.txt", base, cannot_create(r"d:\out.txt")),
        Case("output in a missing folder of a CD-ROM", r"IN.TXT D:\NONE\OUT.TXT", base,
             cannot_create(r"D:\NONE\OUT.TXT")),
    ]
    # Names DOS (here DOSBox) refuses to create, found before a byte is converted.
    for name in ['" OUT.TXT"', '"OUT\t.TXT"', "IN.TXT.", "MORVANE.$01.", "OUT[1].TXT", "OUT,X", "OUT;X", "OUT=X",
                 "A.B.C", "OUT..TXT", "nul.txt.doc", "OUT\x82.TXT", "N" * 100]:
        cases.append(Case(f"output name {name[:20]!r} that DOS cannot create", f"IN.TXT {name}", base,
                          cannot_create(name.strip('"'))))
    for name in ["OUT?.TXT", "OUT*.TXT", "*.*", "?", r"SUB\?.TXT"]:
        cases.append(Case(f"wildcard in the output name {name}", f"IN.TXT {name}", with_sub, cannot_create(name)))
    for name in ["SUB", "sub", "SUB\\", "SUB/", "C:\\", "\\", "C:"]:
        cases.append(Case(f"output name {name} is a folder", f"IN.TXT {name}", with_sub, exists(name)))
    # Only a letter names a drive; @ and ` are A's and a's codes less one.
    for name in ["@:", "`:", "[:", "1:", "@:\\"]:
        cases.append(Case(f"output name {name} names no drive", f"IN.TXT {name}", base, cannot_create(name)))
    for device in ["NUL", "CON", "PRN", "AUX", "COM1", "LPT1"]:
        for name in [device, device.lower() + ".txt", "SUB\\" + device.title(), "sub\\" + device.lower() + ".DOC"]:
            cases.append(Case(f"output name {name} is a device", f"IN.TXT {name}", with_sub, exists(name)))
    return cases


def conversion_cases(sizes):
    """Inputs whose conversions go wrong first: edges of the buffers, every byte."""
    cases = [
        converts("empty input", "IN.TXT OUT.TXT", b""),
        converts("one CR", "IN.TXT OUT.TXT", b"\r"),
        converts("one LF", "IN.TXT OUT.TXT", b"\n"),
        converts("one byte 26", "IN.TXT OUT.TXT", b"\x1a"),
        converts("CR LF", "IN.TXT OUT.TXT", b"\r\n"),
        converts("LF CR", "IN.TXT OUT.TXT", b"\n\r"),
        converts("two lines with CR", "IN.TXT OUT.TXT", b"A\rB\r"),
        converts("byte 26 in the middle", "IN.TXT OUT.TXT", b"before\x1aafter\rmore\r"),
        converts("all 256 byte values", "IN.TXT OUT.TXT", bytes(range(256))),
        converts("all 256 byte values, downwards, three times", "IN.TXT OUT.TXT", bytes(range(255, -1, -1)) * 3),
        converts("1 MiB", "IN.TXT OUT.TXT", mixed(1 << 20, 1)),
        converts("10 MiB", "IN.TXT OUT.TXT", mixed(10 << 20, 2)),
    ]
    for size in sizes:
        for multiple in (1, 2, 3):
            for offset in (-1, 0, 1):
                length = multiple * size + offset
                edges = [k * size for k in range(1, multiple + 1)]
                patterns = {
                    "CR LF across": with_line_ends_at(length, edges, 13, 10),
                    "LF CR across": with_line_ends_at(length, edges, 10, 13),
                    "CR CR across": with_line_ends_at(length, edges, 13, 13),
                    "all CR": b"\r" * length,
                    "all LF": b"\n" * length,
                }
                for pattern, data in patterns.items():
                    cases.append(converts(f"{multiple} x {size} {offset:+d} bytes, {pattern} every {size}",
                                          "IN.TXT OUT.TXT", data))
    return cases


# --- Checking the drives. ---------------------------------------------------


def write_tree(folder, files):
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in files.items():
        path = folder / name
        if data is None:
            path.mkdir(parents=True, exist_ok=True)
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)


def read_tree(folder):
    tree = {}
    for path in sorted(folder.rglob("*")):
        name = path.relative_to(folder).as_posix()
        tree[name] = None if path.is_dir() else path.read_bytes()
    return tree


def show(data, limit=200):
    if data is None:
        return "a folder"
    text = repr(data[:limit]) + (f"... ({len(data)} bytes)" if len(data) > limit else "")
    return text


def tree_faults(expected, actual):
    faults = []
    for name in sorted(set(expected) | set(actual)):
        if name not in actual:
            faults.append(f"{name} missing")
        elif name not in expected:
            faults.append(f"{name} should not be there: {show(actual[name])}")
        elif expected[name] != actual[name]:
            want, got = expected[name], actual[name]
            if want is None or got is None:
                faults.append(f"{name}: {show(got)}, should be {show(want)}")
            else:
                first = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
                faults.append(f"{name}: {len(got)} bytes, should be {len(want)}; first difference at byte {first}: "
                              f"{show(got[first:first + 24])}, should be {show(want[first:first + 24])}")
    return faults


class Launch:
    """Cases run in one DOSBox launch, and the check of everything afterwards."""

    def __init__(self, program, help_text, root):
        self.program = program.read_bytes()
        self.help_text = help_text
        self.root = root
        self.c = root / "c"
        self.cases = []
        self.lines = ["PATH C:\\BIN;Z:\\"]
        self.results = set()  # files expected in C:\R
        self.extra_root = {}  # further things expected on C:\ (name -> tree check)
        write_tree(self.c / "BIN", {"MORVANE.COM": self.program})
        (self.c / "R").mkdir()

    def add(self, case, prefix="T"):
        case.folder = f"{prefix}{len(self.cases):03d}"
        self.cases.append(case)
        write_tree(self.c / case.folder, case.before)
        self.lines.append(f"CD \\{case.folder}")
        for line in case.command or ["MORVANE {args}> {out}.OUT"]:
            self.lines.append(line.format(args=case.args, out=f"C:\\R\\{case.folder}"))
            if line.startswith("MORVANE"):
                # A false IF would still create a redirection file: the mark is a folder.
                self.lines.append(f"IF ERRORLEVEL 1 MD C:\\R\\{case.folder}.BAD")
        self.results.add(f"{case.folder}.OUT")
        return case

    def line(self, text, result=None):
        """A batch line of the launch's own; result: the file it leaves in C:\\R."""
        self.lines.append(text)
        if result:
            self.results.add(result)

    def run(self, mounts=(), timeout=30, cycles="max", **settings):
        """Runs the launch; a launch takes seconds, so one that takes timeout
        seconds has hung (a run that overwrote DOS, say) and is killed."""
        self.log, _ = run_dosbox(self.c, self.lines + ["ECHO done> C:\\R\\DONE"], mounts, cycles, timeout, **settings)
        self.results_seen = {p.name: None if p.is_dir() else p.read_bytes() for p in (self.c / "R").iterdir()}

    def faults(self):
        """Every way the drive C: differs from what the cases should have left."""
        faults = []
        if "DONE" not in self.results_seen:
            faults.append("the batch did not finish; DOSBox said:\n" + self.log[-3000:])
        elif self.results_seen["DONE"] != b"done\r\n":
            # DOSBox reports a write to a host folder done before the host has
            # taken it, so a full host disk shows as empty files everywhere.
            faults.append(f"C:\\R\\DONE holds {show(self.results_seen['DONE'])}, should hold b'done\\r\\n': "
                          f"the host lost DOSBox's writes (is the file system of {self.c} full?), "
                          "so the faults below may be the host's")
        bad = sorted(name for name in self.results_seen if name.endswith(".BAD"))
        for name in set(self.results_seen) - self.results - {"DONE"} - set(bad):
            faults.append(f"C:\\R\\{name} should not be there")
        top = {p.name for p in self.c.iterdir()}
        expected_top = {"BIN", "R", "RUN.BAT"} | {c.folder for c in self.cases}
        for name in sorted(top - expected_top):
            path = self.c / name
            what = f"a folder holding {sorted(read_tree(path))}" if path.is_dir() else show(path.read_bytes())
            faults.append(f"C:\\{name} should not be there: {what}")
        faults += [f"C:\\BIN\\{f}" for f in tree_faults({"MORVANE.COM": self.program}, read_tree(self.c / "BIN"))]
        for case in self.cases:
            case_faults = []
            out = self.results_seen.get(f"{case.folder}.OUT")
            after = read_tree(self.c / case.folder) if (self.c / case.folder).is_dir() else {}
            if out is None:
                case_faults.append("did not run")
            elif callable(case.out):
                fault = case.out(out, after)
                if fault:
                    case_faults.append(fault)
            else:
                want = self.help_text if case.out == HELP else as_dos_prints(case.out)
                if out != want:
                    case_faults.append(f"printed {show(out, 400)}, should print {show(want, 400)}")
            if f"{case.folder}.BAD" in self.results_seen:
                case_faults.append("exit status not 0")
            if not callable(case.out):
                case_faults += tree_faults(case.after, after)
            if case_faults:
                faults.append(f"{case.what} (MORVANE {case.args!r}, in C:\\{case.folder}):\n    "
                              + "\n    ".join(case_faults))
        return faults


# --- The groups. -------------------------------------------------------------


def group_table(args, root):
    launch = Launch(args.program, args.help_bytes, root)
    cdrom = root / "cdrom"
    write_tree(cdrom, {"IN.TXT": CR_TEXT})
    for case in table_cases():
        launch.add(case)
    # A second drive whose current folder is not its root: a name with its
    # drive alone (E:OUT.TXT) is in that folder.
    second = root / "e"
    write_tree(second, {"SUB": None})
    case = Case("output on another drive, in its current folder", "IN.TXT E:OUT.TXT", {"IN.TXT": CR_TEXT}, "")
    case.command = ["E:", "CD \\SUB", "C:", "MORVANE {args}> {out}.OUT"]
    launch.add(case)
    launch.run(mounts=[f"mount d {cdrom} -t cdrom", f"mount e {second}"])
    faults = launch.faults()
    faults += [f"D:\\ (CD-ROM): {f}" for f in tree_faults({"IN.TXT": CR_TEXT}, read_tree(cdrom))]
    faults += [f"E:\\: {f}" for f in tree_faults({"SUB": None, "SUB/OUT.TXT": convert_by_reference(CR_TEXT)},
                                                  read_tree(second))]
    return faults, len(launch.cases)


def group_conversions(args, root):
    launch = Launch(args.program, args.help_bytes, root)
    for case in conversion_cases(args.sizes):
        launch.add(case, "V")
    launch.run()
    return launch.faults(), len(launch.cases)


def dir_listing(data):
    """The names, sizes and free bytes in the output of DOS's DIR command."""
    text = data.decode("latin-1")
    names = {}
    for match in re.finditer(r"^(\S+) +(\S*) +([\d,]+) \d\d[-./]\d\d[-./]\d\d", text, re.M):
        names[match[1] + ("." + match[2] if match[2] else "")] = int(match[3].replace(",", ""))
    free = re.search(r"([\d,]+) Bytes free", text)
    return names, int(free[1].replace(",", "")) if free else None


def floppy_files(image, env):
    """{name: bytes} of every file in the image's root folder, read by mtools."""
    listing = subprocess.run([tool("mdir"), "-i", str(image), "-b", "::/"], env=env, capture_output=True, text=True)
    return {name: subprocess.run([tool("mtype"), "-i", str(image), f"::/{name}"], env=env, capture_output=True).stdout
            for name in (line.rsplit("/", 1)[-1] for line in listing.stdout.split())}


def group_floppy(args, root):
    """A conversion too big for a 1.44 MB floppy, twice, then one that fits."""
    image = root / "floppy.img"
    subprocess.run([tool("mkfs.fat"), "-C", str(image), "1440"], check=True, stdout=subprocess.DEVNULL)
    keep = b"a file of the user's, read-only\r\n"
    (root / "KEEP.TXT").write_bytes(keep)
    mtools = {"MTOOLS_SKIP_CHECK": "1", **os.environ}
    subprocess.run([tool("mcopy"), "-i", str(image), str(root / "KEEP.TXT"), "::/KEEP.TXT"], check=True, env=mtools)
    subprocess.run([tool("mattrib"), "-i", str(image), "+r", "::/KEEP.TXT"], check=True, env=mtools)

    free_at_start = 1474560 - 33 * 512  # FAT12: boot sector, two FATs of 9 sectors, 14 of root folder
    cluster = 512
    big = prose(1_500_000, 3)  # its conversion needs more than the whole floppy
    small = prose(600_000, 4)
    small_out = convert_by_reference(small)
    used_by_keep = -(-len(keep) // cluster) * cluster
    used_by_small = -(-len(small_out) // cluster) * cluster

    launch = Launch(args.program, args.help_bytes, root)
    steps = []  # (case, the floppy's files and free bytes afterwards)

    def step(case, files, free):
        case.command = ["MORVANE {args}> {out}.OUT", "DIR A:\\> {out}.DIR"]
        launch.add(case, "F")
        launch.results.add(f"{case.folder}.DIR")
        steps.append((case, files, free))

    keep_only = {"KEEP.TXT": len(keep)}
    with_out = {"KEEP.TXT": len(keep), "OUT.TXT": len(small_out)}
    step(Case("output name of a read-only file on the floppy", r"IN.TXT A:\KEEP.TXT", {"IN.TXT": CR_TEXT},
              exists(r"A:\KEEP.TXT")), keep_only, free_at_start - used_by_keep)
    step(Case("a read-only input on the floppy", r"A:\KEEP.TXT OUT.TXT", {}, "",
              {"OUT.TXT": convert_by_reference(keep)}), keep_only, free_at_start - used_by_keep)
    for name in [r"A:\OUT[1].TXT", r"a:\a.b.c", r"A:OUT..TXT"]:
        step(Case(f"output name {name} that DOS cannot create, on the floppy", f"IN.TXT {name}", {"IN.TXT": CR_TEXT},
                  cannot_create(name)), keep_only, free_at_start - used_by_keep)
    for attempt in ("first", "second"):
        step(Case(f"conversion too big for the floppy, {attempt} time", r"BIG.TXT A:\OUT.TXT", {"BIG.TXT": big},
                  error_writing(r"A:\OUT.TXT")), keep_only, free_at_start - used_by_keep)
    step(Case("conversion that fits on the floppy", r"SMALL.TXT A:\OUT.TXT", {"SMALL.TXT": small}, ""),
         with_out, free_at_start - used_by_keep - used_by_small)
    step(Case("conversion too big for what is left of the floppy", r"BIG.TXT a:\out2.txt", {"BIG.TXT": big},
              error_writing(r"a:\out2.txt")), with_out, free_at_start - used_by_keep - used_by_small)
    # A floppy whose root folder has no entry left: nothing can be created there.
    full_root = root / "full-root.img"
    subprocess.run([tool("mkfs.fat"), "-C", str(full_root), "1440"], check=True, stdout=subprocess.DEVNULL)
    entries = root / "entries"
    entries.mkdir()
    for n in range(224):
        (entries / f"F{n:03d}.TXT").write_bytes(b"%d\r\n" % n)
    subprocess.run([tool("mcopy"), "-i", str(full_root), *sorted(map(str, entries.iterdir())), "::/"], env=mtools,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    full_root_before = floppy_files(full_root, mtools)
    launch.add(Case("output in a root folder with no entry left", r"IN.TXT B:\OUT.TXT", {"IN.TXT": CR_TEXT},
                    cannot_create(r"B:\OUT.TXT")), "F")
    launch.run(mounts=[f"imgmount a {image} -t floppy", f"imgmount b {full_root} -t floppy"])
    faults = launch.faults()
    if len(full_root_before) != 224 or floppy_files(full_root, mtools) != full_root_before:
        faults.append(f"the floppy with a full root folder held {len(full_root_before)} files before and "
                      f"{len(floppy_files(full_root, mtools))} after; should hold its 224 files, unchanged")

    for case, files, free in steps:
        listing = launch.results_seen.get(f"{case.folder}.DIR")
        if listing is None:
            continue
        names, free_seen = dir_listing(listing)
        if names != files or free_seen != free:
            faults.append(f"{case.what}: DIR A:\\ afterwards shows {names}, {free_seen} bytes free; "
                          f"should show {files}, {free} bytes free")
    # The floppy as another system reads it: the files, their bytes, the
    # read-only mark kept, and a file system without lost clusters.
    faults += [f"the floppy's {f}" for f in tree_faults({"KEEP.TXT": keep, "OUT.TXT": small_out},
                                                         floppy_files(image, mtools))]
    attributes = subprocess.run([tool("mattrib"), "-i", str(image), "::/KEEP.TXT"], env=mtools,
                                capture_output=True, text=True).stdout
    if "R" not in attributes.split("::")[0]:
        faults.append(f"KEEP.TXT lost its read-only mark: {attributes.strip()}")
    check = subprocess.run([tool("fsck.fat"), "-n", str(image)], capture_output=True, text=True)
    if check.returncode != 0:
        faults.append(f"fsck.fat finds the floppy damaged:\n{check.stdout}{check.stderr}")
    return faults, len(launch.cases)


def free_memory_kb(mem_output):
    match = re.search(rb"(\d+) Kb free conventional memory", mem_output)
    return int(match[1]) if match else None


def probe_program(size):
    """A .COM of size bytes that prints PROBE and ends: DOS loads it where it loads MORVANE.COM."""
    message = b"PROBE\r\n$"
    code = bytes([0xB4, 0x09, 0xBA, 12, 0x01, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21])  # 09h, then 4Ch
    return (code + message).ljust(size, b"\0")


PROBE_LOADED = b"PROBE\r\n"


def group_memory(args, root):
    """Less and less free memory (LOADFIX -N), down to less than DOS loads the program into.

    Wherever DOS loads a probe of the program's size, the program ends in the
    help text, its message, or the conversion; "Not enough memory" creates
    nothing; where DOS refuses the probe it refuses the program, and nothing
    is created. After every step DOS's memory is whole again (MEM).
    """
    # LOADFIX's first run leaves 1 KiB more free than before it: each launch
    # runs it once before it measures.
    warm_up = ["LOADFIX -1> NUL", "LOADFIX -F> NUL"]
    first = Launch(args.program, args.help_bytes, root / "first")
    for line in warm_up:
        first.line(line)
    first.line("MEM> C:\\R\\MEM", "MEM")
    first.run()
    free_kb = free_memory_kb(first.results_seen.get("MEM", b""))
    if free_kb is None:
        return ["MEM did not say how much memory is free:\n" + first.log[-2000:]], 0
    probe = probe_program(len(first.program))
    # DOS needs the file, the program segment prefix and 256 bytes more: the
    # steps begin below that, and go on past a full segment's worth.
    least_guess_kb = (len(probe) + 512) // 1024 + 1
    steps = list(range(96, 66, -4)) + list(range(66, least_guess_kb - 3, -1))
    launch = Launch(args.program, args.help_bytes, root / "sweep")
    for line in warm_up:
        launch.line(line)
    launch.line("MEM> C:\\R\\MEM", "MEM")
    small_text, large_text = prose(200, 5), mixed(100_000, 6)
    probes = {}  # KiB left free -> the probe's case
    outcomes = []  # (the case, KiB left free, what)

    def loaded(left_kb):
        return launch.results_seen.get(f"{probes[left_kb].folder}.OUT") == PROBE_LOADED

    def refused_by_dos(out, after, before):
        if out == b"" and after == before:
            return None
        return f"printed {show(out)} and left {sorted(after)}: DOS loads no program of its size, so nothing"

    for left_kb in steps:
        launch.line(f"LOADFIX -{free_kb - left_kb}> C:\\R\\L{left_kb}.LFX", f"L{left_kb}.LFX")
        probes[left_kb] = launch.add(Case(f"the probe with {left_kb} KiB free", "", {"PROBE.COM": probe},
                                          lambda out, after: None, command=["PROBE> {out}.OUT"]), "M")
        fixed = [("help", "/?", {}, HELP), ("a name missing", "IN.TXT", {"IN.TXT": CR_TEXT}, NAMES_MISSING),
                 ("missing input", "ABSENT.TXT OUT.TXT", {}, FILE_ERROR),
                 ("output taken", "IN.TXT OUT.TXT", {"IN.TXT": CR_TEXT, "OUT.TXT": OLD_TEXT}, exists("OUT.TXT"))]
        for what, command_args, before, message in fixed:
            want = args.help_bytes if message == HELP else as_dos_prints(message)

            def check(out, after, before=before, want=want, left_kb=left_kb):
                if not loaded(left_kb):
                    return refused_by_dos(out, after, before)
                if out == want and after == before:
                    return None
                return f"printed {show(out)} and left {sorted(after)}: should print {show(want)} and create nothing"

            launch.add(Case(f"{what} with {left_kb} KiB free", command_args, before, check), "M")
        for what, data in (("a small file", small_text), ("a file larger than the buffers", large_text)):
            expected = convert_by_reference(data)

            def check(out, after, data=data, expected=expected, left_kb=left_kb):
                if not loaded(left_kb):
                    return refused_by_dos(out, after, {"IN.TXT": data})
                if out == b"" and after == {"IN.TXT": data, "OUT.TXT": expected}:
                    return None
                if out == as_dos_prints(not_enough_memory("OUT.TXT")) and after == {"IN.TXT": data}:
                    return None
                return (f"printed {show(out)} and left {sorted(after)} "
                        f"(OUT.TXT {'right' if after.get('OUT.TXT') == expected else 'wrong'}): "
                        "should convert, or print the memory message and create nothing")

            case = launch.add(Case(f"{what} with {left_kb} KiB free", "IN.TXT OUT.TXT", {"IN.TXT": data}, check), "M")
            outcomes.append((case, left_kb, what))
        launch.line(f"LOADFIX -F> C:\\R\\L{left_kb}.LFF", f"L{left_kb}.LFF")
        launch.line(f"MEM> C:\\R\\L{left_kb}.MEM", f"L{left_kb}.MEM")
    launch.run()
    faults = launch.faults()
    sweep_free_kb = free_memory_kb(launch.results_seen.get("MEM") or b"")
    for left_kb in steps:
        after_kb = free_memory_kb(launch.results_seen.get(f"L{left_kb}.MEM") or b"")
        if after_kb is None or after_kb != sweep_free_kb:
            faults.append(f"after the runs with {left_kb} KiB free, MEM says {after_kb} KiB free, not "
                          f"{sweep_free_kb}: a run damaged DOS's memory")
    loads = [left_kb for left_kb in steps if loaded(left_kb)]
    if not loads or min(loads) == min(steps) or any(left_kb not in loads for left_kb in steps if left_kb > min(loads)):
        faults.append(f"DOS loaded the probe with {loads} KiB free, of {steps}: the steps should begin where it "
                      "does not and go on where it does")
    else:
        print(f"  DOS loads a program of {len(probe)} bytes with {min(loads)} KiB free, not with {min(loads) - 1}")
    for what in ("a small file", "a file larger than the buffers"):
        runs = [(left, launch.results_seen.get(f"{c.folder}.OUT")) for c, left, w in outcomes
                if w == what and left in loads]
        converted = [left for left, out in runs if out == b""]
        refused = [left for left, out in runs if out == as_dos_prints(not_enough_memory("OUT.TXT"))]
        if not converted or not refused:
            faults.append(f"{what}: converted with {converted} KiB free and refused with {refused} KiB: "
                          "the most memory should convert, the least refuse")
        elif min(converted) < max(refused):
            faults.append(f"{what}: converted with {min(converted)} KiB free but refused with {max(refused)} KiB")
        else:
            print(f"  {what}: converts with {min(converted)} KiB free, refused with {max(refused)} KiB")
    return faults, len(launch.cases)


def group_processor(args, root):
    """The processor check: the program on DOSBox's 386, and test builds that read FLAGS as older ones give them.

    An 8086, a 186 or a 286 gets the message at once, whatever the command
    line, status 0, and nothing is created or changed.
    """
    if not args.older_processor_build:
        return ["name the test builds that take the processor for an older one (--older-processor-build)"], 0
    faults, count = [], 0
    for build in args.older_processor_build:
        launch = Launch(build, args.help_bytes, root / build.stem)
        for what, command_args, before in [
                ("a conversion", "IN.TXT OUT.TXT", {"IN.TXT": CR_TEXT}),
                ("output taken", "IN.TXT OUT.TXT", {"IN.TXT": CR_TEXT, "OUT.TXT": OLD_TEXT}),
                ("help", "/?", {}), ("no arguments", "", {})]:
            launch.add(Case(f"{what}, {build.name}", command_args, before, OLD_PROCESSOR), "P")
        launch.run()
        faults += launch.faults()
        count += len(launch.cases)
    # DOSBox's 386, the oldest processor it has, at its exact core.
    launch = Launch(args.program, args.help_bytes, root / "on-386")
    for case in [converts("a conversion on a 386", "IN.TXT OUT.TXT", mixed(100_000, 7)),
                 Case("help on a 386", "/?", {}, HELP)]:
        launch.add(case, "P")
    launch.run(cputype="386", core="normal")
    return faults + launch.faults(), count + len(launch.cases)


def group_stopped(args, root):
    """A conversion stopped part way (DOSBox killed, as a PC switched off), then run again.

    What a stop leaves is at most MORVANE's temporary file, never a file, even a
    partial one, under the output's name; the next run converts all the same
    and leaves the old temporary file alone.
    """
    data = b"\r" * (16 << 20)  # a conversion of several seconds at a fixed, slow speed
    expected = convert_by_reference(data)
    stopped = Launch(args.program, args.help_bytes, root / "stopped")
    case = stopped.add(Case("a conversion stopped part way", "IN.TXT OUT.TXT", {"IN.TXT": data}, ""), "S")
    # 2 s: DOSBox has started the program (0.7 s) but not nearly finished.
    stopped.run(timeout=2, cycles="fixed 30000")
    if "DONE" in stopped.results_seen:
        return ["the conversion finished before it could be stopped: give it a larger input"], 1
    left = read_tree(stopped.c / case.folder)
    faults = []
    temporary = {name: value for name, value in left.items() if name.startswith("MORVANE.$")}
    if set(left) - set(temporary) != {"IN.TXT"} or left["IN.TXT"] != data:
        faults.append(f"a stopped conversion left {sorted(left)}: should leave IN.TXT unchanged and at most "
                      "a temporary file")
    for name, value in temporary.items():
        if value is None or not expected.startswith(value):
            faults.append(f"a stopped conversion's temporary file {name} does not hold the conversion's start")

    again = Launch(args.program, args.help_bytes, root / "again")
    again.add(Case("a conversion run again after a stopped one", "IN.TXT OUT.TXT", left, "",
                   {**left, "OUT.TXT": expected}), "S")
    again.run()
    return faults + again.faults(), 2


GROUPS = {"table": group_table, "conversions": group_conversions, "floppy": group_floppy, "memory": group_memory,
          "stopped": group_stopped, "processor": group_processor}


def tool(name):
    found = shutil.which(name) or shutil.which(name, path="/usr/sbin:/sbin")
    if not found:
        sys.exit(f"{name} is needed (Debian: dosfstools, mtools)")
    return found


def read_sizes(headers):
    """The buffer sizes the build uses, as its headers define them."""
    sizes = {}
    for header in headers:
        for name, value in re.findall(r"constexpr\s+std::size_t\s+(\w+_size)\s*=\s*([^;]+);", header.read_text()):
            value = re.sub(r"std::size_t\{(\d+)\}", r"\1", value)
            if re.fullmatch(r"[\d\s*+()]+", value):
                sizes[name] = eval(value)  # digits and arithmetic only, checked above
    return sizes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", type=Path, required=True, help="MORVANE.COM")
    parser.add_argument("--help-text", type=Path, required=True, help="the help text, with LF line ends")
    parser.add_argument("--sizes-from", type=Path, action="append", default=[],
                        help="a header defining the buffer sizes (input_block_size = ...)")
    parser.add_argument("--size", type=int, action="append", default=[], help="a further buffer size")
    parser.add_argument("--group", choices=GROUPS, action="append", help="the groups to run (all by default)")
    parser.add_argument("--older-processor-build", type=Path, action="append", default=[],
                        help="a test build of MORVANE.COM that takes the processor for an 8086 or a 286")
    parser.add_argument("--keep", type=Path, help="keep the drives of the launches under this folder")
    args = parser.parse_args()
    args.help_bytes = args.help_text.read_bytes().replace(b"\n", b"\r\n")
    named = read_sizes(args.sizes_from)
    wanted = ["input_block_size", "output_buffer_size", "smallest_output_buffer_size"]
    if args.sizes_from and not all(name in named for name in wanted):
        sys.exit(f"the headers define {named}; the sizes needed are {wanted}")
    args.sizes = sorted({named[name] for name in wanted if name in named} | set(args.size))
    if "read_gap_size" in named:
        # The two buffers as one, converted in place: its first block (the
        # buffer less the gap), the buffer itself, and its first piece (what
        # fits the gap at three bytes out for one in, less the kernels' 64
        # bytes of slack).
        buffer = named["input_block_size"] + named["output_buffer_size"]
        gap = named["read_gap_size"]
        args.sizes = sorted(set(args.sizes) | {buffer - gap, buffer, (gap - 64) // 3})
    if not args.sizes:
        sys.exit("name the buffer sizes: --sizes-from HEADER or --size N")
    print(f"buffer sizes: {args.sizes}")
    if not shutil.which("dosbox"):
        sys.exit("dosbox is needed (Debian: dosbox)")

    failed = False
    for group in args.group or list(GROUPS):
        root = Path(tempfile.mkdtemp(prefix=f"morvane-dos-{group}-", dir=args.keep))
        try:
            faults, count = GROUPS[group](args, root)
        finally:
            if not args.keep:
                shutil.rmtree(root, ignore_errors=True)
        print(f"{group}: {count} cases, {len(faults)} faults")
        for fault in faults:
            print("  " + fault)
        failed |= bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
