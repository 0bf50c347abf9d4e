"""One table of cases, each a simulator fault or state and one read or
write, run through every layer: the console (talvane-admin --json, and
--servers for the outcome), the C++ layer (layers_cpp: a Client, and
fleet::run for the outcome), Python (Client, and fleet.run for the
outcome), the Ansible collection (ansible's ad-hoc command on localhost)
and the exporter (/probe of a module that makes the read). Every layer is
held to the case's one verdict: the result code (or a refusal before
anything is sent), the outcome word where the layer reports one, whether
a write went out, the diagnosis cause, and for a read that grows, that it
ends in a few attempts.

A cell that a layer cannot make is left out in the case's `left_out`,
with the reason. Each run has a simulator of its own, whose request log
counts what was sent.
"""
import ctypes
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from types import SimpleNamespace
from typing import Any, Dict, Optional, Tuple

import pytest

from console_process import quiet_env
from exporter_process import Exporter, samples
from talvane_admin import fleet
from talvane_admin.client import Client
from talvane_admin.errors import TalvaneAdminError
from talvane_admin.testing import simulator

ADMIN = os.environ["TALVANE_ADMIN"]
SIM = os.environ["TALVANE_SIM"]
CPP = os.environ["TALVANE_LAYERS_CPP"]
ANSIBLE = os.environ["TALVANE_ANSIBLE"]
SOURCE = os.environ["TALVANE_SOURCE_DIR"]
ENGINE = ctypes.CDLL(os.environ["TALVANE_ENGINE_LIBRARY"])

HOST = "127.0.0.1"
DOWN = "127.0.0.2"  # served by the simulator's fleet, nothing listening
# The engine's kinds of read (talvane_engine.h).
READ_TEXT, READ_LIST, READ_ENTRIES = 0, 1, 2
ABSENT = object()  # a case that says nothing of the value read

LAYERS = ("console", "cpp", "python", "ansible", "exporter")
ONLY_READS = "the exporter only reads"


@dataclass(frozen=True)
class Case:
    """One row of the table: the simulator's arguments, the operation
    (status, audit, tasks, acl, version, set_state=VALUE), its procedure
    number, and the verdict."""

    name: str
    sim: Tuple[str, ...]
    op: str
    procedure: int
    code: Optional[int]  # None: refused before anything is sent
    outcome: Optional[str] = None  # the engine's word
    target: str = HOST
    limit: Optional[float] = None  # seconds of the call's time limit
    write_sent: Optional[bool] = None
    cause: Optional[str] = None
    value: Any = ABSENT
    grows: Optional[int] = None  # the kind of a read that grows, for its bound
    left_out: Dict[str, str] = field(default_factory=dict)


CASES = [
    # A fresh simulator's status word: the database runs.
    Case("plain-read", (), "status", 7, 0, "ok", value=1),
    Case("growing-text", ("--oversize", "19"), "audit", 19, -147, "failed", grows=READ_TEXT,
         left_out={"exporter": "the exporter reads no text"}),
    Case("growing-task-list", ("--oversize", "11"), "tasks", 11, -147, "failed", grows=READ_LIST,
         left_out={"exporter": "the exporter reads no task list"}),
    Case("growing-entry-list", ("--oversize", "29"), "acl", 29, -147, "failed",
         grows=READ_ENTRIES),
    Case("dropped-read", ("--drop", "7"), "status", 7, -180, "timeout", limit=1.0),
    Case("delayed-write", ("--delay", "27=5000"), "set_state=5", 27, -180, "unknown", limit=1.0,
         write_sent=True, left_out={"exporter": ONLY_READS}),
    # Not reached: failed with -180, nothing of it sent.
    Case("unreachable", ("--hosts", f"{HOST}-{DOWN}", "--fault-hosts", DOWN, "--down"),
         "status", 7, -180, "failed", target=DOWN, cause="no-portmapper"),
    # A failed version query is that query's code, never "version 1".
    Case("version-dropped", ("--drop", "33"), "version", 33, -180, "timeout", limit=1.0,
         value=None),
    Case("version-garbage", ("--garbage", "33"), "version", 33, -121, "failed", value=None),
    Case("out-of-range", (), "set_state=4294967295", 27, None,
         left_out={"exporter": "a scrape gives the exporter no value to send"}),
]

REQUEST = re.compile(r"(?:^|: )(?:\S+ )?(\d+) \w+_V1 caller ")
LOOKUP = re.compile(r"portmapper GETPORT")


def settled_log(sim):
    """The request log once it stops growing (the simulator logs a request
    after its reply)."""
    log = sim.request_log()
    for _ in range(40):
        time.sleep(0.05)
        now = sim.request_log()
        if now == log:
            break
        log = now
    return log.splitlines()


def requests_of(lines, procedure):
    return sum(1 for line in lines if (m := REQUEST.search(line)) and int(m[1]) == procedure)


def attempts_bound(kind):
    """At most this many attempts from the kind's first room to its limit
    when each attempt at least doubles the room."""
    first, limit = ENGINE.talvane_engine_read_first(kind), ENGINE.talvane_engine_read_limit(kind)
    return math.ceil(math.log2(limit / first)) + 2


def state_value(op):
    return int(op.split("=", 1)[1])


# ---- the console ----

def console_words(case):
    words = {"status": ["status"], "audit": ["audit", "get"], "tasks": ["tasks", "list"],
             "acl": ["acl", "get"], "version": ["version"]}.get(case.op)
    return words or ["state", "set", str(state_value(case.op))]


def console_run(case, where):
    limit = ["--timeout", str(case.limit)] if case.limit else []
    run = subprocess.run([ADMIN, "--json", *where, *limit, *console_words(case)],
                         env=quiet_env(), capture_output=True, text=True, timeout=120)
    try:
        out = json.loads(run.stdout)
    except ValueError:
        pytest.fail(f"talvane-admin printed no JSON (exit {run.returncode}): {run.stdout!r} "
                    f"{run.stderr!r}")
    return run.returncode, out, run.stderr


CONSOLE_VALUE = {"status": "statusWord", "version": "version"}


def console_single(case):
    status, out, err = console_run(case, ["--server", case.target])
    if status == 2:  # a usage error: nothing sent
        return {"refused": out.get("message", "") + err}
    return {"code": out["code"], "cause": out.get("diagnosis", {}).get("cause"),
            "value": out.get(CONSOLE_VALUE.get(case.op, ""))}


def console_fleet(case):
    _, out, _ = console_run(case, ["--servers", case.target])
    row = out["servers"][0]
    return {"outcome": row["outcome"], "write_sent": row.get("writeSent", row.get("sent"))}


# ---- C++ ----

def cpp_run(case, mode):
    limit = [str(int(case.limit * 1000))] if case.limit else []
    run = subprocess.run([CPP, mode, case.op, case.target, *limit], capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


def cpp_single(case):
    out = cpp_run(case, "client")
    if "refused" in out:
        return {"refused": out["refused"]}
    return {"code": out["code"], "cause": out.get("cause"), "value": out.get("value")}


def cpp_fleet(case):
    out = cpp_run(case, "fleet")
    return {"outcome": out["outcome"], "write_sent": out["writeSent"]}


# ---- Python ----

def python_call(case):
    """The Client method and its arguments, and what of its result the
    table compares."""
    value = {"status": lambda r: r.word, "version": lambda r: r}.get(case.op, lambda r: None)
    if case.op.startswith("set_state="):
        return "set_state", (state_value(case.op),), value
    method = {"audit": "audit_trail", "tasks": "task_list", "acl": "acl", "status": "all_statuses",
              "version": "version"}[case.op]
    return method, (), value


def python_single(case):
    method, args, value = python_call(case)
    client = Client(case.target, **({"timeout": case.limit} if case.limit else {}))
    try:
        read = getattr(client, method)(*args)
    except TalvaneAdminError as e:
        cause = client.diagnose().cause if e.code in (-180, -110) else None
        return {"code": e.code, "cause": cause, "value": None}
    except (OverflowError, TypeError, ValueError) as e:
        return {"refused": str(e)}
    return {"code": 0, "cause": None, "value": value(read)}


def python_fleet(case):
    method, args, _ = python_call(case)
    result = fleet.run([case.target], method, *args,
                       **({"timeout": case.limit} if case.limit else {}))[0]
    return {"outcome": result.outcome, "write_sent": result.write_sent}


# ---- the Ansible collection ----

ANSIBLE_READ = {"status": "status", "audit": "audit", "tasks": "tasks", "acl": "acl",
                "version": "version"}


def ansible_single(case):
    if case.op.startswith("set_state="):
        module, args, reading = "talvane_database", {"database_state": state_value(case.op)}, None
    else:
        reading = ANSIBLE_READ[case.op]
        module, args = "talvane_info", {"gather_subset": [reading]}
    args["server"] = case.target
    if case.limit:  # the module's timeout bounds all its calls together
        args["timeout"] = case.limit
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ,
                   ANSIBLE_COLLECTIONS_PATH=os.path.join(SOURCE, "ansible"),
                   ANSIBLE_HOME=os.path.join(work, "home"),
                   ANSIBLE_LOCAL_TEMP=os.path.join(work, "tmp"), ANSIBLE_NOCOLOR="1")
        tree = os.path.join(work, "tree")  # the result as JSON, a file a host
        run = subprocess.run([ANSIBLE, "localhost", "-i", "localhost,", "-c", "local",
                              "-e", f"ansible_python_interpreter={sys.executable}",
                              "-t", tree, "-m", f"talvane.admin.{module}", "-a", json.dumps(args)],
                             env=env, capture_output=True, text=True, timeout=120)
        try:
            with open(os.path.join(tree, "localhost")) as f:
                result = json.load(f)
        except (OSError, ValueError):
            pytest.fail(f"ansible gave no result (exit {run.returncode}): {run.stdout} "
                        f"{run.stderr}")
    if run.returncode != 0:  # the tree's file does not say failed
        if "code" not in result:  # refused by the argument checks: nothing sent
            return {"refused": result.get("msg", "")}
        return {"code": result["code"], "cause": (result.get("diagnosis") or {}).get("cause"),
                "value": None, "outcome": result.get("outcome"),
                "write_sent": result.get("write_sent")}
    # talvane_info notes a server's code for a reading and goes on.
    unavailable = result.get("unavailable", {}).get(reading or "", {})
    value = {"status": (result.get("status") or {}).get("word"),
             "version": result.get("version")}.get(case.op)
    return {"code": unavailable.get("code", 0), "cause": None, "value": value}


# ---- the exporter ----

EXPORTER_MODULES = {"status": "status_word", "acl": "acl", "version": "version"}
EXPORTER_VALUE = {"status": "talvane_status_word", "version": "talvane_server_version"}
# The exporter's outcome names for the engine's words.
EXPORTER_OUTCOME = {"success": "ok", "failure": "failed", "timeout": "timeout"}


def exporter_single(case):
    with tempfile.TemporaryDirectory() as work:
        modules = os.path.join(work, "modules.yml")
        with open(modules, "w") as f:
            f.write("modules:\n" + "".join(f"  {op}:\n    reads: [{read}]\n"
                                           for op, read in EXPORTER_MODULES.items()))

        exporter = Exporter(SimpleNamespace(env=quiet_env()), "--config.file", modules,
                            log=os.path.join(work, "exporter.log"))
        try:
            # The probe's time is the scrape's timeout less the offset, 0.5 s.
            status, text = exporter.probe(case.target, case.op,
                                          timeout=case.limit + 0.5 if case.limit else None)
            _, own = exporter.get("/metrics")
        finally:
            exporter.stop()
    assert status == 200, text
    got = samples(text)
    code, cause = 0, None
    for key, number in got.items():
        if key.startswith("talvane_probe_result_code"):
            code = int(number)
            m = re.search(r'cause="([^"]*)"', key)
            cause = m[1] if m else None
    counted = [m[1] for key, n in samples(own).items()
               if n >= 1 and (m := re.match(r'talvane_exporter_probes_total\{outcome="(\w+)"', key))]
    return {"code": code, "cause": cause, "value": got.get(EXPORTER_VALUE.get(case.op, "")),
            "outcome": EXPORTER_OUTCOME.get(counted[0], counted[0]) if counted else None}


RUNNERS = {
    "console": (console_single, console_fleet),
    "cpp": (cpp_single, cpp_fleet),
    "python": (python_single, python_fleet),
    "ansible": (ansible_single, None),  # a failure's outcome comes with it
    "exporter": (exporter_single, None),  # its outcome comes with the probe
}


def cells():
    for case in CASES:
        unknown = set(case.left_out) - set(LAYERS)
        assert not unknown, f"{case.name}: left out of unknown layers {unknown}"
        for layer in LAYERS:
            if layer not in case.left_out:
                yield pytest.param(case, layer, id=f"{case.name}-{layer}")


def on_own_simulator(case, run):
    """`run(case)` against a simulator of its own: what it gave, how long it
    took, and the simulator's settled request log."""
    with simulator("--transition-ms", "0", *case.sim, binary=SIM) as sim:
        start = time.monotonic()
        got = run(case)
        seconds = time.monotonic() - start
        log = settled_log(sim)
    return got, seconds, log


@pytest.mark.parametrize("case,layer", list(cells()))
def test_layer_verdict(case, layer):
    single, fleet_mode = RUNNERS[layer]
    got, seconds, log = on_own_simulator(case, single)
    want: Dict[str, Any] = {}
    seen: Dict[str, Any] = {}
    if case.code is None:
        # Refused before anything is sent, naming the range: nothing logged.
        want["refused"] = True
        seen["refused"] = "2147483647" in got.get("refused", "")
        want["requests"] = []
        seen["requests"] = [line for line in log if REQUEST.search(line) or LOOKUP.search(line)]
    else:
        want["refused"], seen["refused"] = None, got.get("refused")
        want["code"], seen["code"] = case.code, got.get("code")
    if case.cause:
        want["cause"], seen["cause"] = case.cause, got.get("cause")
    if case.value is not ABSENT:
        want["value"], seen["value"] = case.value, got.get("value")
    if case.grows is not None:
        # A few attempts, each at least twice the room of the last.
        attempts = requests_of(log, case.procedure)
        want["attempts in a few"] = True
        seen["attempts in a few"] = 2 <= attempts <= attempts_bound(case.grows)
        got["attempts"] = attempts
    if case.limit:
        # Well within the library's own bound of a minute.
        want["ended within its limit"] = True
        seen["ended within its limit"] = seconds < case.limit + 10
    if case.outcome or case.write_sent is not None:
        if fleet_mode is not None:
            outcome, _, _ = on_own_simulator(case, fleet_mode)
        else:
            outcome = got
        if case.outcome and "outcome" in outcome:
            want["outcome"], seen["outcome"] = case.outcome, outcome["outcome"]
        if case.write_sent is not None and "write_sent" in outcome:
            want["write_sent"], seen["write_sent"] = case.write_sent, outcome["write_sent"]
    assert seen == want, f"{layer} on {case.name}: {got}"
