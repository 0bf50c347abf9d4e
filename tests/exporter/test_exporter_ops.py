"""talvane-exporter as operators run exporters: its build, its log, a
probe's own log, checking and reloading its files, TLS and basic
authentication, and its usage errors."""
import base64
import http.client
import json
import re
import signal
import ssl
import subprocess
import urllib.request
import warnings

import pytest

from console_process import Sim
from exporter_process import EXPORTER, Exporter, eventually, samples

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt  # libcrypt's crypt(), as the exporter checks with

GOOD = "127.0.7.2"
REFUSING = "127.0.7.3"   # answers procedures with credentials -129
DOWN = "127.0.7.4"       # nothing listens there
SLOW = "127.0.7.5"       # answers every procedure after 5 s


@pytest.fixture(scope="module")
def fleet():
    sim = Sim("--hosts", "127.0.7.2-127.0.7.5",
              "--fault-hosts", REFUSING, "--allow", "NOBODY\\nobody",
              "--fault-hosts", DOWN, "--down",
              "--fault-hosts", SLOW, "--delay", "all=5000")
    yield sim
    sim.stop()


def logfmt(line):
    return {k: (v[1:-1].replace('\\"', '"') if v.startswith('"') else v)
            for k, v in re.findall(r'(\w+)=("(?:[^"\\]|\\.)*"|\S+)', line)}


def test_build_info_names_the_version(fleet):
    version = subprocess.run([EXPORTER, "--version"], capture_output=True, text=True,
                             timeout=10).stdout.split()[-1]
    e = Exporter(fleet)
    try:
        info = [k for k in samples(e.get("/metrics")[1])
                if k.startswith("talvane_exporter_build_info")]
        assert len(info) == 1 and f'version="{version}"' in info[0]
        assert samples(e.get("/metrics")[1])[info[0]] == 1
    finally:
        e.stop()


@pytest.mark.parametrize("form", ["logfmt", "json"])
def test_each_failed_probe_logs_one_line_naming_it(fleet, tmp_path, form):
    e = Exporter(fleet, "--log.format", form, "--timeout-offset", "0.2", log=tmp_path / "log")
    try:
        e.probe(GOOD)
        e.probe(REFUSING, module="status")
        e.probe(DOWN)
        e.probe(SLOW, timeout=1)
    finally:
        e.stop()
    lines = e.log_lines()
    parsed = [json.loads(line) if form == "json" else logfmt(line) for line in lines]
    assert all(p["ts"] and p["level"] and p["msg"] for p in parsed), lines
    failed = [p for p in parsed if p["msg"] == "probe failed"]
    got = {(p["target"], p["module"], p["code"], p["cause"]) for p in failed}
    assert len(failed) == 3 and got == {
        (REFUSING, "status", "-129", "read-failed"),
        (DOWN, "default", "-180", "no-portmapper"),
        (SLOW, "default", "-180", "probe-timeout"),
    }
    assert all(p["level"] == "warn" for p in failed)
    assert not any(p.get("target") == GOOD for p in parsed)


@pytest.mark.parametrize("level, shown", [
    ("debug", {"probe succeeded", "probe failed"}),
    ("info", {"probe failed"}),
    ("error", set()),
])
def test_the_log_level_chooses_the_lines(fleet, tmp_path, level, shown):
    e = Exporter(fleet, "--log.level", level, log=tmp_path / "log")
    try:
        e.probe(GOOD)
        e.probe(DOWN)
    finally:
        e.stop()
    messages = {logfmt(line)["msg"] for line in e.log_lines()}
    assert messages & {"probe succeeded", "probe failed"} == shown


def test_debug_gives_the_probe_s_log_and_metrics(fleet):
    e = Exporter(fleet)
    try:
        status, body = e.get(f"/probe?target={GOOD}&module=status&debug=true")
        assert status == 200
        log, metrics = body.split("\nMetrics of the probe:\n")
        lines = [logfmt(line) for line in log.splitlines()[1:]]
        assert log.startswith("Log of the probe:\n")
        assert lines[0]["msg"] == "probe started" and lines[0]["target"] == GOOD
        assert lines[0]["reads"] == "status_word,database_status"
        assert {(p["metric"], p["value"]) for p in lines if p["msg"] == "value read"} >= {
            ("talvane_database_status", "1"), ("talvane_status_bit0", "1")}
        assert lines[-1]["msg"] == "probe succeeded"
        assert samples(metrics)["talvane_up"] == 1
        assert samples(metrics)["talvane_probe_result_code"] == 0

        status, body = e.get(f"/probe?target={REFUSING}&debug=true")
        end = logfmt(body.split("\nMetrics of the probe:\n")[0].splitlines()[-1])
        assert status == 200 and end["msg"] == "probe failed"
        assert end["code"] == "-129" and end["read"] == "status_word"
    finally:
        e.stop()


def test_config_check_checks_and_exits(tmp_path):
    good = tmp_path / "good.yml"
    good.write_text("modules:\n  m:\n    reads: [state]\n")
    bad = tmp_path / "bad.yml"
    bad.write_text("modules:\n  m:\n    reads: [nope]\n")
    r = subprocess.run([EXPORTER, "--config.check", "--config.file", str(good)],
                       capture_output=True, text=True, timeout=10)
    assert r.returncode == 0 and "valid" in r.stdout and "1 modules" in r.stdout
    r = subprocess.run([EXPORTER, "--config.check", "--config.file", str(bad)],
                       capture_output=True, text=True, timeout=10)
    assert r.returncode == 2 and f'{bad}: module m: unknown read "nope"' in r.stderr


def test_modules_reload_on_sighup_and_post(fleet, tmp_path):
    config = tmp_path / "modules.yml"
    config.write_text("modules:\n  one:\n    reads: [state]\n")
    e = Exporter(fleet, "--config.file", str(config))
    try:
        assert e.probe(GOOD, module="two")[0] == 400
        config.write_text("modules:\n  two:\n    reads: [clock_status]\n")
        e.proc.send_signal(signal.SIGHUP)
        eventually(lambda: e.probe(GOOD, module="two")[0] == 200, what="the reload on SIGHUP")
        assert "talvane_clock_status" in samples(e.probe(GOOD, module="two")[1])
        assert e.probe(GOOD, module="one")[0] == 400

        # A file that fails keeps the modules in use.
        config.write_text("modules:\n  three:\n    reads: [bogus]\n")
        status, body = e.get("/-/reload", method="POST")
        assert status == 500 and 'unknown read "bogus"' in body
        assert e.probe(GOOD, module="two")[0] == 200
        own = samples(e.get("/metrics")[1])
        assert own["talvane_exporter_config_last_reload_successful"] == 0

        config.write_text("modules:\n  three:\n    reads: [state]\n")
        assert e.get("/-/reload", method="GET")[0] == 405
        assert e.get("/-/reload", method="POST") == (200, "reloaded\n")
        assert e.probe(GOOD, module="three")[0] == 200
        own = samples(e.get("/metrics")[1])
        assert own["talvane_exporter_config_last_reload_successful"] == 1
    finally:
        e.stop()


def bcrypt(password):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        return crypt.crypt(password, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=16))


@pytest.fixture(scope="module")
def certificate(tmp_path_factory):
    """A self-signed certificate for 127.0.0.1, made now: (folder, cert, key)."""
    folder = tmp_path_factory.mktemp("tls")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", str(folder / "server.key"), "-out", str(folder / "server.crt")],
                   check=True, capture_output=True, timeout=60)
    return folder


def basic(user, password):
    return {"Authorization": "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()}


def test_tls_and_basic_authentication(fleet, certificate):
    web = certificate / "web.yml"
    # Relative paths are the file's folder's.
    web.write_text("tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                   f"basic_auth_users:\n  alice: '{bcrypt('wonder land')}'\n")
    context = ssl.create_default_context(cafile=str(certificate / "server.crt"))
    e = Exporter(fleet, "--web.config.file", str(web), scheme="https", context=context)
    try:
        alice = basic("alice", "wonder land")
        for path in ("/metrics", f"/probe?target={GOOD}", "/"):
            assert e.get(path)[0] == 401
            assert e.get(path, headers=basic("alice", "wonder"))[0] == 401
            assert e.get(path, headers=basic("bob", "wonder land"))[0] == 401
            assert e.get(path, headers=alice)[0] == 200
        assert samples(e.probe(GOOD, headers=alice)[1])["talvane_up"] == 1
        assert e.get("/-/reload", method="POST")[0] == 401
        # No plain HTTP on the TLS port.
        with pytest.raises((OSError, http.client.HTTPException)):
            urllib.request.urlopen(f"http://{e.address}/metrics", timeout=5).read()
    finally:
        e.stop()


@pytest.mark.parametrize("text, message", [
    ("tls_server_config:\n  cert_file: server.crt\n", "needs both cert_file and key_file"),
    ("tls_server_config:\n  cert_file: server.crt\n  key_file: nothing.key\n", "nothing.key"),
    ("tls_server_config:\n  cert_file: server.key\n  key_file: server.key\n", "server.key"),
    ("tls_server_config:\n  cert_file: server.crt\n  key_file: other.key\n",
     "key values mismatch"),
    ("tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
     "  client_auth_type: RequireAndVerifyClientCert\n", 'unsupported key "client_auth_type"'),
    ("basic_auth_users:\n  alice: secret\n", "alice: not a bcrypt hash"),
    ("basic_users:\n  alice: x\n", 'unsupported key "basic_users"'),
])
def test_a_bad_web_config_stops_the_start(certificate, text, message):
    other = certificate / "other.key"
    if not other.exists():
        subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-out", str(other)],
                       check=True, capture_output=True, timeout=60)
    web = certificate / "bad.yml"
    web.write_text(text)
    r = subprocess.run([EXPORTER, "--config.check", "--web.config.file", str(web)],
                       capture_output=True, text=True, timeout=10)
    assert r.returncode == 2 and str(web) in r.stderr and message in r.stderr, r.stderr


@pytest.mark.parametrize("args, flag, hint", [
    (["--web.listen-adress", "127.0.0.1:0"], "--web.listen-adress", "--web.listen-address"),
    (["--web.listen-adress=127.0.0.1:0"], "--web.listen-adress", "--web.listen-address"),
    (["-config.file", "x.yml"], "-config.file", "--config.file"),
    (["--probe.timout", "3"], "--probe.timout", "--probe.timeout"),
    (["--log.format", "json", "--loglevel", "debug"], "--loglevel", "--log.level"),
    (["--frobnicate"], "--frobnicate", None),
])
def test_an_unknown_flag_gets_a_did_you_mean(args, flag, hint):
    r = subprocess.run([EXPORTER, *args], capture_output=True, text=True, timeout=10)
    assert r.returncode == 2
    first = r.stderr.splitlines()[0]
    if hint:
        assert first == f"talvane-exporter: unknown flag {flag}; did you mean {hint}?"
    else:
        assert first == f"talvane-exporter: unknown flag {flag}"
