"""An outside program loads the release tree's Progapi with ctypes and
programs a chip on the virtual probe through the flat exports.
   python3 progapi_ctypes_test.py STAGE_DIR"""
import ctypes
import os
import sys

from probesession import VirtualProbe, pattern, require_stage

stage = os.path.abspath(sys.argv[1])
require_stage(stage, ["Progapi.so", "Hidwire.so", "Packwright.so", "probexsim",
                      "KYRA_ICE/KYRAM1/KYRAM1.ini"])

probe = VirtualProbe(stage)
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


try:
    os.environ["PROBEX_VIRTUAL"] = probe.endpoint
    os.environ["PROBEX_MSGBOX_LOG"] = os.path.join(probe.dir, "boxes.log")
    api = ctypes.CDLL(os.path.join(stage, "Progapi.so"))
    api.User_GetID.argtypes = [ctypes.POINTER(ctypes.c_uint32)]
    for name in ("User_RomWrite", "User_RomRead"):
        getattr(api, name).argtypes = [ctypes.c_uint32, ctypes.c_char_p, ctypes.c_uint32]
    api.ListProbes.argtypes = [ctypes.c_char_p, ctypes.c_uint32]
    api.ListProbes.restype = ctypes.c_int32

    listing = ctypes.create_string_buffer(4096)
    length = api.ListProbes(listing, len(listing))
    check(listing.value.decode() ==
          f"0\t{probe.endpoint}\t0002\tready\tKYRAM1.03.03.03.01\n",
          f"ListProbes: {listing.value!r} ({length})")

    check(api.Device_Init() == 0, "Device_Init")
    check(api.User_Enter_ProgState() == 0, "User_Enter_ProgState")
    chip_id = ctypes.c_uint32(0)
    check(api.User_GetID(ctypes.byref(chip_id)) == 0, "User_GetID")
    check(chip_id.value == 0x4B590181, f"chip ID {chip_id.value:#x}")
    check(api.User_EraseChip() == 0, "User_EraseChip")
    image = pattern(0x500, 7)
    check(api.User_RomWrite(0x100, image, len(image)) == 0, "User_RomWrite")
    back = ctypes.create_string_buffer(len(image))
    check(api.User_RomRead(0x100, back, len(image)) == 0, "User_RomRead")
    check(back.raw == image, "read-back equals the image")
    check(api.User_Exit_ProgState() == 0, "User_Exit_ProgState")
    check(api.Device_DeInit() == 0, "Device_DeInit")
finally:
    status = probe.stop()

check(status == 0, f"probexsim --strict exit status {status}:\n{probe.read_log()}")
code = probe.code()
check(code[0x100:0x600] == image, "the chip holds the image")
check(code[:0x100] == b"\xff" * 0x100, "erased below the image")
if os.path.exists(os.environ["PROBEX_MSGBOX_LOG"]):
    check(False, "message boxes: " + open(os.environ["PROBEX_MSGBOX_LOG"]).read())
print("ok" if not failures else f"{len(failures)} failure(s)")
sys.exit(1 if failures else 0)
