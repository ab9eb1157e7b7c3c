#!/usr/bin/env python3
"""Runs SDCC test programs on probexsim exec and on ucsim's s51 and compares
what they leave behind: the result region XDATA 0x100-0x2FF and the serial
output. Exits 0 when every program agrees.

usage: compare.py --probexsim PATH [--wine WRAPPER] --work DIR [PROGRAM ...]
"""
import argparse
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RESULT_START, RESULT_END = 0x100, 0x2FF
STEP_LIMIT = 50_000_000

# name -> extra sdcc options
PROGRAMS = {
    "arith": ["--model-large"],
    "bcdflags": [],
    "pointers": [],
    "recursion": [],
    "timer": [],
    "serial": [],
    "reload": [],
}


# Where s51 departs from the documented MCS-51 timing, probexsim must give the
# hardware's value and s51 its own; every other byte must agree. Timing facts
# used: the timers count at S3P1 of every machine cycle; an SFR write lands at
# S6P2 of the instruction's final cycle; TF0/TF1 are set at S5P2 of the cycle
# in which the timer overflows and polled in the next cycle, and the interrupt
# call follows the instruction whose final cycle polls it.
S51_DEPARTURES = {
    "reload": {
        # A reload (MOV TL0,#data) holds exactly its value after the write:
        # the counts of the writing instruction went to the old value. s51
        # counts the writing instruction's cycles after the write, so its
        # reload period is two counts shorter and the main loop counts less.
        0x100: (0x82, 0x7F, "main loop count, low byte"),
        # TL0 after the 20th reload: CLR TR0's own cycle still counts (TR0
        # changes at S6P2), the MOV TL0's cycles do not.
        0x103: (0x20, 0x21, "TL0 after the last reload"),
        # Timer 1 overflows in the only cycle of a NOP: TF1 is polled in the
        # next NOP's cycle, so the call follows that NOP (return offset 14);
        # s51 enters right after the overflowing NOP (13).
        0x106: (0x0E, 0x0D, "return offset, overflow in a final cycle"),
    },
}


def compile_program(name, options, work):
    out = os.path.join(work, name)
    os.makedirs(out, exist_ok=True)
    cmd = ["sdcc", "-mmcs51", "--xram-loc", "0x300", "-I", HERE, "-o", out + "/",
           os.path.join(HERE, name + ".c")] + options
    subprocess.run(cmd, check=True, capture_output=True, text=True)
    return os.path.join(out, name + ".ihx"), out


def host_path(path, wine):
    # Under Wine the program sees the Unix root as drive Z:.
    return "Z:" + os.path.abspath(path) if wine else path


def run_probexsim(args, ihx, uart):
    cmd = ([args.wine] if args.wine else []) + [
        args.probexsim, "exec", host_path(ihx, args.wine), "--steps", str(STEP_LIMIT),
        "--uart", host_path(uart, args.wine)]
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        raise RuntimeError("probexsim exec failed (%d): %s" % (done.returncode, done.stderr))
    return json.loads(done.stdout.strip().splitlines()[-1])


def parse_hex_dump(text):
    """Bytes of the Intel HEX records in s51's dump output, by address."""
    data = {}
    for line in text.splitlines():
        m = re.match(r"^:([0-9A-Fa-f]{2})([0-9A-Fa-f]{4})00([0-9A-Fa-f]*)$", line.strip())
        if not m:
            continue
        count, address = int(m.group(1), 16), int(m.group(2), 16)
        payload = bytes.fromhex(m.group(3))[:count]
        for i, b in enumerate(payload):
            data[address + i] = b
    return data


def run_s51(ihx, stop_pc, uart, workdir):
    commands = "break 0x%x\nrun\ndump /i xram 0x%x 0x%x 16\nquit\n" % (
        stop_pc, RESULT_START, RESULT_END)
    done = subprocess.run(["s51", "-b", "-t", "8051", "-S", "out=" + uart, "-c", "-", ihx],
                          input=commands, capture_output=True, text=True, timeout=600,
                          cwd=workdir)
    m = re.search(r"Stop at 0x([0-9a-fA-F]+)", done.stdout)
    return parse_hex_dump(done.stdout), (int(m.group(1), 16) if m else None)


def compare(name, options, args):
    ihx, out = compile_program(name, options, args.work)
    ours_uart = os.path.join(out, "uart-probexsim.txt")
    s51_uart = os.path.join(out, "uart-s51.txt")
    state = run_probexsim(args, ihx, ours_uart)
    problems = []
    if state["stop"] != "self-jump":
        problems.append("probexsim stopped by %s at 0x%04x, not at the final loop"
                        % (state["stop"], state["pc"]))
        return problems
    theirs, s51_pc = run_s51(ihx, state["pc"], s51_uart, out)
    if s51_pc != state["pc"]:
        problems.append("s51 stopped at %s, probexsim at 0x%04x"
                        % (hex(s51_pc) if s51_pc is not None else "nowhere", state["pc"]))
    xdata = bytes.fromhex(state["xdata"])
    departures = S51_DEPARTURES.get(name, {})
    for address in range(RESULT_START, RESULT_END + 1):
        if address not in theirs:
            problems.append("s51 dumped no byte at 0x%04x" % address)
            break
        if address in departures:
            hardware, s51_value, what = departures[address]
            if xdata[address] != hardware or theirs[address] != s51_value:
                problems.append("%s (0x%04x): probexsim 0x%02x (hardware 0x%02x), s51 0x%02x "
                                "(known 0x%02x)" % (what, address, xdata[address], hardware,
                                                    theirs[address], s51_value))
            continue
        if xdata[address] != theirs[address]:
            problems.append("XDATA 0x%04x: probexsim 0x%02x, s51 0x%02x"
                            % (address, xdata[address], theirs[address]))
            if len(problems) > 10:
                break
    ours_text = open(ours_uart, "rb").read()
    theirs_text = open(s51_uart, "rb").read() if os.path.exists(s51_uart) else b""
    if ours_text != theirs_text:
        problems.append("serial output differs: probexsim %r, s51 %r"
                        % (ours_text[:80], theirs_text[:80]))
    if not any(xdata[RESULT_START:RESULT_END + 1]) and not ours_text:
        problems.append("the program left no results")
    print("%-10s steps=%-9d cycles=%-9d serial=%d bytes" % (
        name, state["steps"], state["cycles"], len(ours_text)))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probexsim", required=True)
    parser.add_argument("--wine", default="")
    parser.add_argument("--work", required=True)
    parser.add_argument("programs", nargs="*")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    names = args.programs or list(PROGRAMS)
    passed = failed = 0
    for name in names:
        try:
            problems = compare(name, PROGRAMS[name], args)
        except (subprocess.SubprocessError, RuntimeError, ValueError, OSError) as e:
            problems = [str(e)]
        if problems:
            failed += 1
            print("FAIL %s:\n  %s" % (name, "\n  ".join(problems)))
        else:
            passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
