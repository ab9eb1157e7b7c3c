#!/usr/bin/env python3
"""Runs SDCC test programs on probexsim exec and on ucsim's s51 and compares
what they leave behind: the result region XDATA 0x100-0x2FF and the serial
output. Exits 0 when every program agrees.

usage: compare.py --probexsim PATH [--wine WRAPPER] --work DIR [PROGRAM ...]
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testsupport"))
import s51  # noqa: E402
from s51 import compile_program, host_path, parse_hex_dump, run_s51, stop_addresses  # noqa: E402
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


def run_probexsim(args, ihx, uart):
    cmd = ([args.wine] if args.wine else []) + [
        args.probexsim, "exec", host_path(ihx, args.wine), "--steps", str(STEP_LIMIT),
        "--uart", host_path(uart, args.wine)]
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        raise RuntimeError("probexsim exec failed (%d): %s" % (done.returncode, done.stderr))
    return json.loads(done.stdout.strip().splitlines()[-1])


def s51_results(ihx, stop_pc, uart, workdir):
    commands = "break 0x%x\nrun\ndump /i xram 0x%x 0x%x 16\nquit\n" % (
        stop_pc, RESULT_START, RESULT_END)
    output = run_s51(ihx, commands, workdir, options=["-S", "out=" + uart], timeout=600)
    stops = stop_addresses(output)
    return parse_hex_dump(output), (stops[0] if stops else None)


def compare(name, options, args):
    out = os.path.join(args.work, name)
    ihx = compile_program(os.path.join(HERE, name + ".c"), out,
                          ["--xram-loc", "0x300", "-I", HERE] + options)
    ours_uart = os.path.join(out, "uart-probexsim.txt")
    s51_uart = os.path.join(out, "uart-s51.txt")
    state = run_probexsim(args, ihx, ours_uart)
    problems = []
    if state["stop"] != "self-jump":
        problems.append("probexsim stopped by %s at 0x%04x, not at the final loop"
                        % (state["stop"], state["pc"]))
        return problems
    theirs, s51_pc = s51_results(ihx, state["pc"], s51_uart, out)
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
    return s51.main(PROGRAMS, lambda name, args: compare(name, PROGRAMS[name], args), "probexsim")


if __name__ == "__main__":
    sys.exit(main())
