"""What the download cases share: a fresh folder with the application, a site that korvel-feed
publish wrote, nginx serving it on a free loopback port with a configuration of its own, and the
test application run under Wine."""
import hashlib
import os
import shutil
import socket
import subprocess
import time

ENV = os.environ
RUNS = ENV["KORVEL_NET_RUNS"]
WINE_RUN = ENV["KORVEL_NET_WINE_RUN"]          # tests/wine/run
WINE_PREFIX = ENV["KORVEL_NET_WINE_PREFIX"]
APP = {1: ENV["KORVEL_NET_APP_V1"], 2: ENV["KORVEL_NET_APP_V2"]}
UPDATER = ENV["KORVEL_NET_UPDATER"]
FEED_TOOL = ENV["KORVEL_NET_FEED_TOOL"]        # a korvel-feed for this host
NGINX = ENV.get("KORVEL_NET_NGINX", "/usr/sbin/nginx")
V2 = "8.1.0.0"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for piece in iter(lambda: f.read(1 << 20), b""):
            digest.update(piece)
    return digest.hexdigest()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        check(process.poll() is None, "the server ended at start")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    raise Failure("the server did not start listening")


class Case:
    """A run folder: app/ (the installation), site/ (what the server serves), key, logs."""

    def __init__(self, name):
        self.dir = os.path.join(RUNS, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        self.app = os.path.join(self.dir, "app")
        self.site = os.path.join(self.dir, "site")
        os.makedirs(self.app)
        os.makedirs(self.site)
        shutil.copyfile(APP[1], os.path.join(self.app, "Korvel8.Exe"))
        shutil.copyfile(UPDATER, os.path.join(self.app, "Updater.exe"))
        self.key_file = os.path.join(self.dir, "team.key")
        check(os.access(FEED_TOOL, os.X_OK), "no korvel-feed at %s: build the native preset first, or set the "
              "cache variable KORVEL_NET_FEED_TOOL" % FEED_TOOL)
        self.public_key = subprocess.run([FEED_TOOL, "new-key", self.key_file], check=True, capture_output=True,
                                         text=True).stdout.strip()
        with open(os.path.join(self.dir, "public.key"), "w") as f:
            f.write(self.public_key + "\n")
        self.servers = []

    def publish(self, executable, *options, channel="stable"):
        subprocess.run([FEED_TOOL, "publish", "--key", self.key_file, "--channel", channel, "--out", self.site,
                        *options, executable], check=True, capture_output=True)
        return os.path.join(self.site, "Korvel8-%s.exe" % V2)

    def resign_feed(self, change):
        """Rewrites the site's feed: change(fields) edits its fields (a dict in their order), and the
        team's key signs the result again, so that the feed is genuine and says what the test wants."""
        path = os.path.join(self.site, "stable.feed")
        lines = open(path, encoding="ascii").read().split("\n")
        fields = dict(line.split(": ", 1) for line in lines if line and not line.startswith("Signature: "))
        change(fields)
        body = "".join("%s: %s\n" % item for item in fields.items()).encode("ascii")
        secret = bytes.fromhex(open(self.key_file).read().strip().split(":", 1)[1])
        d, point = secret[:32], secret[32:96]
        # The secret as an RFC 5915 EC private key on P-256, for openssl to sign with.
        der = (bytes.fromhex("30770201010420") + d + bytes.fromhex("a00a06082a8648ce3d030107a14403420004") + point)
        key = os.path.join(self.dir, "resign.der")
        open(key, "wb").write(der)
        signed = subprocess.run(["openssl", "dgst", "-sha256", "-keyform", "DER", "-sign", key], input=body,
                                check=True, capture_output=True).stdout
        # DER: SEQUENCE { INTEGER r, INTEGER s }, each as 32 bytes big-endian.
        r_length = signed[3]
        r = signed[4:4 + r_length]
        s_ = signed[6 + r_length:6 + r_length + signed[5 + r_length]]
        rs = r.lstrip(b"\0").rjust(32, b"\0") + s_.lstrip(b"\0").rjust(32, b"\0")
        key_id = hashlib.sha256(point).digest()[:8].hex()
        open(path, "wb").write(body + ("Signature: %s %s\n" % (key_id, rs.hex())).encode("ascii"))

    def padded_v2(self, extra_bytes):
        """Version 2 with bytes after its last section, so that its download takes a while."""
        path = os.path.join(self.dir, "v2-padded.exe")
        with open(APP[2], "rb") as f:
            image = f.read()
        with open(path, "wb") as f:
            f.write(image + os.urandom(extra_bytes))
        return path

    def make_certificates(self):
        """A throwaway authority and a certificate for localhost that it signed, made by openssl."""
        d = self.dir
        run = lambda *a: subprocess.run(["openssl", *a], check=True, capture_output=True)
        curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        run("req", "-x509", *curve, "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2",
            "-subj", "/CN=Korvel download tests CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        run("req", *curve, "-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=localhost")
        with open(d + "/server.ext", "w") as f:
            f.write("subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
        run("x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
            "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile", d + "/server.ext")
        run("x509", "-in", d + "/ca.pem", "-outform", "DER", "-out", d + "/ca.der")
        return d + "/ca.der"

    def start_nginx(self, rate=None, tls=False, name="nginx", extra=""):
        """nginx as this case's own: its prefix, configuration, logs and pid in the run folder."""
        prefix = os.path.join(self.dir, name)
        os.makedirs(os.path.join(prefix, "logs"), exist_ok=True)
        port = free_port()
        temp = lambda name: os.path.join(prefix, name)
        config = os.path.join(prefix, "nginx.conf")
        with open(config, "w") as f:
            f.write(f"""daemon off;
master_process off;
worker_processes 1;
pid {temp('nginx.pid')};
error_log {temp('logs/error.log')};
events {{ worker_connections 64; }}
http {{
    types {{ application/octet-stream exe; text/plain feed; }}
    log_format ranges '$status "$request" range="$http_range" if_range="$http_if_range" sent=$body_bytes_sent';
    access_log {temp('logs/access.log')} ranges;
    client_body_temp_path {temp('client_body')};
    proxy_temp_path {temp('proxy')};
    fastcgi_temp_path {temp('fastcgi')};
    uwsgi_temp_path {temp('uwsgi')};
    scgi_temp_path {temp('scgi')};
    server {{
        listen 127.0.0.1:{port}{' ssl' if tls else ''};
        {f'ssl_certificate {self.dir}/server.pem; ssl_certificate_key {self.dir}/server.key;' if tls else ''}
        root {self.site};
        {extra}
        {'limit_rate ' + rate + ';' if rate else ''}
    }}
}}
""")
        process = subprocess.Popen([NGINX, "-p", prefix, "-c", config, "-e", temp("logs/error.log")],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.servers.append(process)
        wait_for_port(port, process)
        self.access_log = temp("logs/access.log")
        return ("https://localhost:%d/stable.feed" if tls else "http://127.0.0.1:%d/stable.feed") % port

    def start_misbehaving(self, scenario, lifetime=170):
        """The tests' own server, misbehaving as scenario says; it ends by itself after lifetime s."""
        port_file = os.path.join(self.dir, "port")
        self.request_log = os.path.join(self.dir, "requests.log")
        open(self.request_log, "w").close()
        process = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "misbehave.py"),
                                    scenario, self.site, port_file, self.request_log, str(lifetime)])
        self.servers.append(process)
        deadline = time.monotonic() + 10
        while not os.path.exists(port_file):
            check(process.poll() is None and time.monotonic() < deadline, "the misbehaving server did not start")
            time.sleep(0.05)
        with open(port_file) as f:
            return "http://127.0.0.1:%s/stable.feed" % f.read()

    def requests(self):
        with open(self.request_log) as f:
            return f.read().splitlines()

    def stop_servers(self):
        for process in self.servers:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.servers = []

    def start_app(self, *arguments, prefix=WINE_PREFIX):
        return subprocess.Popen([WINE_RUN, prefix, os.path.join(self.app, "Korvel8.Exe"), *arguments],
                                cwd=self.app, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run_app(self, *arguments, timeout=60, prefix=WINE_PREFIX):
        process = self.start_app(*arguments, prefix=prefix)
        try:
            return process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise Failure("the application did not end within %d s" % timeout)

    def log(self):
        path = os.path.join(self.app, "netapp.log")
        if not os.path.exists(path):
            return []
        with open(path, encoding="ascii") as f:
            return [line.rstrip("\r\n").split("\t") for line in f]

    def events(self, name):
        return [line for line in self.log() if len(line) > 1 and line[1] == name]

    def files(self):
        return sorted(os.listdir(self.app))

    def access(self):
        with open(self.access_log) as f:
            return f.read().splitlines()


def run(cases, name):
    case_function = cases[name]
    case = None
    try:
        case = Case(name)
        case_function(case)
    finally:
        if case is not None:
            case.stop_servers()
    print("passed:", name)
