"""talvane-exporter as a process, and the helpers of its tests."""
import json
import os
import re
import socket
import subprocess
import time
import urllib.error
import urllib.parse
import urllib.request

import pytest

EXPORTER = os.environ["TALVANE_EXPORTER"]


def octet(host):
    return int(host.rsplit(".", 1)[1])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def eventually(check, seconds=20, what="the condition"):
    """Polls check() until it returns a true value, which it returns."""
    end = time.monotonic() + seconds
    while True:
        got = check()
        if got:
            return got
        if time.monotonic() > end:
            pytest.fail(f"{what} did not come within {seconds} s")
        time.sleep(0.25)


def http(url, headers=None, method="GET", timeout=10, context=None):
    request = urllib.request.Request(url, headers=headers or {}, method=method)
    try:
        with urllib.request.urlopen(request, timeout=timeout, context=context) as r:
            return r.status, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


def samples(text):
    """The samples of a text-format answer: {name{labels}: value}."""
    out = {}
    for line in text.splitlines():
        if line and not line.startswith("#"):
            key, value = line.rsplit(" ", 1)
            out[key] = float(value)
    return out


def admin(sim, host, *args):
    r = sim.run("--json", "--server", host, *args)
    assert r.returncode == 0, r.stdout + r.stderr
    return json.loads(r.stdout)


class Exporter:
    """The exporter on a free loopback port; `log` is a file that takes its
    standard error, `scheme` https when it serves TLS."""

    def __init__(self, sim, *args, log=None, scheme="http", context=None):
        self.log = log
        self._err = open(log, "wb") if log else None
        self.proc = subprocess.Popen([EXPORTER, "--web.listen-address", "127.0.0.1:0", *args],
                                     stdout=subprocess.PIPE, stderr=self._err, env=sim.env)
        line = self.proc.stdout.readline().decode()
        m = re.match(r"talvane-exporter: listening on (\S+)$", line.strip())
        assert m, line
        self.address = m.group(1)
        self.host, self.port = self.address.rsplit(":", 1)
        self.port = int(self.port)
        self.scheme = scheme
        self.context = context

    def get(self, path, **kwargs):
        kwargs.setdefault("context", self.context)
        return http(f"{self.scheme}://{self.address}{path}", **kwargs)

    def probe(self, target, module=None, timeout=None, **kwargs):
        query = {"target": target, **({"module": module} if module else {})}
        headers = {"X-Prometheus-Scrape-Timeout-Seconds": str(timeout)} if timeout else {}
        headers.update(kwargs.pop("headers", {}))
        return self.get("/probe?" + urllib.parse.urlencode(query), headers=headers, **kwargs)

    def children(self):
        found = []
        for task in os.listdir(f"/proc/{self.proc.pid}/task"):
            with open(f"/proc/{self.proc.pid}/task/{task}/children") as f:
                found += f.read().split()
        return found

    def log_lines(self):
        with open(self.log) as f:
            return f.read().splitlines()

    def stop(self):
        self.proc.terminate()
        try:
            assert self.proc.wait(timeout=30) == 0
        finally:
            if self._err:
                self._err.close()
