"""A throwaway RFC 3161 timestamp server on 127.0.0.1, answering through `openssl ts -reply`, and the
self-signed certificates the release tests use."""
import http.server
import os
import subprocess
import threading

CONFIG = """[ tsa ]
default_tsa = throwaway
[ throwaway ]
serial = {folder}/serial
crypto_device = builtin
signer_cert = {folder}/cert.pem
signer_key = {folder}/key.pem
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def self_signed(folder, name, purpose):
    """FOLDER/key.pem and FOLDER/cert.pem: a two-day certificate for one extended key usage."""
    os.makedirs(folder)
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-keyout", key, "-out", cert, "-subj", "/CN=" + name,
                    "-addext", "extendedKeyUsage=critical," + purpose,
                    "-addext", "keyUsage=critical,digitalSignature",
                    "-addext", "basicConstraints=critical,CA:FALSE"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return key, cert


class TimestampServer:
    def __init__(self, folder):
        _, self.certificate = self_signed(folder, "Korvel Test Timestamps", "timeStamping")
        self.config = os.path.join(folder, "ts.cnf")
        with open(self.config, "w") as out:
            out.write(CONFIG.format(folder=folder))
        self.requests = 0
        self.http = http.server.HTTPServer(("127.0.0.1", 0), self._handler())
        self.url = "http://127.0.0.1:%d" % self.http.server_address[1]

    def _handler(self):
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                server.requests += 1
                reply = subprocess.run(["openssl", "ts", "-reply", "-config", server.config,
                                        "-queryfile", "/dev/stdin", "-out", "/dev/stdout"],
                                       input=query, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL).stdout
                self.send_response(200 if reply else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        return Handler

    def __enter__(self):
        self.thread = threading.Thread(target=self.http.serve_forever, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.http.shutdown()
        self.http.server_close()
        self.thread.join()
