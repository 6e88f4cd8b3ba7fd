"""korvel-feed as a team runs it: new keys, publishing into a site folder, and the check of a feed.

Usage: feed_tool_test.py TOOL SAMPLE_EXE READ_FEED
  TOOL        the korvel-feed built for this host
  SAMPLE_EXE  writes hand-made 32-bit applications with a given version resource
  READ_FEED   prints what the update library (KorvelReadFeed) makes of a feed
"""
import calendar
import os
import re
import stat
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = SAMPLE_EXE = READ_FEED = None

NOW = 1800000000                      # 2027-01-15T08:00:00Z
NOW_TEXT = "2027-01-15T08:00:00Z"
PUBLIC_KEY = re.compile(r"^korvel-p256:[0-9a-f]{128}$")
PE_OFFSET = 0x80                      # where the hand-made samples keep their PE headers
FILE_HEADER = PE_OFFSET + 4
OPTIONAL = FILE_HEADER + 20


def run(args, now=None):
    env = dict(os.environ)
    env.pop("KORVEL_FEED_NOW", None)
    if now is not None:
        env["KORVEL_FEED_NOW"] = str(now)
    return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True)


def tool(*args, now=NOW):
    return run([TOOL] + list(args), now)


def snapshot(folder):
    """Every file under folder with its bytes and mode; None when the folder is missing."""
    if not os.path.exists(folder):
        return None
    found = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            with open(path, "rb") as content:
                found[os.path.relpath(path, folder)] = (content.read(), os.stat(path).st_mode)
    return found


def read(path):
    with open(path, "rb") as content:
        return content.read()


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def patched(path, out, offset, data):
    content = bytearray(read(path))
    content[offset:offset + len(data)] = data
    write(out, bytes(content))
    return out


class ToolCase(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name
        self.site = os.path.join(self.dir, "site", "korvel")
        self.key, self.public = self.new_key("team.key")

    def tearDown(self):
        self.temp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def new_key(self, name):
        made = tool("new-key", self.path(name))
        self.assertEqual(made.returncode, 0, made.stderr)
        return self.path(name), made.stdout.strip()

    def sample(self, version, filler=0):
        out = self.path("sample-%s-%d.exe" % (version, filler))
        made = run([SAMPLE_EXE, out, version, str(filler)])
        self.assertEqual(made.returncode, 0, made.stderr)
        return out

    def publish(self, executable, *options, channel="stable", now=NOW, key=None):
        return tool("publish", "--key", key or self.key, "--channel", channel, "--out", self.site,
                    *options, executable, now=now)

    def published(self, executable, *options, **kwargs):
        done = self.publish(executable, *options, **kwargs)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done

    def verify(self, feed, *more, public=None, now=NOW):
        return tool("verify", "--public-key", public or self.public, feed, *more, now=now)

    def library_reads(self, feed, channel, *keys):
        return run([READ_FEED, feed, channel] + list(keys or [self.public]), now=None)


class NewKey(ToolCase):
    def test_makes_a_private_key_file_and_prints_the_public_key(self):
        self.assertRegex(self.public, PUBLIC_KEY)
        self.assertEqual(stat.S_IMODE(os.stat(self.key).st_mode), 0o600)
        self.assertRegex(read(self.key).decode(), r"^korvel-p256-secret:[0-9a-f]{192}\n$")
        self.assertIn(self.public[len("korvel-p256:"):], read(self.key).decode())
        _, other = self.new_key("other.key")
        self.assertNotEqual(other, self.public)

    def test_refuses_to_overwrite_any_file(self):
        before = read(self.key)
        again = tool("new-key", self.key)
        self.assertEqual(again.returncode, 1)
        self.assertIn("already exists: a secret key is never overwritten", again.stderr)
        self.assertEqual(again.stdout, "")
        self.assertEqual(read(self.key), before)

    def test_usage_errors(self):
        for args, message in [([], "new-key takes one SECRET-KEY-FILE"),
                              (["a", "b"], "new-key takes one SECRET-KEY-FILE"),
                              (["--force", "a"], "unknown option --force")]:
            with self.subTest(args):
                made = tool("new-key", *args)
                self.assertEqual(made.returncode, 2)
                self.assertIn(message, made.stderr)
                self.assertIn("usage: korvel-feed", made.stderr)
        self.assertEqual(tool().returncode, 2)
        self.assertIn("unknown command sign", tool("sign").stderr)


class Publish(ToolCase):
    def test_writes_the_executable_and_a_feed_that_verify_and_the_library_accept(self):
        exe = self.sample("8.1.0.0")
        done = self.published(exe)
        self.assertIn("published version 8.1.0.0 in channel stable", done.stdout)
        self.assertEqual(sorted(os.listdir(self.site)), ["Korvel8-8.1.0.0.exe", "stable.feed"])
        self.assertEqual(read(os.path.join(self.site, "Korvel8-8.1.0.0.exe")), read(exe))
        feed = os.path.join(self.site, "stable.feed")
        text = read(feed).decode("ascii")
        sha = subprocess.run(["sha256sum", exe], stdout=subprocess.PIPE, check=True,
                             universal_newlines=True).stdout.split()[0]
        self.assertEqual(text.split("Signature: ")[0],
                         "Korvel-Feed: 1\nProduct: Korvel 8\nChannel: stable\nVersion: 8.1.0.0\n"
                         "File: Korvel8-8.1.0.0.exe\nSize: %d\nSha256: %s\nPublished: %s\n"
                         % (os.path.getsize(exe), sha, NOW_TEXT))
        self.assertRegex(text, r"\nSignature: [0-9a-f]{16} [0-9a-f]{128}\n$")
        checked = self.verify(feed, exe)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        self.assertIn("Version: 8.1.0.0\n", checked.stdout)
        library = self.library_reads(feed, "stable")
        self.assertEqual(library.returncode, 0, library.stdout)
        self.assertIn("version 8.1.0.0\nsize %d\nsha256 %s\nfile Korvel8-8.1.0.0.exe\n"
                      % (os.path.getsize(exe), sha), library.stdout)

    def test_published_is_the_time_of_publishing(self):
        before = int(time.time())
        self.published(self.sample("8.1.0.0"), now=None)
        stamp = re.search(r"\nPublished: (\S+)\n", read(os.path.join(self.site, "stable.feed")).decode()).group(1)
        published = calendar.timegm(time.strptime(stamp, "%Y-%m-%dT%H:%M:%SZ"))
        self.assertTrue(before <= published <= int(time.time()), stamp)

    def test_writes_the_optional_fields_given_and_only_those(self):
        exe = self.sample("8.1.0.0")
        # (options, lines expected after Published, before Signature)
        cases = [([], ""),
                 (["--critical"], "Critical: yes\n"),
                 (["--rollout-hours", "48"], "Rollout-Hours: 48\n"),
                 (["--expires-days", "90"], "Expires: 2027-04-15T08:00:00Z\n"),
                 (["--notes", "https://example.com/korvel/8.1"], "Notes: https://example.com/korvel/8.1\n"),
                 (["--rollout-hours=8760", "--critical", "--expires-days=1", "--notes=http://x.example/n"],
                  None)]
        for options, lines in cases:
            with self.subTest(options):
                channel = "c%d" % len(os.listdir(self.site) if os.path.exists(self.site) else [])
                self.published(exe, *options, channel=channel)
                feed = os.path.join(self.site, channel + ".feed")
                text = read(feed).decode()
                optional = text.split("Published: %s\n" % NOW_TEXT)[1].split("Signature:")[0]
                if lines is not None:
                    self.assertEqual(optional, lines)
                else:
                    self.assertEqual(sorted(optional.splitlines()),
                                     ["Critical: yes", "Expires: 2027-01-16T08:00:00Z",
                                      "Notes: http://x.example/n", "Rollout-Hours: 8760"])
                self.assertEqual(self.verify(feed, exe).returncode, 0)
                self.assertEqual(self.library_reads(feed, channel).returncode, 0)

    def test_a_newer_version_replaces_the_feed_and_keeps_the_older_file(self):
        self.published(self.sample("8.1.0.0"))
        newer = self.sample("8.1.0.10")
        self.published(newer, now=NOW + 60)
        self.assertEqual(sorted(os.listdir(self.site)),
                         ["Korvel8-8.1.0.0.exe", "Korvel8-8.1.0.10.exe", "stable.feed"])
        self.assertEqual(self.verify(os.path.join(self.site, "stable.feed"), newer, now=NOW + 60).returncode, 0)
        # The same build published to another channel is kept as it is.
        self.published(newer, channel="beta")
        self.assertEqual(self.verify(os.path.join(self.site, "beta.feed"), newer).returncode, 0)

    def test_refusals_leave_the_site_exactly_as_it_was(self):
        self.published(self.sample("8.1.0.0"))
        self.published(self.sample("8.3.0.0", filler=1), channel="beta")
        good = self.sample("8.2.0.0")
        garbage_key = self.path("garbage.key")
        write(garbage_key, b"korvel-p256-secret:" + b"0" * 191 + b"\n")
        off_curve_key = self.path("off-curve.key")
        write(off_curve_key, b"korvel-p256-secret:" + b"1" * 64 + b"0" * 127 + b"1\n")
        text_file = self.path("notes.txt")
        write(text_file, b"MZ is not enough\n")
        sample = self.sample("8.2.0.0")
        # (case, executable, options, key, exit status, message)
        cases = [
            ("a text file", text_file, [], None, 1, "is refused by the update library's check"),
            ("a DLL", patched(sample, self.path("dll.exe"), FILE_HEADER + 18, b"\x02\x21"), [], None, 1,
             "it is a DLL"),
            ("a 64-bit machine", patched(sample, self.path("x64.exe"), FILE_HEADER, b"\x64\x86"), [], None, 1,
             "not for 32-bit x86"),
            ("cut short", self.path("cut.exe"), [], None, 1, "it is cut short"),
            ("no version resource", patched(sample, self.path("nover.exe"), OPTIONAL + 112, b"\0\0\0\0"), [],
             None, 1, "has no version resource"),
            ("a missing executable", self.path("missing.exe"), [], None, 1, "cannot read"),
            ("a lower version", self.sample("8.0.9.9"), [], None, 1,
             "version 8.0.9.9 is not greater than 8.1.0.0, the current version of channel stable"),
            ("the same version", self.sample("8.1.0.0", filler=2), [], None, 1,
             "version 8.1.0.0 is not greater than 8.1.0.0"),
            ("another build of a published version", self.sample("8.3.0.0", filler=2), [], None, 1,
             "Korvel8-8.3.0.0.exe already exists with other contents"),
            ("a missing key", good, [], self.path("missing.key"), 1, "cannot read"),
            ("a key file that is none", good, [], garbage_key, 1, "is not a secret key of korvel-feed"),
            ("a public key off the curve", good, [], off_curve_key, 1, "not a point of the P-256 curve"),
            ("a key file that is the public key", good, [], self.path("public.txt"), 1,
             "is not a secret key of korvel-feed"),
            ("an unknown option", good, ["--force"], None, 2, "unknown option --force"),
            ("a channel in capitals", good, ["--channel", "Stable"], None, 2, "a channel is 1 to 32"),
            ("rollout hours beyond a year", good, ["--rollout-hours", "8761"], None, 2,
             "--rollout-hours takes a whole number from 0 to 8760"),
            ("rollout hours not a number", good, ["--rollout-hours", "48h"], None, 2,
             "--rollout-hours takes a whole number"),
            ("zero days to expiry", good, ["--expires-days", "0"], None, 2, "--expires-days takes"),
            ("notes by ftp", good, ["--notes", "ftp://example.com/n"], None, 2, "--notes takes an https://"),
            ("notes with ..", good, ["--notes", "https://example.com/../n"], None, 2, "--notes takes"),
            ("a value missing", good, ["--notes"], None, 2, "--notes needs a value"),
            ("a flag with a value", good, ["--critical=no"], None, 2, "--critical takes no value"),
            ("two executables", good, [good], None, 2, "publish takes one EXECUTABLE"),
            ("an option twice", good, ["--critical", "--critical"], None, 2, "--critical is given twice"),
        ]
        write(self.path("cut.exe"), read(sample)[:0x500])
        write(self.path("public.txt"), (self.public + "\n").encode())
        for label, exe, options, key, status, message in cases:
            with self.subTest(label):
                before = snapshot(self.site)
                channel = options[1] if options[:1] == ["--channel"] else "stable"
                # Options may follow the executable; a value missing at the end is caught there.
                done = tool("publish", "--key", key or self.key, "--out", self.site,
                            *([] if options[:1] == ["--channel"] else ["--channel", channel]), exe, *options)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertEqual(snapshot(self.site), before, "the site changed")

    def test_refuses_a_channel_whose_feed_is_damaged(self):
        self.published(self.sample("8.1.0.0"))
        feed = os.path.join(self.site, "stable.feed")
        write(feed, read(feed).replace(b"Product: Korvel 8", b"Product: Korvel 9"))
        before = snapshot(self.site)
        done = self.publish(self.sample("8.2.0.0"))
        self.assertEqual(done.returncode, 1)
        self.assertIn("is not a valid feed of channel stable", done.stderr)
        self.assertEqual(snapshot(self.site), before)

    def test_a_refusal_creates_no_site_folder(self):
        exe = self.sample("8.1.0.0")
        text_file = self.path("notes.txt")
        write(text_file, b"not a program\n")
        # Refused at each stage: the key, the executable, a value only the feed's writer refuses.
        for label, executable, options, key in [("a missing key", exe, [], self.path("missing.key")),
                                                ("a text file", text_file, [], None),
                                                ("notes with a blank", exe, ["--notes", "https://a.example/x y"],
                                                 None)]:
            with self.subTest(label):
                done = self.publish(executable, *options, key=key)
                self.assertNotEqual(done.returncode, 0)
                self.assertFalse(os.path.exists(os.path.dirname(self.site)), "the site folder was made")


class Verify(ToolCase):
    def setUp(self):
        super().setUp()
        self.exe = self.sample("8.1.0.0")
        self.published(self.exe, "--expires-days", "30")
        self.feed = os.path.join(self.site, "stable.feed")
        self.text = read(self.feed)

    def changed(self, name, old, new):
        self.assertIn(old, self.text)
        path = self.path(name)
        write(path, self.text.replace(old, new, 1))
        return path

    def test_prints_the_fields_of_a_valid_feed(self):
        checked = tool("verify", "--public-key", self.public, "--channel", "stable", self.feed, self.exe)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        self.assertEqual(checked.stderr, "")
        for line in ["Channel: stable", "Version: 8.1.0.0", "File: Korvel8-8.1.0.0.exe",
                     "Published: " + NOW_TEXT, "Expires: 2027-02-14T08:00:00Z"]:
            self.assertIn(line + "\n", checked.stdout)
        # The library takes the digits of a public key in either case; so does verify.
        upper = "korvel-p256:" + self.public[len("korvel-p256:"):].upper()
        self.assertEqual(self.verify(self.feed, public=upper).returncode, 0)

    def test_each_fault_has_its_reason_and_a_failing_exit(self):
        sha = re.search(rb"Sha256: ([0-9a-f]{64})", self.text).group(1)
        signature = re.search(rb"Signature: [0-9a-f]{16} ([0-9a-f]{128})", self.text).group(1)
        other_sha = (b"1" if sha[:1] == b"0" else b"0") + sha[1:]
        other_signature = signature[:-1] + (b"1" if signature[-1:] == b"0" else b"0")
        _, other_public = self.new_key("other.key")
        self.published(self.sample("8.1.0.0"), channel="beta")
        longer = self.path("longer.exe")
        write(longer, read(self.exe) + b"\0")
        # (case, feed, more arguments, public key, clock, message)
        cases = [
            ("one byte of the body changed", self.changed("body.feed", b"Sha256: " + sha, b"Sha256: " + other_sha),
             [], None, NOW, "the signature does not verify"),
            ("the published time changed", self.changed("time.feed", NOW_TEXT.encode(), b"2027-01-15T08:00:01Z"),
             [], None, NOW, "the signature does not verify"),
            ("one digit of the signature changed", self.changed("sig.feed", signature, other_signature), [], None,
             NOW, "the signature does not verify"),
            ("another key", self.feed, [], other_public, NOW, "is signed by the key with id"),
            ("another channel", self.feed, ["--channel", "beta"], None, NOW,
             "is the feed of channel stable, not of beta"),
            ("expired", self.feed, [], None, NOW + 30 * 86400, "expired at 2027-02-14T08:00:00Z"),
            ("a file of another size", self.feed, [longer], None, NOW, "longer.exe is %d bytes, the feed says %d"
             % (os.path.getsize(self.exe) + 1, os.path.getsize(self.exe))),
            ("another file", self.feed, [self.sample("8.1.0.0", filler=3)], None, NOW,
             "has the SHA-256"),
            ("not a feed", self.changed("bad.feed", b"Korvel-Feed: 1", b"Korvel-Feed: 2"), [], None, NOW,
             "is not a valid feed"),
            ("a text after the signature", self.path("after.feed"), [], None, NOW, "is not a valid feed"),
        ]
        write(self.path("after.feed"), self.text + b"Notes: https://example.com/\n")
        for label, feed, more, public, now, message in cases:
            with self.subTest(label):
                checked = self.verify(feed, *more, public=public, now=now)
                self.assertEqual(checked.returncode, 1, checked.stderr)
                self.assertIn(message, checked.stderr)
                self.assertEqual(checked.stdout, "")
                if not more and now == NOW:
                    # The library, on the system's clock, refuses the same feeds.
                    library = self.library_reads(feed, "stable", public or self.public)
                    self.assertEqual(library.returncode, 1, library.stdout)

    def test_usage_errors(self):
        cases = [(["--public-key", "korvel-p256:00", self.feed], "--public-key takes korvel-p256:"),
                 (["--public-key", "ed25519:" + self.public[12:], self.feed], "--public-key takes"),
                 ([self.feed], "--public-key is required"),
                 (["--public-key", self.public], "verify takes a FEED"),
                 (["--public-key", self.public, self.feed, self.exe, self.exe], "verify takes a FEED"),
                 (["--public-key", self.public, "--channel", "a_b", self.feed], "a channel is 1 to 32")]
        for args, message in cases:
            with self.subTest(message):
                checked = tool("verify", *args)
                self.assertEqual(checked.returncode, 2)
                self.assertIn(message, checked.stderr)

    def test_the_clock_from_the_environment_must_be_a_number(self):
        checked = run([TOOL, "verify", "--public-key", self.public, self.feed], now="tomorrow")
        self.assertEqual(checked.returncode, 2)
        self.assertIn("KORVEL_FEED_NOW takes a whole number", checked.stderr)


if __name__ == "__main__":
    TOOL, SAMPLE_EXE, READ_FEED = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main(verbosity=2)
