"""The download cases: python3 cases.py CASE (each a ctest test of its own)."""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time

from harness import APP, ENV, FEED_TOOL, V2, WINE_PREFIX, Failure, check, run, sha256

# The library's statuses (KorvelUpdate.h).
KORVEL_OK = 0
KORVEL_NOT_AN_EXECUTABLE = 2
KORVEL_CHECKSUM_MISMATCH = 3
KORVEL_BAD_ARGUMENT = 4
KORVEL_FEED_REJECTED = 10
KORVEL_NETWORK_FAILED = 11
KORVEL_CANCELLED = 12


def whole_loop(case):
    """Version 1 checks, downloads with progress, delivers and hands over; version 2 runs."""
    published = case.publish(APP[2])
    url = case.start_nginx()
    installed = sha256(published)
    # A partial download of another release is removed.
    for name in ("Korvel8-0123456789abcdef.download", "Korvel8-0123456789abcdef.download.validator"):
        open(os.path.join(case.app, name), "wb").write(b"older")
    status = case.run_app("/update", url, case.public_key)
    check(status == KORVEL_OK, "the update ended with status %d: %s" % (status, case.log()))
    deadline = time.monotonic() + 30
    while not case.events("started") and time.monotonic() < deadline:
        time.sleep(0.2)
    started = case.events("started")
    check(started and started[0][0] == V2, "version 2 did not start: %s" % case.log())
    check(sha256(os.path.join(case.app, "Korvel8.Exe")) == installed, "Korvel8.Exe is not the published file")
    check(case.files() == ["Korvel8.Exe", "Updater.exe", "netapp.log"], "files left: %s" % case.files())
    checked = case.events("check")[0]
    check(checked[2:4] == ["0", "1"] and checked[4] == V2, "the check said %s" % checked)
    check(checked[5] == url.replace("stable.feed", "Korvel8-%s.exe" % V2), "the file URL is %s" % checked[5])
    progress = case.events("progress")
    size = os.path.getsize(published)
    check(progress and progress[-1][2:4] == [str(size), str(size)], "the last progress was %s" % progress[-1:])
    caller = case.events("calling thread")[0][2]
    check(all(line[4] == caller for line in progress), "progress came from another thread")


def resume(case):
    """The downloading process killed half way, started again: the rest is asked with Range."""
    padded = case.padded_v2(3 << 20)
    published = case.publish(padded)
    size = os.path.getsize(published)
    url = case.start_nginx(rate="400k")
    process = case.start_app("/download", url, case.public_key)
    partial = []
    deadline = time.monotonic() + 30
    have = 0
    while time.monotonic() < deadline and process.poll() is None:
        partial = [n for n in os.listdir(case.app) if n.endswith(".download")]
        have = os.path.getsize(os.path.join(case.app, partial[0])) if partial else 0
        if have >= size // 3:
            break
        time.sleep(0.1)
    check(process.poll() is None and have >= size // 3, "the download did not get a third of the way")
    process.kill()
    process.wait()
    time.sleep(0.5)
    have = os.path.getsize(os.path.join(case.app, partial[0]))
    check(0 < have < size, "the killed download left %d of %d bytes" % (have, size))
    case.stop_servers()
    url = case.start_nginx()
    status = case.run_app("/download", url, case.public_key)
    check(status == KORVEL_OK, "the resumed download ended with %d: %s" % (status, case.log()[-3:]))
    requests = [line for line in case.access() if "Korvel8-" in line]
    # Asked from exactly where the file ends, on the condition that the server's file is the same.
    check(any(line.startswith("206 ") and ('range="bytes=%d-"' % have) in line and 'if_range=""' not in line
              and 'if_range="-"' not in line for line in requests),
          "no conditional range request from byte %d in the server's log: %s" % (have, requests))
    new = os.path.join(case.app, "Korvel8.Exe.new")
    check(os.path.exists(new) and sha256(new) == sha256(published), "Korvel8.Exe.new is not the published file")
    check(case.files() == ["Korvel8.Exe", "Korvel8.Exe.new", "Updater.exe", "netapp.log"],
          "files left: %s" % case.files())


def untouched(case, partial_kept=False, installed=APP[1]):
    """Korvel8.Exe as installed (version 1), no Korvel8.Exe.new, a partial file only where it may resume."""
    check(sha256(os.path.join(case.app, "Korvel8.Exe")) == sha256(installed), "Korvel8.Exe changed")
    partial = [n for n in case.files() if n.endswith(".download")]
    check(bool(partial) == partial_kept, "partial files: %s" % partial)
    others = [n for n in case.files() if n not in ("Korvel8.Exe", "Updater.exe", "netapp.log") and
              not n.startswith("Korvel8-")]
    check(not others, "files left: %s" % others)


def download_ends(case, url, expected, partial_kept=False, timeout=170):
    status = case.run_app("/download", url, case.public_key, timeout=timeout)
    check(status == expected, "ended with %d, not %d: %s" % (status, expected, case.log()[-3:]))
    untouched(case, partial_kept)


def misbehaving(scenario, expected, partial_kept=False, requests=None):
    def test(case):
        case.publish(APP[2])
        url = case.start_misbehaving(scenario)
        download_ends(case, url, expected, partial_kept)
        if requests is not None:
            check(len(case.requests()) == requests, "%d requests: %s" % (len(case.requests()), case.requests()))
    test.__name__ = "server_" + scenario
    return test


def cancel_while_stalled(case):
    """A cancel while the server has stopped sending half way returns within a second, although the
    wait for the next byte would last 30 s; the partial file stays."""
    published = case.publish(APP[2])
    url = case.start_misbehaving("body_stalls")
    size = os.path.getsize(published)
    status = case.run_app("/download", url, case.public_key, "/cancel-at", str(size // 3), timeout=60)
    check(status == KORVEL_CANCELLED, "ended with %d: %s" % (status, case.log()[-3:]))
    untouched(case, partial_kept=True)
    cancelling = case.events("progress")[-1]
    ended = case.events("download")[0]
    check(int(cancelling[2]) >= size // 3, "cancelled at %s" % cancelling)
    waited = int(ended[4]) - int(cancelling[5])
    check(waited < 1500, "the cancel took %d ms" % waited)


def unversioned(case):
    """An installed executable without a version resource cannot be compared: a bad argument."""
    shutil.copyfile(ENV["KORVEL_NET_APP_UNVERSIONED"], os.path.join(case.app, "Korvel8.Exe"))
    case.publish(APP[2])
    url = case.start_nginx()
    status = case.run_app("/check", url, case.public_key)
    check(status == KORVEL_BAD_ARGUMENT, "the check ended with %d: %s" % (status, case.log()))
    check(open(case.access_log).read() == "", "the feed was fetched all the same")


def resumed_from_a_bad_server(scenario):
    """The first answer is cut half way; the next answer to the range request is wrong in its own
    way, and the download still ends with exactly the published file."""
    def test(case):
        published = case.publish(APP[2])
        url = case.start_misbehaving(scenario)
        status = case.run_app("/download", url, case.public_key, timeout=60)
        check(status == KORVEL_OK, "ended with %d: %s" % (status, case.log()[-3:]))
        new = os.path.join(case.app, "Korvel8.Exe.new")
        check(sha256(new) == sha256(published), "Korvel8.Exe.new is not the published file")
        check(any("bytes=" in line for line in case.requests()), "no range asked: %s" % case.requests())
    test.__name__ = "server_" + scenario
    return test


def feed_changed(change, expected, available=None):
    """nginx serves a feed changed after publishing; the check ends with its status."""
    def test(case):
        case.publish(APP[2])
        change(case)
        installed = os.path.join(case.dir, "installed.exe")
        shutil.copyfile(os.path.join(case.app, "Korvel8.Exe"), installed)
        url = case.start_nginx()
        status = case.run_app("/check", url, case.public_key)
        check(status == expected, "the check ended with %d, not %d: %s" % (status, expected, case.log()))
        if available is not None:
            check(case.events("check")[0][3] == str(available), "available: %s" % case.events("check"))
        untouched(case, installed=installed)
    test.__name__ = "feed_" + change.__name__
    return test


def one_changed_byte(case):
    path = os.path.join(case.site, "stable.feed")
    text = open(path, "rb").read().replace(b"Channel: stable", b"Channel: stablf")
    open(path, "wb").write(text)


def empty_site(case):
    for name in os.listdir(case.site):
        os.remove(os.path.join(case.site, name))


def unknown_key(case):
    other = os.path.join(case.dir, "other.key")
    subprocess.run([FEED_TOOL, "new-key", other], check=True, capture_output=True)
    case.key_file = other
    empty_site(case)
    case.publish(APP[2])


def another_channel(case):
    empty_site(case)
    case.publish(APP[2], channel="beta")
    os.rename(os.path.join(case.site, "beta.feed"), os.path.join(case.site, "stable.feed"))


def equal_version(case):
    empty_site(case)
    case.publish(APP[1])


def expired(case):
    def change(fields):
        fields["Published"] = "2020-01-01T00:00:00Z"
        fields["Expires"] = "2020-02-01T00:00:00Z"
    case.resign_feed(change)


def resigned_unchanged(case):
    """The control of the re-signing the other feed cases use: the same fields, signed again, pass."""
    case.resign_feed(lambda fields: None)


def lower_version(case):
    """Version 2 installed; the feed offers version 1."""
    shutil.copyfile(APP[2], os.path.join(case.app, "Korvel8.Exe"))
    equal_version(case)


def file_changed(change, expected):
    def test(case):
        published = case.publish(APP[2])
        change(published)
        url = case.start_nginx()
        download_ends(case, url, expected)
    test.__name__ = "file_" + change.__name__
    return test


def release_file(case, content):
    """The feed, signed again, names content as the release's file: right size and SHA-256."""
    path = os.path.join(case.site, "Korvel8-%s.exe" % V2)
    open(path, "wb").write(content)

    def change(fields):
        fields["Size"] = str(len(content))
        fields["Sha256"] = hashlib.sha256(content).hexdigest()
    case.resign_feed(change)


def signed_file(content_of, expected):
    def test(case):
        case.publish(APP[2])
        release_file(case, content_of())
        url = case.start_nginx()
        download_ends(case, url, expected)
    test.__name__ = "file_" + content_of.__name__
    return test


def another_own_version():
    """Version 1's executable (8.0.0.1) under a feed that says 8.1.0.0."""
    return open(APP[1], "rb").read() + b"\0" * 512


def not_an_executable():
    return b"This is not a program.\r\n" * 100


def cut_executable():
    image = open(APP[2], "rb").read()
    return image[:len(image) // 2]


def wrong_sha256(path):
    data = bytearray(open(path, "rb").read())
    data[len(data) // 2] ^= 1
    open(path, "wb").write(bytes(data))


def wrong_size(path):
    open(path, "ab").write(b"\0")


def cancel(case):
    """Cancelled from the progress callback a third of the way: back within a second, partial kept."""
    published = case.publish(case.padded_v2(3 << 20))
    url = case.start_nginx(rate="1m")
    size = os.path.getsize(published)
    status = case.run_app("/download", url, case.public_key, "/cancel-at", str(size // 3))
    check(status == KORVEL_CANCELLED, "ended with %d: %s" % (status, case.log()[-3:]))
    untouched(case, partial_kept=True)
    lines = case.log()
    check(any(line[1] == "download" and line[2] == str(KORVEL_CANCELLED) for line in lines), "no cancel recorded")
    # At most about ten calls a second, all from the calling thread.
    progress = case.events("progress")
    ticks = [int(line[5]) for line in progress]
    check(len(ticks) >= 3, "too few progress calls to judge: %s" % progress)
    check(all(b - a >= 80 for a, b in zip(ticks, ticks[1:])), "progress calls closer than 80 ms: %s" % ticks)
    caller = case.events("calling thread")[0][2]
    check(all(line[4] == caller for line in progress), "progress came from another thread")


def partial_name(published):
    return "Korvel8-%s.download" % sha256(published)[:16]


def resume_complete(case):
    """A partial file that is already whole (the process ended before its delivery): the server
    answers the range from its end with 416, and the file goes on to the checks."""
    published = case.publish(APP[2])
    shutil.copyfile(published, os.path.join(case.app, partial_name(published)))
    url = case.start_nginx()
    status = case.run_app("/download", url, case.public_key)
    check(status == KORVEL_OK, "ended with %d: %s" % (status, case.log()[-3:]))
    size = os.path.getsize(published)
    check(any(line.startswith("416 ") and 'range="bytes=%d-"' % size in line for line in case.access()),
          "no 416 to a range from the end: %s" % case.access())
    check(sha256(os.path.join(case.app, "Korvel8.Exe.new")) == sha256(published), "Korvel8.Exe.new differs")
    check(case.files() == ["Korvel8.Exe", "Korvel8.Exe.new", "Updater.exe", "netapp.log"], "files: %s" % case.files())


def resume_garbage(case):
    """A partial file whose bytes are not the release's: the rest is appended, the whole fails its
    SHA-256 and is removed, nothing is installed; the next call downloads it whole."""
    published = case.publish(APP[2])
    size = os.path.getsize(published)
    open(os.path.join(case.app, partial_name(published)), "wb").write(b"\xee" * (size // 2))
    url = case.start_nginx()
    status = case.run_app("/download", url, case.public_key)
    check(status == KORVEL_CHECKSUM_MISMATCH, "ended with %d: %s" % (status, case.log()[-3:]))
    untouched(case)
    status = case.run_app("/download", url, case.public_key)
    check(status == KORVEL_OK, "the next call ended with %d: %s" % (status, case.log()[-3:]))
    check(sha256(os.path.join(case.app, "Korvel8.Exe.new")) == sha256(published), "Korvel8.Exe.new differs")


def machine_bucket(version):
    """The rollout bucket of the tests' Wine prefix, computed here apart from the library."""
    text = open(os.path.join(WINE_PREFIX, "system.reg"), encoding="utf-8", errors="replace").read()
    guid = re.search(r'\[Software\\\\Microsoft\\\\Cryptography\][^\[]*"MachineGuid"="([^"]+)"', text).group(1)
    digest = hashlib.sha256((guid + "\n" + version).encode()).digest()
    return int.from_bytes(digest[:8], "big") % 100


def rollout(case):
    """A release published now with a year's phasing reaches only bucket 0 at once; the user's own
    check and a critical release are offered whatever the bucket."""
    case.publish(APP[2], "--rollout-hours", "8760")
    url = case.start_nginx()
    check(case.run_app("/check", url, case.public_key) == KORVEL_OK, "the check failed: %s" % case.log())
    check(case.run_app("/check", url, case.public_key, "/asked") == KORVEL_OK, "the check failed: %s" % case.log())
    first, asked = case.events("check")
    expected = "1" if machine_bucket(V2) == 0 else "0"
    check(first[3] == expected and first[4] == V2, "phased check: %s (bucket %d)" % (first, machine_bucket(V2)))
    check(asked[3] == "1", "the user's check: %s" % asked)
    untouched(case)


def critical(case):
    case.publish(APP[2], "--rollout-hours", "8760", "--critical")
    url = case.start_nginx()
    check(case.run_app("/check", url, case.public_key) == KORVEL_OK, "the check failed: %s" % case.log())
    check(case.events("check")[0][3] == "1", "a critical release was held back: %s" % case.events("check"))


# HTTPS cases trust the throwaway authority in a Wine prefix of their own; the other cases' prefix
# never trusts it.
def trusting_prefix(case, authority):
    prefix = WINE_PREFIX + "-https"
    check(case.run_app("/trust", authority, prefix=prefix) == 0, "the authority could not be trusted")
    return prefix


def https(case):
    """The whole download over https://localhost with the authority trusted."""
    authority = case.make_certificates()
    published = case.publish(APP[2])
    url = case.start_nginx(tls=True)
    prefix = trusting_prefix(case, authority)
    status = case.run_app("/download", url, case.public_key, prefix=prefix)
    check(status == KORVEL_OK, "ended with %d: %s" % (status, case.log()[-3:]))
    check(case.events("check")[0][5].startswith("https://localhost:"), "the file URL: %s" % case.events("check"))
    check(sha256(os.path.join(case.app, "Korvel8.Exe.new")) == sha256(published), "Korvel8.Exe.new differs")


def https_untrusted(case):
    """The same server without the authority trusted: a network failure, nothing changed."""
    case.make_certificates()
    case.publish(APP[2])
    url = case.start_nginx(tls=True)
    download_ends(case, url, KORVEL_NETWORK_FAILED)
    check(case.events("check")[0][2] == str(KORVEL_NETWORK_FAILED), "the check: %s" % case.events("check"))


def https_to_http(case):
    """A redirect from https to http is refused: the http server never sees a request."""
    authority = case.make_certificates()
    case.publish(APP[2])
    plain = case.start_nginx(name="plain")
    plain_log = case.access_log
    url = case.start_nginx(tls=True, extra="location = /stable.feed { return 302 %s; }" % plain)
    prefix = trusting_prefix(case, authority)
    status = case.run_app("/download", url, case.public_key, prefix=prefix)
    check(status == KORVEL_NETWORK_FAILED, "ended with %d: %s" % (status, case.log()[-3:]))
    check(open(plain_log).read() == "", "the http server was asked")
    check(any(line.startswith("302 ") for line in case.access()), "no redirect was served: %s" % case.access())
    untouched(case)


CASES = {f.__name__: f for f in [
    https, https_untrusted, https_to_http,
    rollout, critical, resume_complete, resume_garbage,
    whole_loop, resume, cancel,
    misbehaving("cut", KORVEL_NETWORK_FAILED, partial_kept=True, requests=5),
    misbehaving("too_many_bytes", KORVEL_CHECKSUM_MISMATCH),
    misbehaving("headers_never_come", KORVEL_NETWORK_FAILED, requests=4),
    misbehaving("body_stalls", KORVEL_NETWORK_FAILED, partial_kept=True),
    misbehaving("404", KORVEL_NETWORK_FAILED, requests=1),
    misbehaving("500", KORVEL_NETWORK_FAILED, requests=4),
    misbehaving("503", KORVEL_NETWORK_FAILED, requests=4),
    misbehaving("redirect_loop", KORVEL_NETWORK_FAILED, requests=11),
    misbehaving("file_404", KORVEL_NETWORK_FAILED, requests=2),
    misbehaving("file_503", KORVEL_NETWORK_FAILED, requests=5),
    cancel_while_stalled, unversioned,
    misbehaving("feed_over_8k", KORVEL_FEED_REJECTED, requests=1),
    resumed_from_a_bad_server("whole_on_range"),
    resumed_from_a_bad_server("range_elsewhere"),
    feed_changed(one_changed_byte, KORVEL_FEED_REJECTED),
    feed_changed(unknown_key, KORVEL_FEED_REJECTED),
    feed_changed(another_channel, KORVEL_FEED_REJECTED),
    feed_changed(equal_version, KORVEL_OK, available=0),
    file_changed(wrong_sha256, KORVEL_CHECKSUM_MISMATCH),
    file_changed(wrong_size, KORVEL_CHECKSUM_MISMATCH),
    signed_file(another_own_version, KORVEL_NOT_AN_EXECUTABLE),
    signed_file(not_an_executable, KORVEL_NOT_AN_EXECUTABLE),
    signed_file(cut_executable, KORVEL_NOT_AN_EXECUTABLE),
    feed_changed(expired, KORVEL_FEED_REJECTED),
    feed_changed(resigned_unchanged, KORVEL_OK, available=1),
    feed_changed(lower_version, KORVEL_OK, available=0),
]}

if __name__ == "__main__":
    try:
        run(CASES, sys.argv[1])
    except Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)
