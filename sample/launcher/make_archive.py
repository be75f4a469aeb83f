#!/usr/bin/env python3
"""Writes a data archive (a zip of stored members) of the sample bundle.

usage: make_archive.py <archive> <member file>... [--text NAME=TEXT]...
Members are stored under their file names; --text adds a member from text.
The file is written beside the target and renamed over it.
"""
import os
import sys
import zipfile


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    target = argv[1]
    temp = target + ".tmp"
    with zipfile.ZipFile(temp, "w", compression=zipfile.ZIP_STORED) as archive:
        args = argv[2:]
        i = 0
        while i < len(args):
            if args[i] == "--text" and i + 1 < len(args):
                name, _, text = args[i + 1].partition("=")
                archive.writestr(zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0)), text.replace("\\n", "\r\n"))
                i += 2
                continue
            path = args[i]
            info = zipfile.ZipInfo(os.path.basename(path), date_time=(2026, 1, 1, 0, 0, 0))
            with open(path, "rb") as member:
                archive.writestr(info, member.read())
            i += 1
    os.replace(temp, target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
