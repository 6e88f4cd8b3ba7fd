"""Writes a zip archive that depends only on the files' names and contents, and unpacks one safely.

create FOLDER ARCHIVE EPOCH: every file under FOLDER, in byte order of its path, under a top folder
named after FOLDER, each dated EPOCH (seconds since 1970, UTC) and stored with the same permissions.
extract ARCHIVE FOLDER: refuses entries that would land outside FOLDER.
"""
import os
import sys
import time
import zipfile

FILE_MODE = 0o644
UNIX = 3  # "made by" a Unix system: the permissions are read from the external attributes


def entries(folder):
    top = os.path.basename(os.path.normpath(folder))
    found = []
    for parent, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(parent, name)
            if os.path.islink(path):
                raise ValueError("symbolic link in the release: " + path)
            found.append((top + "/" + os.path.relpath(path, folder).replace(os.sep, "/"), path))
    return sorted(found, key=lambda entry: entry[0].encode("utf-8"))


def create(folder, archive, epoch):
    # Zip dates start in 1980 and carry no time zone.
    date_time = time.gmtime(max(epoch, 315532800))[:6]
    partial = archive + ".partial"
    with zipfile.ZipFile(partial, "w") as out:
        for name, path in entries(folder):
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = UNIX
            info.external_attr = (0o100000 | FILE_MODE) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as source:
                out.writestr(info, source.read(), compresslevel=9)
    os.replace(partial, archive)


def extract(archive, folder):
    root = os.path.realpath(folder)
    with zipfile.ZipFile(archive) as source:
        for info in source.infolist():
            target = os.path.realpath(os.path.join(root, info.filename))
            if os.path.isabs(info.filename) or not target.startswith(root + os.sep):
                raise ValueError("entry outside the archive's folder: " + info.filename)
        source.extractall(root)


def main(argv):
    try:
        if len(argv) == 5 and argv[1] == "create":
            create(argv[2], argv[3], int(argv[4]))
            return 0
        if len(argv) == 4 and argv[1] == "extract":
            extract(argv[2], argv[3])
            return 0
    except (OSError, ValueError, zipfile.BadZipFile) as error:
        sys.stderr.write("%s: %s\n" % (argv[1], error))
        return 1
    sys.stderr.write("usage: archive.py create FOLDER ARCHIVE EPOCH | archive.py extract ARCHIVE FOLDER\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
