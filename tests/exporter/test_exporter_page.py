"""The exporter's page of recent probes, as Debian's headless Chromium
shows it against a running exporter. The screenshot is kept in
$TALVANE_PAGE_OUTPUT."""
import calendar
import html.parser
import os
import subprocess
import time

import pytest

from console_process import Sim
from exporter_process import Exporter

CHROMIUM = os.environ["CHROMIUM"]
OUTPUT = os.environ["TALVANE_PAGE_OUTPUT"]

GOOD = "127.0.8.2"
REFUSING = "127.0.8.3"  # answers procedures with credentials -129
DOWN = "127.0.8.4"      # nothing listens there


@pytest.fixture(scope="module")
def fleet():
    sim = Sim("--hosts", "127.0.8.2-127.0.8.4",
              "--fault-hosts", REFUSING, "--allow", "NOBODY\\nobody",
              "--fault-hosts", DOWN, "--down")
    yield sim
    sim.stop()


def chromium(tmp_path, *args):
    r = subprocess.run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu",
                        "--no-first-run", "--disable-background-networking",
                        "--disable-component-update", f"--user-data-dir={tmp_path / 'profile'}",
                        *args], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    return r.stdout


class Table(html.parser.HTMLParser):
    """The rows of table#probes's body: attributes, cells' text and links;
    and the text of every <option>."""

    def __init__(self):
        super().__init__()
        self.rows, self.options, self.tags = [], [], []
        self._in_table = self._in_option = False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.append(tag)
        if tag == "table" and attrs.get("id") == "probes":
            self._in_table = True
        elif self._in_table and tag == "tr" and "probe" in attrs.get("class", "").split():
            self.rows.append({"attrs": attrs, "cells": {}, "links": []})
        elif self._in_table and tag == "td" and self.rows:
            self._cell = attrs.get("class")
            self.rows[-1]["cells"][self._cell] = ""
        elif self._in_table and tag == "a" and self.rows:
            self.rows[-1]["links"].append(attrs["href"])
        elif tag == "option":
            self._in_option = True
            self.options.append("")

    def handle_endtag(self, tag):
        if tag == "table":
            self._in_table = False
        elif tag == "option":
            self._in_option = False

    def handle_data(self, data):
        if self._in_table and self.rows and getattr(self, "_cell", None):
            self.rows[-1]["cells"][self._cell] += data
        if self._in_option:
            self.options[-1] += data


def test_the_page_lists_the_probes_just_made(fleet, tmp_path):
    config = tmp_path / "modules.yml"
    config.write_text("modules:\n  default:\n    reads: [version, status_word, state]\n"
                      "  status:\n    reads: [status_word, database_status]\n"
                      "  '<i>odd</i>':\n    reads: [state]\n")
    e = Exporter(fleet, "--config.file", str(config))
    try:
        start = time.time()
        made = [(GOOD, "default"), (REFUSING, "status"), (DOWN, "default"),
                (GOOD, "<i>odd</i>")]
        for target, module in made:
            assert e.probe(target, module=module)[0] == 200
        page = Table()
        page.feed(chromium(tmp_path, "--dump-dom", f"http://{e.address}/"))

        # Newest first, each with its outcome, duration, time and log.
        rows = page.rows
        assert [(r["cells"]["target"], r["cells"]["module"]) for r in rows] == made[::-1]
        outcomes = [r["cells"]["outcome"] for r in rows]
        assert outcomes[0] == outcomes[3] == "success"
        assert outcomes[2] == "failure: -129 in status_word"
        assert outcomes[1] == "failure: -180 in version (no-portmapper)"
        assert [r["attrs"]["class"] for r in rows] == [
            "probe success", "probe failure", "probe failure", "probe success"]
        for r in rows:
            seconds = float(r["cells"]["duration"].removesuffix(" s"))
            assert 0 <= seconds < 5
            when = calendar.timegm(time.strptime(r["cells"]["when"], "%Y-%m-%d %H:%M:%S"))
            assert start - 2 <= when <= time.time() + 1
            assert r["links"] == [f"/probe/log?id={r['attrs']['data-id']}"]
        # A module's name is text, never markup.
        assert "<i>odd</i>" in page.options and "i" not in page.tags

        # Each link leads to that probe's log, with its metrics.
        shown = chromium(tmp_path, "--dump-dom", f"http://{e.address}{rows[2]['links'][0]}")
        assert f"of {REFUSING}, module status" in shown
        assert 'msg="probe failed"' in shown and "code=-129" in shown
        assert "talvane_probe_result_code{read=\"status_word\"} -129" in shown

        os.makedirs(OUTPUT, exist_ok=True)
        shot = os.path.join(OUTPUT, "exporter-page.png")
        chromium(tmp_path, f"--screenshot={shot}", "--window-size=1100,620",
                 "--hide-scrollbars", f"http://{e.address}/")
        with open(shot, "rb") as f:
            assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    finally:
        e.stop()
