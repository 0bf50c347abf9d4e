"""The documentation's examples run, and the map matches the tree.

Every fenced block of README.md and doc/*.md is one of:
  ```sh / ```python   run (bash -euo pipefail, python3), in the page's order;
  ```text / ```       what a command prints, not run;
  <!-- file: NAME -->         the block is written to NAME in the work folder;
  <!-- example: PATH ARGS --> the block is the file PATH of the tree, run with
                              ARGS (a C or C++ example: its built binary);
  <!-- not run: REASON -->    deliberately not run, with the reason.
A block of any other language without a mark fails, so that nothing new
goes untested unseen. A block writes only under its work folder; one that
would write elsewhere (an install into /opt) is marked not run.

Each page gets a work folder laid out as the top of the tree (the tree's
folders linked in, build/linux the build tree) and a simulator fleet,
127.0.0.1 to 127.0.0.20, reached through ONCRPC_PMAP_PORT. What a block
starts in the background ends with the block.
"""
import os
import re
import shlex
import signal
import subprocess
import sys
import time
from pathlib import Path
from typing import List, NamedTuple, Optional

import pytest

from talvane_admin import testing

SOURCE = Path(os.environ["TALVANE_SOURCE_DIR"])
BUILD = Path(os.environ["TALVANE_BUILD_DIR"])
# PATH=BINARY,... : the built binaries of the C and C++ examples.
BUILT = dict(item.split("=", 1) for item in os.environ.get("TALVANE_EXAMPLES", "").split(",")
             if item)
TOOLS = [BUILD / "tools" / d for d in ("admin", "tasksrv-sim", "exporter")]
PAGES = [SOURCE / "README.md", *sorted((SOURCE / "doc").glob("*.md"))]
FLEET = ("--hosts", "127.0.0.1-127.0.0.20")
BLOCK_SECONDS = 180

MARK = re.compile(r"<!--\s*(not run|file|example):\s*(.*?)\s*-->$")
RUN = {"sh": ["bash", "-euo", "pipefail"], "python": [sys.executable]}
OUTPUT = {"", "text"}


class Block(NamedTuple):
    page: Path
    line: int  # of the opening fence
    language: str
    text: str
    mark: Optional[str]
    argument: str

    def where(self) -> str:
        return f"{self.page.relative_to(SOURCE)}:{self.line}"


def blocks(page: Path) -> List[Block]:
    found = []
    lines = page.read_text(encoding="utf-8").split("\n")
    i = 0
    while i < len(lines):
        fence = re.match(r"^```(\S*)\s*$", lines[i])
        if not fence:
            i += 1
            continue
        start = i
        i += 1
        while i < len(lines) and lines[i] != "```":
            i += 1
        assert i < len(lines), f"{page.name}:{start + 1}: a block that does not end"
        before = next((lines[j] for j in range(start - 1, -1, -1) if lines[j].strip()), "")
        mark = MARK.match(before.strip())
        found.append(Block(page, start + 1, fence.group(1), "\n".join(lines[start + 1:i]) + "\n",
                           mark.group(1) if mark else None, mark.group(2) if mark else ""))
        i += 1
    return found


def environment(work: Path) -> dict:
    """A shell's: the tools on PATH, and no Python package or library set,
    which a page's block sets itself where it needs them."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "TALVANE_ADMIN_LIBRARY", "ANSIBLE_COLLECTIONS_PATH")}
    env.update(
        PATH=os.pathsep.join([*map(str, TOOLS), env["PATH"]]),
        ANSIBLE_HOME=str(work / ".ansible"), ANSIBLE_LOCAL_TEMP=str(work / ".ansible" / "tmp"),
        ANSIBLE_NOCOLOR="1", ANSIBLE_RETRY_FILES_ENABLED="0", NO_COLOR="1",
        HOME=str(work / ".home"))
    return env


def python_environment(env: dict) -> dict:
    """A Python block's: the package importable and its library found, as
    once installed."""
    return dict(env, PYTHONPATH=str(SOURCE / "python"),
                TALVANE_ADMIN_LIBRARY=os.environ["TALVANE_ADMIN_LIBRARY"])


def workspace(tmp_path: Path, page: Path) -> Path:
    """A folder that looks like the top of the tree, with its own files."""
    for entry in SOURCE.iterdir():
        if entry.name not in ("build", ".git"):
            (tmp_path / entry.name).symlink_to(entry)
    (tmp_path / "build").mkdir()
    (tmp_path / "build" / "linux").symlink_to(BUILD)
    (tmp_path / ".home").mkdir()
    captures = os.environ.get("TALVANE_CAPTURES")
    if captures and "session.pcap" in page.read_text(encoding="utf-8"):
        # session.pcap: a call and a reply of every procedure of both programs
        (tmp_path / ".captures").mkdir()
        subprocess.run([captures, str(tmp_path / ".captures")], check=True, timeout=120)
        (tmp_path / "session.pcap").symlink_to(tmp_path / ".captures" / "records.pcap")
    return tmp_path


def command(block: Block, work: Path) -> List[str]:
    if block.mark == "example":
        path, *args = shlex.split(block.argument)
        if path.endswith(".py"):
            return [sys.executable, str(SOURCE / path), *args]
        assert path in BUILT, f"{block.where()}: no built binary of {path}"
        return [BUILT[path], *args]
    script = work / f".block-{block.line}.{block.language}"
    script.write_text(block.text, encoding="utf-8")
    return [*RUN[block.language], str(script)]


def end_group(group: int) -> None:
    """Stops what a block left running: SIGTERM, then SIGKILL after 5 s."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(group, sig)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                os.killpg(group, 0)
            except ProcessLookupError:
                return
            time.sleep(0.02)


def run(block: Block, work: Path, env: dict) -> None:
    """Runs the block; what it started in the background ends with it."""
    if block.language == "python":
        env = python_environment(env)
    log = work / f".block-{block.line}.log"
    with open(log, "wb") as out:
        p = subprocess.Popen(command(block, work), cwd=work, env=env, stdin=subprocess.DEVNULL,
                             stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            status = p.wait(timeout=BLOCK_SECONDS)
        except subprocess.TimeoutExpired:
            status = f"no end within {BLOCK_SECONDS} s"
        finally:
            end_group(p.pid)
            p.wait()
    shown = log.read_text(errors="replace")
    assert status == 0, (f"{block.where()}: the {block.language or 'plain'} block "
                         f"failed ({status}):\n{block.text}--- it printed:\n{shown}")


@pytest.mark.parametrize("page", PAGES, ids=lambda p: p.name)
def test_the_examples_of_the_page_run(page, tmp_path):
    found = blocks(page)
    for block in found:  # every block is marked as what it is before any runs
        if block.mark == "not run":
            assert block.argument, f"{block.where()}: say why the block is not run"
        elif block.mark == "example":
            path = shlex.split(block.argument)[0]
            assert block.text == (SOURCE / path).read_text(encoding="utf-8"), \
                f"{block.where()}: the block is not {path} as it is"
        elif block.mark is None:
            assert block.language in RUN or block.language in OUTPUT, \
                f"{block.where()}: a {block.language} block is neither run nor marked"
    work = workspace(tmp_path, page)
    env = environment(work)
    with testing.simulator(*FLEET, "--quiet", "--transition-ms", "0"):
        env["ONCRPC_PMAP_PORT"] = os.environ["ONCRPC_PMAP_PORT"]
        for block in found:
            if block.mark == "file":
                (work / block.argument).write_text(block.text, encoding="utf-8")
            elif block.mark == "example" or (block.mark is None and block.language in RUN):
                run(block, work, env)


def test_every_component_has_its_page_and_the_map_links_them():
    readme = (SOURCE / "README.md").read_text(encoding="utf-8")
    for name in ("library", "cpp", "python", "console", "simulator", "ansible", "exporter",
                 "dissector"):
        assert (SOURCE / "doc" / f"{name}.md").is_file(), name
    for link in re.findall(r"\]\(([^)#\s]+)", readme):
        if "://" not in link:
            assert (SOURCE / link).exists(), f"README links {link}, which is not in the tree"


def test_the_layout_names_folders_that_exist():
    readme = (SOURCE / "README.md").read_text(encoding="utf-8")
    layout = readme.split("\n## Layout\n", 1)[1].split("\n## ", 1)[0]
    rows = [r for r in layout.split("\n") if r.startswith("| `")]
    named = [f for r in rows for f in re.findall(r"`([^`]+/)`", r.split(" | ")[0])]
    assert named
    missing = [f for f in named if not (SOURCE / f).is_dir()]
    assert not missing, f"the Layout names folders the tree lacks: {missing}"
    # and every folder of the tree is on the map: each top-level one, and
    # each one below a folder whose parts the map lists one by one
    tracked = subprocess.run(["git", "-C", str(SOURCE), "ls-files"], capture_output=True,
                             text=True)
    if tracked.returncode != 0:
        pytest.skip("not a git checkout")
    paths = [p.split("/") for p in tracked.stdout.split()]
    top = {p[0] + "/" for p in paths if len(p) > 1}
    listed_below = {f.split("/", 1)[0] + "/" for f in named if f.count("/") > 1}
    below = {f"{p[0]}/{p[1]}/" for p in paths if len(p) > 2 and p[0] + "/" in listed_below}
    mapped = {f.split("/", 1)[0] + "/" for f in named} | set(named)
    unmapped = sorted((top | below) - mapped)
    assert not unmapped, f"folders of the tree the Layout does not name: {unmapped}"


def help_words(binary: str, heading: str, pattern: str) -> set:
    shown = subprocess.run([binary, "--help"], capture_output=True, text=True, timeout=30)
    block = shown.stdout.split(heading, 1)[1].split("\n\n", 1)[0]
    return set(re.findall(pattern, block, re.M))


def table_words(page: str, heading: str, pattern: str) -> set:
    text = (SOURCE / "doc" / page).read_text(encoding="utf-8")
    section = text.split(f"\n## {heading}\n", 1)[1].split("\n## ", 1)[0]
    return set(re.findall(pattern, section, re.M))


def leading_words(synopsis: str) -> str:
    """A command's words: "db start" of "db start [--cluster] OPTS"."""
    words = []
    for w in synopsis.split():
        if not re.fullmatch(r"[a-z][a-z0-9-]*", w):
            break
        words.append(w)
    return " ".join(words)


def test_the_console_page_lists_the_commands_of_its_help():
    admin = str(TOOLS[0] / "talvane-admin")
    shown = {leading_words(m) for m in help_words(admin, "Commands:", r"^  (\S[^\n]*?)(?:  |$)")}
    listed = {leading_words(m) for m in table_words("console.md", "Commands", r"^\| `([^`]+)`")}
    assert shown and shown == listed


def test_the_simulator_page_lists_the_options_of_its_help():
    sim = str(TOOLS[1] / "talvane-tasksrv-sim")
    shown = help_words(sim, "Options", r"^  (--[a-z-]+)")
    listed = table_words("simulator.md", "Options", r"^\| `(--[a-z-]+)")
    assert shown and shown == listed


def test_the_exporter_page_lists_the_flags_of_its_help():
    exporter = TOOLS[2] / "talvane-exporter"
    if not exporter.exists():
        pytest.skip("the exporter is not built")
    # CLI11: "  -h,--help", "  --web.listen-address TEXT=..."
    shown = help_words(str(exporter), "Options:", r"^  (?:-[a-zA-Z],)?(--[a-z][a-z.-]*)")
    listed = table_words("exporter.md", "Flags", r"^\| `(--[a-z][a-z.-]*)")
    assert shown and shown == listed
