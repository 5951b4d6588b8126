#!/usr/bin/env python3
"""kavrin-web as installed: `cmake --install` into a temporary prefix, the
build and source trees out of the server's reach (covered by empty folders in
a mount namespace of its own, where the system allows one; otherwise the
paths it names are checked to lie under the prefix), the installed kavrin-web
started with no option but a free port; then a game is played, a position
analysed and a won position solved through its API.

    web_install_test.py --build BUILD_DIR --source SOURCE_DIR

Exits 77 (skipped) when the build has no kavrin-web.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

parser = argparse.ArgumentParser()
parser.add_argument("--build", required=True)
parser.add_argument("--source", required=True)
args = parser.parse_args()
build, source = os.path.realpath(args.build), os.path.realpath(args.source)

failures = 0


def check(ok, what):
    global failures
    print(("ok" if ok else "FAILED") + ": " + what, flush=True)
    if not ok:
        failures += 1


prefix = tempfile.mkdtemp(prefix="kavrin-install-")
server = None
try:
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    web = os.path.join(prefix, "bin", "kavrin-web")
    if not os.path.exists(web):
        print("SKIPPED: this build has no kavrin-web")
        sys.exit(77)
    for name in ["bin/pbrain-kavrin", "bin/kavrin-solve", "share/kavrin/openings_20.txt"]:
        check(os.path.exists(os.path.join(prefix, name)), f"{name} is installed")

    # The trees covered: the build first, then the source (which may hold it).
    hidden = subprocess.run(["unshare", "--mount", "--map-root-user", "true"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0 \
        if shutil.which("unshare") else False
    command = [web, "--port", "0"]
    if hidden:
        command = ["unshare", "--mount", "--map-root-user", "sh", "-c",
                   'mount -t tmpfs none "$1" && mount -t tmpfs none "$2" && shift 2 && exec "$@"',
                   "sh", build, source] + command
    server = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    log = []
    url = None
    deadline = time.time() + 30
    while time.time() < deadline and url is None:
        line = server.stdout.readline()
        if not line:
            break
        log.append(line.rstrip())
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if m:
            url = m.group(0)
    # The lines after "listening" name the brains, the solver and the
    # openings, the last.
    while url and not log[-1].startswith("kavrin-web: openings"):
        line = server.stdout.readline()
        if not line:
            break
        log.append(line.rstrip())
    check(url is not None, "the installed kavrin-web listens: " + " | ".join(log))
    if url is None:
        sys.exit(1)
    named = [p for line in log for p in re.findall(r"(?<![:/\w])(/[^\s:]+)", line)]
    check(all(p.startswith(prefix) for p in named) and named,
          f"every program it names lies under the prefix{' (trees covered)' if hidden else ''}: {named}")

    def call(method, path, body=None, token=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(url.rstrip("/") + path, data=data, method=method)
        request.add_header("Content-Type", "application/json")
        if token:
            request.add_header("X-Kavrin-Token", token)
        with urllib.request.urlopen(request, timeout=30) as answer:
            return json.loads(answer.read())

    config = call("GET", "/api/config")
    token = config["token"]
    check(config["solver"] and len(config["openings"]) > 0 and config["brains"][0].startswith("Kavrin"),
          f"it found the engine, the solver and {len(config['openings'])} openings beside itself")

    def wait_for(game, ready, seconds=20):
        state = call("GET", f"/api/games/{game}")
        end = time.time() + seconds
        while not ready(state) and time.time() < end:
            state = call("GET", f"/api/games/{game}?since={state['version']}&wait=2000")
            if "moves" not in state:
                state = call("GET", f"/api/games/{game}")
        return state

    # Play: the person's move, the engine's answer.
    game = call("POST", "/api/games", {"turnMs": 200}, token)["id"]
    for move, count in [((9, 9), 2), ((9, 11), 4)]:
        state = wait_for(game, lambda s: s["phase"] == "person")
        taken = {(m["x"], m["y"]) for m in state["moves"]}
        x, y = move if move not in taken else (12, 12)
        call("POST", f"/api/games/{game}/move", {"x": x, "y": y}, token)
        state = wait_for(game, lambda s, n=count: len(s["moves"]) == n)
    check(len(state["moves"]) == 4 and not state["fault"], f"a game is played: {state['moves']} {state['fault']}")
    # Analyse the position for half a second.
    call("POST", f"/api/games/{game}/analyse", {"ms": 500}, token)
    state = wait_for(game, lambda s: s["analysis"] and not s["analysis"]["running"])
    a = state["analysis"]
    check(a and not a["error"] and a["best"] is not None and a["depth"] is not None and a["nodes"] > 0,
          f"a position is analysed: depth {a and a['depth']}, {a and a['nodes']} nodes, best {a and a['best']}")
    # Solve a won position: black's four-three at 12,5.
    won = "(;FF[4]GM[4]SZ[20];B[mc];W[mb];B[md];W[qq];B[me];W[ro];B[kf];W[pr];B[lf];W[cr])"
    call("POST", f"/api/games/{game}/sgf", {"sgf": won}, token)
    call("POST", f"/api/games/{game}/solve", {"ms": 2000}, token)
    state = wait_for(game, lambda s: s["solution"] and not s["solution"]["running"])
    s = state["solution"]
    check(s and s["verdict"] == "fours" and s["line"][0]["x"] == 12 and s["line"][0]["y"] == 5,
          f"a won position is solved: {s and s['text']}")
finally:
    if server:
        server.terminate()
        server.wait(10)
    shutil.rmtree(prefix, ignore_errors=True)
print(f"{failures} checks failed" if failures else "all checks passed")
sys.exit(1 if failures else 0)
