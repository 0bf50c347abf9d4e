"""The collection talvane.admin run by Debian's ansible-core against a fleet
of 50 simulated hosts, one that refuses the caller and one that is down;
then its own tests, as ansible-test runs them: the unit tests under
tests/unit and the integration targets under tests/integration/targets,
against servers this driver gives them.

The playbooks run with connection local; the modules find the Python
package through PYTHONPATH and the library through TALVANE_ADMIN_LIBRARY,
and reach every host's address through the simulator's one port
(ONCRPC_PMAP_PORT; the integration target talvane_timeout gives it as
pmap_port alone, the environment naming a closed port). The hosts' state is read back through the package
itself, and the simulator's request log shows what was sent.
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import time

import pytest
import yaml

SOURCE = os.environ["TALVANE_SOURCE_DIR"]
COLLECTIONS = os.path.join(SOURCE, "ansible")
COLLECTION = os.path.join(COLLECTIONS, "ansible_collections", "talvane", "admin")
HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(COLLECTION, "galaxy.yml")) as galaxy:
    VERSION = yaml.safe_load(galaxy)["version"]
sys.path.insert(0, os.path.join(SOURCE, "python"))

import ansible.module_utils as ansible_module_utils  # noqa: E402
import ansible.modules as ansible_modules  # noqa: E402
import talvane_admin  # noqa: E402
from talvane_admin.testing import simulator  # noqa: E402

NET = "127.0.61."
FLEET = {"h%02d" % i: NET + str(i + 1) for i in range(1, 51)}  # 127.0.61.2 to .51
REFUSING = NET + "52"
CLUSTER = NET + "53"  # a failover-cluster member
DOWN = NET + "60"  # served by no simulator: connections are refused
MODULES = ["talvane_info", "talvane_acl", "talvane_database", "talvane_task",
           "talvane_settings", "talvane_exclusive_use"]
ACL = [talvane_admin.AclEntry("Operators", 1, 7), talvane_admin.AclEntry("Auditors", 3, 3),
       talvane_admin.AclEntry("Batch", 2, 5)]
REQUEST = re.compile(r" \d+ \w+_V1 caller ")
WRITE = re.compile(r"\b(Set|Put|Start|Stop|Add|Remove|Update|Refresh|Request|GetGive)\w*_V1\b")
RECAP = re.compile(r"^(\S+)\s+:\s+ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)",
                   re.M)
FATAL = re.compile(r"^fatal: \[(\S+?)(?: -> \S+)?\]: FAILED! => (\{.*\})$", re.M)


class Fleet:
    """The simulator and what a playbook run needs."""

    def __init__(self, sim, work):
        self.sim = sim
        self.work = work
        self.inventory = os.path.join(work, "hosts.ini")
        lines = ["[fleet]"] + ["%s ansible_host=%s" % h for h in sorted(FLEET.items())]
        lines += ["[broken]", "refusing ansible_host=" + REFUSING, "down ansible_host=" + DOWN,
                  "[member]", "member ansible_host=" + CLUSTER,
                  "[all:vars]", "ansible_connection=local",
                  "ansible_python_interpreter=" + sys.executable]
        with open(self.inventory, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.env = dict(os.environ,
                        ANSIBLE_COLLECTIONS_PATH=COLLECTIONS,
                        ANSIBLE_HOME=os.path.join(work, "home"),
                        ANSIBLE_LOCAL_TEMP=os.path.join(work, "tmp"),
                        ANSIBLE_FORKS="26", ANSIBLE_NOCOLOR="1", ANSIBLE_HOST_KEY_CHECKING="0",
                        ANSIBLE_RETRY_FILES_ENABLED="0",
                        PYTHONPATH=os.path.join(SOURCE, "python"),
                        ONCRPC_PMAP_PORT=str(sim.port))

    def requests(self):
        """The admin requests the simulator has logged (not its port look-ups)."""
        return [line for line in self.sim.request_log().splitlines() if REQUEST.search(line)]

    def by_hand(self, *calls):
        """Makes each call (one request each) and waits until the simulator
        has logged them all, so that no playbook run counts them."""
        mark = len(self.requests())
        for call in calls:
            call()
        deadline = time.monotonic() + 10
        while len(self.requests()) < mark + len(calls):
            assert time.monotonic() < deadline, "the simulator did not log the requests"
            time.sleep(0.02)

    def settled_log(self):
        """The request log once a line is logged for every reply sent (the
        simulator logs a request after its reply)."""
        lines = self.sim.request_log().splitlines()
        for _ in range(40):
            time.sleep(0.05)
            now = self.sim.request_log().splitlines()
            if len(now) == len(lines):
                break
            lines = now
        return lines

    def play(self, playbook, *args, limit=None):
        """Runs a playbook; returns its output, the recap per host, the
        failures' results per host, and the write requests it sent."""
        before = len(self.sim.request_log().splitlines())
        cmd = ["ansible-playbook", "-i", self.inventory, os.path.join(HERE, playbook), *args]
        if limit:
            cmd += ["--limit", limit]
        run = subprocess.run(cmd, env=self.env, capture_output=True, text=True, timeout=300)
        out = run.stdout + run.stderr
        with open(os.path.join(self.work, "last-run.log"), "w") as f:  # for a failure's reader
            f.write(out)
        recap = {m[0]: dict(ok=int(m[1]), changed=int(m[2]), unreachable=int(m[3]),
                            failed=int(m[4])) for m in RECAP.findall(out)}
        assert recap, out
        failures = {m[0]: json.loads(m[1]) for m in FATAL.findall(out)}
        writes = [line for line in self.settled_log()[before:] if WRITE.search(line)]
        return out, recap, failures, writes


@pytest.fixture(scope="module")
def fleet(tmp_path_factory):
    hosts = "%s-%s" % (NET + "2", CLUSTER)
    with simulator("--hosts", hosts, "--transition-ms", "200",
                   "--fault-hosts", REFUSING, "--allow", "NOBODY\\nobody",
                   "--fault-hosts", CLUSTER, "--cluster") as sim:
        yield Fleet(sim, str(tmp_path_factory.mktemp("ansible")))


def state_of(address):
    c = talvane_admin.Client(address)
    return dict(acl=c.acl(), bpc=c.bpc_parameters(), status=c.database_status(),
                tasks=c.task_list())


def writes_to(writes, address):
    return [w for w in writes if (address + " ") in w]


def test_first_run_changes_every_host_and_the_broken_ones_fail(fleet):
    # A stopped database, for the playbook to start.
    fleet.by_hand(*(talvane_admin.Client(a).stop_database for a in FLEET.values()))
    out, recap, failures, writes = fleet.play("site.yml", limit="fleet,broken")

    for host, address in FLEET.items():
        assert recap[host]["failed"] == 0, out
        assert recap[host]["changed"] == 4, (host, out)
        state = state_of(address)
        assert state["acl"] == ACL
        assert state["bpc"] == talvane_admin.BpcParameters("WS-FLEET", "2025-07-01")
        assert state["status"] == 1
        assert b"NIGHTLY\tstopped\t/opt/talvane/bin/backup --full\tmanual\tinternal" in \
            state["tasks"]
        # Each write sent once: the ACL, the BPC parameters, the start, the task.
        names = sorted(WRITE.search(w).group(0) for w in writes_to(writes, address))
        assert names == ["AddRPCTaskToList_V1", "SetRPCBPCParameters_V1",
                         "SetRPCDatabaseACL_V1", "StartRPCTalvane_V1"], names

    # The refusing host fails its first task with the server's code; the
    # down host with -180 and why the call did not reach it.
    assert recap["refusing"]["failed"] == 1 and recap["refusing"]["ok"] == 0
    refused = failures["refusing"]
    assert refused["code"] == -129
    assert refused["message"] == talvane_admin.message(-129)
    assert refused["export"] == "GetRemoteDatabaseACL" and refused["diagnosis"] is None
    assert recap["down"]["failed"] == 1 and recap["down"]["ok"] == 0
    down = failures["down"]
    assert down["code"] == -180 and down["message"] == talvane_admin.message(-180)
    assert down["diagnosis"]["cause"] == "no-portmapper", down
    assert DOWN in down["diagnosis"]["found"] and down["diagnosis"]["next"]
    assert not writes_to(writes, REFUSING) and not writes_to(writes, DOWN)


def test_second_run_changes_nothing(fleet):
    out, recap, _, writes = fleet.play("site.yml", limit="fleet")
    assert {host: r["changed"] for host, r in recap.items()} == dict.fromkeys(FLEET, 0), out
    assert all(r["failed"] == 0 and r["ok"] == 4 for r in recap.values()), out
    assert writes == []


def test_check_diff_shows_hand_changes_and_sends_nothing(fleet):
    acl_host, bpc_host, db_host = "h03", "h17", "h42"
    fleet.by_hand(
        lambda: talvane_admin.Client(FLEET[acl_host]).set_acl(
            [talvane_admin.AclEntry("Operators", 1, 9), ACL[1],
             talvane_admin.AclEntry("Intruder", 9, 9)]),
        lambda: talvane_admin.Client(FLEET[bpc_host]).set_bpc_parameters("WS-HAND",
                                                                         "2025-07-01"),
        talvane_admin.Client(FLEET[db_host]).stop_database)

    out, recap, _, writes = fleet.play("site.yml", "--check", "--diff", limit="fleet")
    assert writes == []
    changed = {host for host, r in recap.items() if r["changed"]}
    assert changed == {acl_host, bpc_host, db_host}, out
    assert all(r["failed"] == 0 for r in recap.values()), out
    # The ACL's diff: an entry removed, one added, one with other values.
    for line in ("--- before: %s acl" % FLEET[acl_host],
                 "--- before: %s settings" % FLEET[bpc_host],
                 "--- before: %s database" % FLEET[db_host],
                 "-Operators: 1, 9", "-Intruder: 9, 9", "+Operators: 1, 7", "+Batch: 2, 5",
                 '-        "workspace": "WS-HAND"', '+        "workspace": "WS-FLEET"',
                 '-    "status": 0', '+    "status": 1'):
        assert line in out, line
    # Nothing changed on the servers.
    assert state_of(FLEET[acl_host])["acl"][2].name == "Intruder"
    assert state_of(FLEET[bpc_host])["bpc"].workspace == "WS-HAND"
    assert state_of(FLEET[db_host])["status"] == 0

    out, recap, _, writes = fleet.play("site.yml", limit="%s,%s,%s" % (acl_host, bpc_host,
                                                                       db_host))
    assert sorted(r["changed"] for r in recap.values()) == [1, 1, 1], out
    assert len(writes) == 3 and state_of(FLEET[acl_host])["acl"] == ACL


def test_acl_at_least_and_long_names(fleet):
    host = "h20"
    c = talvane_admin.Client(FLEET[host])
    E = talvane_admin.AclEntry
    long_name = "Regional batch control operators, night shift"  # 46 bytes

    def play(**options):
        return fleet.play("acl.yml", "-e", json.dumps(options), limit=host)

    # At least these: Auditors takes new values, New goes last, the rest stays.
    wanted = [{"name": "Auditors", "value1": 4, "value2": 4},
              {"name": "New", "value1": 1, "value2": 1}]
    out, recap, failures, writes = play(entries=wanted)
    assert not failures and recap[host]["changed"] == 1 and len(writes) == 1, out
    assert c.acl() == [ACL[0], E("Auditors", 4, 4), ACL[2], E("New", 1, 1)]
    out, recap, _, writes = play(entries=wanted)
    assert recap[host]["changed"] == 0 and writes == [], out

    # 64-byte names through the newer procedures; one too long for 32 bytes
    # is refused with -156 and nothing is sent.
    entry = {"name": long_name, "value1": 5, "value2": 6}
    out, recap, failures, writes = play(entries=[entry], exclusive=True, ex=True)
    assert not failures and [WRITE.search(w).group(0) for w in writes] == \
        ["SetRPCDatabaseACLEx_V1"], out
    assert c.acl_ex() == [E(long_name, 5, 6)]
    out, recap, failures, writes = play(entries=[entry], exclusive=True)
    assert failures[host]["code"] == -156 and writes == [], out
    # A name ends within its 64 bytes: one of 64 is refused before anything
    # is sent, in check mode as in a run.
    filling = {"name": "n" * 64, "value1": 1, "value2": 1}
    for check in ([], ["--check"]):
        out, recap, failures, writes = fleet.play(
            "acl.yml", "-e", json.dumps(dict(entries=[filling], exclusive=True, ex=True)), *check,
            limit=host)
        assert failures[host]["code"] == -156 and writes == [], out


def test_cluster_member_and_settings(fleet):
    member = talvane_admin.Client(CLUSTER)
    out, recap, failures, writes = fleet.play("cluster.yml", "-e", "db=stopped cluster=true",
                                              limit="member")
    assert not failures and recap["member"]["changed"] == 2, out
    names = sorted(WRITE.search(w).group(0) for w in writes)
    assert names == ["PutTalvaneSystemAccountToRegistry_V1",
                     "SetRPCAuditTrailConfiguration_V1", "SetRPCTalvaneState_V1",
                     "StopRPCTalvaneFromCluster_V1"], names
    assert (member.database_status(), member.state()) == (0, 3)
    trail = member.audit_trail()
    assert (trail.value1, trail.value2) == (2, 40)
    assert member.system_account() == talvane_admin.Account("LAB", "operator")

    out, recap, failures, writes = fleet.play("cluster.yml", "-e", "db=stopped cluster=true",
                                              limit="member")
    assert not failures and recap["member"]["changed"] == 0 and writes == [], out

    # The plain start on a cluster member: the server's -185, nothing else sent.
    out, recap, failures, writes = fleet.play("cluster.yml", "-e", "db=started cluster=false",
                                              limit="member")
    assert failures["member"]["code"] == -185 and failures["member"]["diagnosis"] is None, out
    assert failures["member"]["export"] == "StartRemoteTalvane"
    assert [WRITE.search(w).group(0) for w in writes] == ["StartRPCTalvane_V1"]
    assert member.database_status() == 0


def test_exclusive_use_around_a_block(fleet):
    hosts = "h05,h06"
    out, recap, failures, writes = fleet.play("locked.yml", "--check", limit=hosts)
    assert writes == [] and not failures, out

    out, recap, failures, writes = fleet.play("locked.yml", limit=hosts)
    assert not failures and all(r["changed"] == 3 for r in recap.values()), out
    for host in hosts.split(","):
        c = talvane_admin.Client(FLEET[host])
        lock = [e for e in c.acl() if e.name == "Locked"]
        assert len(lock) == 1 and lock[0].value1 >= 0x4C01  # the lock id reached the ACL task
        names = [WRITE.search(w).group(0) for w in writes_to(writes, FLEET[host])]
        assert names == ["GetGiveRPCTaskServExclUse_V1", "SetRPCDatabaseACL_V1",
                         "GetGiveRPCTaskServExclUse_V1"], names
        c.give_back_exclusive_use(c.take_exclusive_use())  # it was given back


def test_info_reads_without_setting_facts(fleet):
    out, recap, failures, _ = fleet.play("info.yml", "-e", "out=" + fleet.work,
                                         limit="h08,refusing")
    assert recap["h08"]["failed"] == 0, out
    with open(os.path.join(fleet.work, "h08.json")) as f:
        written = json.load(f)
    assert written["talvane_defined"] is False
    facts = written["result"]
    assert facts["server"] == FLEET["h08"]  # the inventory host's, not localhost
    assert "ansible_facts" not in facts and facts["gathered"][:2] == ["version", "status"]
    assert facts["version"] == 2 and facts["database"]["status"] == 1
    assert [e["name"] for e in facts["acl"]] == [e.name for e in ACL]
    assert facts["bpc"]["workspace"] == "WS-FLEET"
    assert ["NIGHTLY", "stopped", "/opt/talvane/bin/backup --full", "manual", "internal",
            "", "", ""] in facts["tasks"]["entries"]
    assert bytes.fromhex(facts["tasks"]["hex"]) == talvane_admin.Client(FLEET["h08"]).task_list()
    assert "system_account" in facts["unavailable"]  # never set on a fresh host
    assert failures["refusing"]["code"] == -129


def test_a_module_that_does_not_run_still_names_its_server(fleet):
    out, recap, failures, _ = fleet.play("info.yml", "-e", "out=" + fleet.work, "-e",
                                         "ansible_python_interpreter=/nonexistent/python3",
                                         limit="h09")
    assert recap["h09"]["failed"] == 1, out
    assert failures["h09"]["server"] == FLEET["h09"], out
    assert failures["h09"]["msg"].startswith(FLEET["h09"] + ": "), out

def test_task_where_the_list_is_not_text(fleet):
    host = "h12"
    c = talvane_admin.Client(FLEET[host])
    # A byte that is not UTF-8.
    fleet.by_hand(lambda: c.add_task(talvane_admin.TaskDefinition("ODD\udcff", "/bin/odd")),
                  lambda: c.task_list())
    assert b"ODD\xff" in c.task_list()

    out, recap, failures, writes = fleet.play("unread_list.yml", "--check", "-e",
                                              "out=" + fleet.work, limit=host)
    assert not failures and writes == [], out
    assert out.count("was not compared") == 3, out  # a warning each

    out, recap, failures, writes = fleet.play("unread_list.yml", "-e", "out=" + fleet.work,
                                              limit=host)
    assert not failures, out
    with open(os.path.join(fleet.work, host + "-unread.json")) as f:
        results = json.load(f)
    # The request is sent; the server's "exists" and "not registered" mean no change.
    assert [results[k]["changed"] for k in ("present", "absent", "fresh")] == [False, False, True]
    assert all(r["compared"] is False for r in results.values())
    names = [WRITE.search(w).group(0) for w in writes]
    assert names == ["AddRPCTaskToList_V1", "RemoveRPCTask_V1", "AddRPCTaskToList_V1"], names
    assert b"FRESH\tstopped\t/bin/true" in c.task_list()


def test_task_where_the_list_does_not_say_whether_it_runs(fleet):
    host = "h14"
    started = []
    for _ in range(2):
        out, recap, failures, writes = fleet.play("stateless.yml", limit=host)
        assert not failures, out
        assert [WRITE.search(w).group(0) for w in writes] == ["StartRPCTaskByName_V1"], writes
        started.append(recap[host]["changed"])
    # The second start is answered "already runs" (-145): no change.
    assert started == [1, 0]
    assert "result -145" in writes[0]
    assert b"NIGHTLY\trunning\t" in talvane_admin.Client(FLEET[host]).task_list()


def test_installed_collection(fleet, tmp_path):
    """The tarball of ansible-galaxy collection build, installed by
    ansible-galaxy, and the CMake install: ansible-doc finds every module."""
    def listed(collections):
        run = subprocess.run(["ansible-doc", "-l", "talvane.admin"],
                             env=dict(fleet.env, ANSIBLE_COLLECTIONS_PATH=collections),
                             capture_output=True, text=True, timeout=60)
        assert run.returncode == 0, run.stderr
        return sorted(line.split()[0] for line in run.stdout.splitlines() if line.strip())

    expected = sorted("talvane.admin." + m for m in MODULES)
    subprocess.run(["ansible-galaxy", "collection", "build", COLLECTION, "--output-path",
                    str(tmp_path)], env=fleet.env, check=True, capture_output=True, timeout=60)
    tarball = tmp_path / ("talvane-admin-%s.tar.gz" % VERSION)
    subprocess.run(["ansible-galaxy", "collection", "install", "--offline", str(tarball), "-p",
                    str(tmp_path / "galaxy")], env=fleet.env, check=True, capture_output=True,
                   timeout=60)
    assert listed(str(tmp_path / "galaxy")) == expected

    prefix = tmp_path / "prefix"
    subprocess.run([os.environ["CMAKE_COMMAND"], "--install", os.environ["TALVANE_BUILD_DIR"],
                    "--prefix", str(prefix), "--component", "Ansible"], check=True,
                   capture_output=True, timeout=60)
    installed = prefix / "share" / "ansible" / "collections"
    assert listed(str(installed)) == expected
    assert not list(installed.rglob("__pycache__"))


@pytest.mark.parametrize("module", MODULES)
def test_ansible_doc_renders(fleet, module):
    run = subprocess.run(["ansible-doc", "talvane.admin." + module], env=fleet.env,
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("> TALVANE.ADMIN.%s" % module.upper()), run.stdout[:200]
    for part in ("server", "EXAMPLES", "RETURN VALUES", "code"):
        assert part in run.stdout, part
    assert "WARNING" not in run.stderr, run.stderr
    # Markup this ansible-doc does not know would show as written.
    assert not re.search(r"\b(O|V|RV|M|P)\(", run.stdout), run.stdout


def test_sanity(tmp_path):
    """ansible-test sanity's checks that need nothing from the network,
    then validate-modules, pep8, pylint, yamllint and runtime-metadata
    with ansible-test's own settings and Debian's tools (ansible-test would fetch pinned versions
    of them into virtual environments first)."""
    root = tmp_path / "ansible_collections" / "talvane" / "admin"
    shutil.copytree(COLLECTION, root)
    env = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=str(tmp_path),
               PYTHONPATH=os.path.join(SOURCE, "python"))
    offline = ["action-plugin-docs", "compile", "empty-init", "future-import-boilerplate",
               "ignores", "line-endings", "metaclass-boilerplate", "no-assert", "no-basestring",
               "no-dict-iteritems", "no-dict-iterkeys", "no-dict-itervalues",
               "no-get-exception", "no-illegal-filenames", "no-main-display", "no-smart-quotes",
               "no-unicode-literals", "replace-urlopen", "shebang", "symlinks",
               "use-argspec-type-path", "use-compat-six"]
    run = subprocess.run(["ansible-test", "sanity", "--color", "no", "--python",
                          "%d.%d" % sys.version_info[:2]] +
                         [a for t in offline for a in ("--test", t)],
                         cwd=root, env=env, capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stdout + run.stderr

    sanity = os.path.join(os.path.dirname(__import__("ansible_test").__file__), "_util",
                          "controller", "sanity")
    ignored = set()
    with open(root / "tests" / "sanity" / "ignore-2.14.txt") as f:
        for line in f:
            path, _, test = line.split("#")[0].strip().partition(" ")
            ignored.add((path, test.split(":")[-1]))
    modules = sorted("plugins/modules/" + m for m in os.listdir(root / "plugins" / "modules"))
    run = subprocess.run([sys.executable, os.path.join(sanity, "validate-modules", "validate.py"),
                          "--format", "json", "--arg-spec", "--collection",
                          "ansible_collections/talvane/admin", "--collection-version", VERSION,
                          *modules], cwd=root, env=env, capture_output=True, text=True,
                         timeout=300)
    found = json.loads(run.stdout or "{}")
    errors = [(path, e["code"], e["msg"]) for path, v in found.items()
              for e in v["errors"] + v["traces"] if (path, e.get("code")) not in ignored]
    assert run.returncode in (0, 3) and errors == [], (errors, run.stderr)

    python_files = sorted(str(p.relative_to(root)) for p in root.rglob("*.py"))
    with open(os.path.join(sanity, "pep8", "current-ignore.txt")) as f:
        pep8_ignore = ",".join(line.strip() for line in f if line.strip())
    run = subprocess.run([sys.executable, "-m", "pycodestyle", "--max-line-length", "160",
                          "--config", "/dev/null", "--ignore", pep8_ignore, *python_files],
                         cwd=root, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr

    pylint = os.path.join(sanity, "pylint")
    run = subprocess.run([sys.executable, "-m", "pylint", "--rcfile",
                          os.path.join(pylint, "config", "collection.cfg"), "--load-plugins",
                          "deprecated,pylint.extensions.mccabe,string_format,unwanted",
                          "--collection-name", "talvane.admin", "--collection-version", VERSION,
                          *python_files], cwd=root, capture_output=True, text=True, timeout=300,
                         env=dict(env, PYTHONPATH=os.pathsep.join(
                             [os.path.join(pylint, "plugins"), str(tmp_path), env["PYTHONPATH"]]),
                             ANSIBLE_TEST_MODULES_PATH=os.path.dirname(ansible_modules.__file__),
                             ANSIBLE_TEST_MODULE_UTILS_PATH=os.path.dirname(
                                 ansible_module_utils.__file__)))
    assert run.returncode == 0, run.stdout + run.stderr

    # yamllint over the YAML files and the plugins' documentation blocks.
    yaml_files = sorted(str(p.relative_to(root)) for p in root.rglob("*.y*ml"))
    plugin_files = [p for p in python_files if p.startswith("plugins/")]
    run = subprocess.run([sys.executable, os.path.join(sanity, "yamllint", "yamllinter.py"),
                          *yaml_files, *plugin_files], cwd=root, capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0 and json.loads(run.stdout)["messages"] == [], run.stdout
    run = subprocess.run([sys.executable, os.path.join(sanity, "code-smell",
                                                       "runtime-metadata.py"), "meta/runtime.yml"],
                         cwd=root, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0 and run.stdout == "", run.stdout + run.stderr


def test_changelog_fragments():
    """changelogs/ as the collections' changelog tool reads it: config.yaml
    and fragments whose sections are the configured ones, each a list of
    entries (the release summary a text)."""
    changelogs = os.path.join(COLLECTION, "changelogs")
    with open(os.path.join(changelogs, "config.yaml")) as f:
        config = yaml.safe_load(f)
    sections = {name for name, _ in config["sections"]}
    assert {"minor_changes", "breaking_changes", "bugfixes"} <= sections
    prelude, trivial = config["prelude_section_name"], config["trivial_section_name"]
    fragments = os.path.join(changelogs, config["notesdir"])
    names = sorted(os.listdir(fragments))
    assert names and all(n.endswith((".yml", ".yaml")) for n in names), names
    for name in names:
        with open(os.path.join(fragments, name)) as f:
            fragment = yaml.safe_load(f)
        assert isinstance(fragment, dict) and fragment, name
        for section, entries in fragment.items():
            assert section in sections | {prelude, trivial}, (name, section)
            if section == prelude:
                assert isinstance(entries, str) and entries.strip(), name
            else:
                assert isinstance(entries, list) and entries, (name, section)
                assert all(isinstance(e, str) and e.strip() for e in entries), (name, section)
            # An entry names what it is about, the way the changelog groups it.
            for entry in (entries if isinstance(entries, list) else []):
                about = entry.split(" - ", 1)[0]
                assert about == "the collection" or about in MODULES, (name, entry)

CASES_NET = "127.0.62."
IN_TRANSITION = CASES_NET + "60"  # its database stop takes two minutes
HUNG = CASES_NET + "55"  # never answers a status reading
SLOW = CASES_NET + "56"  # answers each database reading after two seconds
VERSION_HUNG = CASES_NET + "57"  # never answers the version query
CLUSTER_MEMBER = CASES_NET + "59"
CASE_HOSTS = [CASES_NET + str(i) for i in range(1, 51)]


def collection_copy(tmp_path):
    """The collection copied where ansible-test wants it, ansible_collections/
    NAMESPACE/NAME, so that its tests/output stays out of the source tree."""
    root = tmp_path / "ansible_collections" / "talvane" / "admin"
    shutil.copytree(COLLECTION, root, ignore=shutil.ignore_patterns("output", "__pycache__"))
    return root


def ansible_test(root, command, *args):
    """ansible-test COMMAND --local: Debian's ansible-core, pytest and
    pytest-xdist; --local installs nothing (it would only with
    --requirements), so nothing is downloaded."""
    run = subprocess.run(["ansible-test", command, "--local", "--color", "no",
                          "--python-interpreter", sys.executable, *args],
                         cwd=root, env=dict(os.environ, ANSIBLE_HOME=str(root / "tests" / "home")),
                         capture_output=True, text=True, timeout=600)
    return run.returncode, run.stdout + run.stderr


def test_unit_tests_under_ansible_test(tmp_path):
    code, out = ansible_test(collection_copy(tmp_path), "units", "--num-workers", "2")
    assert code == 0, out
    # Both contexts of the collection's unit tests ran, and passed.
    assert re.search(r"Unit test modules with Python .*\n(.*\n)*=+ \d+ passed", out), out
    assert re.search(r"Unit test module_utils with Python .*\n(.*\n)*=+ \d+ passed", out), out
    assert " failed" not in out and "skipped" not in out, out


@pytest.fixture
def case_servers():
    """A simulator for the integration targets' cases, apart from the fleet."""
    with simulator("--hosts", "%s-%s" % (CASE_HOSTS[0], IN_TRANSITION), "--transition-ms", "0",
                   "--fault-hosts", IN_TRANSITION, "--transition-ms", "120000",
                   "--fault-hosts", CLUSTER_MEMBER, "--cluster",
                   "--fault-hosts", HUNG, "--drop", "7",
                   "--fault-hosts", SLOW, "--delay", "7=2000", "--delay", "25=2000",
                   "--fault-hosts", VERSION_HUNG, "--drop", "33") as sim:
        yield sim


def closed_port():
    """A loopback port nothing listens on (bound, then let go)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def given_states(cases):
    """A server for each case (or the one of the case it names as
    ``same_server_as``), in the state the case's ``given`` names; the lock
    ids taken, and the process whose database stop keeps a server in
    transition."""
    free = iter(CASE_HOSTS)
    servers = dict(defaults=next(free), hung=HUNG, slow=SLOW, version_hung=VERSION_HUNG)
    lock_ids, stopping = {}, None
    E = talvane_admin.AclEntry
    for case in (c for c in cases if "same_server_as" not in c):
        given = case.get("given", "fresh")
        address = dict(in_transition=IN_TRANSITION, cluster_member=CLUSTER_MEMBER).get(
            given) or next(free)
        servers[case["name"]] = address
        c = talvane_admin.Client(address)
        if given == "acl_twice":
            c.set_acl([E("Dup", 1, 1), E("Other", 2, 2), E("Dup", 3, 3)])
        elif given == "acl_two":
            c.set_acl([E("Keep", 1, 1), E("Gone", 2, 2)])
        elif given == "locked":
            lock_ids[case["name"]] = c.take_exclusive_use()
        elif given == "in_transition":
            stopping = subprocess.Popen([sys.executable, "-c",
                                         "import sys, talvane_admin\n"
                                         "talvane_admin.Client(sys.argv[1]).stop_database()",
                                         address], env=dict(os.environ,
                                                            PYTHONPATH=os.path.join(SOURCE,
                                                                                    "python")))
            deadline = time.monotonic() + 10
            while c.database_status() != 3:  # the simulator's status while stopping
                assert time.monotonic() < deadline, "the database stop did not begin"
                time.sleep(0.02)
        else:
            assert given in ("fresh", "cluster_member"), given
    for case in cases:
        servers.setdefault(case["name"], servers.get(case.get("same_server_as")))
    return servers, lock_ids, stopping


def test_integration_targets_under_ansible_test(case_servers, tmp_path):
    root = collection_copy(tmp_path)
    with open(root / "tests/integration/targets/talvane_check_mode/vars/main.yml") as f:
        cases = yaml.safe_load(f)["cases"]
    servers, lock_ids, stopping = given_states(cases)
    try:
        config = dict(talvane_case_servers=servers, talvane_lock_ids=lock_ids,
                      talvane_pmap_port=case_servers.port, talvane_closed_port=closed_port(),
                      talvane_environment=dict(
                          ONCRPC_PMAP_PORT=str(case_servers.port),
                          PYTHONPATH=os.path.join(SOURCE, "python"),
                          TALVANE_ADMIN_LIBRARY=os.environ["TALVANE_ADMIN_LIBRARY"]))
        with open(root / "tests" / "integration" / "integration_config.yml", "w") as f:
            json.dump(config, f)  # JSON is YAML
        code, out = ansible_test(root, "integration")
    finally:
        if stopping:
            stopping.kill()
            stopping.wait()
    with open(tmp_path / "integration.log", "w") as f:  # for a failure's reader
        f.write(out)
    assert code == 0, out
    for target in ("talvane_check_mode", "talvane_module_defaults", "talvane_timeout"):
        assert "Running %s integration test role" % target in out, out
    assert not re.search(r"failed=[1-9]", out), out
    # Every case asserted, and the runs for real did what they said.
    assert len(re.findall(r"^ok: \[testhost\] => \(item=", out, re.M)) >= len(cases), out
    Client, E = talvane_admin.Client, talvane_admin.AclEntry
    assert Client(servers["acl_twice"]).acl() == [E("Dup", 1, 1), E("Other", 2, 2)]
    assert Client(servers["acl_absent"]).acl() == [E("Keep", 1, 1)]
    assert Client(servers["db_state_set"]).state() == 5
    assert Client(IN_TRANSITION).state() != 5
    # A value refused is refused before anything is sent, read or written.
    log = [line for line in case_servers.request_log().splitlines() if REQUEST.search(line)]
    refused = [c["name"] for c in cases if c["expect"] == "failed" and "given" not in c]
    assert len(refused) > 10
    for name in refused:
        assert not [line for line in log if (servers[name] + " ") in line], name
    released = Client(servers["release_held"])
    released.give_back_exclusive_use(released.take_exclusive_use())  # it was given back
