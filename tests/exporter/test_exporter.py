"""talvane-exporter against one simulator fleet: its answers to /probe and
/metrics, and Debian's Prometheus server scraping 50 hosts through it every
second, with the monitoring kit's rules (monitoring/prometheus) loaded."""
import json
import os
import re
import socket
import subprocess
import threading
import time
import urllib.parse

import pytest

from console_process import Sim
from exporter_process import (EXPORTER, Exporter, admin, eventually, free_port, http, octet,
                              samples)

PROMETHEUS = os.environ["PROMETHEUS"]
PROMTOOL = os.environ["PROMTOOL"]
SOURCE = os.environ["TALVANE_SOURCE_DIR"]
# The monitoring kit's rules: its settings, recording rules and alerts.
KIT_RULES = [os.path.join(SOURCE, "monitoring", "prometheus", f"talvane-{part}.yml")
             for part in ("settings", "recording", "alerts")]

HOSTS = [f"127.0.4.{n}" for n in range(2, 52)]  # the 50 that Prometheus scrapes each second
DOWN = HOSTS[7]      # nothing listens there
STOPPED = HOSTS[3]   # its database stopped before the first scrape; a test starts it
CLUSTER = HOSTS[5]   # a failover-cluster member
SERVED = [h for h in HOSTS if h != DOWN]
SLOW = "127.0.4.52"       # answers every procedure after 5 s; scraped with a 2 s timeout
REFUSING = "127.0.4.53"   # answers procedures with credentials -129
GARBAGE = "127.0.4.54"    # answers the status word with a reply that does not decode
WIDE = "127.0.4.55"       # its state set to the largest 32-bit value
UNREGISTERED = "127.0.4.56"  # its portmapper knows no admin program


@pytest.fixture(scope="module")
def fleet():
    sim = Sim("--hosts", "127.0.4.2-127.0.4.56", "--transition-ms", "200",
              "--fault-hosts", DOWN, "--down",
              "--fault-hosts", CLUSTER, "--cluster",
              "--fault-hosts", SLOW, "--delay", "all=5000",
              "--fault-hosts", REFUSING, "--allow", "NOBODY\\nobody",
              "--fault-hosts", GARBAGE, "--garbage", "7",
              "--fault-hosts", UNREGISTERED, "--unregistered")
    # Each host's state is its last octet, so that every value is its own.
    for host in SERVED:
        admin(sim, host, "state", "set", str(octet(host)))
    admin(sim, STOPPED, "db", "stop")
    eventually(lambda: admin(sim, STOPPED, "db", "status")["databaseStatus"] == 0,
               what="the database's stop")
    yield sim
    sim.stop()


@pytest.fixture(scope="module")
def exporter(fleet):
    e = Exporter(fleet, "--timeout-offset", "0.2")
    yield e
    e.stop()


class Prometheus:
    def __init__(self, folder, exporter, rule_files=None):
        """Loads `rule_files`, by default the monitoring kit's three files."""
        self.address = f"127.0.0.1:{free_port()}"
        if rule_files is None:
            rule_files = KIT_RULES
        relabel = [
            {"source_labels": ["__address__"], "target_label": "__param_target"},
            {"source_labels": ["__param_target"], "target_label": "instance"},
            {"target_label": "__address__", "replacement": exporter.address},
        ]
        config = {
            "global": {"scrape_interval": "1s", "scrape_timeout": "1s",
                       "evaluation_interval": "1s"},
            "rule_files": [str(r) for r in rule_files],
            "scrape_configs": [
                {"job_name": "talvane", "metrics_path": "/probe",
                 "params": {"module": ["default"]},
                 "static_configs": [{"targets": HOSTS}], "relabel_configs": relabel},
                # Prometheus wants a timeout within the interval.
                {"job_name": "talvane_slow", "metrics_path": "/probe",
                 "scrape_interval": "2s", "scrape_timeout": "2s",
                 "static_configs": [{"targets": [SLOW]}], "relabel_configs": relabel},
                {"job_name": "talvane_exporter",
                 "static_configs": [{"targets": [exporter.address]}]},
            ],
        }
        path = folder / "prometheus.yml"
        path.write_text(json.dumps(config))  # JSON is YAML
        self.log = open(folder / "prometheus.log", "w")
        self.proc = subprocess.Popen(
            [PROMETHEUS, f"--config.file={path}", f"--storage.tsdb.path={folder / 'data'}",
             f"--web.listen-address={self.address}", "--log.level=warn"],
            stdout=self.log, stderr=subprocess.STDOUT)
        eventually(self.ready, what="Prometheus's start")

    def ready(self):
        assert self.proc.poll() is None, "prometheus ended"
        try:
            return http(f"http://{self.address}/-/ready", timeout=2)[0] == 200
        except OSError:
            return False

    def api(self, path, **params):
        status, body = http(f"http://{self.address}/api/v1/{path}?" +
                            urllib.parse.urlencode(params))
        data = json.loads(body)
        assert status == 200 and data["status"] == "success", body
        return data["data"]

    def query(self, expr, by="instance"):
        """{label `by`: value} of an instant query."""
        return {r["metric"].get(by): float(r["value"][1])
                for r in self.api("query", query=expr)["result"]}

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)
        self.log.close()


@pytest.fixture(scope="module")
def prometheus(exporter, tmp_path_factory):
    p = Prometheus(tmp_path_factory.mktemp("prometheus"), exporter)
    yield p
    p.stop()


# ---- the exporter alone ----

def test_probe_reads_what_the_host_holds(fleet, exporter):
    status, body = exporter.probe(CLUSTER)
    assert status == 200
    got = samples(body)
    assert got.pop("talvane_probe_duration_seconds") < 5
    assert got == {
        "talvane_up": 1, "talvane_server_version": 2,
        "talvane_status_word": 9, "talvane_status_bit0": 1, "talvane_status_bits1_to_2": 0,
        "talvane_status_bit3": 1, "talvane_database_status": 1,
        "talvane_database_state": octet(CLUSTER), "talvane_clock_status": 1,
        "talvane_failover_cluster_member": 1, "talvane_probe_result_code": 0,
    }


def test_values_keep_every_digit(fleet, exporter):
    admin(fleet, WIDE, "state", "set", "2147483647")
    assert samples(exporter.probe(WIDE)[1])["talvane_database_state"] == 2147483647


def test_modules_choose_the_reads(fleet, exporter):
    host = SERVED[0]
    got = samples(exporter.probe(host, module="status")[1])
    assert set(got) == {"talvane_up", "talvane_status_word", "talvane_status_bit0",
                        "talvane_status_bits1_to_2", "talvane_status_bit3",
                        "talvane_database_status", "talvane_probe_duration_seconds",
                        "talvane_probe_result_code"}
    got = samples(exporter.probe(host, module="full")[1])
    assert got["talvane_role_entries"] == admin(fleet, host, "roles", "list")["entryCount"]
    assert got["talvane_acl_entries"] == admin(fleet, host, "acl", "get")["entryCount"]
    assert got["talvane_database_state"] == octet(host)


@pytest.mark.parametrize("host, up, read, code, cause", [
    (DOWN, 0, "version", -180, "no-portmapper"),               # not reached: the diagnosis says why
    (UNREGISTERED, 0, "version", -180, "not-registered"),
    (GARBAGE, 0, "status_word", -121, None),   # a reply that does not decode
    (REFUSING, 1, "status_word", -129, None),  # the server answered with a code of its own
])
def test_a_failed_read_gives_its_code(exporter, host, up, read, code, cause):
    got = samples(exporter.probe(host)[1])
    assert got["talvane_up"] == up
    codes = {k: v for k, v in got.items() if k.startswith("talvane_probe_result_code")}
    labels = f'cause="{cause}",read="{read}"' if cause else f'read="{read}"'
    assert codes == {f"talvane_probe_result_code{{{labels}}}": code}
    # The reads before the failed one are kept, none after it.
    assert ("talvane_server_version" in got) == (read != "version")
    assert "talvane_database_status" not in got


@pytest.mark.parametrize("path, method, status", [
    ("/probe", "GET", 400),                              # no target
    ("/probe?target=", "GET", 400),
    ("/probe?target=127.0.4.2&module=nope", "GET", 400),
    ("/probe?target=127.0.4.2", "POST", 405),
    ("/nothing", "GET", 404),
])
def test_bad_requests_are_refused(exporter, path, method, status):
    assert exporter.get(path, method=method)[0] == status


@pytest.mark.parametrize("target, reason", [
    ("bad..name", "it has an empty label"),
    (".lead", "it has an empty label"),
    ("a b", "it holds ' ', which is not a letter, digit or hyphen"),
    ("host_name", "it holds '_', which is not a letter, digit or hyphen"),
    ("-x", 'the label "-x" begins or ends with a hyphen'),  # not an option to anyone
    ("x-.example", 'the label "x-" begins or ends with a hyphen'),
    ("a" * 64 + ".example", "is longer than 63 bytes"),
    (("abcdefgh." * 29) + "ab", "it is longer than 253 bytes"),
    ("1.2.3", "not a dotted IPv4 address"),
    ("256.1.1.1", "not a dotted IPv4 address"),
    ("127.0.0.1.", "not a dotted IPv4 address"),
    ("1::2::3", "not an IPv6 address"),
    ("a\x01b", "a byte that is not a letter, digit or hyphen"),
])
def test_a_target_that_is_no_host_gets_400_with_the_reason(exporter, target, reason):
    status, body = exporter.probe(target)
    assert status == 400
    assert body.startswith(f'the target "{target}" is not a host name or address: ')
    assert reason in body


def test_the_probe_limit_turns_away_a_probe_that_finds_no_place(fleet):
    e = Exporter(fleet, "--probe.max-concurrent", "1", "--timeout-offset", "0.2")
    try:
        slow = {}
        t = threading.Thread(target=lambda: slow.update(answer=e.probe(SLOW, timeout=2)))
        t.start()
        eventually(lambda: samples(e.get("/metrics")[1])["talvane_exporter_probes_in_flight"],
                   what="the slow probe")
        start = time.monotonic()
        status, body = e.probe(SERVED[0], timeout=0.7)
        assert status == 503 and "--probe.max-concurrent" in body
        assert time.monotonic() - start < 1.5
        t.join()
        status, body = slow["answer"]
        assert status == 200 and samples(body)["talvane_up"] == 0
        got = samples(body)
        assert got['talvane_probe_result_code{cause="probe-timeout"}'] == -180
        assert 1.7 < got["talvane_probe_duration_seconds"] < 2
        # The slow host's child was killed and reaped.
        assert e.children() == []
        assert samples(e.probe(SERVED[0], timeout=0.7)[1])["talvane_up"] == 1
        own = samples(e.get("/metrics")[1])
        assert own['talvane_exporter_probes_total{outcome="over_limit"}'] == 1
        assert own['talvane_exporter_probes_total{outcome="timeout"}'] == 1
        assert own['talvane_exporter_probes_total{outcome="success"}'] == 1
        assert own["talvane_exporter_probe_duration_seconds_count"] == 3
        assert own["talvane_exporter_probes_waiting"] == 0
    finally:
        e.stop()


def test_a_modules_file_names_the_modules(fleet, tmp_path):
    config = tmp_path / "modules.yml"
    config.write_text("modules:\n  states:\n    reads: [state]\n")
    e = Exporter(fleet, "--config.file", str(config))
    try:
        got = samples(e.probe(SERVED[1], module="states")[1])
        assert set(got) == {"talvane_up", "talvane_database_state",
                            "talvane_probe_duration_seconds", "talvane_probe_result_code"}
        assert got["talvane_probe_result_code"] == 0
        # No module named default: a scrape must name one.
        assert e.probe(SERVED[1])[0] == 400
    finally:
        e.stop()


@pytest.mark.parametrize("text, message", [
    ("modules:\n  m:\n    reads: [state, bogus]\n", 'unknown read "bogus"'),
    ("modules:\n  m:\n    reads: state\n", '"reads" is not a list'),
    ("modules:\n  m:\n    reads: []\n", "has no reads"),
    ("modules:\n  m:\n    reads: [state]\n    timeout: 3\n", 'unknown key "timeout"'),
    ("reads: [state]\n", 'no "modules" map'),
    ("modules: [\n", ""),
    (None, "cannot read the file"),
])
def test_a_bad_modules_file_stops_the_start(tmp_path, text, message):
    config = tmp_path / "modules.yml"
    if text is not None:
        config.write_text(text)
    r = subprocess.run([EXPORTER, "--config.file", str(config)], capture_output=True,
                       timeout=10)
    assert r.returncode == 2
    assert str(config) in r.stderr.decode() and message in r.stderr.decode()


@pytest.mark.parametrize("address", ["nohost:80", "1.2.3:80", "127.0.0.1:99999", "9786",
                                     "127.0.0.1:"])
def test_a_listen_address_that_is_none_is_a_usage_error(address):
    r = subprocess.run([EXPORTER, "--web.listen-address", address], capture_output=True,
                       timeout=10)
    assert r.returncode == 2 and b"--web.listen-address" in r.stderr


def test_a_port_in_use_stops_the_start():
    with socket.socket() as held:
        held.bind(("127.0.0.1", 0))
        held.listen()
        address = "127.0.0.1:%d" % held.getsockname()[1]
        r = subprocess.run([EXPORTER, "--web.listen-address", address], capture_output=True,
                           timeout=10)
    assert r.returncode == 1
    assert r.stderr.decode() == (f"talvane-exporter: cannot listen on {address}: "
                                 "Address already in use\n")


def test_the_example_modules_file_is_the_built_in_one(fleet, exporter):
    here = os.path.join(SOURCE, "tools", "exporter", "talvane-exporter.yml")
    e = Exporter(fleet, "--config.file", here)
    try:
        for module in ("default", "status", "full"):
            mine = samples(e.probe(SERVED[2], module=module)[1])
            built_in = samples(exporter.probe(SERVED[2], module=module)[1])
            assert set(mine) == set(built_in), module
    finally:
        e.stop()


def test_the_manual_page_documents_every_option():
    shown = subprocess.run([EXPORTER, "--help"], capture_output=True, text=True, timeout=10)
    options = set(re.findall(r"^\s+(?:-h,)?(--[a-z][a-z.-]*)", shown.stdout, re.M))
    page = os.path.join(SOURCE, "doc", "talvane-exporter.1")
    with open(page) as f:
        text = f.read()
    section = text.split(".SH OPTIONS", 1)[1].split(".SH ", 1)[0]
    documented = {m.replace("\\-", "-") for m in
                  re.findall(r"^\.TP\n\.BI? (\\-\\-[a-z][a-z.\\-]*)", section, re.M)}
    assert options and options == documented
    r = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True, text=True)
    assert r.returncode == 0 and r.stderr == ""


# ---- with Prometheus ----

def test_prometheus_sees_every_host_as_it_is(prometheus):
    eventually(lambda: len(prometheus.query('talvane_up{job="talvane"}')) == 50,
               what="a scrape of all 50 hosts")
    assert prometheus.query('talvane_up{job="talvane"}') == {
        h: (0 if h == DOWN else 1) for h in HOSTS}
    assert prometheus.query("talvane_database_state") == {h: octet(h) for h in SERVED}
    assert prometheus.query("talvane_database_status") == {
        h: (0 if h == STOPPED else 1) for h in SERVED}
    assert prometheus.query("talvane_failover_cluster_member") == {
        h: (1 if h == CLUSTER else 0) for h in SERVED}
    assert prometheus.query("talvane_status_bit3") == {
        h: (1 if h == CLUSTER else 0) for h in SERVED}
    assert prometheus.query("talvane_status_word") == {
        h: (0 if h == STOPPED else 9 if h == CLUSTER else 1) for h in SERVED}
    assert prometheus.query("talvane_clock_status") == {h: 1 for h in SERVED}
    assert prometheus.query("talvane_server_version") == {h: 2 for h in SERVED}
    assert prometheus.query('talvane_probe_result_code{job="talvane",cause="no-portmapper"}') == {
        DOWN: -180}
    assert prometheus.query('talvane_probe_result_code{job="talvane",read=""}') == {
        h: 0 for h in SERVED}


def test_the_kit_alerts_name_the_hosts(prometheus):
    def pending():
        alerts = prometheus.api("alerts")["alerts"]
        by = {}
        for a in alerts:
            by.setdefault(a["labels"]["alertname"], set()).add(a["labels"]["instance"])
        return by if by.get("TalvaneHostDown") == {DOWN, SLOW} else None
    by = eventually(pending, what="the host-down alerts")
    assert by.get("TalvaneDatabaseNotRunning") == {STOPPED}


def test_a_started_database_shows_on_a_later_scrape(fleet, prometheus):
    eventually(lambda: prometheus.query("talvane_database_status").get(STOPPED) == 0,
               what="the stopped database")
    admin(fleet, STOPPED, "db", "start")
    eventually(lambda: prometheus.query("talvane_database_status").get(STOPPED) == 1,
               seconds=10, what="the started database's status")
    assert prometheus.query("talvane_status_bit0")[STOPPED] == 1


def test_a_slow_host_fails_in_time_and_holds_up_no_other(prometheus):
    # Three scrapes of the slow host, each given up at its time.
    eventually(lambda: prometheus.query(
        f'count_over_time(talvane_up{{instance="{SLOW}"}}[1m])').get(SLOW, 0) >= 3,
        what="three scrapes of the slow host")
    assert prometheus.query(f'max_over_time(talvane_up{{instance="{SLOW}"}}[1m])') == {SLOW: 0}
    # The answer came within the scrape's 2 s: the scrape itself succeeded.
    assert prometheus.query(f'min_over_time(up{{instance="{SLOW}"}}[1m])') == {SLOW: 1}
    assert prometheus.query(
        f'max_over_time(scrape_duration_seconds{{instance="{SLOW}"}}[1m])')[SLOW] < 2
    assert prometheus.query(f'talvane_probe_result_code{{instance="{SLOW}"}}', by="cause") == {
        "probe-timeout": -180}
    # Meanwhile every other host was scraped each second within its 1 s.
    assert prometheus.query('min_over_time(up{job="talvane"}[1m])') == {h: 1 for h in HOSTS}
    assert prometheus.query('min_over_time(talvane_up{job="talvane"}[1m])') == {
        h: (0 if h == DOWN else 1) for h in HOSTS}
    assert prometheus.query(
        'count_over_time(talvane_up{job="talvane"}[1m]) >= 3') .keys() == set(HOSTS)


def test_the_exporters_own_metrics_count_probes_by_outcome(prometheus):
    eventually(lambda: prometheus.query(
        'talvane_exporter_probes_total{outcome="timeout"}', by="outcome").get("timeout", 0) > 0,
        what="a timed-out probe counted")
    got = prometheus.query("talvane_exporter_probes_total", by="outcome")
    assert set(got) == {"success", "failure", "timeout", "error", "over_limit"}
    assert got["success"] >= 49 and got["failure"] >= 1 and got["timeout"] >= 1
    assert got["error"] == 0 and got["over_limit"] == 0
    counted = prometheus.query("sum(talvane_exporter_probes_total)", by="job")[None]
    observed = prometheus.query("talvane_exporter_probe_duration_seconds_count", by="job")
    assert observed["talvane_exporter"] == counted
