"""The Wireshark dissector run by tshark over its kinds of capture: every
record of both programs as the library encodes it, records cut into small
segments and fragments, other protocols' streams, records over 16 MiB and
over the cap, crafted hostile replies, and a live console session against
the simulator captured on the loopback interface with dumpcap. Each is read
in one pass and in two (-2), with no display filter and with one: tshark
dissects without a protocol tree in some of them."""

import json
import os
import pwd
import shutil
import signal
import socket
import struct
import subprocess
import time

import pytest
from talvane_admin.testing import simulator

DISSECTOR = os.environ.get("TALVANE_DISSECTOR", "")
CAPTURES = os.environ.get("TALVANE_CAPTURES", "")
ADMIN = os.environ.get("TALVANE_ADMIN", "")
SIM = os.environ.get("TALVANE_SIM", "")
CONTROL = os.environ.get("TALVANE_CONTROL", "")

pytestmark = pytest.mark.skipif(shutil.which("tshark") is None, reason="tshark is not installed")


def run_tshark(capture, *options, script=True):
    """tshark's standard output for `capture`, with the dissector loaded
    unless not `script`."""
    loaded = ["-X", "lua_script:" + DISSECTOR] if script else []
    run = subprocess.run(["tshark", "-n", *loaded, "-r", str(capture), *options],
                         capture_output=True, text=True, check=False)
    assert run.returncode == 0, run.stderr
    assert "Lua" not in run.stderr, run.stderr
    return run.stdout


def tshark(capture, *options, script=True):
    """The packets of `capture` as tshark's JSON."""
    return json.loads(run_tshark(capture, "-T", "json", "--no-duplicate-keys", *options,
                                 script=script) or "[]")


def without_lua_marks(node):
    """`node` without the hidden empty item that Wireshark's Lua layer adds to
    each frame that any Lua heuristic dissector is offered."""
    if isinstance(node, dict):
        return {k: without_lua_marks(v) for k, v in node.items() if k != "_ws.lua.fake"}
    if isinstance(node, list):
        return [without_lua_marks(v) for v in node]
    return node


# One pass and two; in the first of two passes and without a display filter
# tshark builds no protocol tree.
PASSES = {"one pass": [], "two passes": ["-2"]}


def every_pass(display="talvane"):
    """(label, options) of each way the captures are read: one pass and two,
    with no display filter and with `display`."""
    for label, options in PASSES.items():
        yield f"{label}, no filter", options
        yield f"{label}, -Y {display}", [*options, "-Y", display]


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
    """The fields of every record of `name`.pcap are those its .json lists,
    in every pass."""
    expected = json.loads((captures / f"{name}.json").read_text())["records"]
    by_frame = {}
    for record in expected:
        by_frame.setdefault(record["frame"], []).append(record)
    for way, passes in every_pass():
        seen = frames(tshark(captures / f"{name}.pcap", *options, *passes))
        for frame, records in by_frame.items():
            want = {}
            for record in records:
                for field, values in record["fields"].items():
                    want.setdefault(field, []).extend(values)
            got = seen.get(frame, {})
            label = ", ".join(f'{r["kind"]} {r["program"]}/{r["procedure"]}' for r in records)
            for field, values in want.items():
                assert got.get(field) == values, f"{way}: frame {frame} ({label}): {field}"
            assert problems(got) == [], f"{way}: frame {frame} ({label})"
        for frame, fields in seen.items():
            assert problems(fields) == [], f"{way}: frame {frame}"
    return expected


def test_every_record_field_by_name(captures):
    """Each field of each record, as the library's routines encoded it with
    values found nowhere else, decodes to that value under its name; the
    file has fragmented records, records over several segments and two
    records in one segment."""
    assert len(check_records(captures, "records")) >= 2 * 47


def test_records_cut_small(captures):
    """A call sent four bytes a segment, and calls and replies in 12-byte
    fragments (one segment, and a segment a fragment), decode at the
    segment that completes them and their replies are matched."""
    check_records(captures, "streams")


def test_packed_lists_are_searchable(captures):
    """The task and subsystem lists' bytes are searched whole, past the NUL
    that ends their first entry."""
    expected = json.loads((captures / "records.json").read_text())["records"]
    lists = sorted(r["frame"] for r in expected
                   if r["kind"] == "reply" and r["program"] == 300364 and r["procedure"] in (11, 12))
    assert len(lists) == 2
    for label, options in PASSES.items():
        found = frames(tshark(captures / "records.pcap", *options,
                              "-Y", 'talvane.data contains "JOURNAL"'))
        assert sorted(found) == lists, label


def test_other_streams_are_left_alone(captures):
    """Streams of another protocol (a first segment of two bytes; first
    words that are plausible record lengths) show exactly as they do
    without the dissector, and none of them is claimed."""
    capture = captures / "unrelated.pcap"
    for label, options in PASSES.items():
        plain = tshark(capture, *options, script=False)
        assert any("data" in p["_source"]["layers"] for p in plain), label
        assert without_lua_marks(tshark(capture, *options)) == plain, label
        assert tshark(capture, *options, "-Y", "talvane") == [], label


def test_records_over_16_mib_and_over_the_cap(captures):
    """A roles list of 65,536 "Ex" entries (a record of about 17.3 MB)
    decodes whole; a record over the dissector's cap shows an expert item
    saying why it is not decoded, and so does nothing after it."""
    large = json.loads((captures / "large.json").read_text())
    for way, options in every_pass():
        out = run_tshark(captures / "large.pcap", *options, "-T", "fields", "-E", "occurrence=a",
                         "-E", "aggregator=|", "-e", "frame.number", "-e", "frame.protocols",
                         "-e", "talvane.procname",
                         "-e", "talvane.entries.count", "-e", "talvane.entry.name",
                         "-e", "talvane.totalCount", "-e", "_ws.expert", "-e", "_ws.expert.message")
        rows = {int(r.split("\t")[0]): r.split("\t")[1:] for r in out.splitlines()}
        _, procname, count, names, totalCount, experts, _ = rows[large["replyFrame"]]
        assert procname == "GetRPCRolesListEx_V1", way
        assert count == str(large["entries"]), way
        names = names.split("|")
        assert len(names) == large["entries"], way
        assert names[0] == "role-0" and names[-1] == f'role-{large["entries"] - 1}', way
        assert totalCount == str(large["entries"]) and experts == "", way
        assert large["recordBytes"] > 16 << 20
        message = rows[large["overFrame"]][6]
        assert "over the dissector's cap" in message and "41943040" in message, way
        protocols, procname = rows[large["afterFrame"]][:2]
        assert protocols.endswith(":talvane") and procname == "", way  # claimed, not decoded
        assert rows[large["callFrame"]][1] == "GetRPCRolesListEx_V1", way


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
    for way, options in every_pass():
        seen = frames(tshark(captures / "hostile.pcap", *options))
        for case in cases:
            name = f'{way}: {case["name"]}'
            reply = seen.get(case["replyFrame"], {})
            for expert in case["experts"]:
                assert expert in reply, f"{name}: {expert} missing, got {problems(reply)}"
            assert "talvane.procedure" in reply, name
            assert "_ws.lua.error" not in reply, name
            assert problems(seen.get(case["callFrame"], {})) == [], name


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


FRAGMENTED_XID = 0x0C0FFEE5


def fragmented_call(port):
    """GetTskServerRPCServerVersion_V1 with its record in 12-byte fragments
    (the first shorter than a call's header), written four bytes at a time;
    returns the reply's accept state."""
    body = struct.pack(">11I", FRAGMENTED_XID, 0, 2, 300364, 1, 33, 0, 0, 0, 0, 0)
    record = b""
    for at in range(0, len(body), 12):
        piece = body[at:at + 12]
        last = 0x80000000 if at + 12 >= len(body) else 0
        record += struct.pack(">I", last | len(piece)) + piece
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for at in range(0, len(record), 4):
            s.sendall(record[at:at + 4])
            time.sleep(0.005)
        reply = b""
        while len(reply) < 28:
            chunk = s.recv(4096)
            if not chunk:
                break
            reply += chunk
    return struct.unpack(">I", reply[24:28])[0] if len(reply) >= 28 else None


def test_console_session_on_loopback(tmp_path, captures):
    """Every procedure of the library's table, as the console calls it,
    decoded with the values it sent and printed; a call written in small
    pieces by a rig; the control program's procedures."""
    (tmp_path / "ACL").write_text(ACL_CSV)
    # The simulator runs with --control, which the control program's calls need.
    with simulator("--state", str(tmp_path / "state.json"), "--transition-ms", "0", "--quiet",
                   binary=SIM) as sim:
        port = sim.port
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
        assert fragmented_call(port) == 0  # served: SUCCESS
        # The control program's procedures, as test rigs call them.
        report = json.loads(subprocess.run(
            [CONTROL], capture_output=True, text=True, check=True,
            env=dict(env, TALVANE_SIM_PORT=str(port))).stdout)
        time.sleep(0.5)
        dumpcap.send_signal(signal.SIGTERM)
        dumpcap.wait(timeout=10)

    # Each console run comes from a new ephemeral port, which may be one
    # that another dissector is registered for: the heuristic goes first.
    heuristic_first = ["-o", "tcp.try_heuristic_first:TRUE"]
    for way, options in every_pass():
        seen = frames(tshark(tmp_path / "session.pcapng", *heuristic_first, *options))
        check_session(way, seen, printed, report, errors, captures,
                      lambda: run_tshark(tmp_path / "session.pcapng", *heuristic_first))


def check_session(way, seen, printed, report, errors, captures, summary):
    calls = {}
    replies = {}
    control = {}
    for frame, fields in sorted(seen.items()):
        assert problems(fields) == [], f"{way}: frame {frame}"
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
        pytest.fail(f"{way}: procedures {missing} not seen as call and reply; console errors: "
                    f"{errors}; the capture:\n{summary()}")
    for n in numbers:
        assert calls[n][0]["talvane.procname"][0].endswith("_V1"), way
        assert replies[n][0]["talvane.procname"] == calls[n][0]["talvane.procname"], way

    def one(n, field, which=replies, index=0):
        return which[n][index][field]

    user = pwd.getpwuid(os.getuid()).pw_name
    assert one(7, "talvane.callerUser.decoded", calls) == [user]
    # Sent values.
    assert one(4, "talvane.value", calls) == ["9"]
    assert one(27, "talvane.value", calls) == ["2"]
    assert one(17, "talvane.permisQuery", calls) == ["3"]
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
    assert one(40, "talvane.clockStatus") == [str(printed["db clock"]["clockStatus"])]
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
    for n, words in ((11, "tasks list"), (12, "subsystems list")):
        assert one(n, "talvane.dataSize") == [str(printed[words]["size"])], words
        assert one(n, "talvane.data.entry") == \
            ["\t".join(e) for e in printed[words]["entries"]], words
    for n, words in ((28, "rights list"), (34, "rights list --ex"), (31, "roles list"),
                     (37, "roles list --ex"), (29, "acl get"), (35, "acl get --ex")):
        entries = printed[words]["entries"]
        assert one(n, "talvane.entry.name") == [e["name"] for e in entries], words
        value = "talvane.entry.value" if n in (28, 34) else "talvane.entry.value1"
        key = "value" if n in (28, 34) else "value1"
        assert one(n, value) == [str(e[key]) for e in entries], words
        assert one(n, "talvane.totalCount") == [str(printed[words]["totalCount"])], words

    # The call in 12-byte fragments, four bytes a segment, and its reply.
    xid = f"0x{FRAGMENTED_XID:08x}"
    rig = [f for f in calls[33] if f["talvane.xid"] == [xid]]
    assert len(rig) == 1, f"{way}: the fragmented call; the capture:\n{summary()}"
    assert rig[0]["talvane.fragment.length"] == ["12", "12", "12", "8"], way
    answer = [f for f in replies[33] if f["talvane.xid"] == [xid]]
    assert len(answer) == 1 and "talvane.serverVersion" in answer[0], way

    # The control program: each procedure by name, call and reply.
    assert sorted(control) == ["OVERLAP_REPORT", "RESET", "RESET_HOST", "SET_FAULT",
                               "SET_HOST_FAULT", "SET_HOST_MODE", "SET_VERSION"], way
    assert all(len(v) == 2 for v in control.values()), control
    assert control["SET_VERSION"][0]["talvane.control.versionWord"] == ["2"]
    fault = control["SET_FAULT"][0]
    assert [fault[f"talvane.control.{f}"] for f in ("procedure", "kind", "milliseconds")] == \
        [["12"], ["2"], ["5"]]
    assert control["OVERLAP_REPORT"][1]["talvane.control.peak"] == [str(report["peak"])]
    assert control["OVERLAP_REPORT"][1]["talvane.control.served"] == [str(report["served"])]
    host_fault = control["SET_HOST_FAULT"][0]
    assert [host_fault[f"talvane.control.{f}"] for f in ("address", "procedure", "kind")] == \
        [["127.0.0.1"], ["12"], ["0"]]
    assert control["SET_HOST_MODE"][0]["talvane.control.mode"] == ["0x00000000"]
    assert control["RESET_HOST"][0]["talvane.control.address"] == ["0.0.0.0"]
