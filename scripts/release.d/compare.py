"""Compares two release folders file by file: compare.py FOLDER FOLDER [--skip RELATIVE_PATH]...

Prints the files found on one side only and, for each file that differs, where: a line diff for
text, the PE fields or offsets for binaries. Exits 1 when anything differs.
"""
import difflib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe  # noqa: E402


def files(folder):
    found = set()
    for parent, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(parent, name), folder).replace(os.sep, "/"))
    return found


def text_or_none(data):
    if b"\0" in data:
        return None
    try:
        return data.decode("utf-8").splitlines()
    except UnicodeDecodeError:
        return None


def describe(a, b):
    a_text, b_text = text_or_none(a), text_or_none(b)
    if a_text is not None and b_text is not None:
        return [line.rstrip("\n") for line in difflib.unified_diff(a_text, b_text, lineterm="", n=0)][2:]
    return pe.differences(a, b)


def compare(first, second, skip):
    left, right = files(first) - skip, files(second) - skip
    lines = ["only in %s: %s" % (first, name) for name in sorted(left - right)]
    lines += ["only in %s: %s" % (second, name) for name in sorted(right - left)]
    for name in sorted(left & right):
        with open(os.path.join(first, name), "rb") as a, open(os.path.join(second, name), "rb") as b:
            a_data, b_data = a.read(), b.read()
        if a_data != b_data:
            lines.append("differs: " + name)
            lines += ["    " + line for line in describe(a_data, b_data)]
    return lines


def main(argv):
    if len(argv) < 3 or len(argv) % 2 == 0 or any(flag != "--skip" for flag in argv[3::2]):
        sys.stderr.write(__doc__.splitlines()[0] + "\n")
        return 2
    found = compare(argv[1], argv[2], set(argv[4::2]))
    print("\n".join(found) if found else "identical")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
