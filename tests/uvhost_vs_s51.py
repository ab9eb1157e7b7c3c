#!/usr/bin/env python3
"""Differential debugging: the whole IDE stack against ucsim's s51.

For each SDCC program beside this script, uvhost (staged, loading the staged
Vantor8051) downloads it into probexsim, enters debug mode, sets a
breakpoint at a function, runs to it, reads every register, IDATA, the SFRs
the programs use and the program's XDATA; then steps a few instructions and
reads them again. s51 runs the same program to the same address and steps
the same number of instructions. Both must agree at both points.

usage: uvhost_vs_s51.py --stage DIR [--wine WRAPPER] --work DIR [PROGRAM ...]
"""
import json
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "testsupport"))
import s51  # noqa: E402
from s51 import compile_program, host_path, parse_hex_dump, run_s51, stop_addresses  # noqa: E402

SOURCES = os.path.join(HERE, "uvhost_programs")
MCU = "KYRAM1"  # 256 bytes of XDATA: the programs keep theirs below 0x100
STEPS = 5

# name -> the function to stop at
PROGRAMS = {
    "arith": "Checkpoint",
    "timer": "Checkpoint",
    "serial": "Checkpoint",
    "recursion": "Bottom",
}

# Where s51 departs from the MCS-51 hardware the core follows the hardware
# (see probesim/firmware-tests/compare.py): after a write to TLx/THx s51
# counts the writing instruction's own cycles on top of the written value,
# and it takes a timer overflow one instruction earlier. The timer low bytes
# at a stop mid-run differ by those counts; they are printed as known and not
# counted. Every other register and byte must agree.
KNOWN_DIFFERENCES = {
    "timer": {"TL0"},
    "serial": {"TL1"},
}

# SFRs compared besides the registers: timers, serial port, interrupts, ports.
SFRS = {"P0": 0x80, "TCON": 0x88, "TMOD": 0x89, "TL0": 0x8A, "TL1": 0x8B, "TH0": 0x8C,
        "TH1": 0x8D, "P1": 0x90, "SCON": 0x98, "P2": 0xA0, "IE": 0xA8, "P3": 0xB0, "IP": 0xB8}


def compile_for_test(name, work):
    ihx = compile_program(os.path.join(SOURCES, name + ".c"), os.path.join(work, name),
                          ["--xram-loc", "0x0", "--xram-size", "0x100"])
    return ihx, ihx[:-len(".ihx")] + ".map"


def map_symbols(path):
    """Global symbols of the map: name -> address."""
    symbols = {}
    for line in open(path):
        m = re.match(r"^\s*(?:[A-Z]:)?\s+([0-9A-F]{8})\s+(\S+)", line)
        if m:
            symbols.setdefault(m.group(2), int(m.group(1), 16))
    return symbols


def snapshot_from(iram, sfr, pc, xdata):
    bank = (sfr[0xD0] >> 3) & 3
    regs = {"r%d" % i: iram[bank * 8 + i] for i in range(8)}
    regs.update(a=sfr[0xE0], b=sfr[0xF0], sp=sfr[0x81], psw=sfr[0xD0],
                dptr=sfr[0x83] << 8 | sfr[0x82], pc=pc)
    return {"regs": regs, "iram": bytes(iram[i] for i in range(256)),
            "sfr": {k: sfr[v] for k, v in SFRS.items()}, "xdata": xdata}


def s51_snapshots(ihx, stop, xseg, workdir):
    first, length = xseg
    dumps = ("dump /i iram 0 0xff 16\ndump /i sfr 0x80 0xff 16\n" +
             ("dump /i xram 0x%x 0x%x 16\n" % (first, first + length - 1) if length else ""))
    commands = ("break 0x%x\nrun\n%sstep %d\n%squit\n" % (stop, dumps, STEPS, dumps))
    output = run_s51(ihx, commands, workdir, target="8052")
    stops = stop_addresses(output)
    # Each dump ends with an end record; split the output there.
    parts = output.split(":00000001FF")
    per = 3 if length else 2
    if len(stops) < 2 or len(parts) < 2 * per:
        raise RuntimeError("s51 did not stop twice:\n" + output[-2000:])
    snaps = []
    for k in range(2):
        chunk = parts[k * per:(k + 1) * per]
        iram = parse_hex_dump(chunk[0])
        sfr = parse_hex_dump(chunk[1])
        xram = parse_hex_dump(chunk[2]) if length else {}
        xdata = bytes(xram.get(first + i, 0) for i in range(length))
        snaps.append(snapshot_from(iram, sfr, stops[k], xdata))
    return snaps


class Probe:
    """The staged probexsim serving one fresh chip."""

    def __init__(self, args, work, tag):
        self.args = args
        self.quit = os.path.join(work, tag + ".quit")
        self.log = os.path.join(work, tag + ".log")
        for f in (self.quit, self.log):
            if os.path.exists(f):
                os.remove(f)
        if args.wine:
            self.endpoint = "\\\\.\\pipe\\probex-%s-%d-vid_1d7f&pid_0002" % (tag, os.getpid())
        else:
            self.endpoint = "/tmp/probex/%s-%d-vid_1d7f&pid_0002" % (tag, os.getpid())
        cmd = self.wrap("probexsim") + [
            "--mcu", MCU, "--state", self.host_path(os.path.join(work, tag + ".state")),
            "--endpoint", self.endpoint, "--quit-file", self.host_path(self.quit),
            "--cpu-hz", "2000000", "--strict"]
        self.process = subprocess.Popen(cmd, stdout=open(self.log, "w"), stderr=subprocess.STDOUT)
        deadline = time.time() + 60
        while time.time() < deadline:
            if "probexsim: ready at" in open(self.log).read():
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise RuntimeError("probexsim did not start: " + open(self.log).read())

    def wrap(self, program):
        exe = os.path.join(self.args.stage, program + (".exe" if self.args.wine else ""))
        return ([self.args.wine] if self.args.wine else []) + [exe]

    def host_path(self, path):
        return host_path(path, self.args.wine)

    def stop(self):
        open(self.quit, "w").write("quit\n")
        try:
            return self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return -1


def run_uvhost(args, probe, ihx, stop_function, xseg, workdir):
    first, length = xseg
    reads = ["regs", "dump i:0 256", "dump d:0x80 128"]
    if length:
        reads.append("dump x:0x%x %d" % (first, length))
    commands = (["start", "download", "end", "start-debug", "break " + stop_function,
                 "go for 20000"] + reads + ["step %d" % STEPS] + reads + ["end"])
    env = dict(os.environ, PROBEX_VIRTUAL=probe.endpoint,
               PROBEX_MSGBOX_LOG=os.path.join(workdir, "boxes.log"))
    done = subprocess.run(probe.wrap("uvhost") + ["--json", "--mcu", MCU, "--load",
                                                  probe.host_path(ihx)] + commands,
                          capture_output=True, text=True, timeout=300, env=env, cwd=workdir)
    results = [json.loads(l) for l in done.stdout.splitlines() if l.startswith('{"command"')]
    failed = [r for r in results if not r["ok"]]
    if done.returncode != 0 or failed:
        raise RuntimeError("uvhost failed (%d): %s\n%s" % (done.returncode, failed,
                                                          done.stdout[-3000:]))
    go = next(r for r in results if r["command"] == "go")
    if go.get("reason") != "breakpoint":
        raise RuntimeError("the run did not stop at the breakpoint: %s" % go)
    snaps = []
    for regs_index in [i for i, r in enumerate(results) if r["command"] == "regs"]:
        regs = dict(results[regs_index])
        dumps = results[regs_index + 1:regs_index + len(reads)]
        iram = dict(enumerate(dumps[0]["bytes"]))
        sfr = {0x80 + i: b for i, b in enumerate(dumps[1]["bytes"])}
        xdata = bytes(dumps[2]["bytes"]) if length else b""
        snap = snapshot_from(iram, sfr, regs["pc"], xdata)
        # The registers as the driver reports them (AG_RegAcc), not derived.
        snap["regs"] = {k: regs[k] for k in snap["regs"]}
        snap["derived"] = snapshot_from(iram, sfr, regs["pc"], xdata)["regs"]
        snaps.append(snap)
    return snaps


def compare_snapshots(label, ours, theirs, known=frozenset()):
    problems = []
    if ours["regs"] != theirs["regs"]:
        problems.append("%s registers: uvhost %s, s51 %s" % (label, ours["regs"], theirs["regs"]))
    if ours["derived"] != ours["regs"]:
        problems.append("%s: the driver's registers %s disagree with memory %s"
                        % (label, ours["regs"], ours["derived"]))
    for address in range(256):
        if ours["iram"][address] != theirs["iram"][address]:
            problems.append("%s IDATA 0x%02x: uvhost 0x%02x, s51 0x%02x"
                            % (label, address, ours["iram"][address], theirs["iram"][address]))
    for name in SFRS:
        if ours["sfr"][name] != theirs["sfr"][name]:
            if name in known:
                print("  known difference %s %s: uvhost 0x%02x, s51 0x%02x"
                      % (label, name, ours["sfr"][name], theirs["sfr"][name]))
                continue
            problems.append("%s %s: uvhost 0x%02x, s51 0x%02x"
                            % (label, name, ours["sfr"][name], theirs["sfr"][name]))
    if ours["xdata"] != theirs["xdata"]:
        problems.append("%s XDATA: uvhost %s, s51 %s"
                        % (label, ours["xdata"].hex(), theirs["xdata"].hex()))
    return problems


def check(name, args):
    workdir = os.path.join(args.work, name)
    ihx, map_path = compile_for_test(name, args.work)
    symbols = map_symbols(map_path)
    stop = symbols["_" + PROGRAMS[name]]
    xseg = (symbols.get("s_XSEG", 0), symbols.get("l_XSEG", 0))
    theirs = s51_snapshots(ihx, stop, xseg, workdir)
    probe = Probe(args, workdir, "probe")
    try:
        ours = run_uvhost(args, probe, ihx, PROGRAMS[name], xseg, workdir)
    finally:
        status = probe.stop()
    problems = []
    if status != 0:
        problems.append("probexsim exited with %d: %s" % (status, open(probe.log).read()[-2000:]))
    if len(ours) != 2:
        return problems + ["uvhost gave %d register reads, not 2" % len(ours)]
    if ours[0]["regs"]["pc"] != stop:
        problems.append("stopped at 0x%04x, not at %s 0x%04x"
                        % (ours[0]["regs"]["pc"], PROGRAMS[name], stop))
    known = KNOWN_DIFFERENCES.get(name, set())
    problems += compare_snapshots("at %s" % PROGRAMS[name], ours[0], theirs[0], known)
    problems += compare_snapshots("after %d steps" % STEPS, ours[1], theirs[1], known)
    print("%-10s stop 0x%04x, after %d steps 0x%04x, %d XDATA bytes" % (
        name, stop, STEPS, ours[1]["regs"]["pc"], xseg[1]))
    return problems


def main():
    return s51.main(PROGRAMS, check, "stage")


if __name__ == "__main__":
    sys.exit(main())
