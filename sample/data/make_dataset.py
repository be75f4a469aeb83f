"""Packs one data set folder into a zip archive of stored members.

    make_dataset.py <archive> <folder> [extra file ...]

Every file below the folder becomes a member named by its path relative to
the folder ('/' separators); each extra file becomes a member at the root
named by its file name. Members are written in name order with a fixed time
stamp, so the same sources always give the same archive. The archive is
written beside its final name and renamed into place.
"""
import os
import sys
import zipfile

FIXED_TIME = (2006, 1, 1, 0, 0, 0)


def members(folder, extras):
    found = {}
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in files:
            path = os.path.join(root, name)
            found[os.path.relpath(path, folder).replace(os.sep, "/")] = path
    for path in extras:
        found[os.path.basename(path)] = path
    return sorted(found.items())


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    archive, folder, extras = argv[1], argv[2], [e for e in argv[3:] if e]
    temporary = archive + ".tmp"
    os.makedirs(os.path.dirname(os.path.abspath(archive)), exist_ok=True)
    with zipfile.ZipFile(temporary, "w", zipfile.ZIP_STORED) as out:
        for name, path in members(folder, extras):
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.compress_type = zipfile.ZIP_STORED
            info.external_attr = 0o644 << 16
            with open(path, "rb") as source:
                out.writestr(info, source.read())
    os.replace(temporary, archive)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
