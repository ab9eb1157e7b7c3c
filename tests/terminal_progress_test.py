"""probexcmd with standard error on a terminal draws progress bars there for
erase, write and read-back, and standard output keeps exactly its lines.
   python3 terminal_progress_test.py STAGE_DIR"""
import os
import pty
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "release"))
from probesession import VirtualProbe, pattern, require_stage  # noqa: E402

stage = os.path.abspath(sys.argv[1])
require_stage(stage, ["probexcmd", "Progapi.so", "probexsim"])

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def run(args, probe):
    """Runs probexcmd with stderr on a new terminal; returns exit status,
    standard output and what reached the terminal."""
    master, slave = pty.openpty()
    env = dict(os.environ, PROBEX_VIRTUAL=probe.endpoint,
               PROBEX_MSGBOX_LOG=os.path.join(probe.dir, "boxes.log"))
    process = subprocess.Popen([os.path.join(stage, "probexcmd")] + args, cwd=stage, env=env,
                               stdout=subprocess.PIPE, stderr=slave, stdin=subprocess.DEVNULL)
    os.close(slave)
    terminal = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the terminal closes with the program
            break
        if not chunk:
            break
        terminal += chunk
    out = process.stdout.read().decode()
    process.wait(timeout=90)
    os.close(master)
    return process.returncode, out, terminal.decode(errors="replace")


def bars(terminal):
    """Last drawing of each bar line: phase -> percent."""
    final = {}
    for line in re.split(r"[\r\n]+", terminal):
        m = re.match(r"(\w+) +\[([#.]{30})\] +(\d+)%$", line.strip())
        if m:
            final[m.group(1)] = int(m.group(3))
    return final


# With the probe's USB timing a transfer lasts long enough to be seen moving.
probe = VirtualProbe(stage, "KYRAM4", ["--usb-timing"])
try:
    image = os.path.join(probe.dir, "image.bin")
    with open(image, "wb") as f:
        f.write(pattern(0x6000, 5))
    cases = [
        (["-F", image], ["Start to erase chip", "Chip Erase Done!",
                         "Program at address : 0x0  codesize : 0x6000", "Rom Write Done!",
                         "Rom Read Done!", "Verify ok"]),
        (["-PE", "512", "-S", "200", "-F", image],
         ["Start to erase page "] + [f"The current page is : 0x {p:x}" for p in
                                     range(0x200, 0x6200, 0x200)] +
         ["Page Erase Done!", "Program at address : 0x200  codesize : 0x6000",
          "Rom Write Done!", "Rom Read Done!", "Verify ok"]),
        (["-EEPROM", "-F", image + ".ee"], None),
    ]
    with open(image + ".ee", "wb") as f:
        f.write(pattern(0x200, 6))
    for args, middle in cases:
        status, out, terminal = run(args, probe)
        lines = out.splitlines()
        check(status == 0, f"{args}: exit {status}\n{out}\n{terminal}")
        if middle is not None:
            check(lines[2:-1] == middle, f"{args}: standard output {lines}")
        check(all(not re.search(r"[\r\[#%]", line) for line in lines),
              f"{args}: no bar on standard output")
        expected = {"Write": 100, "Read": 100} if "-EEPROM" in args else \
            {"Erase": 100, "Write": 100, "Read": 100}
        check(bars(terminal) == expected, f"{args}: bars {bars(terminal)} in {terminal!r}")
        check(re.search(r"Write +\[#{1,29}\.+\] +[1-9]\d?%", terminal) is not None or
              "-EEPROM" in args, f"{args}: the write bar moves through the transfer")
finally:
    status = probe.stop()
check(status == 0, f"probexsim exit {status}")
print("ok" if not failures else f"{len(failures)} failure(s)")
sys.exit(1 if failures else 0)
