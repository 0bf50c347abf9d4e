"""Finding the library and the simulator; the examples of doc/."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import talvane_admin
from talvane_admin import testing

PACKAGE = Path(talvane_admin.__file__).resolve().parent


def run_python(code: str, env: dict, cwd=None) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, capture_output=True,
                          text=True, timeout=60)


def bare_env(**extra) -> dict:
    env = {k: v for k, v in os.environ.items()
           if k not in ("TALVANE_ADMIN_LIBRARY", "TALVANE_ENGINE_LIBRARY", "LD_LIBRARY_PATH")}
    env.update(extra)
    return env


def test_the_environment_variable_comes_first(tmp_path):
    bad = tmp_path / "nothing.so"
    r = run_python("import talvane_admin; talvane_admin.message(0)",
                   bare_env(TALVANE_ADMIN_LIBRARY=str(bad)))
    assert r.returncode != 0
    assert "LibraryNotFoundError" in r.stderr and str(bad) in r.stderr


def test_a_copy_beside_the_package_then_the_system_loader(tmp_path):
    library = os.environ["TALVANE_ADMIN_LIBRARY"]
    engine = os.environ["TALVANE_ENGINE_LIBRARY"]
    copy = tmp_path / "talvane_admin"
    shutil.copytree(PACKAGE, copy, ignore=shutil.ignore_patterns("__pycache__"))
    probe = "import talvane_admin; print(talvane_admin.message(-180))"

    r = run_python(probe, bare_env(PYTHONPATH=str(tmp_path)))
    assert r.returncode != 0
    for tried in ("TALVANE_ADMIN_LIBRARY (not set)", str(copy / "libadmin_client.so"),
                  "from the system loader"):
        assert tried in r.stderr

    # The system loader, for both.
    r = run_python(probe, bare_env(PYTHONPATH=str(tmp_path), LD_LIBRARY_PATH=os.pathsep.join(
        [str(Path(library).parent), str(Path(engine).parent)])))
    assert (r.returncode, r.stdout) == (0, "do retry\n"), r.stderr

    # The engine beside the library a variable names, before the package's folder.
    named = tmp_path / "named"
    named.mkdir()
    shutil.copy(library, named / "libadmin_client.so")
    r = run_python(probe, bare_env(PYTHONPATH=str(tmp_path),
                                   TALVANE_ADMIN_LIBRARY=str(named / "libadmin_client.so")))
    assert r.returncode != 0 and str(named / "libtalvane_engine.so") in r.stderr
    shutil.copy(engine, named / "libtalvane_engine.so")
    r = run_python(probe, bare_env(PYTHONPATH=str(tmp_path),
                                   TALVANE_ADMIN_LIBRARY=str(named / "libadmin_client.so")))
    assert (r.returncode, r.stdout) == (0, "do retry\n"), r.stderr

    shutil.copy(library, copy / "libadmin_client.so")
    r = run_python(probe, bare_env(PYTHONPATH=str(tmp_path)))
    assert r.returncode != 0
    for tried in ("TALVANE_ENGINE_LIBRARY (not set)", str(copy / "libtalvane_engine.so"),
                  "libtalvane_engine.so from the system loader"):
        assert tried in r.stderr
    shutil.copy(engine, copy / "libtalvane_engine.so")
    r = run_python(probe, bare_env(PYTHONPATH=str(tmp_path)))
    assert (r.returncode, r.stdout) == (0, "do retry\n"), r.stderr


def test_the_simulator_is_found_by_argument_environment_then_path(tmp_path, monkeypatch):
    real = os.environ["TALVANE_TASKSRV_SIM"]
    assert testing.find_simulator(real) == real
    monkeypatch.setenv("TALVANE_TASKSRV_SIM", real)
    assert testing.find_simulator() == real
    monkeypatch.delenv("TALVANE_TASKSRV_SIM")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "talvane-tasksrv-sim").symlink_to(real)
    monkeypatch.setenv("PATH", str(bin_dir))
    assert testing.find_simulator() == str(bin_dir / "talvane-tasksrv-sim")
    monkeypatch.setenv("PATH", str(tmp_path / "empty"))
    with pytest.raises(FileNotFoundError) as e:
        testing.find_simulator()
    for tried in ("TALVANE_TASKSRV_SIM (not set)", "talvane-tasksrv-sim on PATH"):
        assert tried in str(e.value)


def test_the_simulator_sets_the_port_and_stops(monkeypatch):
    monkeypatch.setenv("ONCRPC_PMAP_PORT", "1")
    with testing.simulator("--quiet") as sim:
        assert os.environ["ONCRPC_PMAP_PORT"] == str(sim.port)
        assert sim.client().version() == 2
        process = sim.process
    assert process.poll() is not None
    assert os.environ["ONCRPC_PMAP_PORT"] == "1"
    with pytest.raises(talvane_admin.UnreachableError):
        talvane_admin.Client("127.0.0.1").version()


def test_a_simulator_that_does_not_start_is_reported(tmp_path):
    with pytest.raises(RuntimeError, match="printed no port"):
        with testing.simulator("--no-such-option"):
            pass


def test_the_pytest_fixture(talvane_simulator):
    assert talvane_simulator.client().database_status() == 1
    assert talvane_simulator.host == "127.0.0.1"


def page_block(source: Path, page: str, heading: str, language: str) -> str:
    text = (source / "doc" / page).read_text(encoding="utf-8")
    section = text.split(f"\n## {heading}\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(rf"```{language}\n(.*?)```", section, re.S)
    assert blocks, f"no {language} block under ## {heading} in doc/{page}"
    return blocks[0]


@pytest.mark.parametrize("page, heading, language, example", [
    ("library.md", "Calling it from C", "c", "c/version_example.c"),
    ("cpp.md", "An example", "cpp", "cpp/admin_example.cpp"),
    ("python.md", "An example", "python", "python/admin_example.py"),
])
def test_the_pages_show_the_examples(source, page, heading, language, example):
    assert page_block(source, page, heading, language) == (source / "examples" / example).read_text()


def test_the_python_example_runs(sim, source):
    acl_file = source / "tests" / "bindings" / "data" / "acl.json"
    r = subprocess.run([sys.executable, str(source / "examples" / "python" / "admin_example.py"),
                        sim.host, str(acl_file)], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    assert "status word 1: bit 0 = 1, bits 1-2 = 0, bit 3 = 0" in r.stdout
    assert "role Auditors: 3, 3" in r.stdout
    assert r.stdout.endswith("ACL set: 4 entries\n")
    assert talvane_admin.AclEntry("Rédacteurs", 3, 0) in sim.client().acl()


def test_every_public_name_has_a_docstring_and_type_hints():
    import inspect

    names = [getattr(talvane_admin, n) for n in talvane_admin.__all__ if n != "EXPORTS"]
    names += [getattr(testing, n) for n in testing.__all__ if n != "ENV_SIMULATOR"]
    members = [m for _, m in inspect.getmembers(talvane_admin.Client)
               if not _.startswith("_") and (inspect.isfunction(m) or isinstance(m, property))]
    undocumented = [getattr(o, "__name__", o) for o in names + members
                    if not (inspect.getdoc(o) or "").strip()]
    assert not undocumented
    unhinted = [m.__name__ for m in members if inspect.isfunction(m)
                and "return" not in m.__annotations__]
    assert not unhinted
    assert (PACKAGE / "py.typed").exists()


def free_port() -> int:
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def command(*args: str, env=None) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "talvane_admin", *args], capture_output=True,
                          text=True, timeout=60, env=env)


def test_the_command_status_and_diagnose(sim):
    r = command("status", sim.host)
    assert (r.returncode, r.stdout) == (
        0, "127.0.0.1: status word 1 (bit 0 = 1, bits 1-2 = 0, bit 3 = 0)\n"), r.stderr
    r = command("diagnose", sim.host)
    assert (r.returncode, r.stdout) == (0, "127.0.0.1: answers, server version 2\n"), r.stderr
    # The port as an option, the environment's pointing nowhere.
    r = command("--pmap-port", str(sim.port), "status", sim.host,
                env=dict(os.environ, ONCRPC_PMAP_PORT=str(free_port())))
    assert r.returncode == 0, r.stderr


def test_the_command_leads_with_the_cause():
    port = str(free_port())
    for verb, export in (("status", "CheckRemoteAllStatuses"),
                         ("diagnose", "GetRemoteTskServerRPCServerVersion")):
        r = command("--pmap-port", port, verb, "127.0.0.1")
        assert r.returncode == 1 and r.stdout == ""
        first, second, third = r.stderr.splitlines()
        assert first == f"127.0.0.1: nothing answers at the portmapper, 127.0.0.1 port {port}"
        assert second == f"127.0.0.1: {export}: -180: do retry"
        assert third.startswith("next: check that the machine is up")
    r = command("status")
    assert r.returncode == 2 and "usage:" in r.stderr
    r = command("--timeout", "-1", "status", "127.0.0.1")
    assert r.returncode == 2 and "timeout" in r.stderr


def shell_block(readme: Path) -> str:
    blocks = re.findall(r"```sh\n(.*?)```", readme.read_text(encoding="utf-8"), re.S)
    assert blocks, f"no sh block in {readme}"
    return blocks[0]


@pytest.mark.skipif(not os.environ.get("TALVANE_BUILD_DIR"), reason="needs TALVANE_BUILD_DIR")
def test_the_package_readmes_install_command_in_a_fresh_venv(tmp_path, sim, source):
    # As written, from a folder where the build is build/linux, with
    # Debian's python3 first on PATH and no variable naming a library.
    (tmp_path / "build").mkdir()
    (tmp_path / "build" / "linux").symlink_to(os.environ["TALVANE_BUILD_DIR"])
    env = {k: v for k, v in bare_env().items() if k not in ("PYTHONPATH", "VIRTUAL_ENV")}
    env.update(HOME=str(tmp_path), PATH="/usr/bin:/bin", PIP_NO_INDEX="1")
    r = subprocess.run(["/bin/sh", "-e", "-x", "-c", shell_block(source / "python" / "README.md")],
                       cwd=tmp_path, env=env, capture_output=True, text=True, timeout=240)
    assert r.returncode == 0, r.stdout + r.stderr
    pythons = list(tmp_path.glob("*/bin/python"))
    assert len(pythons) == 1, pythons
    r = subprocess.run([str(pythons[0]), "-m", "talvane_admin", "status", sim.host], env=env,
                       capture_output=True, text=True, timeout=60)
    assert (r.returncode, r.stdout) == (
        0, "127.0.0.1: status word 1 (bit 0 = 1, bits 1-2 = 0, bit 3 = 0)\n"), r.stderr
