#!/usr/bin/env python3
"""Opens the packed VS Code extension (a zip) and checks its manifest and files.

    vsix_test.py VSIX SOURCE_PACKAGE_JSON STAGE_DIR

The .vsix must declare the `probex` debug type with a schema that takes every
argument probexdap takes, name the MCUs the staged tree describes, hold the
extension's code and readme and nothing of node_modules or the tests, and be
packed from the package.json in the source tree. Exit 77 when there is no
.vsix (node or the packer is not installed).
"""
import json
import os
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

# What probexdap reads from a launch or attach request (attach downloads nothing).
LAUNCH_ARGUMENTS = {"program", "debugInfo", "mcu", "download", "stopOnEntry", "sourceDirs", "driver"}
ATTACH_ARGUMENTS = LAUNCH_ARGUMENTS - {"download", "stopOnEntry"}
REQUIRED = {"program", "mcu"}
# Read by the extension itself, not by probexdap.
EXTENSION_ARGUMENTS = {"virtualProbe"}
# What a configuration may hold besides its request's arguments.
GENERIC_ATTRIBUTES = {"name", "type", "request", "preLaunchTask", "postDebugTask", "debugServer"}
VSIX_NS = "{http://schemas.microsoft.com/developer/vsx-schema/2011}"

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def staged_models(stage):
    folder = os.path.join(stage, "KYRA_ICE")
    return sorted(m for m in os.listdir(folder)
                  if os.path.isfile(os.path.join(folder, m, m + ".ini")))


def check_manifest(names, zf, package):
    check("extension.vsixmanifest" in names, "extension.vsixmanifest is missing")
    if "extension.vsixmanifest" not in names:
        return
    root = ET.fromstring(zf.read("extension.vsixmanifest"))
    identity = root.find(f"{VSIX_NS}Metadata/{VSIX_NS}Identity")
    check(identity is not None, "the manifest has no Identity")
    if identity is not None:
        check(identity.get("Id") == package["name"], f"manifest Id {identity.get('Id')}")
        check(identity.get("Publisher") == package["publisher"],
              f"manifest Publisher {identity.get('Publisher')}")
        check(identity.get("Version") == package["version"],
              f"manifest Version {identity.get('Version')}")
    assets = {a.get("Type"): a.get("Path") for a in root.iter(f"{VSIX_NS}Asset")}
    check(assets.get("Microsoft.VisualStudio.Code.Manifest") == "extension/package.json",
          f"the manifest's package.json asset: {assets}")
    # Every asset the manifest names is in the package.
    for kind, path in assets.items():
        check(path in names, f"asset {kind} names {path}, which is not in the .vsix")


def check_schema(package, models):
    debuggers = package.get("contributes", {}).get("debuggers", [])
    probex = [d for d in debuggers if d.get("type") == "probex"]
    check(len(probex) == 1, f"debuggers of type probex: {len(probex)}")
    if not probex:
        return
    debugger = probex[0]
    check(debugger.get("program") == "probexdap", f"program {debugger.get('program')}")
    check("c" in debugger.get("languages", []), "the debugger is not for C")
    breakpoints = [b.get("language") for b in package["contributes"].get("breakpoints", [])]
    check("c" in breakpoints, "breakpoints are not allowed in C files")
    check("onDebugResolve:probex" in package.get("activationEvents", []),
          "the extension is not activated for the probex type")
    attributes = debugger.get("configurationAttributes", {})
    for request, arguments in (("launch", LAUNCH_ARGUMENTS), ("attach", ATTACH_ARGUMENTS)):
        schema = attributes.get(request)
        check(schema is not None, f"no {request} schema")
        if schema is None:
            continue
        properties = schema.get("properties", {})
        check(set(schema.get("required", [])) == REQUIRED,
              f"{request} requires {schema.get('required')}")
        expected = arguments | EXTENSION_ARGUMENTS
        check(set(properties) == expected,
              f"{request} properties: missing {sorted(expected - set(properties))}, "
              f"unknown {sorted(set(properties) - expected)}")
        for name, prop in properties.items():
            check(prop.get("description"), f"{request}.{name} has no description")
            check("default" in prop, f"{request}.{name} has no default")
        mcu = properties.get("mcu", {})
        check(sorted(mcu.get("enum", [])) == models,
              f"{request}.mcu lists {mcu.get('enum')}, the staged tree describes {models}")
        check(len(mcu.get("enumDescriptions", [])) == len(mcu.get("enum", [])),
              f"{request}.mcu: one description per model")
    # Every configuration the extension offers is valid under its request's schema.
    offered = [("initialConfigurations", c) for c in debugger.get("initialConfigurations", [])]
    offered += [("snippet " + s.get("label", "?"), s.get("body", {}))
                for s in debugger.get("configurationSnippets", [])]
    check(len(offered) >= 2, "no configurations offered")
    for where, config in offered:
        check(config.get("type") == "probex", f"{where}: type {config.get('type')}")
        request = config.get("request")
        schema = attributes.get(request)
        check(schema is not None, f"{where}: request {request}")
        if schema is None:
            continue
        unknown = set(config) - set(schema["properties"]) - GENERIC_ATTRIBUTES
        check(not unknown, f"{where}: attributes outside the {request} schema: {sorted(unknown)}")
        check(REQUIRED <= set(config), f"{where}: lacks {sorted(REQUIRED - set(config))}")
    setting = package["contributes"].get("configuration", {}).get("properties", {}).get("probex.adapterPath")
    check(setting is not None and setting.get("scope") == "machine",
          "probex.adapterPath is missing, or a workspace could point it elsewhere")


def check_files(names, zf, package):
    for name in ("extension/package.json", "extension/extension.js", "extension/README.md"):
        check(name in names, f"{name} is not in the .vsix")
    for name in names:
        check(not re.search(r"(^|/)(node_modules|tests?)(/|$)", name), f"{name} should not be packed")
        check(not re.search(r"(\.vscodeignore|package-lock\.json|\.vsix)$", name), f"{name} should not be packed")
    # The code it runs is all there: main, and what main requires beside it.
    main = os.path.normpath(os.path.join("extension", package.get("main", ""))).replace(os.sep, "/")
    if not main.endswith(".js"):
        main += ".js"
    check(main in names, f"main {package.get('main')} is not in the .vsix")
    pending, seen = [main], set()
    while pending:
        current = pending.pop()
        if current in seen or current not in names:
            continue
        seen.add(current)
        for required in re.findall(r"require\(\s*['\"](\.{1,2}/[^'\"]+)['\"]\s*\)",
                                   zf.read(current).decode("utf-8")):
            target = os.path.normpath(os.path.join(os.path.dirname(current), required)).replace(os.sep, "/")
            if not target.endswith(".js"):
                target += ".js"
            check(target in names, f"{current} requires {required}, which is not in the .vsix")
            pending.append(target)


def main():
    vsix, source_json, stage = sys.argv[1:4]
    if not os.path.isfile(vsix):
        print(f"SKIPPED: no {vsix}: node or the packer is missing (bash scripts/setup.sh)")
        return 77
    with open(source_json, encoding="utf-8") as f:
        source = json.load(f)
    with zipfile.ZipFile(vsix) as zf:
        check(zf.testzip() is None, "a member of the .vsix is corrupt")
        names = set(zf.namelist())
        package = json.loads(zf.read("extension/package.json")) if "extension/package.json" in names else {}
        check(package == source, "the packed package.json is not the source tree's: the .vsix is stale")
        check(os.path.basename(vsix) == f"probex-{package.get('version')}.vsix",
              f"{os.path.basename(vsix)} does not carry the version {package.get('version')}")
        check_manifest(names, zf, package)
        check_schema(package, staged_models(stage))
        check_files(names, zf, package)
    for failure in failures:
        print("FAILED:", failure)
    if failures:
        return 1
    print(f"ok: {os.path.basename(vsix)}, {len(names)} members")
    return 0


if __name__ == "__main__":
    sys.exit(main())
