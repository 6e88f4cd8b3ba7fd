"""A web server that misbehaves on purpose, for the download cases:
python3 misbehave.py SCENARIO SITE-DIR PORT-FILE LOG-FILE LIFETIME-SECONDS
It listens on 127.0.0.1 on a free port, writes the port to PORT-FILE, serves SITE-DIR's feed and
file as SCENARIO says, logs each request ("path range") to LOG-FILE and ends after LIFETIME seconds
whatever happens."""
import os
import socket
import sys
import threading
import time

scenario, site, port_file, log_file, lifetime = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5])
requests = []
lock = threading.Lock()


def site_file(name):
    with open(os.path.join(site, name), "rb") as f:
        return f.read()


def read_request(connection):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = connection.recv(4096)
        if not piece:
            return None, {}
        data += piece
    lines = data.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
    path = lines[0].split(" ")[1]
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return path, headers


def answer(connection, status, body=b"", headers=(), length=True):
    head = "HTTP/1.1 %s\r\nConnection: close\r\n" % status
    if length:
        head += "Content-Length: %d\r\n" % len(body)
    for header in headers:
        head += header + "\r\n"
    connection.sendall(head.encode() + b"\r\n" + body)


def range_start(headers):
    value = headers.get("range", "")
    return int(value[len("bytes="):-1]) if value.startswith("bytes=") and value.endswith("-") else None


def serve_file(connection, path, headers, count):
    body = site_file(path.lstrip("/"))
    start = range_start(headers)
    half = len(body) // 2
    etag = ['ETag: "fixed"']
    if scenario == "cut" or (count == 1 and scenario in ("whole_on_range", "range_elsewhere")):
        # Headers for the whole file, half of it, and the connection closed.
        connection.sendall(("HTTP/1.1 200 OK\r\nConnection: close\r\nETag: \"fixed\"\r\nContent-Length: %d\r\n\r\n"
                            % len(body)).encode() + body[:half])
    elif scenario == "whole_on_range" or (scenario == "range_elsewhere" and start is None):
        answer(connection, "200 OK", body, etag)
    elif scenario == "range_elsewhere":
        other = max(0, start - 1000)
        answer(connection, "206 Partial Content", body[other:],
               etag + ["Content-Range: bytes %d-%d/%d" % (other, len(body) - 1, len(body))])
    elif scenario == "too_many_bytes":
        # No length: the body ends when the connection closes, longer than signed.
        answer(connection, "200 OK", body + b"MORE" * 1000, etag, length=False)
    elif scenario == "body_stalls":
        connection.sendall(("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: %d\r\n\r\n" % len(body)).encode()
                           + body[:half])
        time.sleep(lifetime)
    else:
        answer(connection, "200 OK", body, etag)


def handle(connection):
    with connection:
        path, headers = read_request(connection)
        if path is None:
            return
        with lock:
            requests.append(path)
            count = requests.count(path)
            with open(log_file, "a") as f:
                f.write("%s %s\n" % (path, headers.get("range", "-")))
        if scenario == "headers_never_come":
            time.sleep(lifetime)
        elif scenario in ("file_404", "file_503") and not path.endswith(".feed"):
            answer(connection, "404 Not Found" if scenario == "file_404" else "503 Service Unavailable", b"no")
        elif scenario in ("404", "500", "503"):
            answer(connection, {"404": "404 Not Found", "500": "500 Internal Server Error",
                                "503": "503 Service Unavailable"}[scenario], b"no")
        elif scenario == "redirect_loop":
            answer(connection, "302 Found", b"", ["Location: /loop%d/stable.feed" % count])
        elif path.endswith(".feed"):
            feed = site_file("stable.feed")
            if scenario == "feed_over_8k":
                feed = feed + b"#" * 8192
            answer(connection, "200 OK", feed)
        else:
            serve_file(connection, path, headers, count)


def main():
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    server.settimeout(0.2)
    deadline = time.monotonic() + lifetime
    while time.monotonic() < deadline:
        try:
            connection, _ = server.accept()
        except socket.timeout:
            continue
        threading.Thread(target=handle, args=(connection,), daemon=True).start()
    os._exit(0)


main()
