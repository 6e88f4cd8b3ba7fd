"""A release signed with a throwaway self-signed certificate: the signature verifies against that
certificate, the signed Updater.exe passes the executable tests under Wine, --verify finds it matches
this source, tampered releases are reported as mismatches, and no build step sees the password.

Usage: signed_release_test.py WORK_DIR EXE_TESTS WINE_RUNNER WINE_PREFIX
"""
import glob
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import time
import unittest
import warnings
import zipfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "scripts", "release.d"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import archive  # noqa: E402
import pe  # noqa: E402
import throwaway_pki  # noqa: E402

RELEASE = os.path.join(ROOT, "scripts", "release")
SIGNING_TIME = 1700000000  # 14 Nov 2023 22:13:20 UTC
PASSWORD = "correct horse battery staple"
WORK = EXE_TESTS = WINE = None


def run(args, env=None, **kwargs):
    merged = dict(os.environ)
    merged.pop("KORVEL_SIGN_PASSWORD", None)
    merged.update(env or {})
    return subprocess.run(args, env=merged, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True, **kwargs)


def make_certificate(folder, name):
    """A self-signed code-signing certificate: FOLDER/cert.pem, and cert.pfx under PASSWORD."""
    key, cert = throwaway_pki.self_signed(folder, name, "codeSigning")
    pfx = os.path.join(folder, "cert.pfx")
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", pfx,
                    "-passout", "env:PFX_PASSWORD"], env=dict(os.environ, PFX_PASSWORD=PASSWORD),
                   check=True)
    return cert, pfx


# Records the environment of every compiler call, then makes the call. CMake takes it from the
# environment as the compiler launcher when it configures a fresh build folder.
RECORDER = """#!/bin/sh
env >"$(mktemp "{folder}/environment.XXXXXX")"
exec "$@"
"""
PASSED_THROUGH = "KORVEL_TEST_PASSED_THROUGH"


def environment_recorder(folder):
    os.makedirs(folder)
    path = os.path.join(folder, "record-environment")
    with open(path, "w") as out:
        out.write(RECORDER.format(folder=folder))
    os.chmod(path, 0o755)
    return {"CMAKE_C_COMPILER_LAUNCHER": path, "CMAKE_CXX_COMPILER_LAUNCHER": path, PASSED_THROUGH: "yes"}


def edit_updater(top, change):
    path = os.path.join(top, "bin", "Updater.exe")
    with open(path, "rb") as source:
        data = bytearray(source.read())
    change(data)
    with open(path, "wb") as out:
        out.write(data)


def optional_header(data):
    return struct.unpack_from("<I", data, 0x3C)[0] + 4 + 20


def certificate_entry(data):
    """The offset of the certificate table's directory entry, and the table's offset and size."""
    entry = optional_header(data) + 96 + 4 * 8
    return (entry,) + struct.unpack_from("<II", data, entry)


def append_inside_certificates(data):
    # Eight bytes after the signature, counted in the table's entry and in its own length: outside
    # what the signature covers, so it still verifies.
    entry, start, size = certificate_entry(data)
    struct.pack_into("<I", data, entry + 4, size + 8)
    struct.pack_into("<I", data, start, struct.unpack_from("<I", data, start)[0] + 8)
    data[start + size:start + size] = b"appended"


def garble_signature(data):
    _, start, size = certificate_entry(data)
    data[start + 8:start + size] = bytes((i * 131 + 7) & 0xFF for i in range(size - 8))


def change_checksum(data):
    data[optional_header(data) + 64] ^= 1


def archive_in(folder):
    names = [n for n in os.listdir(folder) if n.endswith(".zip")]
    assert len(names) == 1, names
    return os.path.join(folder, names[0])


def sha256_line(path):
    out = subprocess.run(["sha256sum", path], check=True, stdout=subprocess.PIPE,
                         universal_newlines=True).stdout
    return out.split()[0] + "  " + os.path.basename(path) + "\n"


class SignedRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cert, cls.pfx = make_certificate(os.path.join(WORK, "certificate"), "Korvel Test Signing")
        cls.environments = os.path.join(WORK, "environments")
        made = run([RELEASE, "--sign", cls.pfx, "--signing-time", str(SIGNING_TIME),
                    "--out", os.path.join(WORK, "dist"), "--build-dir", os.path.join(WORK, "build")],
                   env=dict(environment_recorder(cls.environments), KORVEL_SIGN_PASSWORD=PASSWORD))
        if made.returncode != 0:
            raise AssertionError("scripts/release --sign failed:\n" + made.stdout)
        cls.archive = archive_in(os.path.join(WORK, "dist"))
        cls.name = os.path.basename(cls.archive)[:-len(".zip")]
        unpacked = os.path.join(WORK, "unpacked")
        archive.extract(cls.archive, unpacked)
        cls.exe = os.path.join(unpacked, cls.name, "bin", "Updater.exe")

    def test_build_steps_do_not_see_the_signing_password(self):
        recorded = glob.glob(os.path.join(self.environments, "environment.*"))
        self.assertTrue(recorded, "no compiler call went through the recorder")
        for path in recorded:
            with open(path) as source:
                environment = source.read()
            self.assertIn(PASSED_THROUGH + "=yes", environment)
            self.assertNotIn("KORVEL_SIGN_PASSWORD", environment)
            self.assertNotIn(PASSWORD, environment)

    def verify(self, archive_path):
        return run([RELEASE, "--verify", archive_path,
                    "--build-dir", os.path.join(WORK, "verify-build")])

    def test_signature_verifies_with_the_certificate_as_trusted_root(self):
        checked = run(["osslsigncode", "verify", "-CAfile", self.cert, "-in", self.exe])
        self.assertEqual(checked.returncode, 0, checked.stdout)
        self.assertIn("Message digest algorithm  : SHA256", checked.stdout)
        self.assertIn("Text description: Korvel 8 Updater", checked.stdout)
        self.assertIn("Signing time: " + time.strftime("%b %d %H:%M:%S %Y", time.gmtime(SIGNING_TIME)),
                      checked.stdout)

    def test_signature_does_not_verify_with_another_root(self):
        other, _ = make_certificate(os.path.join(WORK, "other-certificate"), "Someone Else")
        checked = run(["osslsigncode", "verify", "-CAfile", other, "-in", self.exe])
        self.assertNotEqual(checked.returncode, 0, checked.stdout)

    def test_signed_updater_passes_the_executable_tests(self):
        # The release is the GNU-linked build, which has no SafeSEH table: that check is for
        # MSVC-linked executables only.
        tested = run(WINE + [EXE_TESTS, "Z:" + self.exe, "--gtest_filter=-SafeExceptionHandlersTest.*"])
        self.assertEqual(tested.returncode, 0, tested.stdout)
        self.assertIn("[  PASSED  ]", tested.stdout)

    def test_verify_finds_the_release_matches_this_source(self):
        checked = self.verify(self.archive)
        self.assertEqual(checked.returncode, 0, checked.stdout)
        self.assertIn("Updater.exe is signed; the rebuilt one gets the same signature", checked.stdout)
        self.assertIn("ok: the archive is byte for byte the one packed from the rebuild", checked.stdout)
        self.assertIn("matches this source", checked.stdout)
        self.assertNotIn("MISMATCH", checked.stdout)

    def test_signing_again_at_the_same_time_gives_the_same_archive(self):
        # This time the password comes from a file, ended by a newline as editors leave it.
        password_file = os.path.join(WORK, "password")
        with open(password_file, "w") as out:
            out.write(PASSWORD + "\n")
        again = os.path.join(WORK, "again")
        made = run([RELEASE, "--sign", self.pfx, "--password-file", password_file,
                    "--signing-time", str(SIGNING_TIME), "--out", again,
                    "--build-dir", os.path.join(WORK, "build")])
        self.assertEqual(made.returncode, 0, made.stdout)
        with open(self.archive, "rb") as first, open(archive_in(again), "rb") as second:
            self.assertTrue(first.read() == second.read(), "the two signed archives differ")

    def test_timestamp_from_an_rfc3161_server_verifies(self):
        with throwaway_pki.TimestampServer(os.path.join(WORK, "timestamps")) as server:
            out = os.path.join(WORK, "timestamped")
            made = run([RELEASE, "--sign", self.pfx, "--timestamp", server.url, "--out", out,
                        "--build-dir", os.path.join(WORK, "build")],
                       env={"KORVEL_SIGN_PASSWORD": PASSWORD, "no_proxy": "127.0.0.1"})
            self.assertEqual(made.returncode, 0, made.stdout)
            self.assertEqual(server.requests, 1)
            unpacked = os.path.join(out, "unpacked")
            archive.extract(archive_in(out), unpacked)
            exe = os.path.join(unpacked, self.name, "bin", "Updater.exe")
            checked = run(["osslsigncode", "verify", "-CAfile", self.cert,
                           "-TSA-CAfile", server.certificate, "-in", exe])
            self.assertEqual(checked.returncode, 0, checked.stdout)
            self.assertIn("Timestamp Server Signature verification: ok", checked.stdout)

    def test_signing_that_fails_publishes_nothing(self):
        password = {"KORVEL_SIGN_PASSWORD": PASSWORD, "no_proxy": "127.0.0.1"}
        # (case, environment, more options, message)
        cases = [("wrong password", {"KORVEL_SIGN_PASSWORD": "wrong"}, [], "signing failed"),
                 ("no password", {}, [], "set KORVEL_SIGN_PASSWORD or give --password-file"),
                 ("no timestamp server", password, ["--timestamp", "http://127.0.0.1:9"],
                  "signing failed"),
                 ("signing time not a number", password, ["--signing-time", "yesterday"],
                  "--signing-time takes seconds since 1970")]
        for label, env, options, message in cases:
            with self.subTest(label):
                out = os.path.join(WORK, "refused", label.replace(" ", "-"))
                made = run([RELEASE, "--sign", self.pfx, "--out", out,
                            "--build-dir", os.path.join(WORK, "build")] + options, env=env)
                self.assertNotEqual(made.returncode, 0, made.stdout)
                self.assertIn(message, made.stdout)
                self.assertFalse(os.path.exists(out) and os.listdir(out), "something was published")

    def test_tampered_releases_are_mismatches(self):
        def change_code_byte(top):
            path = os.path.join(top, "bin", "Updater.exe")
            with open(path, "rb") as source:
                data = bytearray(source.read())
            text = next(s for s in pe.Layout(bytes(data)).regions if s[2] == "section .text")
            data[text[0] + 64] ^= 0xFF
            with open(path, "wb") as out:
                out.write(data)

        def wrong_sum_for_readme(top):
            path = os.path.join(top, "SHA256SUMS")
            with open(path) as source:
                lines = source.read().splitlines(True)
            lines = [("0" * 64 + line[64:]) if line.endswith("  README.txt\n") else line for line in lines]
            with open(path, "w") as out:
                out.writelines(lines)

        def resum(top):
            files = sorted(os.path.relpath(os.path.join(p, n), top) for p, _, names in os.walk(top)
                           for n in names if n != "SHA256SUMS")
            sums = subprocess.run(["sha256sum"] + files, cwd=top, check=True, stdout=subprocess.PIPE,
                                  universal_newlines=True).stdout
            with open(os.path.join(top, "SHA256SUMS"), "w") as out:
                out.write(sums)

        def nothing(top):
            pass

        def appended(top):
            edit_updater(top, append_inside_certificates)

        def garbage_signature(top):
            edit_updater(top, garble_signature)

        def checksum(top):
            edit_updater(top, change_checksum)

        code_differs = "differs: %s/bin/Updater.exe" % self.name
        sums_differ = "MISMATCH: checksums in SHA256SUMS do not match"
        archive_sum_differs = "MISMATCH: the archive's SHA-256 is"
        # (case, change inside the archive, then, archive's .sha256 recomputed, expected, not expected)
        cases = [
            ("one byte of Updater.exe changed", change_code_byte, nothing, True,
             [code_differs, "section .text", sums_differ], [archive_sum_differs]),
            ("one byte changed, SHA256SUMS recomputed", change_code_byte, resum, True,
             [code_differs], [sums_differ, archive_sum_differs]),
            ("a wrong checksum in SHA256SUMS", wrong_sum_for_readme, nothing, True,
             [sums_differ, "README.txt: FAILED"], [code_differs]),
            ("the archive's own checksum wrong", nothing, nothing, False,
             [archive_sum_differs], [code_differs, sums_differ]),
            ("bytes appended inside the certificate entry", appended, resum, True,
             [code_differs, "data directory: certificate table", "sizes differ"], [sums_differ, archive_sum_differs]),
            ("a garbage signature", garbage_signature, resum, True,
             [code_differs, "the signature of Updater.exe cannot be put onto the rebuilt one"],
             [sums_differ, archive_sum_differs]),
            ("the PE CheckSum changed", checksum, resum, True,
             [code_differs, "optional header CheckSum"], [sums_differ, archive_sum_differs]),
        ]
        for label, change, then, resum_archive, expected, unexpected in cases:
            with self.subTest(label):
                folder = os.path.join(WORK, "tampered", label.replace(" ", "-").replace("'", ""))
                archive.extract(self.archive, os.path.join(folder, "unpacked"))
                top = os.path.join(folder, "unpacked", self.name)
                change(top)
                then(top)
                tampered = os.path.join(folder, self.name + ".zip")
                epoch = int(os.path.getmtime(self.archive))
                archive.create(top, tampered, epoch)
                with open(tampered + ".sha256", "w") as out:
                    out.write(sha256_line(tampered) if resum_archive else "0" * 64 + "  x.zip\n")
                checked = self.verify(tampered)
                self.assertEqual(checked.returncode, 1, checked.stdout)
                self.assertIn("does NOT match this source", checked.stdout)
                for text in expected:
                    self.assertIn(text, checked.stdout)
                for text in unexpected:
                    self.assertNotIn(text, checked.stdout)

    def test_archives_naming_one_file_twice_are_refused(self):
        # A changed Updater.exe, and a SHA256SUMS that lists it, come before the genuine entries under
        # names that unpack to the same files; the archive's .sha256 matches what it holds.
        with zipfile.ZipFile(self.archive) as genuine:
            entries = [(info, genuine.read(info)) for info in genuine.infolist()]
        exe = "%s/bin/Updater.exe" % self.name
        changed = bytearray(dict((info.filename, data) for info, data in entries)[exe])
        changed[0x400] ^= 0xFF
        sums = "%s  bin/Updater.exe\n" % hashlib.sha256(changed).hexdigest()
        date = entries[0][0].date_time
        # (case, name of the changed Updater.exe)
        cases = [("the same name", exe), ("./ before it", "./" + exe),
                 ("another letter case", exe.replace("Updater.exe", "UPDATER.EXE")),
                 ("backslashes", exe.replace("/", "\\")), ("a doubled slash", exe.replace("/bin/", "//bin/")),
                 ("a trailing dot", exe + "."), ("a trailing slash", exe + "/")]
        for label, name in cases:
            with self.subTest(label):
                folder = os.path.join(WORK, "twice", label.replace(" ", "-").replace("/", "slash"))
                os.makedirs(folder)
                tampered = os.path.join(folder, self.name + ".zip")
                with warnings.catch_warnings(), zipfile.ZipFile(tampered, "w", zipfile.ZIP_DEFLATED) as out:
                    warnings.simplefilter("ignore")  # zipfile warns of a name it already holds
                    out.writestr(zipfile.ZipInfo(name, date), bytes(changed))
                    out.writestr(zipfile.ZipInfo("%s/SHA256SUMS" % self.name, date), sums)
                    for info, data in entries:
                        out.writestr(info, data)
                with open(tampered + ".sha256", "w") as out:
                    out.write(sha256_line(tampered))
                checked = self.verify(tampered)
                self.assertEqual(checked.returncode, 1, checked.stdout)
                self.assertIn("MISMATCH: the archive's entries are ambiguous", checked.stdout)
                self.assertIn("two entries name the same file: %r and %r" % (name, exe), checked.stdout)
                self.assertIn("does NOT match this source", checked.stdout)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    WORK, EXE_TESTS = sys.argv[1], sys.argv[2]
    WINE = sys.argv[3:5]
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    unittest.main(argv=sys.argv[:1], verbosity=2)
