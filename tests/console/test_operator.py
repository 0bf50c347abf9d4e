"""talvane-admin as an operator's day meets it: contexts of the
configuration file, names for values, failures that lead with their cause,
colour, --watch on a terminal (in tmux) and off one, and the completion
scripts. Run as processes against the simulator; no name is looked up
through DNS."""
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import time
import uuid

import pytest

import console_process
from console_process import ADMIN, Sim, on_pty

# A first label of more than 63 bytes cannot be a DNS name: the resolver
# refuses it before any query goes out.
UNRESOLVABLE = "a" * 70 + ".invalid"


@pytest.fixture
def sim():
    s = Sim("--transition-ms", "100")
    yield s
    s.stop()


@pytest.fixture
def config(tmp_path, sim):
    """Writes config.yaml (the text given, {port} filled in) under a
    configuration directory of the test's own; returns a function that
    runs the console with it."""
    directory = tmp_path / "talvane-admin"
    directory.mkdir()
    env = dict(sim.env, XDG_CONFIG_HOME=str(tmp_path))

    class Config:
        path = directory / "config.yaml"

        def __init__(self):
            self.env = env

        def write(self, text):
            self.path.write_text(text.replace("{port}", str(sim.port)))

        def run(self, *args, stdin=None, extra=None):
            return subprocess.run([ADMIN, *args], env=dict(env, **(extra or {})), input=stdin,
                                  capture_output=True, timeout=60)

    return Config()


LAB = """\
current-context: lab
contexts:
  lab:
    server: 127.0.0.1
    pmap-port: {port}
    timeout: 20
    names:
      database-status: {0: stopped, 1: running}
      state: {0: initial}
      status-bit0: {1: up}
      status-bits1-2: {0: plain}
      task-fields: [name, state, command]
  pair:
    servers: [127.0.0.1, 127.0.0.1]
    parallel: 2
  bare:
    server: 127.0.0.1
  listed:
    servers: "@hosts.txt"
"""


# ---- reaching servers ----

def test_the_current_context_reaches_its_server_with_its_settings(config):
    config.write(LAB)
    r = config.run("--json", "context", "show")
    shown = json.loads(r.stdout)
    assert (shown["context"], shown["current"], shown["server"]) == ("lab", True, "127.0.0.1")
    assert (shown["timeout"], shown["parallel"]) == (20, None)
    # The command line goes over the context; --pmap-port is in the call's
    # settings.
    r = config.run("--json", "--pmap-port", "4321", "--timeout", "3", "context", "show")
    shown = json.loads(r.stdout)
    assert (shown["pmapPort"], shown["timeout"], shown["context"]) == (4321, 3, "lab")
    assert json.loads(config.run("--json", "context", "show", "pair").stdout)["parallel"] == 2
    # No --server: the context's server.
    r = config.run("db", "status")
    assert (r.returncode, r.stdout) == (0, b"database status: 1 (running)\n")


def test_context_names_in_place_of_servers_and_the_variable(config):
    config.write(LAB)
    r = config.run("-s", "bare", "db", "status")
    assert (r.returncode, r.stdout) == (0, b"database status: 1\n")  # bare names nothing
    # --servers takes a context's list (each host once).
    r = config.run("--json", "--servers", "pair", "state", "get")
    out = json.loads(r.stdout)
    assert r.returncode == 0 and [e["server"] for e in out["servers"]] == ["127.0.0.1"]
    assert out["summary"]["parallel"] == 2  # the context's
    # A list in a file beside the configuration.
    (config.path.parent / "hosts.txt").write_text("127.0.0.1\n")
    r = config.run("--json", "--servers", "listed", "db", "status")
    assert [e["server"] for e in json.loads(r.stdout)["servers"]] == ["127.0.0.1"], r.stderr
    # -s is one server: a context with a list is refused.
    r = config.run("-s", "pair", "status")
    assert r.returncode == 2 and b"context pair holds a list of servers: give --servers pair" \
        in r.stderr
    # TALVANE_SERVER names the server (or a context) when -s does not; a
    # host keeps the current context's settings.
    for value, shown in [("127.0.0.1", b"database status: 1 (running)\n"),
                         ("bare", b"database status: 1\n")]:
        r = config.run("db", "status", extra={"TALVANE_SERVER": value})
        assert (r.returncode, r.stdout) == (0, shown), value
    r = config.run("-s", "127.0.0.1", "db", "status", extra={"TALVANE_SERVER": "nosuch"})
    assert r.returncode == 0  # -s wins
    # A host that is not a context's name is a host.
    r = config.run("-s", "127.0.0.1", "db", "status")
    assert r.stdout == b"database status: 1 (running)\n"  # the current context's names still


def test_context_use_list_and_a_current_list_of_servers(config):
    config.write(LAB)
    r = config.run("context", "use", "pair")
    assert (r.returncode, r.stdout) == (0, b"current context: pair\n")
    assert (config.path.parent / "current-context").read_text() == "pair\n"
    assert config.path.read_text().startswith("current-context: lab")  # not rewritten
    r = config.run("context", "list")
    lines = [re.split(r"  +", line.strip()) for line in r.stdout.decode().splitlines()]
    assert lines[0] == ["CURRENT", "NAME", "SERVERS"]
    assert ["*", "pair", "127.0.0.1,127.0.0.1"] in lines and ["lab", "127.0.0.1"] in lines
    out = json.loads(config.run("--json", "context", "list").stdout)
    assert out["current"] == "pair"
    assert [c["name"] for c in out["contexts"] if c["current"]] == ["pair"]
    # The current context holds a list: a remote command runs on it.
    r = config.run("--json", "state", "get")
    assert r.returncode == 0 and "servers" in json.loads(r.stdout)
    r = config.run("context", "use", "nosuch")
    assert r.returncode == 1 and b"no context nosuch" in r.stderr and b"lab, pair, bare, listed" in r.stderr
    assert (config.path.parent / "current-context").read_text() == "pair\n"


@pytest.mark.parametrize("text, said", [
    ("contexts:\n  lab:\n    sever: h\n", r"config\.yaml:3: context lab: unknown key sever"),
    ("contexts:\n  lab:\n    pmap-port: 70000\n",
     r"config\.yaml:3: context lab: pmap-port: 70000 is not an integer from 1 to 65535"),
    ("contexts:\n  lab:\n    timeout: soon\n", r"timeout: soon is not a number of seconds"),
    ("contexts:\n  lab:\n    server: a\n    servers: [b]\n", r"give server or servers, not both"),
    ("contexts:\n  lab:\n    names:\n      database-status: {x: running}\n",
     r"names: database-status: x is not an integer"),
    ("current-context: gone\ncontexts:\n  lab: {server: a}\n",
     r"the current context gone is not in"),
    ("contexts: [unclosed\n", r"config\.yaml:\d+: not valid YAML"),
])
def test_a_malformed_configuration_is_refused_with_where(config, text, said):
    config.write(text)
    r = config.run("-s", "127.0.0.1", "db", "status")
    assert r.returncode == 2 and r.stdout == b""
    assert re.search(said, r.stderr.decode()), r.stderr


def test_bad_values_of_the_new_options_are_usage_errors(sim):
    for args, said in [(["--pmap-port", "0"], b"bad --pmap-port 0 (a port, from 1 to 65535)"),
                       (["--pmap-port", "x"], b"bad --pmap-port x"),
                       (["--watch", "0"], b"bad --watch 0"),
                       (["--color", "maybe"], b"bad --color maybe (auto, always or never)"),
                       (["--watch", "1", "db", "stop"], b"--watch goes with a command that reads"),
                       (["--watch", "1", "acl", "get", "--csv"], b"not with --csv")]:
        r = sim.run(*args, *([] if len(args) > 2 else ["db", "status"]))
        assert r.returncode == 2 and said in r.stderr, (args, r.stderr)


# ---- names for values ----

def test_named_values_beside_their_numbers(config, sim):
    config.write(LAB)
    r = config.run("status")
    assert r.stdout == b"status word 0x00000001: bit 0 = 1 (up), bits 1-2 = 0 (plain), bit 3 = 0\n"
    out = json.loads(config.run("--json", "status").stdout)
    assert (out["statusBit0"], out["statusBit0Name"]) == (1, "up")
    assert out["statusBits1To2Name"] == "plain" and "statusBit3Name" not in out
    out = json.loads(config.run("--json", "state", "get").stdout)
    assert (out["state"], out["stateName"]) == (0, "initial")
    # The task list's headings, the further ones still numbered.
    lines = config.run("tasks", "list").stdout.decode().splitlines()
    assert re.split(r"  +", lines[0])[:4] == ["name", "state", "command", "FIELD4"]
    assert json.loads(config.run("--json", "tasks", "list").stdout)["fields"] == \
        ["name", "state", "command"]
    # A value the context does not name is a number alone.
    assert sim.run("-s", "127.0.0.1", "db", "stop").returncode == 0
    time.sleep(0.3)
    assert config.run("db", "status").stdout == b"database status: 0 (stopped)\n"
    # In a fleet's table, a column of their own.
    r = config.run("--servers", "127.0.0.1", "db", "status")
    heading = re.split(r"  +", r.stdout.decode().splitlines()[0])
    assert heading == ["SERVER", "CODE", "DATABASE_STATUS", "DATABASE_STATUS_NAME", "MESSAGE"]


# ---- failures that lead with their cause ----

def test_an_unresolved_name_is_said_first(sim):
    r = subprocess.run([ADMIN, "-s", UNRESOLVABLE, "status"], env=sim.env, capture_output=True,
                       timeout=30)
    assert r.returncode == 1 and r.stdout == b""
    assert r.stderr.decode().splitlines() == [
        f"talvane-admin: the name {UNRESOLVABLE} does not resolve to an address",
        "-180: do retry",
        "  check the spelling of the server name, or give the server's address"]
    # On a terminal the cause is red; with NO_COLOR it is not.
    shown, _ = on_pty(sim.env, ["-s", UNRESOLVABLE, "status"])
    assert b"\x1b[31mtalvane-admin: the name " in shown
    shown, _ = on_pty(dict(sim.env, NO_COLOR="1"), ["-s", UNRESOLVABLE, "status"])
    assert b"\x1b[" not in shown


# ---- --watch ----

class Tmux:
    """A tmux server of the test's own, one window of 120 x 30."""

    def __init__(self, env, command):
        self.socket = f"talvane-{uuid.uuid4().hex[:8]}"
        line = " ".join(f"{k}={shlex.quote(v)}" for k, v in env.items()
                        if k in ("ONCRPC_PMAP_PORT", "XDG_CONFIG_HOME"))
        # The shell traps Ctrl-C (its child gets the default action) so that
        # it lives on to say the console's exit status.
        script = (f"trap : INT; env -u TALVANE_SERVER -u NO_COLOR {line} {command}; "
                  "echo EXIT=$?; sleep 60")
        self.tmux("new-session", "-d", "-x", "120", "-y", "30", "bash", "--norc", "-c", script)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              capture_output=True, timeout=30, check=True,
                              env=dict(os.environ, TERM="xterm")).stdout.decode()

    def screen(self):
        return self.tmux("capture-pane", "-p")

    def wait_for(self, pattern, deadline=15):
        end = time.monotonic() + deadline
        while time.monotonic() < end:
            text = self.screen()
            if re.search(pattern, text):
                return text
            time.sleep(0.1)
        raise AssertionError(f"{pattern!r} not shown:\n{self.screen()}")

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True,
                       timeout=30)


@pytest.mark.skipif(shutil.which("tmux") is None, reason="no tmux")
def test_watch_redraws_in_place_and_ctrl_c_exits_130(sim):
    cmd = f"{shlex.quote(ADMIN)} -s 127.0.0.1 --watch 0.3 db status"
    t = Tmux(sim.env, cmd)
    try:
        text = t.wait_for(r"database status: 1")
        assert re.search(r"^Every 0\.3s: talvane-admin -s 127\.0\.0\.1 db status +\d{4}-", text,
                         re.M)
        assert sim.run("-s", "127.0.0.1", "db", "stop").returncode == 0
        text = t.wait_for(r"database status: 0")
        # In place: one heading and one reading on the screen, not a scroll.
        assert text.count("Every 0.3s") == 1 and text.count("database status") == 1, text
        t.tmux("send-keys", "C-c")
        assert "EXIT=130" in t.wait_for(r"EXIT=\d+")
    finally:
        t.close()


@pytest.mark.skipif(shutil.which("tmux") is None, reason="no tmux")
def test_watch_across_servers_redraws_the_table_and_ctrl_c_exits_130():
    s = Sim("--hosts", "127.0.3.2-127.0.3.4")
    t = Tmux(s.env, f"{shlex.quote(ADMIN)} --servers 127.0.3.2-127.0.3.4 --watch 0.5 state get")
    try:
        t.wait_for(r"127\.0\.3\.4 +0 +0 +No error")
        assert s.run("-s", "127.0.3.3", "state", "set", "7").returncode == 0
        text = t.wait_for(r"127\.0\.3\.3 +0 +7 +No error")
        assert text.count("SERVER") == 1 and text.count("Every 0.5s") == 1, text
        assert text.count("3 ok, 0 failed") == 1, text
        t.tmux("send-keys", "C-c")
        assert "EXIT=130" in t.wait_for(r"EXIT=\d+")
    finally:
        t.close()
        s.stop()


def test_watch_without_a_terminal_prints_a_json_line_each_time(sim):
    for args in (["-s", "127.0.0.1"], ["--servers", "127.0.0.1"]):
        proc = subprocess.Popen([ADMIN, *args, "--watch", "0.2", "state", "get"], env=sim.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            lines = [json.loads(proc.stdout.readline()) for _ in range(3)]
        finally:
            proc.send_signal(signal.SIGINT)
            proc.communicate(timeout=10)
        if args[0] == "-s":
            assert all((line["code"], line["state"]) == (0, 0) for line in lines)
            assert proc.returncode == -signal.SIGINT  # the shell's 130
        else:
            assert all(line["servers"][0]["state"] == 0 for line in lines)
            assert proc.returncode in (130, -signal.SIGINT)  # in a run, or between runs


# ---- completion ----

def test_completion_command_prints_each_shells_script():
    built = os.environ.get("TALVANE_COMPLETION", "")
    for shell, name in [("bash", "talvane-admin"), ("zsh", "_talvane-admin"),
                        ("fish", "talvane-admin.fish")]:
        r = subprocess.run([ADMIN, "completion", shell], capture_output=True, timeout=30)
        assert r.returncode == 0 and r.stdout, shell
        if built:
            with open(os.path.join(built, name), "rb") as f:
                assert f.read() == r.stdout, shell
    r = subprocess.run([ADMIN, "completion", "tcsh"], capture_output=True, timeout=30)
    assert r.returncode == 2 and b"bash, zsh or fish" in r.stderr


@pytest.mark.skipif(shutil.which("fish") is None, reason="no fish")
@pytest.mark.parametrize("typed, offered, not_offered", [
    ("talvane-admin db s", {"start", "stop", "status"}, {"db"}),
    ("talvane-admin --server h acl get --", {"--csv", "--max", "--partial", "--json"}, {"--raw"}),
    ("talvane-admin -s h --timeout 5 ro", {"roles"}, set()),
    ("talvane-admin help ac", {"acl", "account"}, set()),
    ("talvane-admin completion ", {"bash", "zsh", "fish"}, set()),
    ("talvane-admin context use ", {"lab", "pair", "bare"}, set()),
])
def test_fish_completes_commands_options_and_contexts(config, tmp_path, typed, offered,
                                                      not_offered):
    config.write(LAB)
    script = tmp_path / "talvane-admin.fish"
    script.write_bytes(subprocess.run([ADMIN, "completion", "fish"], capture_output=True,
                                      timeout=30, check=True).stdout)
    env = dict(config.env, PATH=os.path.dirname(ADMIN) + os.pathsep + os.environ["PATH"])
    r = subprocess.run(["fish", "--no-config", "-c",
                        f"source {shlex.quote(str(script))}; complete -C {shlex.quote(typed)}"],
                       env=env, capture_output=True, timeout=30)
    assert r.returncode == 0, r.stderr
    words = {line.split("\t")[0] for line in r.stdout.decode().splitlines()}
    assert offered <= words, words
    assert not (not_offered & words), words
