#!/usr/bin/env python3
"""Writes the journal reproducers of tests/fuzz/regressions/journal/ (and journal-budget/) from the recorded run in
tests/fuzz/corpus/journal/ and from hand-made records. Each file is a fuzz input: a first byte 0 (the rest is a
whole journal file) or 1 (the rest is raw records, which the target and the tests compress behind a plain
header). tests/tools/journal_reproducers_test.cpp holds what each must give.
    tests/fuzz/make_journal_reproducers.py [OUT_DIR]"""
import os
import sys
import zlib

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BASE = os.path.join(TOP, "tests/fuzz/corpus/journal/window-run.qvj.bin")
HEADER = b"quorvane-journal 1\ngame 1.4\n"

POLL, KEY_DOWN, KEY_UP, BUTTON_DOWN, BUTTON_UP, MOVE, CLOSE, CLOCK, CALENDAR = 1, 2, 3, 4, 5, 6, 7, 8, 9
PRESENT, PRESENT_FAILED, BOX, OPEN_WINDOW, WINDOW_OPEN, CHECKPOINT, END, PAUSE = 10, 11, 12, 13, 14, 15, 16, 17
VK_RETURN = 13


def varint(v):
    out = bytearray()
    while v >= 0x80:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    out.append(v)
    return bytes(out)


def zigzag(v):
    return (v << 1) ^ (v >> 63) if v < 0 else v << 1


def read_varint(body, at):
    v, shift = 0, 0
    while True:
        b = body[at]
        at += 1
        v |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            return v, at


def unzigzag(v):
    return (v >> 1) ^ -(v & 1)


def decode(body):
    """Records as dicts with absolute readings."""
    records, at, ms, sec, x, y = [], 0, 0, 0, 0, 0
    while at < len(body):
        tag = body[at]
        at += 1
        r = {"op": tag}
        if tag in (KEY_DOWN, KEY_UP):
            r["key"], at = read_varint(body, at)
        elif tag in (BUTTON_DOWN, BUTTON_UP, MOVE):
            if tag != MOVE:
                r["key"], at = read_varint(body, at)
            a, at = read_varint(body, at)
            b, at = read_varint(body, at)
            x, y = x + unzigzag(a), y + unzigzag(b)
            r["x"], r["y"] = x, y
        elif tag == CLOCK:
            step, at = read_varint(body, at)
            r["count"], at = read_varint(body, at)
            ms = (ms + step) & 0xFFFFFFFF
            r["ms"] = ms
        elif tag == CALENDAR:
            step, at = read_varint(body, at)
            sec += unzigzag(step)
            r["seconds"] = sec
        elif tag in (BOX, PAUSE):
            r["hash" if tag == BOX else "length"], at = read_varint(body, at)
        elif tag in (OPEN_WINDOW, WINDOW_OPEN):
            r["result"] = body[at]
            at += 1
        elif tag == CHECKPOINT:
            _, at = read_varint(body, at)
            _, at = read_varint(body, at)
            _, at = read_varint(body, at)
        records.append(r)
    return records


def encode(records):
    """Bytes of the records, readings as steps; checkpoints recomputed from the records before them."""
    out, ms, sec, x, y, frames = bytearray(), 0, 0, 0, 0, 0
    for r in records:
        tag = r["op"]
        out.append(tag)
        if tag in (KEY_DOWN, KEY_UP):
            out += varint(r["key"])
        elif tag in (BUTTON_DOWN, BUTTON_UP, MOVE):
            if tag != MOVE:
                out += varint(r["key"])
            out += varint(zigzag(r["x"] - x)) + varint(zigzag(r["y"] - y))
            x, y = r["x"], r["y"]
        elif tag == CLOCK:
            out += varint((r["ms"] - ms) & 0xFFFFFFFF) + varint(r["count"])
            ms = r["ms"]
        elif tag == CALENDAR:
            out += varint(zigzag(r["seconds"] - sec))
            sec = r["seconds"]
        elif tag in (BOX, PAUSE):
            out += varint(r["hash" if tag == BOX else "length"])
        elif tag in (OPEN_WINDOW, WINDOW_OPEN):
            out.append(r["result"])
        elif tag == CHECKPOINT:
            out += varint(frames) + varint(ms) + varint(zigzag(sec))
        if tag in (PRESENT, PRESENT_FAILED):
            frames += 1
    return bytes(out)


def recorded_run():
    data = open(BASE, "rb").read()[1:]
    return decode(zlib.decompress(data[data.index(b"\ndata\n") + 6:]))


def whole_file(header_lines, records_bytes):
    return b"\0" + HEADER + header_lines + b"data\n" + zlib.compress(records_bytes)


def records_only(records_bytes):
    return b"\1" + records_bytes


def step_clock_at_frame(records, frame, step):
    """The recorded run with the frame wait of `frame` reading the clock once, `step` ms after the reading before
    it: the wait ends there (a step of 30 ms or more, or one that goes back before the wait began), so its other
    readings go, and every later reading moves as far as the wait's end did, so the waits after it see what they
    saw."""
    presents = [i for i, r in enumerate(records) if r["op"] in (PRESENT, PRESENT_FAILED)]
    wait = [i for i in range(presents[frame - 1] + 1, presents[frame]) if records[i]["op"] == CLOCK]
    before = max(i for i in range(presents[frame - 1]) if records[i]["op"] == CLOCK)
    ended = (records[before]["ms"] + step) & 0xFFFFFFFF
    shift = (ended - records[wait[-1]]["ms"]) & 0xFFFFFFFF
    out = []
    for i, r in enumerate(records):
        r = dict(r)
        if i in wait[1:]:
            continue
        if i == wait[0]:
            r["ms"], r["count"] = ended, 1
        elif i > wait[0] and r["op"] == CLOCK:
            r["ms"] = (r["ms"] + shift) & 0xFFFFFFFF
        out.append(r)
    return out


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "tests/fuzz/regressions/journal")
    os.makedirs(out_dir, exist_ok=True)
    run = recorded_run()
    data = open(BASE, "rb").read()[1:]
    assert encode(run) == zlib.decompress(data[data.index(b"\ndata\n") + 6:]), "the codec reads the run back whole"
    opened = bytes([OPEN_WINDOW, 1, WINDOW_OPEN, 1])
    files = {}
    # Header lines that name files other than the game's fifteen, or one twice.
    for name, line in [("texture-name-is-a-folder", b"texture . 4096 0123456789abcdef\n"),
                       ("texture-name-leaves-the-folder", b"texture ../../dev/zero 1 0123456789abcdef\n"),
                       ("texture-name-is-absolute", b"texture /dev/stdin missing\n"),
                       ("texture-named-twice", b"texture 00.qmd missing\ntexture 00.qmd missing\n")]:
        files[name] = whole_file(line, opened + bytes([END]))
    # A header that would retitle and clear the terminal it is printed on.
    files["header-with-terminal-escapes"] = (b"\0quorvane-journal 1\x1b]0;owned\x07\x1b[2J\ngame 1.4\ndata\n" +
                                             zlib.compress(opened + bytes([END])))
    # The recorded run with its window never opened: the game runs on without one, and no close reaches it.
    never = [dict(r) for r in run]
    assert never[0]["op"] == OPEN_WINDOW
    never[0]["result"] = 0
    files["window-never-opened"] = records_only(encode(never))
    # Clock runs: one record of 2^32 - 1 equal readings, and two records of one reading that add up past the limit.
    files["clock-run-of-4294967295"] = records_only(opened + bytes([CLOCK]) + varint(0) + varint(0xFFFFFFFF))
    files["clock-runs-add-up"] = records_only(opened + bytes([CLOCK]) + varint(7) + varint(3000000) +
                                              bytes([CLOCK]) + varint(0) + varint(3000000))
    # More input events before one frame than the game's queue may hold.
    files["events-before-a-frame"] = whole_file(b"", opened + bytes([KEY_DOWN, VK_RETURN]) * ((1 << 20) + 1) +
                                               bytes([POLL]))
    # The recorded run with its clock stepping an hour, and 2^32 - 1 ms, in the middle: a paced playback
    # waits at most a second for either.
    files["clock-step-of-an-hour"] = records_only(encode(step_clock_at_frame(run, 30, 3600 * 1000)))
    files["clock-step-of-4294967295"] = records_only(encode(step_clock_at_frame(run, 30, 0xFFFFFFFF)))
    # Too slow a seed to mutate (a million records to check each time): kept beside the target's own, like the
    # image budget files, and replayed by the tests only.
    budget = {"events-before-a-frame"}
    for name, data in files.items():
        folder = out_dir + "-budget" if name in budget else out_dir
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    print("\n".join(f"{len(files[n]):8d} {n}" for n in sorted(files)))


if __name__ == "__main__":
    main()
