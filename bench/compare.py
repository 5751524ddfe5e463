#!/usr/bin/env python3
"""Times MORVANE against dd and unix2dos on generated text and prints the ratios.

Builds the `bench` preset, writes the inputs with make_text (seeded, so every
run measures the same bytes), and times whole commands with hyperfine: every
round runs each command once, in turn, so that a slow spell of the machine
falls on all of them alike; the figures are medians over the rounds. Output
files go next to the inputs, on the same disk, and are removed before every
run. The page cache is warm: one untimed round comes first.

Then it measures MORVANE's peak resident memory for a 1 KiB and a large
input, and runs the in-memory filter benchmark (filter_bench), printing each
version's GB/s beside memcpy's.

Installs hyperfine, dos2unix and GNU time with apt-get when they are missing.

    bench/compare.py [--rounds N] [--size MIB] [--data DIR] [--no-build]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench")
KINDS = ["cr", "lf", "none", "allcr"]
KIND_TEXT = {
    "cr": "word text, CR line ends",
    "lf": "word text, LF line ends",
    "none": "word text, no line ends",
    "allcr": "all CR (output 3x input)",
}


def run(args, **kwargs):
    return subprocess.run(args, check=True, **kwargs)


def ensure_tools():
    tools = (("hyperfine", "hyperfine"), ("unix2dos", "dos2unix"), ("/usr/bin/time", "time"))
    missing = [pkg for tool, pkg in tools if not shutil.which(tool)]
    if not missing:
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    print("installing " + " ".join(missing), flush=True)
    run(sudo + ["apt-get", "update", "-qq"], env=env)
    run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing, env=env)


def build():
    run(["cmake", "--workflow", "--preset", "bench"], cwd=ROOT, stdout=subprocess.DEVNULL)


def make_input(kind, size, path):
    if not os.path.exists(path) or os.path.getsize(path) != size:
        run([os.path.join(BUILD, "bench", "make_text"), kind, str(size), path])
    return path


def hyperfine_round(commands, output):
    """Runs each command once, in order; returns their wall times in seconds.

    Before each run the last output is removed and everything is synced, so
    that no run pays for writing back the one before it.
    """
    with tempfile.NamedTemporaryFile(suffix=".json") as report:
        run(["hyperfine", "-N", "--runs", "1", "--style", "none", "--prepare", f"sh -c 'rm -f {output}; sync'",
             "--export-json", report.name] + commands, stdout=subprocess.DEVNULL)
        with open(report.name) as f:
            return [r["times"][0] for r in json.load(f)["results"]]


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
        print(f"\r{what}: round {r + 1} of {rounds}", end="", file=sys.stderr, flush=True)
        for (kind, name, _), seconds in zip(plan, hyperfine_round(commands, output)):
            times[(kind, name)].append(seconds)
    print(file=sys.stderr)
    if os.path.exists(output):
        os.remove(output)
    return {key: statistics.median(values) for key, values in times.items()}


def whole_command(data, size, rounds):
    morvane = os.path.join(BUILD, "morvane")
    output = os.path.join(data, "out.txt")
    fast, slow = [], []  # (kind, name, command)
    for kind in KINDS:
        path = make_input(kind, size, os.path.join(data, kind + ".txt"))
        fast.append((kind, "dd", f"dd if={path} of={output} bs=1M status=none"))
        fast.append((kind, "morvane", f"{morvane} {path} {output}"))
        if kind in ("cr", "lf"):
            slow.append((kind, "unix2dos", f"unix2dos -q -n {path} {output}"))
    # unix2dos takes many times as long, so it gets rounds of its own and
    # fewer of them; its figure needs less precision.
    medians = interleaved(fast, output, rounds, "morvane and dd")
    medians.update(interleaved(slow, output, max(3, rounds // 3), "unix2dos"))
    return medians


def memory(data, size):
    morvane = os.path.join(BUILD, "morvane")
    output = os.path.join(data, "out.txt")
    small = make_input("cr", 1024, os.path.join(data, "cr-1k.txt"))
    large = os.path.join(data, "cr.txt")
    result = {}
    for label, path in (("1 KiB", small), (f"{size >> 20} MiB", large)):
        if os.path.exists(output):
            os.remove(output)
        result[label] = peak_rss_kib([morvane, path, output])
    os.remove(output)
    return result


def filter_bench():
    raw = subprocess.run([os.path.join(BUILD, "bench", "filter_bench"), "--benchmark_format=json",
                          "--benchmark_min_time=0.5"], check=True, capture_output=True, text=True).stdout
    rates = {}
    for b in json.loads(raw)["benchmarks"]:
        version, kind = b["name"].split("/")
        rates[(version, kind)] = b["GB/s"]
    return rates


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
    parser.add_argument("--data", default=os.path.join(ROOT, "build", "bench-data"),
                        help="folder for inputs and outputs (default build/bench-data)")
    parser.add_argument("--no-build", action="store_true", help="use the existing build/bench")
    args = parser.parse_args()

    ensure_tools()
    if not args.no_build:
        build()
    os.makedirs(args.data, exist_ok=True)
    size = args.size << 20

    medians = whole_command(args.data, size, args.rounds)
    rss = memory(args.data, size)
    rates = filter_bench()

    print(f"machine: {machine()}")
    print(f"whole command, {args.size} MiB input, median wall time of {args.rounds} interleaved rounds")
    print(f"  {'input':<28}{'dd':>9}{'morvane':>10}{'unix2dos':>10}{'morvane/dd':>12}{'unix2dos/morvane':>18}")
    for kind in KINDS:
        dd, ours = medians[(kind, "dd")], medians[(kind, "morvane")]
        u2d = medians.get((kind, "unix2dos"))
        u2d_text = f"{u2d * 1000:8.0f}ms" if u2d else f"{'-':>10}"
        speedup = f"{u2d / ours:17.1f}x" if u2d else f"{'-':>18}"
        print(f"  {KIND_TEXT[kind]:<28}{dd * 1000:7.0f}ms{ours * 1000:8.0f}ms{u2d_text}{ours / dd:11.2f}x{speedup}")

    print("peak resident memory of morvane")
    for label, kib in rss.items():
        print(f"  {label:<10}{kib / 1024:6.1f} MiB")

    versions = []
    for version, _ in rates:
        if version not in versions:
            versions.append(version)
    print("filter alone, in memory (filter_bench), GB/s of input")
    print("  " + f"{'input':<28}" + "".join(f"{v:>10}" for v in versions))
    for kind in KINDS:
        print("  " + f"{KIND_TEXT[kind]:<28}" + "".join(f"{rates[(v, kind)]:10.2f}" for v in versions))

    targets = [
        ("CR text: morvane at most 2.0x dd", medians[("cr", "morvane")] / medians[("cr", "dd")] <= 2.0),
        ("CR text: at least 10x faster than unix2dos",
         medians[("cr", "unix2dos")] / medians[("cr", "morvane")] >= 10),
        ("all CR: morvane at most 3.0x dd", medians[("allcr", "morvane")] / medians[("allcr", "dd")] <= 3.0),
        ("memory: 1 KiB and large input within 1 MiB, both under 8 MiB",
         abs(max(rss.values()) - min(rss.values())) <= 1024 and max(rss.values()) < 8 * 1024),
    ]
    print("targets")
    for text, met in targets:
        print(f"  {'met    ' if met else 'MISSED '}{text}")


if __name__ == "__main__":
    main()
