"""What the differential tests against ucsim's s51 share: compiling an SDCC
program, running s51 on commands from standard input and reading its dumps,
paths as a program under Wine sees them, and the closing summary line.

Scripts import it with the testsupport folder on sys.path.
"""
import argparse
import os
import re
import subprocess


def compile_program(source, out_dir, options=()):
    """Compiles one C file with sdcc for the MCS-51 into out_dir; returns the
    path of the .ihx (the .map, .cdb and the rest lie beside it)."""
    os.makedirs(out_dir, exist_ok=True)
    cmd = ["sdcc", "-mmcs51", "-o", out_dir + "/", source] + list(options)
    subprocess.run(cmd, check=True, capture_output=True, text=True)
    name = os.path.splitext(os.path.basename(source))[0]
    return os.path.join(out_dir, name + ".ihx")


def host_path(path, wine):
    """Under Wine a program sees the Unix root as drive Z:."""
    return "Z:" + os.path.abspath(path) if wine else path


def parse_hex_dump(text):
    """Bytes of the Intel HEX data records in s51's dump output, by address."""
    data = {}
    for line in text.splitlines():
        m = re.match(r"^:([0-9A-Fa-f]{2})([0-9A-Fa-f]{4})00([0-9A-Fa-f]*)$", line.strip())
        if not m:
            continue
        count, address = int(m.group(1), 16), int(m.group(2), 16)
        for i, b in enumerate(bytes.fromhex(m.group(3))[:count]):
            data[address + i] = b
    return data


def run_s51(ihx, commands, workdir, target="8051", options=(), timeout=300):
    """Runs s51 in batch mode on the program with the commands (one string,
    a command a line); returns its standard output."""
    cmd = ["s51", "-b", "-t", target] + list(options) + ["-c", "-", ihx]
    done = subprocess.run(cmd, input=commands, capture_output=True, text=True,
                          timeout=timeout, cwd=workdir)
    return done.stdout


def stop_addresses(output):
    """The addresses s51 says it stopped at, in order."""
    return [int(m, 16) for m in re.findall(r"Stop at 0x([0-9a-fA-F]+)", output)]


def run_all(names, check):
    """Runs check(name) -> list of problems for every name and prints the
    runner's closing line; returns the exit status."""
    failed = 0
    for name in names:
        try:
            problems = check(name)
        except (subprocess.SubprocessError, RuntimeError, ValueError, OSError, KeyError) as e:
            problems = [repr(e)]
        if problems:
            failed += 1
            print("FAIL %s:\n  %s" % (name, "\n  ".join(problems[:20])))
    print("%d passed, %d failed" % (len(names) - failed, failed))
    return 1 if failed else 0


def main(programs, check, tool):
    """The differential scripts' command line: --TOOL PATH (the staged program
    or folder they run), --wine WRAPPER, --work DIR, then the programs to
    check (all of them by default). check(name, args) -> problems."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--" + tool, required=True)
    parser.add_argument("--wine", default="")
    parser.add_argument("--work", required=True)
    parser.add_argument("programs", nargs="*")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    return run_all(args.programs or list(programs), lambda name: check(name, args))
