"""talvane-exporter's probes, made in its own process: a failed version
query fails the probe, target=HOST:PORT names the portmapper's port, and
10,000 probes (some of them cut at their deadline by a host that never
answers) leave the exporter's threads, descriptors and memory as they
were."""
import http.client
import os
import re
import selectors
import socket
import subprocess
import threading
import time
import urllib.parse
from concurrent.futures import ThreadPoolExecutor

import pytest

from console_process import FakePortmapper, Sim, quiet_env
from exporter_process import free_port, samples

EXPORTER = os.environ["TALVANE_EXPORTER"]

FIRST, LAST = "127.0.6.2", "127.0.9.233"  # 1,000 hosts
HUNG = "127.0.10.2"       # reads the version query (procedure 33) and never answers it
GARBLED = "127.0.10.3"    # answers the version query with a result that does not decode
DOWN = "127.0.10.4"       # nothing listens there


def hosts(first, count):
    base = int.from_bytes(socket.inet_aton(first), "big")
    return [socket.inet_ntoa((base + i).to_bytes(4, "big")) for i in range(count)]


FLEET = hosts(FIRST, 1000)


class Exporter:
    def __init__(self, env, *args):
        self.proc = subprocess.Popen(
            [EXPORTER, "--web.listen-address", "127.0.0.1:0", "--timeout-offset", "0.1", *args],
            stdout=subprocess.PIPE, env=env)
        line = self.proc.stdout.readline().decode()
        m = re.match(r"talvane-exporter: listening on 127\.0\.0\.1:(\d+)$", line.strip())
        assert m, line
        self.port = int(m.group(1))

    def connection(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)

    def probe(self, target, module=None, timeout=2, conn=None):
        """(status, samples) of one scrape, on `conn` when given (kept alive)."""
        query = {"target": target, **({"module": module} if module else {})}
        own = conn is None
        conn = conn or self.connection()
        try:
            conn.request("GET", "/probe?" + urllib.parse.urlencode(query),
                         headers={"X-Prometheus-Scrape-Timeout-Seconds": str(timeout)})
            r = conn.getresponse()
            body = r.read().decode()
        finally:
            if own:
                conn.close()
        return r.status, (samples(body) if r.status == 200 else body)

    def usage(self):
        """Threads, open descriptors and resident kB of the exporter."""
        with open(f"/proc/{self.proc.pid}/status") as f:
            status = dict(line.split(":", 1) for line in f if ":" in line)
        fds = len(os.listdir(f"/proc/{self.proc.pid}/fd"))
        return int(status["Threads"]), fds, int(status["VmRSS"].split()[0])

    def stop(self):
        self.proc.terminate()
        assert self.proc.wait(timeout=10) == 0


class Silent:
    """A listener on loopback that takes connections and reads what comes,
    never answering; a connection ends when its client closes it."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1024)
        self.listener.setblocking(False)
        self.port = self.listener.getsockname()[1]
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.listener, selectors.EVENT_READ)
        self.running = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while self.running:
            for key, _ in self.selector.select(0.1):
                if key.fileobj is self.listener:
                    try:
                        conn, _ = self.listener.accept()
                    except BlockingIOError:
                        continue
                    conn.setblocking(False)
                    self.selector.register(conn, selectors.EVENT_READ)
                else:
                    try:
                        data = key.fileobj.recv(65536)
                    except BlockingIOError:
                        continue
                    except ConnectionError:
                        data = b""
                    if not data:
                        self.selector.unregister(key.fileobj)
                        key.fileobj.close()

    def open_connections(self):
        return len(self.selector.get_map()) - 1

    def stop(self):
        self.running = False
        self.thread.join()
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()


@pytest.fixture(scope="module")
def fleet():
    sim = Sim("--hosts", f"{FIRST}-{DOWN}",
              "--fault-hosts", HUNG, "--drop", "33",
              "--fault-hosts", GARBLED, "--garbage", "33",
              "--fault-hosts", DOWN, "--down")
    yield sim
    sim.stop()


@pytest.fixture(scope="module")
def exporter(fleet):
    # The environment names no portmapper that answers: each target names its own.
    e = Exporter(quiet_env(ONCRPC_PMAP_PORT=str(free_port())), "--probe.max-concurrent", "8")
    yield e
    e.stop()


# ---- the version query ----

@pytest.mark.parametrize("host, module, code, labels", [
    # Hung on the query: the probe ends at its deadline, not with version 1.
    (HUNG, None, -180, 'cause="probe-timeout"'),
    (GARBLED, None, -121, 'read="version"'),
])
def test_a_failed_version_query_is_no_answer(fleet, exporter, host, module, code, labels):
    start = time.monotonic()
    status, got = exporter.probe(f"{host}:{fleet.port}", module=module, timeout=0.6)
    took = time.monotonic() - start
    assert status == 200
    assert got["talvane_up"] == 0
    assert "talvane_server_version" not in got and "talvane_status_word" not in got
    assert got[f"talvane_probe_result_code{{{labels}}}"] == code
    assert took < 0.6


def test_a_healthy_host_still_gives_its_version(fleet, exporter):
    status, got = exporter.probe(f"{FLEET[0]}:{fleet.port}")
    assert status == 200 and got["talvane_up"] == 1 and got["talvane_server_version"] == 2


# ---- targets ----

def test_the_target_names_the_portmappers_port(fleet, exporter):
    fleet.run("--server", FLEET[1], "state", "set", "4242")
    status, got = exporter.probe(f"{FLEET[1]}:{fleet.port}")
    assert status == 200 and got["talvane_up"] == 1 and got["talvane_database_state"] == 4242
    # Without a port, the environment's portmapper, where nothing listens.
    status, got = exporter.probe(FLEET[1])
    assert got["talvane_up"] == 0
    assert got['talvane_probe_result_code{cause="no-portmapper",read="version"}'] == -180
    # The diagnosis looks at the target's port too.
    status, got = exporter.probe(f"{DOWN}:{fleet.port}")
    assert got['talvane_probe_result_code{cause="no-portmapper",read="version"}'] == -180


def forward(listener, to):
    """Relays every connection to `listener` to the address `to`, both ways."""
    def pump(a, b):
        try:
            while data := a.recv(65536):
                b.sendall(data)
        except OSError:
            pass
        finally:
            for s in (a, b):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def serve():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            upstream = socket.create_connection(to)
            threading.Thread(target=pump, args=(conn, upstream), daemon=True).start()
            threading.Thread(target=pump, args=(upstream, conn), daemon=True).start()
    threading.Thread(target=serve, daemon=True).start()


def test_an_ipv6_target_is_bracketed(fleet, exporter):
    try:
        listener = socket.socket(socket.AF_INET6)
        listener.bind(("::1", fleet.port))
    except OSError as e:
        pytest.skip(f"no IPv6 loopback: {e}")
    # [::1] at the simulator's port reaches one host of the fleet: the
    # simulator's port look-up answers its own port, relayed as well.
    listener.listen(16)
    forward(listener, (FLEET[2], fleet.port))
    try:
        fleet.run("--server", FLEET[2], "state", "set", "6")
        status, got = exporter.probe(f"[::1]:{fleet.port}")
        assert status == 200 and got["talvane_up"] == 1 and got["talvane_database_state"] == 6
        status, got = exporter.probe("::1")  # no port: the environment's, where nothing listens
        assert status == 200 and got["talvane_up"] == 0
    finally:
        listener.close()


def test_a_kept_port_that_refuses_is_looked_up_again(exporter):
    # A target's later probes connect to the port its first one looked up;
    # when the server has moved, the probe asks its portmapper again.
    host = "127.0.10.9"
    pmap = FakePortmapper(host=host)
    first, second = Sim("--hosts", host), Sim("--hosts", host)
    try:
        first.run("--server", host, "state", "set", "6")
        second.run("--server", host, "state", "set", "7")
        pmap.answer = first.port
        for _ in range(3):
            status, got = exporter.probe(f"{host}:{pmap.port}")
            assert status == 200 and got["talvane_database_state"] == 6
        assert pmap.lookups == 1
        first.stop()
        pmap.answer = second.port
        status, got = exporter.probe(f"{host}:{pmap.port}")
        assert status == 200 and got["talvane_up"] == 1 and got["talvane_database_state"] == 7
        assert pmap.lookups == 2
    finally:
        pmap.close()
        first.stop()
        second.stop()


@pytest.mark.parametrize("target", [
    "bad..name", "host.-x", "a" * 64 + ".example", "host:", "host:0", "host:65536", "host:x1",
    "[::1", "[::1]:", "[::1]80", "[127.0.0.1]:80", "1:2:3:zz", "[::1]:0",
])
def test_a_target_that_is_none_is_refused(exporter, target):
    status, _ = exporter.probe(target)
    assert status == 400


# ---- nothing left behind ----

def test_ten_thousand_probes_leave_nothing_behind(fleet, exporter):
    silent = Silent()
    budget = 0.2  # a timeout of 0.3 less the offset of 0.1
    lock = threading.Lock()
    answers = {"fleet": 0, "silent": 0}
    slowest = [0.0]

    def run(count, start):
        """`count` probes on 8 connections at once; every 50th at the silent host."""
        def worker(w):
            conn = exporter.connection()
            try:
                for i in range(start + w, start + count, 8):
                    if i % 50 == 0:
                        began = time.monotonic()
                        status, got = exporter.probe(f"127.0.0.1:{silent.port}", timeout=0.3,
                                                     conn=conn)
                        took = time.monotonic() - began
                        assert status == 200 and got["talvane_up"] == 0, got
                        assert got['talvane_probe_result_code{cause="probe-timeout"}'] == -180
                        # At its bound (kept in whole milliseconds), not later.
                        took_there = got["talvane_probe_duration_seconds"]
                        assert budget - 0.002 <= took_there < budget + 0.1
                        with lock:
                            answers["silent"] += 1
                            slowest[0] = max(slowest[0], took)
                    else:
                        host = FLEET[i % len(FLEET)]
                        status, got = exporter.probe(f"{host}:{fleet.port}", conn=conn)
                        assert status == 200 and got["talvane_up"] == 1, (host, got)
                        with lock:
                            answers["fleet"] += 1
            finally:
                conn.close()
        with ThreadPoolExecutor(8) as pool:
            for f in [pool.submit(worker, w) for w in range(8)]:
                f.result()

    def settled():
        """The exporter's usage once the closed connections are gone from it."""
        last = None
        for _ in range(50):
            now = exporter.usage()
            if last is not None and now[:2] == last[:2]:
                return now
            last = now
            time.sleep(0.2)
        return last

    try:
        run(1000, 0)  # warms every worker thread and the allocator up
        threads, fds, rss = settled()
        run(10000, 1000)
        after_threads, after_fds, after_rss = settled()
        assert answers == {"fleet": 10780, "silent": 220}
        assert after_threads == threads
        assert after_fds <= fds
        # A leak of 200 bytes a probe would be 2 MB (a sanitizer's build
        # holds freed memory back: there the count of threads and
        # descriptors is the check).
        if os.environ.get("TALVANE_SANITIZED") != "1":
            assert after_rss - rss < 2048, (rss, after_rss)
        # The silent host's connections were closed at each probe's deadline.
        assert slowest[0] < budget + 0.3
        deadline = time.monotonic() + 5
        while silent.open_connections() and time.monotonic() < deadline:
            time.sleep(0.05)
        assert silent.open_connections() == 0
    finally:
        silent.stop()
