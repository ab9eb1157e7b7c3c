#!/usr/bin/env python3
"""Compares the instruction decoder with the disassembler of ucsim's s51.

Every one of the 256 opcodes is placed, followed by representative operand
bytes, at addresses of its own in one Intel HEX image, together with a few
cases at the edges of the address space (relative targets that wrap at
64 KiB, AJMP/ACALL at a 2 KiB page boundary). s51 disassembles each case
with `dc`; the decoder (mcs51isa_decode) decodes the same bytes; length and
text must agree.

Only formatting differences are normalised, all on s51's side:
  - runs of blanks collapse, surrounding blanks go;
  - s51 names SFRs, registers and its own labels after an address
    ("0x81 <SP>", "0x00 <R0>", "0xffff <.func$1>"): the names go;
  - s51 writes a bit below 0x80 as its bit address ("0x21") and an SFR bit
    as bit address and byte run together ("0xe10xe0 <ACC>.1"); both become
    byte.bit ("0x24.1", "0xe0.1"), the decoder's form;
  - s51 writes the reserved opcode 0xA5 as "-"; the decoder as "DB 0xa5".

One difference is not formatting: s51's disassembler takes the 2 KiB page
of AJMP/ACALL from the instruction's own address, where the CPU (and s51's
simulator) takes it from the next instruction's. The edge cases that jump
or call unconditionally are therefore also executed in s51 (one step), and
the target s51 arrives at is the reference for the decoder's target, and
for the target in an AJMP/ACALL's text.
"""
import argparse
import os
import re
import subprocess
import sys

# Operand bytes after each opcode: internal RAM and SFR addresses, bits in
# both areas, relative offsets forward, backward and at both extremes.
OPERANDS = [(0x30, 0x12), (0xE0, 0xF0), (0x7F, 0x80), (0xD7, 0x7F), (0x00, 0xFE)]
# s51 echoes commands from standard input into its output, so each image is
# disassembled by one `dc` over all of it. Cases are 8 bytes apart, the gap
# NOPs: whatever s51 makes of operand bytes it does not count as part of a
# case ends by the case's fifth byte, so it starts again at every case.
SPACING = 8
BASE = 0x1000

# (address, bytes) at the edges: wrap of relative targets and of the next
# instruction's address, the 2 KiB page of AJMP/ACALL.
EDGES = [
    (0xFFFE, [0x80, 0x10]),        # SJMP forward past 0xFFFF
    (0x0000, [0x80, 0xF0]),        # SJMP backward below 0
    (0xFFFD, [0x20, 0x00, 0x05]),  # JB: next instruction at 0x0000
    (0xFFF8, [0xD8, 0x7F]),        # DJNZ R0 forward past 0xFFFF
    (0x0004, [0xB4, 0x01, 0x80]),  # CJNE backward below 0
    (0xFFFA, [0xE1, 0x23]),        # AJMP at the top: next in page 31
    (0xFFFE, [0x41, 0x23]),        # AJMP at the top: next is 0x0000, page 0
    (0x07FE, [0x11, 0x45]),        # ACALL whose next instruction is in page 1
    (0x07FC, [0xF1, 0x45]),        # ACALL still in page 0
    (0x0FFD, [0x12, 0xFF, 0xFF]),  # LCALL to the last byte
]


def cases():
    """(address, bytes): three for every opcode, the instruction's own at
    the edges."""
    out = []
    for op in range(256):
        for v, (b1, b2) in enumerate(OPERANDS):
            address = BASE + (op * len(OPERANDS) + v) * SPACING
            out.append((address, [op, b1, b2]))
    return out + EDGES


def padded(group):
    return [(a, d + [0x00] * (SPACING - len(d))) for a, d in group]


def ihx(records):
    lines = []
    for address, data in records:
        for i in range(0, len(data), 16):
            chunk = data[i:i + 16]
            a = (address + i) & 0xFFFF
            b = [len(chunk), a >> 8, a & 0xFF, 0] + chunk
            lines.append(":" + "".join("%02X" % x for x in b) + "%02X" % (-sum(b) & 0xFF))
    lines.append(":00000001FF")
    return "\n".join(lines) + "\n"


def images(all_cases):
    """The opcode cases in one image, padded; the edge cases share
    addresses, so each runs in an image of its own."""
    main = [c for c in all_cases if BASE <= c[0] < BASE + 256 * len(OPERANDS) * SPACING]
    edges = [c for c in all_cases if c not in main]
    return [main] + [[c] for c in edges]


LINE = re.compile(r"^0x([0-9a-f]{4})\s+\??\s*((?:[0-9a-f]{2} )+)\s*(.*?)\s*$")


UNCONDITIONAL = {0x02, 0x12, 0x80} | {p << 5 | 0x01 for p in range(8)} | {p << 5 | 0x11 for p in range(8)}
STOP = re.compile(r"Stop at 0x([0-9a-f]+)")


def run_s51(s51, work, group, name):
    """{address: (length, text, executed target or None)} as s51 sees them."""
    path = os.path.join(work, name + ".ihx")
    records = padded(group) if len(group) > 1 else list(group)
    first = min(a for a, _ in group)
    last = max(a for a, _ in group)
    commands = "dc 0x%04x 0x%04x\n" % (first, last)
    execute = len(group) == 1 and group[0][1][0] in UNCONDITIONAL
    if execute:
        # Reset starts at 0: an LJMP there leads to the case.
        if first != 0:
            records.append((0, [0x02, first >> 8, first & 0xFF]))
        commands += "step %d\n" % (1 if first == 0 else 2)
    with open(path, "w") as f:
        f.write(ihx(records))
    result = subprocess.run([s51, "-b", "-t", "8051", "-c", "-", path], input=commands + "quit\n",
                            capture_output=True, text=True, timeout=60)
    found = {}
    for line in result.stdout.splitlines():
        m = LINE.match(line)
        if m:
            found.setdefault(int(m.group(1), 16), (len(m.group(2).split()), m.group(3)))
    executed = None
    if execute:
        stops = STOP.findall(result.stdout)
        executed = int(stops[-1], 16) & 0xFFFF if stops else -1
    return {a: found[a] + (executed,) for a, _ in group if a in found}


BIT_MNEMONICS = {"JB", "JNB", "JBC"}


def bit_text(value):
    byte = 0x20 + (value >> 3) if value < 0x80 else value & 0xF8
    return "0x%02x.%d" % (byte, value & 7)


def normalise(text):
    text = re.sub(r" <[^>]*>", "", text)
    text = re.sub(r"0x[0-9a-f]{2}(0x[0-9a-f]{2}\.\d)", r"\1", text)
    text = " ".join(text.split())
    if text == "-":
        return "DB 0xa5"
    parts = text.split(" ", 1)
    mnemonic = parts[0]
    ops = parts[1].split(",") if len(parts) > 1 else []
    bits = []
    if mnemonic in BIT_MNEMONICS:
        bits = [0]
    elif mnemonic in ("SETB", "CLR", "CPL") and ops and ops[0] not in ("A", "C"):
        bits = [0]
    elif mnemonic == "MOV" and len(ops) == 2 and "C" in ops:
        bits = [1 - ops.index("C")]
    elif mnemonic in ("ANL", "ORL") and ops and ops[0] == "C":
        bits = [1]
    for i in bits:
        m = re.fullmatch(r"(/?)0x([0-9a-f]{2})", ops[i])
        if m:
            ops[i] = m.group(1) + bit_text(int(m.group(2), 16))
    return mnemonic + (" " + ",".join(ops) if ops else "")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--decoder", required=True)
    ap.add_argument("--s51", default="s51")
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)

    all_cases = cases()
    failures = []
    compared = 0
    for n, group in enumerate(images(all_cases)):
        theirs = run_s51(args.s51, args.work, group, "cases%d" % n)
        request = "".join("%04x %s\n" % (a, "".join("%02x" % b for b in d)) for a, d in group)
        decoded = subprocess.run([args.decoder], input=request, capture_output=True, text=True,
                                 timeout=60, check=True).stdout.splitlines()
        if len(decoded) != len(group):
            failures.append("decoder answered %d lines for %d cases" % (len(decoded), len(group)))
            continue
        for (address, data), line in zip(group, decoded):
            _, length, target, text = line.split(" ", 3)
            case = "%04x: %s" % (address, " ".join("%02x" % b for b in data))
            if address not in theirs:
                failures.append("%s: s51 printed nothing" % case)
                continue
            their_length, their_text, executed = theirs[address]
            expected = normalise(their_text)
            if executed is not None:
                if expected.split()[0] in ("AJMP", "ACALL"):
                    expected = "%s 0x%04x" % (expected.split()[0], executed)
                if target != "%04x" % executed:
                    failures.append("%s: decoder's target %s, s51 went to %04x" % (case, target, executed))
            compared += 1
            if int(length) != their_length or text != expected:
                failures.append("%s: decoder %s '%s', s51 %d '%s' (printed '%s')" %
                                (case, length, text, their_length, expected, their_text))
    for f in failures:
        print(f)
    print("%d cases compared, %d differ" % (compared, len(failures)))
    expected_cases = 256 * len(OPERANDS) + len(EDGES)
    if compared != expected_cases:
        print("expected %d cases" % expected_cases)
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
