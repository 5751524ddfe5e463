#!/usr/bin/env python3
"""Measures MORVANE.COM's conversion speed in DOSBox against a plain copy.

DOSBox runs at `core=normal`, `cycles=fixed 30000`: a fixed number of
emulated instructions a millisecond, each costing about one cycle whatever it
is, so the wall time of a launch is the program's instruction count (and DOS's
file calls), not the host's speed or load. At `cycles=max` DOSBox's own
ramp-up would dominate.

Beside the programs given, every round times the plain copy that bounds
them: bench/dos/read_write.asm, assembled with nasm, which only reads the
input in 16 KiB blocks and writes each (int 21h 3Fh and 40h). Each program's
speed is printed as MB/s and as a share of that copy's in the same rounds.

Each measurement is one DOSBox launch converting (or copying) one input; an
empty launch (the program run without its input, which prints a message or
finds no file and ends) is measured the same way and subtracted. Every round
runs every launch once, in turn, several at a time; the figures are medians
over the rounds. MB/s is millions of input bytes a second. Each output is
checked in the first round, against the reference conversion (the copy's
against the input), so a fast wrong program shows.

The inputs come from bench/make_text (built by the `bench` preset when it is
missing), the same bytes on every run. Give each program as NAME=PATH, so
that several builds (a before and after) are measured in the same rounds.
With --each-kernel REV, the program is built from that git revision once for
each kernel that the DOS build can hold (MORVANE_DOS_KERNEL, the one kernel
it links):

    bench/dos/dos_bench.py [--size MIB] [--rounds N] [--kinds cr,words,...] [--jobs N]
                           [--make-text PATH] [--each-kernel REV] [NAME=MORVANE.COM ...]
"""

import argparse
import concurrent.futures
import hashlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "dos"))
sys.path.insert(0, str(ROOT / "bench"))
from compare import KIND_TEXT  # noqa: E402  (the names of make_text's kinds)
from dosbox import run_dosbox  # noqa: E402

CORE = "normal"
CYCLES = "fixed 30000"
COPY = "plain copy"  # the name of read_write.asm's program in the tables


def converted_digest(path):
    """The SHA-256 and length of the file's conversion: CR to 13 13 10, LF to 13 10."""
    digest = hashlib.sha256()
    length = 0
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            out = b"\r\n".join(part.replace(b"\r", b"\r\r\n") for part in chunk.split(b"\n"))
            digest.update(out)
            length += len(out)
    return digest.hexdigest(), length


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            digest.update(chunk)
    return digest.hexdigest(), path.stat().st_size


def make_text_program(given):
    if given:
        return Path(given)
    program = ROOT / "build" / "bench" / "bench" / "make_text"
    if not program.exists():
        subprocess.run(["cmake", "--preset", "bench"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "bench", "--target", "make_text"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
    return program


def kernel_builds(revision, work):
    """{kernel: MORVANE.COM} built from revision, one for each kernel the DOS build can hold."""
    source = work / ("source-" + re.sub(r"[^\w.-]", "_", revision))
    source.mkdir()
    archive = subprocess.run(["git", "-C", str(ROOT), "archive", revision], check=True, capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", str(source)], input=archive, check=True)
    text = (source / "cmake" / "kernels.cmake").read_text()
    # The portable kernels, and those for every x86 processor; not the
    # vector kernels, which need a check of the processor.
    kernels = re.findall(r"^ *(?:portable_kernel\((\w+)|x86_kernel\((\w+))", text, re.M)
    builds = {}
    for kernel in ["".join(names) for names in kernels]:
        build = source / "build" / f"dos-{kernel}"
        subprocess.run(["cmake", "--preset", "dos", "-B", str(build), f"-DMORVANE_DOS_KERNEL={kernel}"], cwd=source,
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", str(build), "--target", "morvane_com", "-j4"], check=True,
                       stdout=subprocess.DEVNULL)
        builds[kernel] = build / "MORVANE.COM"
    return builds


def copy_program(work):
    """The plain copy, assembled from read_write.asm."""
    program = work / "PLAINRW.COM"
    subprocess.run(["nasm", "-f", "bin", "-o", str(program), str(Path(__file__).with_name("read_write.asm"))],
                   check=True)
    return program


def launch(work, name, program, input_path, check=None):
    """One DOSBox launch in a fresh drive C: converting input_path (None: an empty launch)."""
    c = Path(tempfile.mkdtemp(dir=work)) / "c"
    c.mkdir()
    command = "PLAINRW" if name == COPY else "MORVANE IN.TXT OUT.TXT"
    shutil.copyfile(program, c / (command.split()[0] + ".COM"))
    if input_path is None:
        lines = [command.split()[0] + "> NUL"]
    else:
        os.link(input_path, c / "IN.TXT")  # DOSBox only reads it
        lines = [command + "> MESSAGE.TXT"]
    log, seconds = run_dosbox(c, lines, cycles=CYCLES, core=CORE, timeout=1200)
    fault = None
    if input_path is not None:
        message = (c / "MESSAGE.TXT").read_bytes() if (c / "MESSAGE.TXT").exists() else None
        if message != b"":
            fault = f"printed {message!r}; DOSBox said {log[-500:]}"
        elif check is not None and file_digest(c / "OUT.TXT") != check:
            fault = "wrong output"
    shutil.rmtree(c.parent)
    return seconds, fault


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("programs", nargs="*", help="NAME=PATH of a MORVANE.COM")
    parser.add_argument("--each-kernel", metavar="REV", action="append", default=[],
                        help="build REV (a git revision) once with each of its kernels")
    parser.add_argument("--size", type=int, default=16, help="MiB of each input (16)")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of launches (3)")
    parser.add_argument("--kinds", default=",".join(KIND_TEXT), help="the make_text kinds to convert")
    parser.add_argument("--jobs", type=int, default=4,
                        help="launches at a time (4): at a fixed cycle rate they do not slow each other "
                             "while the machine has a core free for each")
    parser.add_argument("--make-text", help="bench/make_text to write the inputs with")
    args = parser.parse_args()
    programs = {}
    for item in args.programs:
        name, _, path = item.rpartition("=")
        programs[name or Path(path).stem] = Path(path)
    kinds = args.kinds.split(",")
    make_text = make_text_program(args.make_text)

    work = Path(tempfile.mkdtemp(prefix="morvane-dos-bench-"))
    try:
        for revision in args.each_kernel:
            for kernel, path in kernel_builds(revision, work).items():
                programs[kernel if len(args.each_kernel) == 1 else f"{revision}:{kernel}"] = path
        if not programs:
            parser.error("name a program or --each-kernel REV")
        programs[COPY] = copy_program(work)
        inputs = {}
        for kind in kinds:
            inputs[kind] = work / f"{kind}.txt"
            subprocess.run([str(make_text), kind, f"{args.size}M", str(inputs[kind])], check=True)
        expected = {kind: converted_digest(path) for kind, path in inputs.items()}
        copied = {kind: file_digest(path) for kind, path in inputs.items()}
        size = args.size << 20
        print(f"DOSBox core={CORE} cycles={CYCLES}, inputs of {args.size} MiB, median of {args.rounds} rounds, "
              f"{args.jobs} launches at a time")
        for name, path in programs.items():
            print(f"  {name}: {path} ({path.stat().st_size} bytes)")

        times = {}  # (program, kind or None) -> [seconds]
        faults = []
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for round_number in range(args.rounds):
                jobs = {}
                for name, path in programs.items():
                    jobs[pool.submit(launch, work, name, path, None)] = (name, None)
                    for kind in kinds:
                        check = (copied if name == COPY else expected)[kind] if round_number == 0 else None
                        jobs[pool.submit(launch, work, name, path, inputs[kind], check)] = (name, kind)
                for job in concurrent.futures.as_completed(jobs):
                    seconds, fault = job.result()
                    times.setdefault(jobs[job], []).append(seconds)
                    if fault:
                        faults.append(f"{jobs[job][0]} on {jobs[job][1]}: {fault}")

        names = list(programs)
        print(f"\n{'input':28}" + "".join(f"{n:>14}" for n in names) + "   (MB/s; seconds beyond the empty launch)")
        empty = {n: statistics.median(times[(n, None)]) for n in names}
        print(f"{'empty launch (s)':28}" + "".join(f"{empty[n]:>14.2f}" for n in names))
        beyond = {}
        for kind in kinds:
            row = f"{KIND_TEXT.get(kind, kind):28}"
            for n in names:
                beyond[(n, kind)] = statistics.median(times[(n, kind)]) - empty[n]
                seconds = beyond[(n, kind)]
                row += f"{size / 1e6 / seconds:>8.2f} {seconds:>5.1f}" if seconds > 0 else f"{'-':>14}"
            print(row)
        converters = names[:-1]
        print(f"\n{'input':28}" + "".join(f"{n:>14}" for n in converters) + f"   (speed as a share of the {COPY}'s)")
        for kind in kinds:
            row = f"{KIND_TEXT.get(kind, kind):28}"
            for n in converters:
                ok = beyond[(n, kind)] > 0 and beyond[(COPY, kind)] > 0
                row += f"{beyond[(COPY, kind)] / beyond[(n, kind)]:>14.3f}" if ok else f"{'-':>14}"
            print(row)
        for fault in faults:
            print("FAULT: " + fault)
        return 1 if faults else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
