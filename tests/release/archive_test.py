"""The release archive writer and reader: the same files always give the same bytes; an archive whose
entries would land outside the folder it is unpacked into, or that names one file twice, is refused
before anything is written; two archives are compared by entry and offset."""
import os
import sys
import tempfile
import time
import unittest
import warnings
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                                "release.d"))
import archive  # noqa: E402

EPOCH = 1700000000


def write_files(folder, files, mode, mtime):
    # Written in the order given, so that the directory order differs between calls.
    for name, content in files:
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)
        os.chmod(path, mode)
        os.utime(path, (mtime, mtime))


class ArchiveTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name

    def tearDown(self):
        self.temp.cleanup()

    def make(self, label, files, mode, mtime, zone):
        top = os.path.join(self.dir, label, "release-1")
        write_files(top, files, mode, mtime)
        path = os.path.join(self.dir, label + ".zip")
        old_zone = os.environ.get("TZ")
        os.environ["TZ"] = zone
        time.tzset()
        try:
            archive.create(top, path, EPOCH)
        finally:
            os.environ.pop("TZ") if old_zone is None else os.environ.update(TZ=old_zone)
            time.tzset()
        with open(path, "rb") as made:
            return made.read()

    def test_same_files_give_the_same_bytes_whatever_their_order_times_and_modes(self):
        files = [("bin/Updater.exe", b"MZ" + bytes(range(256)) * 4), ("README.txt", b"read me\n"),
                 ("lib/cmake/x.cmake", b"# x\n")]
        first = self.make("first", files, 0o755, 1000000000, "UTC")
        second = self.make("second", list(reversed(files)), 0o600, 1800000000, "Pacific/Kiritimati")
        self.assertTrue(first == second, "the two archives differ")
        with zipfile.ZipFile(os.path.join(self.dir, "first.zip")) as made:
            self.assertEqual(made.namelist(), ["release-1/README.txt", "release-1/bin/Updater.exe",
                                               "release-1/lib/cmake/x.cmake"])
            for info in made.infolist():
                self.assertEqual(info.date_time, time.gmtime(EPOCH)[:6])
                self.assertEqual(info.external_attr >> 16, 0o100644)

    def test_entries_outside_the_folder_are_refused_before_anything_is_written(self):
        for entry in ["../escaped.txt", "/tmp/absolute-%d.txt" % os.getpid(), "top/../../escaped.txt"]:
            with self.subTest(entry):
                bad = os.path.join(self.dir, "bad.zip")
                with zipfile.ZipFile(bad, "w") as out:
                    out.writestr("top/harmless.txt", b"harmless")
                    out.writestr(entry, b"escaped")
                target = os.path.join(self.dir, "unpacked", "here")
                os.makedirs(target, exist_ok=True)
                with self.assertRaises(ValueError):
                    archive.extract(bad, target)
                self.assertEqual(os.listdir(target), [])
                self.assertFalse(os.path.exists(os.path.join(self.dir, "unpacked", "escaped.txt")))

    def write_entries(self, names):
        path = os.path.join(self.dir, "entries.zip")
        with warnings.catch_warnings(), zipfile.ZipFile(path, "w") as out:
            warnings.simplefilter("ignore")  # zipfile warns of a name it already holds
            for name in names:
                out.writestr(name, b"")
        return path

    def test_entries_that_unpack_to_one_file_are_refused_before_anything_is_written(self):
        # (first entry, second entry, what the refusal says)
        same, folder = "two entries name the same file", "another one takes as a folder"
        cases = [("top/bin/Updater.exe", "top/bin/Updater.exe", same),
                 ("top/bin/Updater.exe", "./top/bin/Updater.exe", same),
                 ("top/bin/Updater.exe", "top/BIN/updater.EXE", same),
                 ("top/bin/Updater.exe", "top\\bin\\Updater.exe", same),
                 ("top/bin/Updater.exe", "top//bin/./Updater.exe", same),
                 ("top/bin/Updater.exe", "top/bin/Updater.exe. ", same),
                 ("top/bin/Updater.exe", "top/bin/Updater.exe/", same),
                 ("top/bin/Updater.exe", "top/bin/Updater.exe::$DATA", same),
                 ("top/Zoe\u0308.txt", "top/Zo\u00eb.txt", same),
                 ("top/bin", "top/bin/Updater.exe", folder),
                 ("top/bin", "top/Bin/x/Updater.exe", folder)]
        for first, second, says in cases:
            with self.subTest(second=second):
                path = self.write_entries([first, second])
                target = os.path.join(self.dir, "unpacked")
                os.makedirs(target, exist_ok=True)
                with self.assertRaisesRegex(ValueError, says):
                    archive.extract(path, target)
                self.assertEqual(os.listdir(target), [])

    def test_distinct_names_and_folder_entries_pass(self):
        names = ["top/", "top/bin/", "top/bin/Updater.exe", "top/bin/Updater.exe2", "top/bin.txt",
                 "top/.hidden", "top/a..b"]
        self.assertEqual(archive.name_clashes(names), [])

    def test_the_archive_date_is_the_date_it_was_made_with(self):
        self.make("dated", [("README.txt", b"text\n")], 0o644, EPOCH, "Pacific/Kiritimati")
        self.assertEqual(archive.date(os.path.join(self.dir, "dated.zip")), EPOCH)

    def test_differences_name_the_entry_the_field_and_the_offset(self):
        files = [("README.txt", b"text\n"), ("bin/Updater.exe", b"MZ" + bytes(100))]
        self.make("one", files, 0o644, EPOCH, "UTC")
        one = os.path.join(self.dir, "one.zip")
        self.assertEqual(archive.differences(one, one), [])
        other = os.path.join(self.dir, "other.zip")
        with zipfile.ZipFile(one) as source, zipfile.ZipFile(other, "w") as out:
            for info in source.infolist():
                data = source.read(info)
                if info.filename.endswith("Updater.exe"):
                    info.date_time = (2001, 2, 3, 4, 5, 6)
                out.writestr(info, data)
        found = archive.differences(one, other)
        self.assertIn("release-1/bin/Updater.exe: date 2023-11-14 22:13:20 != 2001-02-03 04:05:06", found)
        self.assertTrue(any(line.startswith("first difference at offset") and
                            line.endswith("in the local header of release-1/bin/Updater.exe") for line in found),
                        found)

    def test_unpacks_what_it_wrote(self):
        files = [("bin/Updater.exe", b"MZ\0\1"), ("README.txt", b"text\n")]
        self.make("round", files, 0o644, EPOCH, "UTC")
        target = os.path.join(self.dir, "out")
        os.makedirs(target)
        archive.extract(os.path.join(self.dir, "round.zip"), target)
        for name, content in files:
            with open(os.path.join(target, "release-1", name), "rb") as unpacked:
                self.assertEqual(unpacked.read(), content)


if __name__ == "__main__":
    unittest.main(verbosity=2)
