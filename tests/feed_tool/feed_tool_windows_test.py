"""korvel-feed.exe under Wine (CNG) on real executables, the update library's CNG path reading its
feeds, and the cross checks with the host's korvel-feed (OpenSSL): a key made by either build signs
feeds that the other verifies.

Usage: feed_tool_windows_test.py WINE_RUNNER WINE_PREFIX TOOL_EXE READ_FEED_EXE HOST_TOOL SAMPLE_DLL
                                 APP_8_1_0_0 APP_8_2_0_0
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

from feed_tool_test import NOW, NOW_TEXT, PUBLIC_KEY, read, run, snapshot, write

WINE = TOOL_EXE = READ_FEED_EXE = HOST_TOOL = SAMPLE_DLL = APP_81 = APP_82 = None
SYSTEM_DLLS = re.compile(r"^(KERNEL32|bcrypt|msvcrt|ADVAPI32|USER32)\.dll$", re.IGNORECASE)


def windows(path):
    return "Z:" + path


class Build:
    """One build of korvel-feed: its command, and how it names files."""

    def __init__(self, command, on_windows):
        self.command = command
        self.on_windows = on_windows

    def path(self, path):
        return windows(path) if self.on_windows else path

    def __call__(self, *args, now=NOW):
        return run(self.command + list(args), now)

    def new_key(self, path):
        made = self("new-key", self.path(path))
        assert made.returncode == 0, made.stderr
        return made.stdout.strip()

    def publish(self, key, site, exe, *options, channel="stable", now=NOW):
        return self("publish", "--key", self.path(key), "--channel", channel, "--out", self.path(site),
                    *options, self.path(exe), now=now)

    def verify(self, public, feed, *more, now=NOW):
        return self("verify", "--public-key", public, self.path(feed), *[self.path(m) for m in more], now=now)


class WindowsTool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.exe = Build(WINE + [TOOL_EXE], True)
        cls.host = Build([HOST_TOOL], False)

    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name
        self.site = os.path.join(self.dir, "site")

    def tearDown(self):
        self.temp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def library_reads(self, feed, channel, public):
        return run(WINE + [READ_FEED_EXE, windows(feed), channel, public])

    def assert_accepted(self, build, public, feed, exe, version):
        checked = build.verify(public, feed, exe)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        self.assertIn("Version: %s\n" % version, checked.stdout)
        library = self.library_reads(feed, "stable", public)
        self.assertEqual(library.returncode, 0, library.stdout)
        self.assertIn("version %s\n" % version, library.stdout)

    def test_imports_only_system_dlls(self):
        dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", TOOL_EXE], stdout=subprocess.PIPE, check=True,
                              universal_newlines=True).stdout
        dlls = re.findall(r"DLL Name: (\S+)", dump)
        self.assertIn("bcrypt.dll", dlls)
        self.assertEqual([d for d in dlls if not SYSTEM_DLLS.match(d)], [])

    def test_new_key_publish_and_verify_with_cng(self):
        key = self.path("team.key")
        public = self.exe.new_key(key)
        self.assertRegex(public, PUBLIC_KEY)
        self.assertRegex(read(key).decode(), r"^korvel-p256-secret:[0-9a-f]{192}\n$")
        again = self.exe("new-key", windows(key))
        self.assertEqual(again.returncode, 1)
        self.assertIn("already exists: a secret key is never overwritten", again.stderr)

        done = self.exe.publish(key, self.site, APP_81, "--critical", "--rollout-hours", "48",
                                "--expires-days", "90", "--notes", "https://example.com/korvel/8.1")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(os.listdir(self.site)), ["Korvel8-8.1.0.0.exe", "stable.feed"])
        self.assertEqual(read(os.path.join(self.site, "Korvel8-8.1.0.0.exe")), read(APP_81))
        feed = os.path.join(self.site, "stable.feed")
        text = read(feed).decode("ascii")
        self.assertNotIn("\r", text)
        for line in ["Version: 8.1.0.0", "Published: " + NOW_TEXT, "Critical: yes", "Rollout-Hours: 48",
                     "Expires: 2027-04-15T08:00:00Z", "Notes: https://example.com/korvel/8.1"]:
            self.assertIn("\n" + line + "\n", text)
        self.assert_accepted(self.exe, public, feed, APP_81, "8.1.0.0")

        done = self.exe.publish(key, self.site, APP_82, now=NOW + 60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_accepted(self.exe, public, feed, APP_82, "8.2.0.0")

    def test_refusals_leave_the_site_as_it_was(self):
        key = self.path("team.key")
        self.exe.new_key(key)
        self.assertEqual(self.exe.publish(key, self.site, APP_82).returncode, 0)
        text_file = self.path("readme.txt")
        write(text_file, b"not a program\n")
        cases = [("a lower version", APP_81, [], 1, "version 8.1.0.0 is not greater than 8.2.0.0"),
                 ("the same version", APP_82, [], 1, "version 8.2.0.0 is not greater than 8.2.0.0"),
                 ("a DLL", SAMPLE_DLL, [], 1, "it is a DLL"),
                 ("a text file", text_file, [], 1, "is refused by the update library's check"),
                 ("an unknown option", APP_82, ["--force"], 2, "unknown option --force")]
        for label, exe, options, status, message in cases:
            with self.subTest(label):
                before = snapshot(self.site)
                done = self.exe.publish(key, self.site, exe, *options)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(snapshot(self.site), before)

    def test_verify_reports_each_fault(self):
        key = self.path("team.key")
        public = self.exe.new_key(key)
        other = self.exe.new_key(self.path("other.key"))
        self.assertEqual(self.exe.publish(key, self.site, APP_81, "--expires-days", "1").returncode, 0)
        feed = os.path.join(self.site, "stable.feed")
        changed = self.path("changed.feed")
        write(changed, read(feed).replace(b"Size: ", b"Size: 1", 1))
        cases = [("one byte changed", public, changed, [], NOW, "the signature does not verify"),
                 ("another key", other, feed, [], NOW, "is signed by the key with id"),
                 ("another channel", public, feed, ["--channel", "beta"], NOW, "not of beta"),
                 ("expired", public, feed, [], NOW + 86400, "expired at 2027-01-16T08:00:00Z"),
                 ("another file", public, feed, [windows(APP_82)], NOW, "the feed says")]
        for label, key_text, path, more, now, message in cases:
            with self.subTest(label):
                checked = self.exe("verify", "--public-key", key_text, windows(path), *more, now=now)
                self.assertEqual(checked.returncode, 1, checked.stderr)
                self.assertIn(message, checked.stderr)
        self.assertNotEqual(self.library_reads(changed, "stable", public).returncode, 0)
        self.assertNotEqual(self.library_reads(feed, "stable", other).returncode, 0)

    def test_keys_and_feeds_cross_between_the_windows_and_the_host_builds(self):
        # (made the key, signed the feed, verified it)
        for maker, signer, checker in [(self.host, self.host, self.exe), (self.exe, self.exe, self.host),
                                       (self.host, self.exe, self.host), (self.exe, self.host, self.exe)]:
            label = "key %s, signed %s" % ("host" if maker is self.host else "exe",
                                           "host" if signer is self.host else "exe")
            with self.subTest(label):
                folder = self.path(label.replace(" ", "-").replace(",", ""))
                os.makedirs(folder)
                key = os.path.join(folder, "team.key")
                public = maker.new_key(key)
                site = os.path.join(folder, "site")
                done = signer.publish(key, site, APP_81)
                self.assertEqual(done.returncode, 0, done.stderr)
                feed = os.path.join(site, "stable.feed")
                self.assert_accepted(checker, public, feed, APP_81, "8.1.0.0")
                changed = os.path.join(folder, "changed.feed")
                write(changed, read(feed).replace(b"Version: 8.1.0.0", b"Version: 8.1.0.1"))
                refused = checker.verify(public, changed)
                self.assertEqual(refused.returncode, 1)
                self.assertIn("the signature does not verify", refused.stderr)


if __name__ == "__main__":
    WINE = sys.argv[1:3]
    TOOL_EXE, READ_FEED_EXE, HOST_TOOL, SAMPLE_DLL, APP_81, APP_82 = sys.argv[3:9]
    del sys.argv[1:9]
    unittest.main(verbosity=2)
