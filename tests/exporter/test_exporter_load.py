"""talvane-exporter held under load: a probe's time counts from its
request's arrival, slow clients hold up nothing, and SIGTERM answers the
scrapes in flight before the exporter ends."""
import signal
import socket
import threading
import time
import urllib.parse

import pytest

from console_process import Sim
from exporter_process import Exporter, eventually, samples

FAST = "127.0.6.2"
DELAYED = "127.0.6.3"  # answers every procedure after 0.6 s
SILENT = "127.0.6.9"   # its portmapper takes connections and never answers


@pytest.fixture(scope="module")
def fleet():
    sim = Sim("--hosts", "127.0.6.2-127.0.6.3", "--fault-hosts", DELAYED, "--delay", "all=600")
    silent = socket.create_server((SILENT, sim.port), backlog=1024)
    held = []
    def take():
        while True:
            try:
                held.append(silent.accept()[0])
            except OSError:
                return
    threading.Thread(target=take, daemon=True).start()
    yield sim
    silent.shutdown(socket.SHUT_RDWR)
    silent.close()
    for s in held:
        s.close()
    sim.stop()


def raw_probe(exporter, target, header_lines=(), module=None, ready=None):
    """A probe sent by hand, once `ready` (a barrier) lets it: (status,
    body, seconds from the first byte)."""
    query = urllib.parse.urlencode({"target": target, **({"module": module} if module else {})})
    request = (f"GET /probe?{query} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
               "".join(line + "\r\n" for line in header_lines) + "\r\n").encode()
    with socket.create_connection((exporter.host, exporter.port), timeout=30) as s:
        if ready:
            ready.wait()
        start = time.monotonic()
        s.sendall(request)
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    took = time.monotonic() - start
    head, _, body = answer.partition(b"\r\n\r\n")
    return int(head.split()[1]), body.decode(), took


def test_a_probe_s_time_counts_from_its_arrival(fleet):
    # 40 scrapes of a silent host at once, with room for 2 probes: every one
    # is answered within its 1.5 s, those that found no place with 503. (A
    # scrape sent later than 50 ms after the first two may take the place
    # they leave.)
    e = Exporter(fleet, "--probe.max-concurrent", "2", "--timeout-offset", "0.2")
    try:
        answers = []
        ready = threading.Barrier(40)
        def scrape():
            answers.append(raw_probe(e, SILENT, ["X-Prometheus-Scrape-Timeout-Seconds: 1.5"],
                                     ready=ready))
        threads = [threading.Thread(target=scrape) for _ in range(40)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        statuses = [status for status, _, _ in answers]
        assert len(statuses) == 40 and set(statuses) == {200, 503}
        assert 2 <= statuses.count(200) <= 4
        assert max(took for _, _, took in answers) < 1.5
        for status, body, _ in answers:
            if status == 200:
                assert samples(body)['talvane_probe_result_code{cause="probe-timeout"}'] == -180
            else:
                assert "--probe.max-concurrent" in body
        own = samples(e.get("/metrics")[1])
        assert own['talvane_exporter_probes_total{outcome="over_limit"}'] == statuses.count(503)
    finally:
        e.stop()


@pytest.mark.parametrize("value", ["1.0 ", "1.0   ", " 1.0  "])
def test_a_scrape_timeout_with_blanks_around_it_is_read(fleet, value):
    e = Exporter(fleet, "--timeout-offset", "0.2", "--probe.timeout", "10")
    try:
        header = f"X-Prometheus-Scrape-Timeout-Seconds: {value}"
        status, body, took = raw_probe(e, SILENT, [header])
        assert status == 200 and 0.7 < took < 1.0
        assert 0.75 < samples(body)["talvane_probe_duration_seconds"] < 0.9
    finally:
        e.stop()


def test_slow_clients_hold_up_nothing(fleet):
    e = Exporter(fleet)
    slow = []
    try:
        # 200 clients that send their header a byte a second.
        for _ in range(200):
            s = socket.create_connection((e.host, e.port), timeout=30)
            s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: ")
            slow.append(s)
        stop = threading.Event()
        def trickle():
            while not stop.wait(1):
                for s in slow:
                    try:
                        s.send(b"a")
                    except OSError:
                        pass
        t = threading.Thread(target=trickle)
        t.start()
        try:
            time.sleep(1)
            start = time.monotonic()
            status, body = e.get("/metrics", timeout=5)
            assert status == 200 and time.monotonic() - start < 1
            assert "talvane_exporter_build_info" in body
            start = time.monotonic()
            assert samples(e.probe(FAST)[1])["talvane_up"] == 1
            assert time.monotonic() - start < 1
            # Each is dropped once its header has taken 5 s, however it trickles.
            def dropped(s):
                s.settimeout(10)
                try:
                    while s.recv(4096):
                        pass
                except OSError:
                    pass
                return time.monotonic()
            start = time.monotonic()
            ends = [dropped(s) for s in slow]
            assert max(ends) - start < 6
        finally:
            stop.set()
            t.join()
    finally:
        for s in slow:
            s.close()
        e.stop()


def test_sigterm_answers_the_probes_in_flight_then_ends(fleet):
    e = Exporter(fleet, "--timeout-offset", "0.2")
    answers = {}
    def scrape(name, host, timeout, module=None):
        answers[name] = e.probe(host, module=module, timeout=timeout)
    threads = [threading.Thread(target=scrape, args=(f"silent{n}", SILENT, 2)) for n in range(3)]
    threads.append(threading.Thread(target=scrape, args=("delayed", DELAYED, 4, "status")))
    for t in threads:
        t.start()
    eventually(lambda: samples(e.get("/metrics")[1])["talvane_exporter_probes_in_flight"] == 4,
               what="four probes in flight")
    start = time.monotonic()
    e.proc.send_signal(signal.SIGTERM)
    # New connections are refused at once...
    def refused():
        try:
            socket.create_connection((e.host, e.port), timeout=1).close()
            return False
        except ConnectionRefusedError:
            return True
    eventually(refused, seconds=1, what="the listener's close")
    assert e.proc.poll() is None
    # ...while the probes in flight end at their time with their answers.
    for t in threads:
        t.join()
    assert e.proc.wait(timeout=5) == 0
    assert time.monotonic() - start < 4.5
    for n in range(3):
        status, body = answers[f"silent{n}"]
        assert status == 200
        assert samples(body)['talvane_probe_result_code{cause="probe-timeout"}'] == -180
    status, body = answers["delayed"]
    got = samples(body)
    assert status == 200 and got["talvane_up"] == 1 and got["talvane_probe_result_code"] == 0
    assert got["talvane_database_status"] == 1
