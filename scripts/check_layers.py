#!/usr/bin/env python3
"""Fails when a source file includes a folder above its own layer.

Each top folder may include only the folders listed for it (its own and the
ones below it). Includes that name no top folder (system headers, files next
to the includer) are not checked. Run by CTest as the test include_layers:
    scripts/check_layers.py [source folder]
"""
import os
import re
import sys

# The layers, lowest first: every library may include the ones before it.
LIBRARIES = ["os", "core", "graphics", "windows", "forms", "api"]
BELOW = {name: set(LIBRARIES[: i + 1]) for i, name in enumerate(LIBRARIES)}
ALLOWED = dict(BELOW)
# The launcher's window layer sits on the OS layer only.
ALLOWED["ui"] = {"os", "ui"}
# The launcher: its own code, the OS, core and window layers, and the
# library's public header (checked on its own below).
ALLOWED["Porterun"] = {"os", "core", "ui", "Porterun"}
# The installer shares no code with the rest.
ALLOWED["installer"] = {"installer"}
# Programs over the engine; tests and fixtures stay out of them. The host
# tool reads the launcher's input scripts through its window layer.
ALLOWED["tools"] = set(LIBRARIES) | {"tools", "ui"}
ALLOWED["sample"] = set(LIBRARIES) | {"sample"}
# Only the tests, benchmarks and fuzz targets may use the test fixtures.
EVERYTHING = set(LIBRARIES) | {"ui", "Porterun", "installer", "tools", "sample"}
ALLOWED["tests"] = EVERYTHING | {"tests", "support"}
ALLOWED["bench"] = EVERYTHING | {"bench", "tests", "support"}
ALLOWED["fuzz"] = EVERYTHING | {"fuzz", "tests", "support"}

# Headers a folder may include beyond its layers.
PUBLIC_HEADERS = {"Porterun": {"api/NimbrelSolution.h"}, "tools": {"Porterun/lib/QVHostEventFromUI.h"}}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCES = (".c", ".cc", ".cpp", ".h", ".hpp")


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    tops = {d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d))}
    faults = []
    for top in sorted(ALLOWED):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = [d for d in dirs if d not in ("build", "corpus", "data")]
            for name in files:
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or "/" not in m.group(1):
                            continue
                        target = m.group(1)
                        first = target.split("/", 1)[0]
                        if first not in tops and first != "support":
                            continue
                        if first in ALLOWED[top] or target in PUBLIC_HEADERS.get(top, set()):
                            continue
                        rel = os.path.relpath(path, root)
                        faults.append(f"{rel}:{number}: {top} includes {target}, which is not below it")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) upward")
        return 1
    print("every include points to the same or a lower layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
