#!/usr/bin/env python3
"""Whole-process stress of the engine's protocol front end.

Runs the built engine behind pipes, as a game manager does, and sends it a
large random mix of bytes: valid commands with random coordinates, BOARD
blocks (good and malformed), INFO settings, garbage, overlong lines, NUL and
other binary bytes, bare CR and LF line ends, and commands sent while the
engine thinks at a tiny timeout_turn. A model of the command loop follows the
same lines and says what the engine must answer; the run fails when the
engine crashes, hangs, writes to standard error, writes a line that is not a
protocol reply, answers out of turn or plays on an occupied cell.

  scripts/stress_protocol.py --seconds 60
  scripts/stress_protocol.py --engine "wine build-win/pbrain-kavrin.exe" --seconds 60
  scripts/stress_protocol.py --replay stress-fault-1234.bin

A failing session's input is saved (stress-fault-SEED.bin in --out) and can be
replayed with --replay.
"""

import argparse
import os
import queue
import random
import shlex
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

MAX_LINE = 64 * 1024  # the line reader keeps this many bytes of a line
MAX_PARAMS = 255
BOARD = 20
ABOUT = b'name="Kavrin", author="Tobin Ashgrove", version="3.2", country="Veldoria"'
INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1

# ---------------------------------------------------------------------------
# The readers of the command loop, written out again in Python.


def lower(b):
    return b + 32 if 65 <= b <= 90 else b


def match_command(keyword, line):
    """(matched, params): a case-blind prefix, blanks skipped, 255 bytes kept."""
    if len(line) < len(keyword):
        return False, b""
    for i, k in enumerate(keyword):
        if lower(line[i]) != lower(k):
            return False, b""
    rest = line[len(keyword):].lstrip(b" ")
    return True, rest[:MAX_PARAMS]


def parse_integer(text):
    """(ok, value), value 0 when not ok."""
    t = text.lstrip(b" ")
    negative = False
    if t[:1] in (b"+", b"-"):
        negative = t[:1] == b"-"
        t = t[1:]
    base = 10
    if t[:1] == b"$" or t[:1] in (b"x", b"X"):
        base, t = 16, t[1:]
    elif len(t) >= 2 and t[:1] == b"0" and t[1:2] in (b"x", b"X"):
        base, t = 16, t[2:]
    if not t:
        return False, 0
    digits = b"0123456789abcdefABCDEF" if base == 16 else b"0123456789"
    if any(c not in digits for c in t):
        return False, 0
    v = int(t.decode("ascii"), base)
    v = -v if negative else v
    if v < INT32_MIN or v > INT32_MAX:
        return False, 0
    return True, v


def parse_xy(text):
    """(valid, x, y); x and y as read even when not valid."""
    comma = text.find(b",")
    if comma < 0:
        return False, parse_integer(text)[1], 0
    xr, x = parse_integer(text[:comma])
    yr, y = parse_integer(text[comma + 1:][:MAX_PARAMS])
    return xr and yr and x >= 0 and y >= 0, x, y


def split_lines(data):
    """The line reader: CR LF, LF or CR end a line; overlong lines are cut."""
    lines, cur, i, n = [], bytearray(), 0, len(data)
    while i < n:
        c = data[i]
        if c in (10, 13):
            lines.append(bytes(cur[:MAX_LINE]))
            cur = bytearray()
            if c == 13 and i + 1 < n and data[i + 1] == 10:
                i += 1
        else:
            cur.append(c)
        i += 1
    if cur:
        lines.append(bytes(cur[:MAX_LINE]))
    return lines


# ---------------------------------------------------------------------------
# Running one session: the engine, a reader of its output, and the model.


class Fault(Exception):
    pass


def is_move(line):
    parts = line.split(b",")
    if len(parts) != 2 or not all(p.isdigit() and 1 <= len(p) <= 2 for p in parts):
        return None
    x, y = int(parts[0]), int(parts[1])
    return (x, y) if x < BOARD and y < BOARD else None


class Session:
    def __init__(self, engine_cmd, data, hang_s, chunked_rng):
        self.data = data
        self.hang_s = hang_s
        self.proc = subprocess.Popen(engine_cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, bufsize=0)
        self.out = queue.Queue()
        self.err = bytearray()
        self.sent_lines = 0
        self.turns = 0
        self.max_turn_s = 0.0
        threading.Thread(target=self._read_out, daemon=True).start()
        self.err_reader = threading.Thread(target=self._read_err, daemon=True)
        self.err_reader.start()
        self.writer = threading.Thread(target=self._write, args=(chunked_rng,), daemon=True)
        self.writer.start()

    def _write(self, rng):
        # Bursts of random size with short pauses, so commands arrive both
        # while the engine idles and while it thinks.
        try:
            i = 0
            while i < len(self.data):
                step = rng.choice((1, 7, 64, 512, 4096, 65536))
                self.proc.stdin.write(self.data[i:i + step])
                i += step
                if rng.random() < 0.3:
                    time.sleep(rng.choice((0.0005, 0.002, 0.01)))
            self.proc.stdin.close()
        except (BrokenPipeError, OSError):
            pass

    def _read_out(self):
        buf = b""
        while True:
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                if buf:
                    self.out.put(("partial", buf))
                self.out.put(("eof", b""))
                return
            buf += chunk
            while True:
                nl = buf.find(b"\n")
                if nl < 0:
                    break
                self.out.put(("line", buf[:nl + 1]))
                buf = buf[nl + 1:]

    def _read_err(self):
        while True:
            chunk = os.read(self.proc.stderr.fileno(), 65536)
            if not chunk:
                return
            self.err += chunk

    def next_line(self):
        try:
            kind, raw = self.out.get(timeout=self.hang_s)
        except queue.Empty:
            raise Fault("hang: no output for %.1f s" % self.hang_s)
        if kind == "eof":
            raise Fault("output ended early (exit code %s)" % self.proc.poll())
        if kind == "partial" or not raw.endswith(b"\r\n") or b"\r" in raw[:-2]:
            raise Fault("malformed line end: %r" % raw[:80])
        return raw[:-2]

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


class Model:
    """The command loop as the manager sees it, fed the same lines."""

    def __init__(self, session):
        self.s = session
        self.width = self.height = 0
        self.cells = {}
        self.timeout_turn = 30000
        self.fifo = []          # expected command-thread replies, in order
        self.pushed = 0         # replies pushed so far
        self.consumed = 0
        self.turn_barrier = None  # replies pushed before the pending turn's hand-off
        self.turn_started = 0.0
        self.turn_limit_s = 0.0

    # -- output side
    def expect(self, line):
        self.fifo.append(line)
        self.pushed += 1

    def consume(self):
        line = self.s.next_line()
        if line.startswith(b"MESSAGE "):
            return
        # Replies written before the pending turn's hand-off come before any
        # line of that turn; after it, the engine's lines and the replies of
        # commands that never wait (ABOUT, INFO, unknown lines) may mix.
        engine_may_write = self.turn_barrier is not None and (not self.fifo or self.consumed >= self.turn_barrier)
        if line.startswith(b"ERROR no legal move"):
            raise Fault("engine reports an illegal move: %r" % line)
        move = is_move(line)
        if engine_may_write and (move is not None or line == b"ERROR no empty cell"):
            if move is None and len(self.cells) < BOARD * BOARD:
                raise Fault("'no empty cell' with %d stones" % len(self.cells))
            if move is not None:
                if move in self.cells:
                    raise Fault("engine played occupied cell %d,%d" % move)
                self.cells[move] = 1
            self.s.max_turn_s = max(self.s.max_turn_s, time.monotonic() - self.turn_started)
            self.s.turns += 1
            self.turn_barrier = None
            return
        if not self.fifo:
            raise Fault("unexpected line %r" % line[:80])
        want = self.fifo.pop(0)
        self.consumed += 1
        if line != want:
            raise Fault("expected %r, got %r" % (want[:80], line[:80]))

    def wait_idle(self):
        while self.turn_barrier is not None:
            self.consume()

    def drain(self):
        self.wait_idle()
        while self.fifo:
            self.consume()

    # -- command side
    def hand_off(self):
        self.turn_barrier = self.pushed
        self.turn_started = time.monotonic()

    def new_game(self):
        self.cells = {}

    def start_game(self):
        if self.width != BOARD or self.height != BOARD:
            self.expect(b"ERROR size of the board")
            return
        self.new_game()
        self.expect(b"OK")

    def command_start(self):
        self.wait_idle()
        if self.width == 0:
            self.width = self.height = BOARD
            self.start_game()

    def on_board_cell(self, x, y):
        return 0 <= x < min(self.width, BOARD) and 0 <= y < min(self.height, BOARD)

    def board_xy(self, params):
        valid, x, y = parse_xy(params)
        return valid and self.on_board_cell(x, y), x, y

    def xy_who(self, text):
        comma = text.find(b",")
        if comma < 0:
            return 0, 0, 0
        xr, x = parse_integer(text[:comma])
        valid, y, who = parse_xy(text[comma + 1:])
        if not (xr and valid and self.on_board_cell(x, y)):
            who = 0
        return x, y, who

    def free_cell(self, params):
        ok, x, y = self.board_xy(params)
        if not ok:
            self.expect(b"ERROR bad coordinates")
            return None
        if (x, y) in self.cells:
            self.expect(b"ERROR cell %d,%d is occupied" % (x, y))
            return None
        return x, y

    def apply_info(self, params):
        for key in (b"max_memory", b"timeout_match", b"timeout_turn", b"time_left", b"game_type", b"rule",
                    b"folder"):
            m, value = match_command(key, params)
            if m and key == b"timeout_turn":
                ok, v = parse_integer(value)
                if ok:
                    self.timeout_turn = v

    def run(self, lines):
        """Follows the lines; returns True when the session ended by END or
        by the end of the input."""
        i = 0
        while i < len(lines):
            line = lines[i]
            i += 1
            for word in (b"info", b"start", b"rectstart", b"restart", b"turn", b"play", b"begin", b"about",
                         b"end", b"board", b"takeback"):
                m, params = match_command(word, line)
                if m:
                    break
            else:
                self.expect(b"UNKNOWN command")
                continue
            if word == b"info":
                self.apply_info(params)
            elif word == b"start":
                ok, size = parse_integer(params)
                if not ok:
                    self.wait_idle()
                    self.expect(b"ERROR size of the board")
                else:
                    self.width = self.height = size
                    self.command_start()
                    self.start_game()
            elif word == b"rectstart":
                valid, self.width, self.height = parse_xy(params)
                if not valid:
                    self.expect(b"ERROR bad RECTSTART parameters")
                else:
                    self.command_start()
                    self.start_game()
            elif word == b"restart":
                self.command_start()
                self.new_game()
                self.expect(b"OK")
            elif word == b"turn":
                self.command_start()
                cell = self.free_cell(params)
                if cell:
                    self.cells[cell] = 2
                    self.hand_off()
            elif word == b"play":
                self.command_start()
                cell = self.free_cell(params)
                if cell:
                    self.cells[cell] = 1
                    self.expect(b"%d,%d" % cell)
            elif word == b"begin":
                self.command_start()
                self.hand_off()
            elif word == b"about":
                self.expect(ABOUT)
            elif word == b"end":
                break
            elif word == b"board":
                self.command_start()
                while True:
                    if i >= len(lines):
                        return self.finish()
                    line = lines[i]
                    i += 1
                    x, y, who = self.xy_who(line)
                    if who in (1, 2):
                        if (x, y) in self.cells:
                            self.expect(b"ERROR cell %d,%d is occupied" % (x, y))
                        else:
                            self.cells[(x, y)] = who
                    elif who == 3:
                        self.expect(b"ERROR -UNSUPPORTED- winning move [%d,%d]" % (x, y))
                    else:
                        if not (len(line) == 4 and line.lower() == b"done"):
                            self.expect(b"ERROR x,y,who or DONE expected after BOARD")
                        self.hand_off()
                        break
            elif word == b"takeback":
                self.command_start()
                ok, x, y = self.board_xy(params)
                if ok:
                    self.expect(b"ERROR -UNSUPPORTED- takeback [%d,%d]" % (x, y))
                self.expect(b"ERROR bad coordinates")
        return self.finish()

    def finish(self):
        # END or the end of the input: the move in progress, then exit 0.
        self.drain()
        try:
            kind, raw = self.s.out.get(timeout=self.s.hang_s)
        except queue.Empty:
            raise Fault("hang: the process did not end after END")
        if kind != "eof":
            raise Fault("line after the last reply: %r" % raw[:80])
        try:
            code = self.s.proc.wait(timeout=self.s.hang_s)
        except subprocess.TimeoutExpired:
            raise Fault("hang: standard output closed but the process did not end")
        if code != 0:
            raise Fault("exit code %d" % code)
        return True


# ---------------------------------------------------------------------------
# The random mix.


def rand_int_text(rng, lo=-3, hi=24):
    r = rng.random()
    if r < 0.7:
        return b"%d" % rng.randint(lo, hi)
    if r < 0.8:
        return rng.choice((b"$%x", b"0x%X", b"x%x")) % rng.randint(0, 25)
    if r < 0.85:
        return b" %d" % rng.randint(0, 19)
    if r < 0.9:
        return rng.choice((b"", b"-", b"+", b"a", b"1a", b"99999999999", b"2147483648", b"-2147483648",
                           b"0x", b"$", b"1 ", b"\x00", b"\xff"))
    return b"%d" % rng.randint(0, 19)


def rand_xy(rng):
    r = rng.random()
    if r < 0.75:
        return b"%d,%d" % (rng.randint(0, 19), rng.randint(0, 19))
    if r < 0.85:
        return rand_int_text(rng) + b"," + rand_int_text(rng)
    if r < 0.9:
        return b"%d ,%d" % (rng.randint(0, 19), rng.randint(0, 19))
    if r < 0.95:
        return b"%d, %d" % (rng.randint(0, 19), rng.randint(0, 19))
    return rng.choice((b"", b"10", b",", b"1,2,3", b"10;10", b"-1,5"))


def rand_case(rng, word):
    r = rng.random()
    if r < 0.6:
        return word.upper()
    if r < 0.8:
        return word.lower()
    return bytes(c ^ 32 if rng.random() < 0.5 and 97 <= (c | 32) <= 122 else c for c in word)


def rand_garbage(rng):
    r = rng.random()
    if r < 0.3:
        return bytes(rng.randint(32, 126) for _ in range(rng.randint(0, 40)))
    if r < 0.6:
        return bytes(rng.choice((0, 1, 7, 9, 27, 127, 128, 200, 255)) for _ in range(rng.randint(1, 20)))
    if r < 0.7:
        return b" " + rng.choice((b"TURN 1,1", b"BEGIN", b"END", b"ABOUT"))  # leading blank: matches nothing
    if r < 0.8:
        return b""
    if r < 0.9:  # an overlong line, sometimes beginning with a command word
        head = rng.choice((b"", b"ABOUT", b"TURN 3,3", b"INFO folder ", b"xyz"))
        return head + bytes(rng.choice(b"abc,123 \x00\xff") for _ in range(rng.choice((300, 70000, 140000))))
    return rng.choice((b"STARTX", b"turnip", b"Begins", b"INFOX", b"board2", b"done", b"OK", b"10,10"))


def rand_board_block(rng):
    lines = [rand_case(rng, b"board")]
    for _ in range(rng.randint(0, 12)):
        r = rng.random()
        if r < 0.8:
            x, y = rng.randint(0, 19), rng.randint(0, 19)
            who = rng.choice((1, 2, 1, 2, 3)) if rng.random() < 0.95 else rng.choice((0, 4, 7))
            lines.append(b"%d,%d,%d" % (x, y, who))
        elif r < 0.9:
            lines.append(rand_xy(rng) + b"," + rand_int_text(rng, 0, 3))
        else:
            lines.append(rand_garbage(rng)[:50])
    lines.append(rng.choice((b"DONE", b"done", b"Done", b"dOnE", b"DONE ", b"DONEX", b"")) if rng.random() < 0.95
                 else b"%d,%d,1" % (rng.randint(0, 19), rng.randint(0, 19)))
    return lines


def rand_command(rng, stats):
    r = rng.random()
    if r < 0.30:
        stats["turn"] += 1
        return [rand_case(rng, b"turn") + rng.choice((b" ", b" ", b"", b"  ")) + rand_xy(rng)]
    if r < 0.36:
        stats["begin"] += 1
        return [rand_case(rng, b"begin")]
    if r < 0.42:
        stats["play"] += 1
        return [rand_case(rng, b"play") + b" " + rand_xy(rng)]
    if r < 0.50:
        stats["board"] += 1
        return rand_board_block(rng)
    if r < 0.56:
        stats["start"] += 1
        return [rand_case(rng, b"start") + b" " + (b"20" if rng.random() < 0.7 else rand_int_text(rng, -1, 30))]
    if r < 0.59:
        stats["rectstart"] += 1
        return [rand_case(rng, b"rectstart") + b" " + (b"20,20" if rng.random() < 0.6 else rand_xy(rng))]
    if r < 0.62:
        stats["restart"] += 1
        return [rand_case(rng, b"restart")]
    if r < 0.72:
        stats["info"] += 1
        key = rng.choice((b"timeout_turn", b"timeout_turn", b"time_left", b"max_memory", b"timeout_match",
                          b"game_type", b"rule", b"folder", b"unknown_key", b""))
        if key == b"timeout_turn":
            value = rng.choice((b"0", b"1", b"3", b"5", b"10", b"20", b"-5", b"abc", b"$8", b"0x10",
                                b"99999999999", b""))
        elif key == b"time_left":
            value = rng.choice((b"0", b"1", b"50", b"1000000000", b"2147483647", b"-1", b"zz"))
        elif key == b"folder":
            value = bytes(rng.randint(32, 126) for _ in range(rng.randint(0, 300)))
        else:
            value = rand_int_text(rng, -5, 5000)
        return [rand_case(rng, b"info") + b" " + key + b" " + value]
    if r < 0.78:
        stats["about"] += 1
        return [rand_case(rng, b"about")]
    if r < 0.81:
        stats["takeback"] += 1
        return [rand_case(rng, b"takeback") + b" " + rand_xy(rng)]
    stats["garbage"] += 1
    return [rand_garbage(rng)]


def make_session(rng, n_commands, stats):
    """The bytes of one session and the number of lines in it."""
    commands = [[b"INFO timeout_turn %d" % rng.choice((1, 5, 10, 20))]]
    if rng.random() < 0.8:
        commands.append([b"START 20"])
    for _ in range(n_commands):
        commands.append(rand_command(rng, stats))
    r = rng.random()
    if r < 0.8:
        commands.append([rng.choice((b"END", b"end", b"ENDGAME", b"End"))])
    # else: the input just ends (sometimes in the middle of a BOARD block)
    out = bytearray()
    for lines in commands:
        for line in lines:
            out += line + rng.choice((b"\r\n", b"\r\n", b"\n", b"\r"))
    if r >= 0.9 and out:
        out = out[:-1] if out.endswith(b"\n") else out  # an unfinished last line
    return bytes(out)


def run_session(engine_cmd, seed, n_commands, hang_s, out_dir, data=None):
    rng = random.Random(seed)
    stats = {k: 0 for k in ("turn", "begin", "play", "board", "start", "rectstart", "restart", "info", "about",
                            "takeback", "garbage")}
    if data is None:
        data = make_session(rng, n_commands, stats)
    lines = split_lines(data)
    session = Session(engine_cmd, data, hang_s, random.Random(seed ^ 0x5A5A))
    model = Model(session)
    fault = None
    try:
        model.run(lines)
        session.writer.join(timeout=hang_s)
        session.err_reader.join(timeout=hang_s)
        if session.err:
            fault = "wrote to standard error: %r" % bytes(session.err[:200])
    except Fault as e:
        fault = str(e)
    finally:
        session.close()
    if fault and out_dir:
        path = os.path.join(out_dir, "stress-fault-%d.bin" % seed)
        with open(path, "wb") as f:
            f.write(data)
        fault += " (input saved to %s)" % path
    return {"seed": seed, "fault": fault, "lines": len(lines), "bytes": len(data), "turns": session.turns,
            "max_turn_s": session.max_turn_s, "stats": stats}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--engine", default=os.path.join(here, "..", "build", "pbrain-kavrin"),
                    help="engine command (blank-separated words), e.g. \"wine pbrain-kavrin.exe\"")
    ap.add_argument("--seconds", type=float, default=60, help="run sessions for this long")
    ap.add_argument("--sessions", type=int, default=0, help="or run exactly this many sessions")
    ap.add_argument("--commands", type=int, default=300, help="commands per session")
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--hang", type=float, default=10.0, help="seconds without an expected reply = hang")
    ap.add_argument("--out", default=".", help="folder for the inputs of failing sessions")
    ap.add_argument("--replay", help="replay one saved session input")
    args = ap.parse_args()
    engine_cmd = shlex.split(args.engine)

    if args.replay:
        with open(args.replay, "rb") as f:
            result = run_session(engine_cmd, 0, 0, args.hang, None, f.read())
        print("replay: %d lines, %d turns, fault: %s" % (result["lines"], result["turns"], result["fault"]))
        return 1 if result["fault"] else 0

    base = args.seed if args.seed is not None else random.randrange(1 << 30)
    started = time.monotonic()
    totals = {"sessions": 0, "lines": 0, "bytes": 0, "turns": 0, "faults": 0, "max_turn_s": 0.0}
    kinds = {}
    faults = []
    next_index = 0
    lock = threading.Lock()

    def worker():
        nonlocal next_index
        while True:
            with lock:
                if args.sessions and next_index >= args.sessions:
                    return
                if not args.sessions and time.monotonic() - started >= args.seconds:
                    return
                seed = base + next_index
                next_index += 1
            result = run_session(engine_cmd, seed, args.commands, args.hang, args.out)
            with lock:
                totals["sessions"] += 1
                totals["lines"] += result["lines"]
                totals["bytes"] += result["bytes"]
                totals["turns"] += result["turns"]
                totals["max_turn_s"] = max(totals["max_turn_s"], result["max_turn_s"])
                for k, v in result["stats"].items():
                    kinds[k] = kinds.get(k, 0) + v
                if result["fault"]:
                    totals["faults"] += 1
                    faults.append((seed, result["fault"]))
                    print("FAULT seed %d: %s" % (seed, result["fault"]), flush=True)

    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for _ in range(args.jobs):
            pool.submit(worker)
    elapsed = time.monotonic() - started
    print("stress: base seed %d, %d sessions in %.0f s, %d lines (%d bytes) sent, %d turns answered, "
          "longest turn %.3f s" % (base, totals["sessions"], elapsed, totals["lines"], totals["bytes"],
                                   totals["turns"], totals["max_turn_s"]))
    print("commands: " + ", ".join("%s %d" % kv for kv in sorted(kinds.items())))
    print("%d passed, %d failed" % (totals["sessions"] - totals["faults"], totals["faults"]))
    return 1 if faults or totals["sessions"] == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
