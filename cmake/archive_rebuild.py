#!/usr/bin/env python3
"""Makes a zip or a tarball again from the folder that cpack filled, so
that it is the same bytes whoever makes it wherever: its members in name
order (cpack takes them in the file system's order), each dated
SOURCE_DATE_EPOCH in UTC (a zip holds local times), owned by root, with
mode 0755 for folders and programs and 0644 for the rest (no umask).

    archive_rebuild.py zip|tar.gz FOLDER ARCHIVE EPOCH

FOLDER is the archive's top folder; run by archive_rebuild.cmake."""

import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def members(folder):
    """(name in the archive, path, is a folder), in name order."""
    top = os.path.dirname(folder)
    found = [(os.path.basename(folder), folder, True)]
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            found.append((os.path.relpath(path, top), path, name in dirs))
    return sorted(found)


def mode(path, is_folder):
    return 0o755 if is_folder or os.access(path, os.X_OK) else 0o644


def write_zip(folder, archive, epoch):
    stamp = time.gmtime(epoch)[:6]
    with zipfile.ZipFile(archive, "w") as out:
        for name, path, is_folder in members(folder):
            info = zipfile.ZipInfo(name + ("/" if is_folder else ""), stamp)
            info.create_system = 3  # Unix, so that the mode counts
            info.external_attr = ((0o040000 if is_folder else 0o100000) |
                                  mode(path, is_folder)) << 16
            if is_folder:
                out.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    out.writestr(info, f.read(), compresslevel=9)


def write_tarball(folder, archive, epoch):
    with open(archive, "wb") as raw, \
            gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=epoch) as packed, \
            tarfile.open(fileobj=packed, mode="w", format=tarfile.GNU_FORMAT) as out:
        for name, path, is_folder in members(folder):
            info = tarfile.TarInfo(name)
            info.mtime = epoch
            info.mode = mode(path, is_folder)
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            if is_folder:
                info.type = tarfile.DIRTYPE
                out.addfile(info)
            else:
                with open(path, "rb") as f:
                    data = f.read()
                info.size = len(data)
                out.addfile(info, io.BytesIO(data))


def main():
    kind, folder, archive, epoch = sys.argv[1:5]
    (write_zip if kind == "zip" else write_tarball)(folder, archive, int(epoch))


if __name__ == "__main__":
    main()
