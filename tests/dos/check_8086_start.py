#!/usr/bin/env python3
"""MORVANE.COM's first instructions, up to its processor check: 8086 ones, on a stack in the image.

    check_8086_start.py --com MORVANE.COM --elf morvane.elf --objdump OBJDUMP --nm NM

The image is 386 code; only its start must run on any PC, so that an 8086, a
186 or a 286 gets the message instead of running bytes it reads as other
instructions or stops at. The check disassembles the .COM as DOS loads it, at
100h, to the label morvane_processor_checked (its address from the ELF file),
and fails on any instruction an 8086 lacks: the 386's operand and address size
prefixes and FS and GS among them, which the 16-bit code GCC writes (.code16gcc)
puts even on a plain pushf or call. The first of them must point SP into the
image: the check needs a stack, and DOS may start a .COM with SP at FFFEh in a
smaller block of memory, where DOSBox's memory past the block hides it.
"""

import argparse
import re
import subprocess
import sys

# First opcode bytes that the 8086 lacks: 0Fh (the 286's and later two-byte
# opcodes; pop cs on an 8086), 60h-6Fh (pusha, popa, bound, arpl, the FS, GS
# and size prefixes, push and imul immediate, ins, outs: on an 8086 other
# jumps), the 186's shifts by an immediate count, enter and leave, and the
# undocumented D6h and F1h. D8h-DFh would need an 8087.
NOT_8086 = {0x0F, *range(0x60, 0x70), 0xC0, 0xC1, 0xC8, 0xC9, 0xD6, 0xF1, *range(0xD8, 0xE0)}
PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}  # segment overrides, lock, rep


def symbol_address(nm, elf, name):
    for line in subprocess.run([nm, elf], capture_output=True, text=True, check=True).stdout.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] == name:
            return int(fields[0], 16)
    sys.exit(f"{elf} has no symbol {name}")


def instructions(objdump, com, start, stop):
    """(address, bytes, text) of each instruction from start to stop."""
    listing = subprocess.run([objdump, "-D", "-b", "binary", "-m", "i8086", "--adjust-vma=0x100",
                              f"--start-address={start:#x}", f"--stop-address={stop:#x}", com],
                             capture_output=True, text=True, check=True).stdout
    found = []
    for match in re.finditer(r"^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t?(.*)$", listing, re.M):
        address, code, text = int(match[1], 16), bytes.fromhex(match[2]), match[3].strip()
        if found and not text and found[-1][0] + len(found[-1][1]) == address:
            # objdump continues a long instruction's bytes on a line of their own
            found[-1] = (found[-1][0], found[-1][1] + code, found[-1][2])
        else:
            found.append((address, code, text))
    return found


def faults_in(found, start, stop):
    faults = []
    expected = start
    for address, code, text in found:
        if address != expected:
            faults.append(f"{address:#06x}: the listing skips from {expected:#06x}")
        expected = address + len(code)
        opcode = next((b for b in code if b not in PREFIXES), None)
        if opcode is None or opcode in NOT_8086 or "(bad)" in text:
            faults.append(f"{address:#06x}: {code.hex(' ')}  {text}: not an 8086 instruction")
    if expected != stop:
        faults.append(f"the instructions end at {expected:#06x}, not at the check's end {stop:#06x}")
    return faults


def stack_faults(found, image_end):
    """A fault unless the first instruction is mov $imm16, %sp with the top in the image."""
    if not found:
        return ["no instructions before the check"]
    address, code, text = found[0]
    if len(code) == 3 and code[0] == 0xBC and 0x100 < int.from_bytes(code[1:], "little") <= image_end:
        return []
    return [f"{address:#06x}: {code.hex(' ')}  {text}: the first instruction should point SP into the image "
            f"(0x100 to {image_end:#06x})"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--com", required=True)
    parser.add_argument("--elf", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--nm", required=True)
    args = parser.parse_args()
    start = symbol_address(args.nm, args.elf, "start")
    stop = symbol_address(args.nm, args.elf, "morvane_processor_checked")
    if start != 0x100 or not start < stop:
        sys.exit(f"start is at {start:#x} and the check ends at {stop:#x}: DOS starts a .COM at 0x100")
    found = instructions(args.objdump, args.com, start, stop)
    with open(args.com, "rb") as com:
        image_end = 0x100 + len(com.read())
    faults = faults_in(found, start, stop) + stack_faults(found, image_end)
    for fault in faults:
        print(fault)
    print(f"{len(found)} instructions from {start:#06x} to {stop:#06x}, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
