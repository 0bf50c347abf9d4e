"""The Wireshark dissector run by tshark over three kinds of capture: every
record of both programs as the library encodes it, crafted hostile
replies, and a live console session against the simulator captured on the
loopback interface with dumpcap."""

import json
import os
import pwd
import shutil
import signal
import subprocess
import time

import pytest

DISSECTOR = os.environ.get("TALVANE_DISSECTOR", "")
CAPTURES = os.environ.get("TALVANE_CAPTURES", "")
ADMIN = os.environ.get("TALVANE_ADMIN", "")
SIM = os.environ.get("TALVANE_SIM", "")
CONTROL = os.environ.get("TALVANE_CONTROL", "")

pytestmark = pytest.mark.skipif(shutil.which("tshark") is None, reason="tshark is not installed")


def tshark(capture, *options):
    """The packets of `capture` as tshark's JSON, with the dissector loaded."""
    run = subprocess.run(
        ["tshark", "-n", "-X", "lua_script:" + DISSECTOR, "-r", str(capture), "-T", "json",
         "--no-duplicate-keys", *options],
        capture_output=True, text=True, check=False)
    assert run.returncode == 0, run.stderr
    assert "Lua" not in run.stderr, run.stderr
    return json.loads(run.stdout)


def walk(node, found):
    """Collects every talvane.* field (and tshark's own marks) under `node`
    as name -> values, in tree order."""
    if isinstance(node, list):
        for item in node:
            walk(item, found)
        return
    if not isinstance(node, dict):
        return
    for key, value in node.items():
        if key.startswith(("talvane.", "_ws.malformed", "_ws.lua.error")) or key == "_ws.expert":
            if isinstance(value, (dict, list)) and key == "_ws.expert":
                walk(value, found)
                found.setdefault(key, []).append("")
                continue
            values = value if isinstance(value, list) else [value]
            for v in values:
                if isinstance(v, str):
                    found.setdefault(key, []).append(v)
                else:
                    walk(v, found)
        else:
            walk(value, found)


def frames(packets):
    """frame number -> the fields of that frame."""
    out = {}
    for packet in packets:
        layers = packet["_source"]["layers"]
        found = {}
        for name, layer in layers.items():
            if name in ("frame", "eth", "ip", "tcp"):
                continue
            walk({name: layer} if name.startswith("_ws") else layer, found)
        out[int(layers["frame"]["frame.number"])] = found
    return out


def problems(fields):
    """The expert items and malformed marks among `fields`."""
    return sorted(k for k in fields
                  if k.startswith("talvane.expert.") or k.startswith(("_ws.malformed",
                                                                      "_ws.lua.error")))


@pytest.fixture(scope="module")
def captures(tmp_path_factory):
    directory = tmp_path_factory.mktemp("captures")
    subprocess.run([CAPTURES, str(directory)], check=True)
    return directory


def check_records(captures, name, *options):
    """The fields of every record of `name`.pcap are those its .json lists."""
    expected = json.loads((captures / f"{name}.json").read_text())["records"]
    seen = frames(tshark(captures / f"{name}.pcap", *options))
    by_frame = {}
    for record in expected:
        by_frame.setdefault(record["frame"], []).append(record)
    for frame, records in by_frame.items():
        want = {}
        for record in records:
            for field, values in record["fields"].items():
                want.setdefault(field, []).extend(values)
        got = seen.get(frame, {})
        label = ", ".join(f'{r["kind"]} {r["program"]}/{r["procedure"]}' for r in records)
        for field, values in want.items():
            assert got.get(field) == values, f"frame {frame} ({label}): {field}"
        assert problems(got) == [], f"frame {frame} ({label})"
    for frame, fields in seen.items():
        assert problems(fields) == [], f"frame {frame}"
    return expected


def test_every_record_field_by_name(captures):
    """Each field of each record, as the library's routines encoded it with
    values found nowhere else, decodes to that value under its name; the
    file has fragmented records, records over several segments and two
    records in one segment."""
    assert len(check_records(captures, "records")) >= 2 * 47


def test_heuristic_first_takes_a_client_port_with_a_dissector(captures):
    check_records(captures, "port-taken", "-o", "tcp.try_heuristic_first:TRUE")


def test_port_preference_without_the_heuristic(captures):
    """With the heuristic off, the port preference alone finds the calls."""
    packets = tshark(captures / "records.pcap", "--disable-heuristic", "talvane_tcp",
                     "-o", "talvane.port:47113")
    names = [f.get("talvane.procname", []) for f in frames(packets).values()]
    assert ["GetRPCTaskList_V1"] in names
    off = tshark(captures / "records.pcap", "--disable-heuristic", "talvane_tcp")
    assert not any("talvane.procname" in f for f in frames(off).values())


def test_hostile_replies_carry_expert_information(captures):
    cases = json.loads((captures / "hostile.json").read_text())["cases"]
    seen = frames(tshark(captures / "hostile.pcap"))
    for case in cases:
        reply = seen.get(case["replyFrame"], {})
        for expert in case["experts"]:
            assert expert in reply, f'{case["name"]}: {expert} missing, got {problems(reply)}'
        assert "talvane.procedure" in reply, case["name"]
        assert "_ws.lua.error" not in reply, case["name"]
        assert problems(seen.get(case["callFrame"], {})) == [], case["name"]


# The console session: every admin procedure at least once. Each step is
# the console's words; `--json` output is kept for the checks below.
ACL_CSV = "name,value1,value2\nOperators,0x00FF,1\nNight Shift,7,0\n"
SESSION = [
    ["version"], ["status"], ["db", "status"], ["db", "cluster"],
    ["db", "start", "--option", "9"], ["db", "stop"],
    ["db", "start", "--cluster"], ["db", "stop", "--cluster"],
    ["db", "permissions", "3"], ["db", "version"], ["db", "clock"],
    ["state", "set", "2"], ["state", "get"],
    ["lock", "take"],  # the release follows at once, with the id printed
    ["account", "set", "WIREDOM", "wire.user"], ["account", "get"],
    ["account", "get", "--service"],
    ["tasks", "list"], ["subsystems", "list"],
    ["tasks", "stop-external", "--option", "4"], ["tasks", "unmap", "--option", "5"],
    ["task", "add", "WIRETASK", "--command", "wire.exe --once", "--text1", "first"],
    ["task", "update", "WIRETASK", "--command", "wire.exe --twice"],
    ["task", "run", "WIRETASK", "--command", "wire.exe --now"],
    ["task", "start", "WIRETASK", "--option", "6", "--short-option", "3"],
    ["task", "stop", "WIRETASK"], ["task", "remove", "WIRETASK"],
    ["subsystem", "stop", "NOTIFY"],
    ["audit", "get"], ["audit", "set", "5", "6"],
    ["bpc", "set", "WS-WIRE", "2027-02-03"], ["bpc", "get"],
    ["rights", "list"], ["rights", "list", "--ex"],
    ["roles", "list"], ["roles", "list", "--ex"], ["roles", "refresh"],
    ["acl", "set", "ACL"], ["acl", "set", "--ex", "ACL"], ["acl", "get"], ["acl", "get", "--ex"],
]


def start_simulator(workdir):
    sim = subprocess.Popen([SIM, "--port", "0", "--control", "--state", str(workdir / "state.json"),
                            "--transition-ms", "0", "--quiet"],
                           stdout=subprocess.PIPE, text=True, cwd=workdir)
    port = int(sim.stdout.readline())
    return sim, port


def start_capture(path, port):
    """dumpcap on the loopback interface, or None with its reason."""
    if shutil.which("dumpcap") is None:
        return None, "dumpcap is not installed"
    dumpcap = subprocess.Popen(["dumpcap", "-q", "-i", "lo", "-f", f"tcp port {port}",
                                "-w", str(path)], stderr=subprocess.PIPE, text=True)
    # dumpcap names its file on standard error once it is capturing.
    deadline = time.time() + 10
    while time.time() < deadline:
        if dumpcap.poll() is not None:
            return None, dumpcap.stderr.read().strip()
        if path.exists() and path.stat().st_size > 0:
            time.sleep(0.5)
            return dumpcap, ""
        time.sleep(0.05)
    dumpcap.kill()
    return None, "dumpcap did not start"


def test_console_session_on_loopback(tmp_path, captures):
    """Every procedure of the library's table, as the console calls it,
    decoded with the values it sent and printed."""
    (tmp_path / "ACL").write_text(ACL_CSV)
    sim, port = start_simulator(tmp_path)
    try:
        dumpcap, why = start_capture(tmp_path / "session.pcapng", port)
        if dumpcap is None:
            pytest.skip(f"cannot capture on the loopback interface: {why}")
        env = dict(os.environ, ONCRPC_PMAP_PORT=str(port))
        printed = {}
        errors = []

        def console(words):
            run = subprocess.run([ADMIN, "--server", "127.0.0.1", "--json", "--quiet", *words],
                                 capture_output=True, text=True, cwd=tmp_path, env=env,
                                 check=False)
            printed[" ".join(words)] = json.loads(run.stdout) if run.stdout.strip() else {}
            if run.returncode != 0:
                errors.append(f"{' '.join(words)}: {run.stderr.strip()}")
            return printed[" ".join(words)]

        for words in SESSION:
            out = console(words)
            if words == ["lock", "take"]:
                console(["lock", "release", str(out["lockId"])])
        # The control program's procedures, as test rigs call them.
        report = json.loads(subprocess.run(
            [CONTROL], capture_output=True, text=True, check=True,
            env=dict(env, TALVANE_SIM_PORT=str(port))).stdout)
        time.sleep(0.5)
        dumpcap.send_signal(signal.SIGTERM)
        dumpcap.wait(timeout=10)
    finally:
        sim.terminate()
        sim.wait(timeout=10)

    # Each console run comes from a new ephemeral port, which may be one
    # that another dissector is registered for: the heuristic goes first.
    heuristic_first = ["-o", "tcp.try_heuristic_first:TRUE"]
    seen = frames(tshark(tmp_path / "session.pcapng", *heuristic_first))
    calls = {}
    replies = {}
    control = {}
    for frame, fields in sorted(seen.items()):
        assert problems(fields) == [], f"frame {frame}"
        if fields.get("talvane.program") == ["300365"]:
            control.setdefault(fields["talvane.procname"][0], []).append(fields)
        if fields.get("talvane.program") != ["300364"]:
            continue
        (calls if fields["talvane.msgtype"] == ["0"] else replies).setdefault(
            int(fields["talvane.procedure"][0]), []).append(fields)

    numbers = sorted({r["procedure"] for r in
                      json.loads((captures / "records.json").read_text())["records"]
                      if r["program"] == 300364 and r["procedure"] != 0})
    assert numbers
    missing = [n for n in numbers if n not in calls or n not in replies]
    if missing:
        summary = subprocess.run(["tshark", "-n", "-X", "lua_script:" + DISSECTOR,
                                  *heuristic_first, "-r", str(tmp_path / "session.pcapng")],
                                 capture_output=True, text=True, check=False).stdout
        pytest.fail(f"procedures {missing} not seen as call and reply; console errors: "
                    f"{errors}; the capture:\n{summary}")
    for n in numbers:
        assert calls[n][0]["talvane.procname"][0].endswith("_V1")
        assert replies[n][0]["talvane.procname"] == calls[n][0]["talvane.procname"]

    def one(n, field, which=replies, index=0):
        return which[n][index][field]

    user = pwd.getpwuid(os.getuid()).pw_name
    assert one(7, "talvane.callerUser.decoded", calls) == [user]
    # Sent values.
    assert one(4, "talvane.value", calls) == ["9"]
    assert one(27, "talvane.value", calls) == ["2"]
    assert one(17, "talvane.value", calls) == ["3"]
    assert one(8, "talvane.value", calls) == ["4"]
    assert one(9, "talvane.value", calls) == ["5"]
    assert one(2, "talvane.domainName", calls) == ["WIREDOM"]
    assert one(2, "talvane.userName", calls) == ["wire.user"]
    assert one(22, "talvane.taskName", calls) == ["WIRETASK"]
    assert one(22, "talvane.commandLine", calls) == ["wire.exe --once"]
    assert one(22, "talvane.extraText1", calls) == ["first"]
    assert one(22, "talvane.insertPosition", calls) == ["-1"]
    assert one(24, "talvane.commandLine", calls) == ["wire.exe --twice"]
    assert one(21, "talvane.commandLine", calls) == ["wire.exe --now"]
    assert one(13, "talvane.name", calls) == ["WIRETASK"]
    assert one(13, "talvane.option", calls) == ["6"]
    assert one(13, "talvane.shortOption", calls) == ["3"]
    assert one(10, "talvane.name", calls) == ["NOTIFY"]
    assert one(20, "talvane.auditValue1", calls) == ["5"]
    assert one(20, "talvane.auditValue2", calls) == ["6"]
    assert one(39, "talvane.workspace", calls) == ["WS-WIRE"]
    assert one(39, "talvane.activeDate", calls) == ["2027-02-03"]
    for n in (30, 36):
        assert one(n, "talvane.entry.name", calls) == ["Operators", "Night Shift"]
        assert one(n, "talvane.entry.value1", calls) == ["255", "7"]
    # Printed values.
    assert one(33, "talvane.serverVersion") == [str(printed["version"]["version"])]
    assert one(7, "talvane.value") == [str(printed["status"]["statusWord"])]
    assert one(17, "talvane.permisValue1") == [str(printed["db permissions 3"]["value1"])]
    assert one(17, "talvane.permisValue2") == [str(printed["db permissions 3"]["value2"])]
    version = printed["db version"]
    assert [one(18, f"talvane.version{i}")[0] for i in (1, 2, 3)] == \
        [str(v) for v in version["version"]]
    assert one(18, "talvane.versionText") == [version["text"]]
    assert one(40, "talvane.value") == [str(printed["db clock"]["clockStatus"])]
    assert one(26, "talvane.value") == [str(printed["state get"]["state"])]
    assert one(6, "talvane.lockId") == [str(printed["lock take"]["lockId"])]
    assert one(1, "talvane.domainName") == [printed["account get"]["domain"]]
    assert one(1, "talvane.userName") == [printed["account get"]["user"]]
    audit = printed["audit get"]
    assert one(19, "talvane.auditValue1") == [str(audit["value1"])]
    assert one(19, "talvane.auditText1") == [audit["text1"]]
    assert one(19, "talvane.auditText2") == [audit["text2"]]
    assert one(20, "talvane.replyText") == [printed["audit set 5 6"]["reply"]]
    assert one(38, "talvane.workspace") == [printed["bpc get"]["workspace"]]
    assert one(38, "talvane.activeDate") == [printed["bpc get"]["activeDate"]]
    assert one(11, "talvane.dataSize") == [str(printed["tasks list"]["size"])]
    assert one(11, "talvane.data")[0].startswith(printed["tasks list"]["entries"][0][0])
    for n, words in ((28, "rights list"), (34, "rights list --ex"), (31, "roles list"),
                     (37, "roles list --ex"), (29, "acl get"), (35, "acl get --ex")):
        entries = printed[words]["entries"]
        assert one(n, "talvane.entry.name") == [e["name"] for e in entries], words
        value = "talvane.entry.value" if n in (28, 34) else "talvane.entry.value1"
        key = "value" if n in (28, 34) else "value1"
        assert one(n, value) == [str(e[key]) for e in entries], words
        assert one(n, "talvane.totalCount") == [str(printed[words]["totalCount"])], words

    # The control program: each procedure by name, call and reply.
    assert sorted(control) == ["OVERLAP_REPORT", "RESET", "SET_FAULT", "SET_VERSION"]
    assert all(len(v) == 2 for v in control.values()), control
    assert control["SET_VERSION"][0]["talvane.control.versionWord"] == ["2"]
    fault = control["SET_FAULT"][0]
    assert [fault[f"talvane.control.{f}"] for f in ("procedure", "kind", "milliseconds")] == \
        [["12"], ["2"], ["5"]]
    assert control["OVERLAP_REPORT"][1]["talvane.control.peak"] == [str(report["peak"])]
    assert control["OVERLAP_REPORT"][1]["talvane.control.served"] == [str(report["served"])]
