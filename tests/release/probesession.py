"""A virtual probe for the release-tree tests: starts the staged probexsim
on an endpoint of its own and stops it through its quit file."""
import os
import subprocess
import sys
import tempfile
import time

SKIP = 77  # CTest's skip status for these tests


def require_stage(stage, files):
    missing = [f for f in files if not os.path.exists(os.path.join(stage, f))]
    if missing:
        print(f"SKIPPED: the release tree is not built at {stage} "
              f"(missing {', '.join(missing)}); build it with: bash scripts/build.sh native")
        sys.exit(SKIP)


class VirtualProbe:
    def __init__(self, stage, mcu="KYRAM1", extra=()):
        self.dir = tempfile.mkdtemp(prefix="probex-release-")
        self.state = os.path.join(self.dir, "chip.state")
        self.quit = os.path.join(self.dir, "quit")
        self.log = os.path.join(self.dir, "probexsim.log")
        tag = f"rel{os.getpid()}x{int(time.time() * 1000) % 100000000}"
        self.endpoint = f"/tmp/probex/{tag}-vid_1d7f&pid_0002"
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(
                [os.path.join(stage, "probexsim"), "--mcu", mcu, "--state", self.state,
                 "--endpoint", self.endpoint, "--quit-file", self.quit, "--strict", *extra],
                stdout=log, stderr=subprocess.STDOUT)
        deadline = time.time() + 20
        while time.time() < deadline:
            if "probexsim: ready at" in self.read_log():
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.02)
        self.stop()
        raise RuntimeError("probexsim did not start:\n" + self.read_log())

    def read_log(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def code(self):
        """The code memory from the state file: a 16-byte tag, three 32-bit
        little-endian sizes (code, option, EEPROM), the protection byte."""
        with open(self.state, "rb") as f:
            data = f.read()
        size = int.from_bytes(data[16:20], "little")
        return data[29:29 + size]

    def stop(self):
        """Ends probexsim; its exit status (0 unless the host broke the protocol)."""
        with open(self.quit, "w") as f:
            f.write("quit\n")
        try:
            return self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return -1


def pattern(size, seed):
    x = seed * 2654435761 + 1
    out = bytearray(size)
    for i in range(size):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = (x >> 16) & 0xFF
    return bytes(out)
