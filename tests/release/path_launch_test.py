"""The release tree's probexcmd started by its bare name through PATH, from
another folder, programs a chip on the virtual probe.
   python3 path_launch_test.py STAGE_DIR"""
import os
import subprocess
import sys

from probesession import VirtualProbe, pattern, require_stage

stage = os.path.abspath(sys.argv[1])
require_stage(stage, ["probexcmd", "Progapi.so", "Hidwire.so", "Packwright.so", "probexsim",
                      "KYRA_ICE/KYRAM1/KYRAM1.ini"])

probe = VirtualProbe(stage)
try:
    image = pattern(0x321, 3)
    path = os.path.join(probe.dir, "image.bin")
    with open(path, "wb") as f:
        f.write(image)
    env = dict(os.environ, PATH=stage + os.pathsep + os.environ.get("PATH", ""),
               PROBEX_VIRTUAL=probe.endpoint,
               PROBEX_MSGBOX_LOG=os.path.join(probe.dir, "boxes.log"))
    env.pop("LD_LIBRARY_PATH", None)
    run = subprocess.run(["probexcmd", "-F", path], cwd=probe.dir, env=env,
                         capture_output=True, text=True, timeout=90)
finally:
    status = probe.stop()

print(run.stdout, run.stderr)
ok = (run.returncode == 0 and "Verify ok" in run.stdout.splitlines() and status == 0
      and probe.code()[:len(image)] == image)
print("ok" if ok else f"FAILED: exit {run.returncode}, probexsim {status}")
sys.exit(0 if ok else 1)
