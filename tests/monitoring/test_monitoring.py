"""The monitoring kit (monitoring/): its rules under promtool, its Grafana
dashboard checked as a file, and every query of the dashboard run against
Debian's Prometheus, which scrapes talvane-exporter probing a simulator
fleet (the exporter tests' fleet and helpers) with the kit's rules loaded."""
import json
import os
import re
import subprocess
import time

import pytest
import yaml

from test_exporter import (  # noqa: F401  (fleet and exporter are fixtures)
    DOWN, HOSTS, PROMTOOL, SERVED, STOPPED, Prometheus, admin, eventually, exporter, fleet)

KIT = os.environ["TALVANE_MONITORING"]
HERE = os.path.dirname(os.path.abspath(__file__))
RULE_FILES = [os.path.join(KIT, "prometheus", f"talvane-{part}.yml")
              for part in ("settings", "recording", "alerts")]
DASHBOARD = os.path.join(KIT, "grafana", "talvane-fleet.json")
DATASOURCE = {"type": "prometheus", "uid": "${datasource}"}
LOCKED = SERVED[10]  # exclusive use taken by a test


def rules():
    """Every rule of the kit: (file, rule)."""
    out = []
    for path in RULE_FILES:
        with open(path) as f:
            for group in yaml.safe_load(f)["groups"]:
                out += [(path, r) for r in group["rules"]]
    return out


def dashboard():
    with open(DASHBOARD) as f:
        return json.load(f)


def panels(board):
    """Every panel, those inside rows too."""
    for p in board["panels"]:
        yield p
        yield from p.get("panels", [])


def queries(board):
    return [(p["title"], t["expr"]) for p in panels(board) for t in p.get("targets", [])]


# ---- the rules ----

def test_the_rules_pass_promtool_check():
    r = subprocess.run([PROMTOOL, "check", "rules", *RULE_FILES], capture_output=True,
                       text=True, timeout=60)
    assert r.returncode == 0, r.stdout + r.stderr


def test_the_rules_pass_their_unit_tests():
    r = subprocess.run([PROMTOOL, "test", "rules", "rules_test.yml"], cwd=HERE,
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr


def test_every_rule_has_a_unit_test():
    with open(os.path.join(HERE, "rules_test.yml")) as f:
        unit = yaml.safe_load(f)
    assert sorted(os.path.normpath(os.path.join(HERE, p)) for p in unit["rule_files"]) == \
        sorted(os.path.normpath(p) for p in RULE_FILES)
    tests = unit["tests"]
    fired = {a["alertname"] for t in tests for a in t.get("alert_rule_test", [])
             if a["exp_alerts"]}
    evaluated = " ".join(e["expr"] for t in tests for e in t.get("promql_expr_test", []))
    alerts = [r for _, r in rules() if "alert" in r]
    for _, r in rules():
        if "alert" in r:
            # TalvaneSettingsMissing is tested to stay quiet with the settings loaded.
            assert r["alert"] in fired or r["alert"] == "TalvaneSettingsMissing", r["alert"]
        elif r["record"].startswith("talvane:setting:"):
            # A setting is tested through an alert that fires by it.
            assert any(r["record"] in a["expr"] and a["alert"] in fired for a in alerts), r
        else:
            assert re.search(rf"\b{re.escape(r['record'])}\b", evaluated), r["record"]


# ---- the dashboard as a file ----

def test_the_dashboard_has_a_known_schema_and_unique_panel_ids():
    board = dashboard()
    # Data sources as {type, uid} objects: schema 36 and later.
    assert isinstance(board["schemaVersion"], int) and 36 <= board["schemaVersion"] <= 39
    ids = [p["id"] for p in panels(board)]
    assert all(isinstance(i, int) for i in ids) and len(ids) == len(set(ids))
    assert board["uid"] and board["title"]


def test_the_dashboards_panels_do_not_overlap():
    cells = {}
    for p in panels(dashboard()):
        g = p["gridPos"]
        assert g["x"] >= 0 and g["x"] + g["w"] <= 24, p["title"]
        for x in range(g["x"], g["x"] + g["w"]):
            for y in range(g["y"], g["y"] + g["h"]):
                assert (x, y) not in cells, (p["title"], cells.get((x, y)))
                cells[(x, y)] = p["title"]


def test_the_dashboard_uses_only_its_datasource_variable():
    board = dashboard()
    variables = {v["name"]: v for v in board["templating"]["list"]}
    assert set(variables) == {"datasource", "instance"}
    assert variables["datasource"]["type"] == "datasource"
    assert variables["datasource"]["query"] == "prometheus"
    assert variables["instance"]["datasource"] == DATASOURCE
    assert variables["instance"]["includeAll"] and variables["instance"]["allValue"] == ".*"
    for p in panels(board):
        if p["type"] == "row":
            assert "targets" not in p
            continue
        assert p["datasource"] == DATASOURCE, p["title"]
        assert p["targets"], p["title"]
        for t in p["targets"]:
            assert t["datasource"] == DATASOURCE, p["title"]
    # No data source named anywhere else but Grafana's own annotations.
    text = json.dumps(board)
    uids = set(re.findall(r'"uid": "([^"]*)"', text)) - {board["uid"]}
    assert uids == {"${datasource}", "-- Grafana --"}


def test_the_dashboards_queries_name_only_its_variables():
    for title, expr in queries(dashboard()):
        assert set(re.findall(r"\$\{?(\w+)", expr)) <= {"instance"}, title


# ---- against Prometheus ----

@pytest.fixture(scope="module")
def prometheus(fleet, exporter, tmp_path_factory):  # noqa: F811
    p = Prometheus(tmp_path_factory.mktemp("prometheus"), exporter, rule_files=RULE_FILES)
    eventually(lambda: len(p.query('talvane_up{job="talvane"}')) == len(HOSTS),
               what="a scrape of every host")
    yield p
    p.stop()


def returns_series(prometheus, expr):
    """The instant and the range query of expr, once both have series."""
    end = time.time()
    instant = prometheus.api("query", query=expr)["result"]
    span = prometheus.api("query_range", query=expr, start=end - 30, end=end, step=1)["result"]
    return instant and span


@pytest.mark.parametrize("title, expr", queries(dashboard()))
def test_every_dashboard_query_returns_series(prometheus, title, expr):
    expr = expr.replace("$instance", ".*")
    eventually(lambda: returns_series(prometheus, expr), seconds=30,
               what=f"series of {title!r}: {expr}")


def test_the_instance_variable_lists_the_hosts(prometheus):
    query = dashboard()["templating"]["list"][1]["query"]["query"]
    metric, label = re.fullmatch(r"label_values\((\w+), (\w+)\)", query).groups()
    got = prometheus.api(f"label/{label}/values", **{"match[]": metric})
    assert set(HOSTS) <= set(got)


def test_the_fleet_totals_count_the_hosts_as_they_are(prometheus):
    def totals():
        got = {name: prometheus.query(name, by="job").get("talvane") for name in (
            "job:talvane_up:count", "job:talvane_up:sum", "job:talvane_hosts_down:sum",
            "job:talvane_database_not_running:sum", "job:talvane_clock_not_good:sum")}
        return got if None not in got.values() else None
    assert eventually(totals, what="the fleet totals") == {
        "job:talvane_up:count": len(HOSTS), "job:talvane_up:sum": len(HOSTS) - 1,
        "job:talvane_hosts_down:sum": 1, "job:talvane_clock_not_good:sum": 0,
        # STOPPED's database was stopped by the fleet fixture.
        "job:talvane_database_not_running:sum": 1}
    codes = prometheus.query('job_code:talvane_probe_result_code:count{job="talvane"}', by="code")
    assert codes.get("-180") == 1  # DOWN


def test_exclusive_use_is_timed_from_the_first_refusal(fleet, prometheus):  # noqa: F811
    since = "instance_job:talvane_exclusive_use_since:timestamp_seconds"
    assert LOCKED not in prometheus.query(since)
    taken = time.time()
    lock = admin(fleet, LOCKED, "lock", "take")["lockId"]
    try:
        first = eventually(lambda: prometheus.query(since).get(LOCKED), what="the lock's time")
        assert taken - 2 <= first <= time.time()
        time.sleep(3)  # later evaluations keep the first time
        assert prometheus.query(since)[LOCKED] == first
        assert prometheus.query(
            f'time() - {since} > on() group_left() talvane:setting:exclusive_use_max_seconds'
        ) == {}
    finally:
        admin(fleet, LOCKED, "lock", "release", str(lock))
    eventually(lambda: LOCKED not in prometheus.query(since), what="the lock's end")


def test_the_kit_alerts_name_the_hosts(prometheus):
    def pending():
        by = {}
        for a in prometheus.api("alerts")["alerts"]:
            by.setdefault(a["labels"]["alertname"], set()).add(a["labels"].get("instance"))
        return by if DOWN in by.get("TalvaneHostDown", ()) else None
    by = eventually(pending, what="the host-down alert")
    assert by.get("TalvaneDatabaseNotRunning") == {STOPPED}
    assert "TalvaneSettingsMissing" not in by and "TalvaneClockTaskNotGood" not in by
