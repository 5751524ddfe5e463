#!/usr/bin/env python3
"""Times MORVANE against dd, cat and unix2dos on generated text and prints the ratios.

Builds the `bench` preset, writes the inputs with make_text (seeded, so every
run measures the same bytes), and times whole commands with hyperfine: every
round runs each command once, in turn, so that a slow spell of the machine
falls on all of them alike; the figures are medians over the rounds, with
their min and max. Output files go next to the inputs, on the same disk, and
are removed before every run. The page cache is warm: one untimed round
comes first.

Large inputs, every kind make_text writes: MORVANE beside dd
bs=1M, cat (through sh, for its redirection) and perfect_kernel, the
command's own design with memcpy in place of the conversion, writing as many
bytes as the conversion does; unix2dos -n on prose. Ratios are taken within
each round and their median printed. Small files: one of 1 KiB, each process started
directly, against dd and unix2dos -n; and a shell loop over 10,000
files of 1 to 8 KiB, against the same loop with cat, dd and unix2dos -n.
Then MORVANE's peak resident memory for 1 KiB, 16 MiB and the large input,
and the in-memory filter benchmark (filter_bench), each kernel's GB/s
beside memcpy's.

With --baseline, another version is timed in the same rounds and printed
beside this one, with this one's time over its own, so that a before and
after come from one run. The baseline is a git revision (a commit, tag or
branch: it is checked out in a worktree under build/baseline/ and its bench
preset built there, once), a bench build folder (its morvane and
bench/filter_bench), or a morvane program alone (then filter_bench runs for
this version only). The two filter_bench programs run in turns, twice each,
and their GB/s are medians over the turns' repetitions.

Installs hyperfine, dos2unix and GNU time with apt-get when they are missing.

With --smoke, every part runs once on small inputs (64 KiB, 20 small files,
one round), each command started directly instead of by hyperfine, and no
figure or target means anything: a check that every benchmark still runs,
for CI.

    bench/compare.py [--rounds N] [--size MIB] [--files N] [--data DIR] [--no-build] [--baseline WHAT] [--smoke]
"""

import argparse
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench")
KINDS = ["cr", "lf", "none", "words", "every4", "crlf", "random", "alllf", "allcr"]
# Inputs dense with line ends: the command within 25% of the perfect kernel,
# the kernel at least half of memcpy's speed in memory.
DENSE_KINDS = ["words", "every4", "crlf", "random", "allcr"]
FILTER_DENSE_KINDS = ["words", "every4", "random", "crlf", "alllf", "allcr"]
KIND_TEXT = {
    "cr": "prose, CR line ends",
    "lf": "prose, LF line ends",
    "none": "prose, no line ends",
    "words": "word list, CR line ends",
    "every4": "a CR every 4 bytes",
    "random": "random CR, LF, letters",
    "alllf": "all LF (output 2x)",
    "allcr": "all CR (output 3x)",
    "crlf": "CR LF pairs (output 2x)",
}
FILTER_KINDS = ["cr", "lf", "none", "words", "every4", "random", "alllf", "allcr", "crlf"]


def progress(text):
    """Shows how far a step has come: on one line rewritten in place in a
    terminal, a line per step in a log."""
    if sys.stderr.isatty() and sys.stdout.isatty():
        print(f"\r\033[K{text}", end="", file=sys.stderr, flush=True)
    else:
        print(text, file=sys.stderr, flush=True)


def progress_done():
    if sys.stderr.isatty() and sys.stdout.isatty():
        print(file=sys.stderr, flush=True)


def converted_size(path):
    """The size of the conversion of the file: every CR adds two bytes, every LF one."""
    size = 0
    with open(path, "rb") as f:
        while block := f.read(1 << 24):
            size += len(block) + 2 * block.count(b"\r") + block.count(b"\n")
    return size


def run(args, **kwargs):
    return subprocess.run(args, check=True, **kwargs)


# Set by --smoke: commands run once each, without hyperfine.
SMOKE = False


def ensure_tools():
    tools = (("unix2dos", "dos2unix"), ("/usr/bin/time", "time")) + ((() if SMOKE else (("hyperfine", "hyperfine"),)))
    missing = [pkg for tool, pkg in tools if not shutil.which(tool)]
    if not missing:
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    print("installing " + " ".join(missing), flush=True)
    # Into the progress stream: the results alone go to standard output.
    run(sudo + ["apt-get", "update", "-qq"], env=env, stdout=sys.stderr)
    run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing, env=env, stdout=sys.stderr)


def build():
    run(["cmake", "--workflow", "--preset", "bench"], cwd=ROOT, stdout=subprocess.DEVNULL)


def make_input(kind, size, path):
    if not os.path.exists(path) or os.path.getsize(path) != size:
        run([os.path.join(BUILD, "bench", "make_text"), kind, str(size), path])
    return path


def timed_runs(commands, output, runs=1, sync=True):
    """Runs each command the given number of times, in order; returns each
    command's wall times in seconds.

    Before each run the last output is removed (and, with sync, everything
    is synced, so that no run pays for writing back the one before it).
    """
    prepare = f"sh -c 'rm -f {output}; sync'" if sync else f"rm -f {output}"
    if SMOKE:
        times = []
        for command in commands:
            times.append([])
            for _ in range(runs):
                run(shlex.split(prepare))
                started = time.monotonic()
                run(shlex.split(command), stdout=subprocess.DEVNULL)
                times[-1].append(time.monotonic() - started)
        return times
    with tempfile.NamedTemporaryFile(suffix=".json") as report:
        run(["hyperfine", "-N", "--runs", str(runs), "--style", "none", "--prepare", prepare,
             "--export-json", report.name] + commands, stdout=subprocess.DEVNULL)
        with open(report.name) as f:
            return [r["times"] for r in json.load(f)["results"]]


def few_rounds(rounds):
    """The rounds of the slower parts: a third of the rounds, at least 3."""
    return 1 if SMOKE else max(3, rounds // 3)


def size_text(size):
    return f"{size >> 10} KiB" if size < 1 << 20 else f"{size >> 20} MiB"


def hyperfine_round(commands, output):
    """Runs each command once, in order; returns their wall times in seconds."""
    return [times[0] for times in timed_runs(commands, output)]


def peak_rss_kib(args):
    # GNU time, not a fork of this script: a child's peak counts the memory of
    # the process it was forked from, and Python's is larger than MORVANE's.
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + args, check=True, capture_output=True, text=True)
    return int(result.stderr.strip().splitlines()[-1])


def interleaved(plan, output, rounds, what):
    """Medians over rounds of the plan's (kind, name, command) runs, in turn."""
    commands = [command for _, _, command in plan]
    hyperfine_round(commands, output)  # warm the page cache
    times = {(kind, name): [] for kind, name, _ in plan}
    for r in range(rounds):
        progress(f"{what}: round {r + 1} of {rounds}")
        for (kind, name, _), seconds in zip(plan, hyperfine_round(commands, output)):
            times[(kind, name)].append(seconds)
    progress_done()
    if os.path.exists(output):
        os.remove(output)
    return {key: Timing(values) for key, values in times.items()}


def paired(medians, kind, name, base):
    """The median over rounds of name's time over base's in the same round."""
    return statistics.median(a / b for a, b in zip(medians[(kind, name)].values, medians[(kind, base)].values))


class Timing:
    """The median of a command's rounds, with their min and max."""

    def __init__(self, values):
        self.values = values
        self.median = statistics.median(values)
        self.low = min(values)
        self.high = max(values)

    def __truediv__(self, other):
        return self.median / other.median

    def text(self, unit=1000, suffix="ms", digits=0):
        return f"{self.median * unit:.{digits}f} {suffix} ({self.low * unit:.{digits}f}-{self.high * unit:.{digits}f})"


def whole_command(data, size, rounds, baseline):
    morvane = os.path.join(BUILD, "morvane")
    output = os.path.join(data, "out.txt")
    perfect = os.path.join(BUILD, "bench", "perfect_kernel")
    fast, slow = [], []  # (kind, name, command)
    growth = {}
    for kind in KINDS:
        path = make_input(kind, size, os.path.join(data, kind + ".txt"))
        out_size = converted_size(path)
        growth[kind] = out_size / size
        fast.append((kind, "dd", f"dd if={path} of={output} bs=1M status=none"))
        fast.append((kind, "cat", f"sh -c 'cat {path} > {output}'"))
        fast.append((kind, "perfect", f"{perfect} {path} {output} {out_size}"))
        fast.append((kind, "morvane", f"{morvane} {path} {output}"))
        if baseline:
            fast.append((kind, "baseline", f"{baseline.morvane} {path} {output}"))
        if kind == "cr":
            slow.append((kind, "unix2dos", f"unix2dos -q -n {path} {output}"))
    # unix2dos takes many times as long, so it gets rounds of its own and
    # fewer of them; its figure needs less precision.
    medians = interleaved(fast, output, rounds, "morvane, perfect kernel, cat and dd")
    medians.update(interleaved(slow, output, few_rounds(rounds), "unix2dos"))
    return medians, growth


def small_files(data, rounds, files):
    """One 1 KiB file, and a loop over many files of 1 to 8 KiB."""
    morvane = os.path.join(BUILD, "morvane")
    one = make_input("cr", 1024, os.path.join(data, "cr-1k.txt"))
    output = os.path.join(data, "out-1k.txt")
    plan = [("1k", "dd", f"dd if={one} of={output} bs=1M status=none"),
            ("1k", "morvane", f"{morvane} {one} {output}"),
            ("1k", "unix2dos", f"unix2dos -q -n {one} {output}")]
    # Many rounds of one run each: a run takes about a millisecond.
    commands = [command for _, _, command in plan]
    times = {(kind, name): [] for kind, name, _ in plan}
    hyperfine_round(commands, output)
    batches = 1 if SMOKE else 8
    for r in range(batches):
        progress(f"1 KiB file: batch {r + 1} of {batches}")
        for (kind, name, _), runs in zip(plan, timed_runs(commands, output, 1 if SMOKE else 10, sync=False)):
            times[(kind, name)].extend(runs)
    progress_done()
    result = {key: Timing(values) for key, values in times.items()}

    folder = os.path.join(data, f"files-{files}")
    if not os.path.isdir(folder):
        os.makedirs(folder + ".partial", exist_ok=True)
        for i in range(files):
            size = 1024 + (i * 2654435761) % (7 * 1024 + 1)
            make_input("cr", size, os.path.join(folder + ".partial", f"{i:05}.txt"))
        os.rename(folder + ".partial", folder)
    out = os.path.join(data, "files-out")
    loop = "for f in {src}/*.txt; do {cmd}; done"
    each = {
        "cat": 'cat "$f" > {out}/"${{f##*/}}"',
        "dd": 'dd if="$f" of={out}/"${{f##*/}}" bs=1M status=none',
        "morvane": morvane + ' "$f" {out}/"${{f##*/}}"',
        "unix2dos": 'unix2dos -q -n "$f" {out}/"${{f##*/}}"',
    }
    plan = []
    for name, command in each.items():
        body = loop.format(src=folder, cmd=command.format(out=out))
        plan.append(("loop", name, ["sh", "-c", body]))
    loop_times = {name: [] for _, name, _ in plan}
    for r in range(rounds + 1):
        progress(f"{files} files: round {r + 1} of {rounds + 1}")
        for _, name, command in plan:
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            run(["sync"])
            started = time.monotonic()
            run(command)
            if r > 0:  # the first round warms the cache
                loop_times[name].append(time.monotonic() - started)
    progress_done()
    shutil.rmtree(out, ignore_errors=True)
    for name, values in loop_times.items():
        result[("loop", name)] = Timing(values)
    return result


def memory(data, size):
    morvane = os.path.join(BUILD, "morvane")
    output = os.path.join(data, "out.txt")
    small = make_input("cr", 1024, os.path.join(data, "cr-1k.txt"))
    middle = make_input("cr", 16 << 20, os.path.join(data, "cr-16m.txt"))
    large = os.path.join(data, "cr.txt")
    result = {}
    for label, path in (("1 KiB", small), ("16 MiB", middle), (size_text(size), large)):
        if os.path.exists(output):
            os.remove(output)
        result[label] = peak_rss_kib([morvane, path, output])
    os.remove(output)
    return result


def filter_bench_once(program):
    """Every repetition's GB/s, by (kernel, kind) and, for the runs on a block
    in cache (KERNEL/KIND/block), by (kernel, kind + "/block")."""
    raw = subprocess.run([program, "--benchmark_format=json",
                          "--benchmark_min_time=" + ("0.001" if SMOKE else "0.5"), "--benchmark_repetitions=3"],
                         check=True, capture_output=True, text=True).stdout
    rates = {}
    for b in json.loads(raw)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        version, kind = b["run_name"].split("/", 1)
        rates.setdefault((version, kind), []).append(b["GB/s"])
    return rates


def filter_benches(programs):
    """The medians of each program's repetitions, the programs run in turns."""
    turns = 1 if SMOKE else 2
    rates = [{} for _ in programs]
    for turn in range(turns):
        for i, program in enumerate(programs):
            progress(f"filter_bench: turn {turn + 1} of {turns}, program {i + 1} of {len(programs)}")
            for key, values in filter_bench_once(program).items():
                rates[i].setdefault(key, []).extend(values)
    progress_done()
    return [{key: statistics.median(values) for key, values in r.items()} for r in rates]


class Baseline:
    """The version --baseline names: its morvane and, where it has one, its filter_bench."""

    def __init__(self, what):
        self.label = what
        if os.path.isdir(what):
            folder = what
        elif os.path.isfile(what):
            self.morvane, self.filter_bench = os.path.abspath(what), None
            return
        else:
            folder = self.build_revision(what)
        self.morvane = os.path.join(folder, "morvane")
        program = os.path.join(folder, "bench", "filter_bench")
        self.filter_bench = program if os.path.isfile(program) else None
        if not os.path.isfile(self.morvane):
            sys.exit(f"--baseline {what}: no morvane in {folder}")

    @staticmethod
    def build_revision(revision):
        found = subprocess.run(["git", "rev-parse", "--verify", "--quiet", revision + "^{commit}"], cwd=ROOT,
                               capture_output=True, text=True)
        if found.returncode != 0:
            sys.exit(f"--baseline {revision}: neither a folder, a program nor a git revision")
        commit = found.stdout.strip()
        tree = os.path.join(ROOT, "build", "baseline", commit[:12])
        if not os.path.isdir(tree):
            os.makedirs(os.path.dirname(tree), exist_ok=True)
            run(["git", "worktree", "add", "--detach", tree, commit], cwd=ROOT, stdout=sys.stderr,
                stderr=subprocess.STDOUT)
        progress(f"building {revision} ({commit[:12]}) in {tree}")
        run(["cmake", "--workflow", "--preset", "bench"], cwd=tree, stdout=subprocess.DEVNULL)
        return os.path.join(tree, "build", "bench")


def machine():
    cpu = "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    return f"{cpu}, {os.cpu_count()} logical CPUs, {os.uname().sysname} {os.uname().release}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=10, help="timed rounds (default 10)")
    parser.add_argument("--size", type=int, default=256, help="input size in MiB (default 256)")
    parser.add_argument("--files", type=int, default=10000, help="small files in the loop (default 10000)")
    parser.add_argument("--data", default=os.path.join(ROOT, "build", "bench-data"),
                        help="folder for inputs and outputs (default build/bench-data)")
    parser.add_argument("--no-build", action="store_true", help="use the existing build/bench")
    parser.add_argument("--baseline", metavar="WHAT",
                        help="another version, timed in the same rounds and printed beside this one: a git revision"
                             " (built in build/baseline/), a bench build folder, or a morvane program")
    parser.add_argument("--smoke", action="store_true",
                        help="run every part once on small inputs, without hyperfine: a check that it runs, no figure")
    args = parser.parse_args()
    if args.smoke:
        global SMOKE
        SMOKE = True
        args.rounds, args.files = 1, 20

    ensure_tools()
    if not args.no_build:
        build()
    baseline = Baseline(args.baseline) if args.baseline else None
    os.makedirs(args.data, exist_ok=True)
    size = 64 << 10 if SMOKE else args.size << 20

    medians, growth = whole_command(args.data, size, args.rounds, baseline)
    small = small_files(args.data, few_rounds(args.rounds), args.files)
    rss = memory(args.data, size)
    programs = [os.path.join(BUILD, "bench", "filter_bench")]
    if baseline and baseline.filter_bench:
        programs.append(baseline.filter_bench)
    all_rates = filter_benches(programs)
    rates = all_rates[0]
    baseline_rates = all_rates[1] if len(all_rates) > 1 else None

    print(f"machine: {machine()}")
    print(f"whole command, {size_text(size)} input, {args.rounds} interleaved rounds: dd's median (min-max) wall time,"
          " and each command's time over dd's or the perfect kernel's in the same round, median of the rounds")
    print(f"  {'input':<26}{'out/in':>7}{'dd':>20}{'cat/dd':>8}{'perfect/dd':>11}{'morvane/dd':>11}"
          f"{'morvane/perfect':>16}" + (f"{'baseline/perfect':>17}{'morvane/baseline':>17}" if baseline else "")
          + f"{'unix2dos':>10}")
    for kind in KINDS:
        dd = medians[(kind, "dd")]
        u2d = medians.get((kind, "unix2dos"))
        u2d_text = f"{u2d.median * 1000:8.0f}ms" if u2d else f"{'-':>10}"
        print(f"  {KIND_TEXT[kind]:<26}{growth[kind]:7.2f}{dd.text():>20}{paired(medians, kind, 'cat', 'dd'):7.2f}x"
              f"{paired(medians, kind, 'perfect', 'dd'):10.2f}x{paired(medians, kind, 'morvane', 'dd'):10.2f}x"
              f"{paired(medians, kind, 'morvane', 'perfect'):15.2f}x"
              + (f"{paired(medians, kind, 'baseline', 'perfect'):16.2f}x"
                 f"{paired(medians, kind, 'morvane', 'baseline'):16.3f}x" if baseline else "") + u2d_text)

    print(f"small files: one 1 KiB file (median, min-max of {1 if SMOKE else 80} runs), and a loop over "
          f"{args.files} files of 1 to 8 KiB (median, min-max of {few_rounds(args.rounds)} rounds)")
    for name in ("dd", "cat", "morvane", "unix2dos"):
        one, loop = small.get(("1k", name)), small[("loop", name)]
        one_text = one.text(1000, "ms", 2) if one else "-"  # cat needs a shell to redirect: loop only
        print(f"  {name:<10}{one_text:>26}{loop.text(1, 's', 2):>26}")
    print(f"  morvane/dd, 1 KiB: {small[('1k', 'morvane')] / small[('1k', 'dd')]:.2f}x;"
          f" loop, morvane/cat: {small[('loop', 'morvane')] / small[('loop', 'cat')]:.2f}x")

    print("peak resident memory of morvane")
    for label, kib in rss.items():
        print(f"  {label:<10}{kib / 1024:6.1f} MiB")

    versions = []
    for version, _ in rates:
        if version not in versions:
            versions.append(version)
    kernels = [v for v in versions if v != "memcpy"]
    print("filter alone, in memory (filter_bench), GB/s of input, median of the repetitions; the command's kernel"
          " over memcpy")
    print("  " + f"{'input':<26}" + "".join(f"{v:>10}" for v in versions) + f"{kernels[0] + '/memcpy':>14}")
    for kind in FILTER_KINDS:
        print("  " + f"{KIND_TEXT[kind]:<26}" + "".join(f"{rates[(v, kind)]:10.2f}" for v in versions)
              + f"{rates[(kernels[0], kind)] / rates[('memcpy', kind)]:13.2f}x")
    cached = [kind for kind in FILTER_KINDS if (kernels[0], kind + "/block") in rates]
    if cached:
        print("the same on a block in cache, refilled with new text for each call (KERNEL/KIND/block), GB/s")
        print("  " + f"{'input':<26}" + "".join(f"{v:>10}" for v in kernels))
        for kind in cached:
            print("  " + f"{KIND_TEXT[kind]:<26}" + "".join(f"{rates[(v, kind + '/block')]:10.2f}" for v in kernels))

    if baseline_rates:
        shared = [v for v in versions if any(key[0] == v for key in baseline_rates)]
        print(f"the baseline's filter_bench ({baseline.label}), run in turns with this one's: GB/s, and this"
              " version's over the baseline's")
        rows = [kind for kind in FILTER_KINDS + [kind + "/block" for kind in FILTER_KINDS]
                if all((v, kind) in baseline_rates and (v, kind) in rates for v in shared)]

        def text(kind):
            return KIND_TEXT[kind.split("/")[0]] + (", block" if kind.endswith("/block") else "")

        print("  " + f"{'input':<26}" + "".join(f"{v:>10}" for v in shared))
        for kind in rows:
            print("  " + f"{text(kind):<26}" + "".join(f"{baseline_rates[(v, kind)]:10.2f}" for v in shared))
        print("  now / then")
        for kind in rows:
            print("  " + f"{text(kind):<26}" + "".join(f"{rates[(v, kind)] / baseline_rates[(v, kind)]:9.3f}x"
                                                      for v in shared))

    fastest = kernels[0]  # the first kernel is the one the command uses
    large = size_text(size)

    def to_memcpy(kind):
        return rates[(fastest, kind)] / rates[("memcpy", kind)]

    targets = [
        ("prose: morvane at most 1.12x the perfect kernel", paired(medians, "cr", "morvane", "perfect") <= 1.12),
    ]
    for kind in DENSE_KINDS:
        targets.append((f"{KIND_TEXT[kind]}: morvane at most 1.25x the perfect kernel",
                        paired(medians, kind, "morvane", "perfect") <= 1.25))
    targets += [
        ("1 KiB: morvane at most 1.0x dd", small[("1k", "morvane")] / small[("1k", "dd")] <= 1.0),
        ("memory: at most 4 MiB at any size", max(rss.values()) <= 4 * 1024),
        (f"filter ({fastest}), prose: at least 0.6x memcpy ({to_memcpy('cr'):.2f})", to_memcpy("cr") >= 0.6),
    ]
    for kind in FILTER_DENSE_KINDS:
        targets.append((f"filter ({fastest}), {KIND_TEXT[kind]}: at least 0.5x memcpy ({to_memcpy(kind):.2f})",
                        to_memcpy(kind) >= 0.5))
    targets += [
        ("1 KiB: peak memory at most 2 MiB", rss["1 KiB"] <= 2048),
        ("small-file loop: morvane no slower than cat", small[("loop", "morvane")] / small[("loop", "cat")] <= 1.0),
        (f"filter ({fastest}): at least 4 GB/s on every input",
         all(rates[(fastest, kind)] >= 4.0 for kind in FILTER_KINDS)),
        ("word list: morvane at most 2.0x dd", paired(medians, "words", "morvane", "dd") <= 2.0),
        ("CR LF pairs: morvane at most 3.0x dd", paired(medians, "crlf", "morvane", "dd") <= 3.0),
        ("prose: morvane at most 1.3x dd", paired(medians, "cr", "morvane", "dd") <= 1.3),
        ("prose: at least 10x faster than unix2dos",
         medians[("cr", "unix2dos")] / medians[("cr", "morvane")] >= 10),
        ("memory: the same for 16 MiB and the large input (within 256 KiB), under 8 MiB",
         abs(rss["16 MiB"] - rss[large]) <= 256 and max(rss.values()) < 8 * 1024),
    ]
    if SMOKE:
        print("targets: not judged, a smoke run measures nothing")
        return
    print("targets")
    for text, met in targets:
        print(f"  {'met    ' if met else 'MISSED '}{text}")


if __name__ == "__main__":
    main()
