"""Writes a zip archive that depends only on the files' names and contents, and unpacks one safely.

create FOLDER ARCHIVE EPOCH: every file under FOLDER, in byte order of its path, under a top folder
named after FOLDER, each dated EPOCH (seconds since 1970, UTC) and stored with the same permissions.
extract ARCHIVE FOLDER: refuses entries that would land outside FOLDER, and archives whose entries
name one file twice.
names ARCHIVE: says which entries name one file twice; exits 1 when any do.
date ARCHIVE: the date of the archive's first entry, in seconds since 1970 (UTC).
diff ARCHIVE ARCHIVE: where two archives differ, by entry and offset; exits 1 when they do.
"""
import calendar
import os
import sys
import time
import unicodedata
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


def file_key(name):
    """The file an entry name stands for once unpacked on Windows or anywhere else: slashes either
    way, "." and empty parts, letter case, Unicode forms, the trailing dots and spaces that Windows
    drops from a name, and NTFS's name for a file's own data ("::$DATA") all name the same file."""
    path = unicodedata.normalize("NFC", name).replace("\\", "/").casefold()
    parts = [part[:-len("::$data")] if part.endswith("::$data") else part for part in path.split("/")]
    parts = [part if part == ".." else part.rstrip(". ") for part in parts if part not in ("", ".")]
    return "/".join(parts)


def name_clashes(names):
    """Lines naming each pair of entries that stand for the same file, or for a file and a folder."""
    clashes, first = [], {}
    for name in names:
        key = file_key(name)
        if key in first:
            clashes.append("two entries name the same file: %r and %r" % (first[key], name))
        else:
            first[key] = name
    for key, name in first.items():
        parts = key.split("/")
        for depth in range(1, len(parts)):
            folder = first.get("/".join(parts[:depth]))
            if folder is not None and not folder.endswith("/"):
                clashes.append("an entry names a file that another one takes as a folder: %r and %r"
                               % (folder, name))
    return clashes


def extract(archive, folder):
    root = os.path.realpath(folder)
    with zipfile.ZipFile(archive) as source:
        clashes = name_clashes(info.filename for info in source.infolist())
        if clashes:
            raise ValueError("; ".join(clashes))
        for info in source.infolist():
            target = os.path.realpath(os.path.join(root, info.filename))
            if os.path.isabs(info.filename) or not target.startswith(root + os.sep):
                raise ValueError("entry outside the archive's folder: " + info.filename)
        source.extractall(root)


def date(archive):
    with zipfile.ZipFile(archive) as source:
        entries = source.infolist()
        if not entries:
            raise ValueError("the archive is empty")
        return calendar.timegm(entries[0].date_time + (0, 0, 0))


# (name, what it says) for the fields of an entry that do not come from the file's contents.
ENTRY_FIELDS = [("date", lambda i: "%04d-%02d-%02d %02d:%02d:%02d" % i.date_time),
                ("permissions and attributes", lambda i: "0x%08x" % i.external_attr),
                ("made by", lambda i: "system %d version %d" % (i.create_system, i.create_version)),
                ("compression", lambda i: "method %d flags 0x%04x" % (i.compress_type, i.flag_bits)),
                ("extra field", lambda i: i.extra.hex()), ("comment", lambda i: repr(i.comment))]


def regions(source, data):
    """(start, end, name) of each part of an archive: local headers, data, directory, end record."""
    found = []
    for info in source.infolist():
        start = info.header_offset
        header = 30 + int.from_bytes(data[start + 26:start + 28], "little") + \
            int.from_bytes(data[start + 28:start + 30], "little")
        found.append((start, start + header, "local header of " + info.filename))
        found.append((start + header, start + header + info.compress_size, "compressed data of " + info.filename))
    found.append((source.start_dir, 1 << 62, "central directory and end record"))
    return found


def differences(first, second):
    """Where the archives FIRST and SECOND differ: entries, their fields, then the first offset."""
    lines = []
    with open(first, "rb") as a, open(second, "rb") as b:
        a_data, b_data = a.read(), b.read()
    with zipfile.ZipFile(first) as a_zip, zipfile.ZipFile(second) as b_zip:
        a_names, b_names = a_zip.namelist(), b_zip.namelist()
        if a_names != b_names:
            lines.append("entries differ: %s and %s" % (a_names, b_names))
        for a_info, b_info in zip(a_zip.infolist(), b_zip.infolist()):
            for field, show in ENTRY_FIELDS:
                if a_info.filename == b_info.filename and show(a_info) != show(b_info):
                    lines.append("%s: %s %s != %s" % (a_info.filename, field, show(a_info), show(b_info)))
        if len(a_data) != len(b_data):
            lines.append("sizes differ: %d and %d bytes" % (len(a_data), len(b_data)))
        offset = next((i for i, (x, y) in enumerate(zip(a_data, b_data)) if x != y), None)
        if offset is not None:
            where = next((name for start, end, name in regions(a_zip, a_data) if start <= offset < end),
                         "bytes between the entries")
            lines.append("first difference at offset 0x%08x, in the %s" % (offset, where))
    return lines


def main(argv):
    try:
        if len(argv) == 5 and argv[1] == "create":
            create(argv[2], argv[3], int(argv[4]))
            return 0
        if len(argv) == 4 and argv[1] == "extract":
            extract(argv[2], argv[3])
            return 0
        if len(argv) == 3 and argv[1] == "names":
            with zipfile.ZipFile(argv[2]) as source:
                clashes = name_clashes(info.filename for info in source.infolist())
            for clash in clashes:
                print(clash)
            return 1 if clashes else 0
        if len(argv) == 3 and argv[1] == "date":
            print(date(argv[2]))
            return 0
        if len(argv) == 4 and argv[1] == "diff":
            found = differences(argv[2], argv[3])
            print("\n".join(found) if found else "identical")
            return 1 if found else 0
    except (OSError, ValueError, zipfile.BadZipFile) as error:
        sys.stderr.write("%s: %s\n" % (argv[1], error))
        return 2 if argv[1] in ("names", "diff") else 1
    sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
