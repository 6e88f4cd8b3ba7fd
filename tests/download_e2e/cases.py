"""The download cases: python3 cases.py CASE (each a ctest test of its own)."""
import os
import sys
import time

from harness import APP, V2, Failure, check, run, sha256

KORVEL_OK = 0
KORVEL_CANCELLED = 12
KORVEL_NETWORK_FAILED = 11


def whole_loop(case):
    """Version 1 checks, downloads with progress, delivers and hands over; version 2 runs."""
    published = case.publish(APP[2])
    url = case.start_nginx()
    installed = sha256(published)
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
    partial = [name for name in []]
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
    check(any(line.startswith("206 ") and ('range="bytes=%d-"' % have) in line for line in requests),
          "no range request from byte %d in the server's log: %s" % (have, requests))
    new = os.path.join(case.app, "Korvel8.Exe.new")
    check(os.path.exists(new) and sha256(new) == sha256(published), "Korvel8.Exe.new is not the published file")
    check(case.files() == ["Korvel8.Exe", "Korvel8.Exe.new", "Updater.exe", "netapp.log"],
          "files left: %s" % case.files())


KORVEL_NOT_AN_EXECUTABLE = 2
KORVEL_CHECKSUM_MISMATCH = 3
KORVEL_FEED_REJECTED = 10


def untouched(case, partial_kept=False):
    """Korvel8.Exe is version 1 still, no Korvel8.Exe.new, a partial file only where it may resume."""
    check(sha256(os.path.join(case.app, "Korvel8.Exe")) == sha256(APP[1]), "Korvel8.Exe changed")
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
        url = case.start_nginx()
        status = case.run_app("/check", url, case.public_key)
        check(status == expected, "the check ended with %d, not %d: %s" % (status, expected, case.log()))
        if available is not None:
            check(case.events("check")[0][3] == str(available), "available: %s" % case.events("check"))
        untouched(case)
    test.__name__ = "feed_" + change.__name__
    return test


def one_changed_byte(case):
    path = os.path.join(case.site, "stable.feed")
    text = open(path, "rb").read().replace(b"Channel: stable", b"Channel: stablf")
    open(path, "wb").write(text)


def unknown_key(case):
    other = os.path.join(case.dir, "other.key")
    import subprocess
    from harness import FEED_TOOL
    subprocess.run([FEED_TOOL, "new-key", other], check=True, capture_output=True)
    case.key_file = other
    for name in os.listdir(case.site):
        os.remove(os.path.join(case.site, name))
    case.publish(APP[2])


def another_channel(case):
    import subprocess
    from harness import FEED_TOOL
    for name in os.listdir(case.site):
        os.remove(os.path.join(case.site, name))
    subprocess.run([FEED_TOOL, "publish", "--key", case.key_file, "--channel", "beta", "--out", case.site, APP[2]],
                   check=True, capture_output=True)
    os.rename(os.path.join(case.site, "beta.feed"), os.path.join(case.site, "stable.feed"))


def equal_version(case):
    import subprocess
    from harness import FEED_TOOL
    for name in os.listdir(case.site):
        os.remove(os.path.join(case.site, name))
    subprocess.run([FEED_TOOL, "publish", "--key", case.key_file, "--channel", "stable", "--out", case.site, APP[1]],
                   check=True, capture_output=True)


def file_changed(change, expected):
    def test(case):
        published = case.publish(APP[2])
        change(published)
        url = case.start_nginx()
        download_ends(case, url, expected)
    test.__name__ = "file_" + change.__name__
    return test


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


CASES = {f.__name__: f for f in [
    whole_loop, resume, cancel,
    misbehaving("cut", KORVEL_NETWORK_FAILED, partial_kept=True, requests=5),
    misbehaving("too_many_bytes", KORVEL_CHECKSUM_MISMATCH),
    misbehaving("headers_never_come", KORVEL_NETWORK_FAILED, requests=4),
    misbehaving("body_stalls", KORVEL_NETWORK_FAILED, partial_kept=True),
    misbehaving("404", KORVEL_NETWORK_FAILED, requests=1),
    misbehaving("500", KORVEL_NETWORK_FAILED, requests=4),
    misbehaving("503", KORVEL_NETWORK_FAILED, requests=4),
    misbehaving("redirect_loop", KORVEL_NETWORK_FAILED, requests=11),
    misbehaving("feed_over_8k", KORVEL_FEED_REJECTED, requests=1),
    resumed_from_a_bad_server("whole_on_range"),
    resumed_from_a_bad_server("range_elsewhere"),
    feed_changed(one_changed_byte, KORVEL_FEED_REJECTED),
    feed_changed(unknown_key, KORVEL_FEED_REJECTED),
    feed_changed(another_channel, KORVEL_FEED_REJECTED),
    feed_changed(equal_version, KORVEL_OK, available=0),
    file_changed(wrong_sha256, KORVEL_CHECKSUM_MISMATCH),
    file_changed(wrong_size, KORVEL_CHECKSUM_MISMATCH),
]}

if __name__ == "__main__":
    try:
        run(CASES, sys.argv[1])
    except Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)
