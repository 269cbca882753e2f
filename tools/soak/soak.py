#!/usr/bin/env python3
"""Soak run: replays the real game for many frames with a seeded random input script and reports the
resident memory of the replay process at two frames (by default 1,000 and the last one).

    tools/soak/soak.py --replay build/quorvane-replay --frames 200000 --seed 7 [--assets DIR]
    tools/soak/soak.py --write-script FILE --frames N --seed S     (only writes the script)

Exit status: 0 when the replay ended cleanly (exit code 0: a sanitizer build that finds an error or a leak
exits otherwise) and the memory grew by less than --max-growth-kb; 1 otherwise.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
import time

KEYS = ["UP", "DOWN", "LEFT", "RIGHT", "SHIFT", "LBUTTON", "NUMPAD0", "RETURN"]
# Frames the replay runs past the last measured one (see main).
MEASURE_MARGIN_FRAMES = 200
# Frames between the pictures drawn before the early measurement (see main).
WARM_UP_CAPTURE_STEP = 20
FRAME_RE = re.compile(rb'^\{"frame":(\d+),"state"')


def make_script(frames, seed):
    """A random but reproducible script: keys go down and up, the mouse wanders, Enter restarts runs."""
    rng = random.Random(seed)
    down = set()
    lines = [f"# soak script, seed {seed}, {frames} frames"]
    frame = 0
    while frame < frames:
        frame += rng.randint(1, 12)
        if frame >= frames:
            break
        roll = rng.random()
        if roll < 0.15:
            lines.append(f"{frame} mouse {rng.randint(0, 639)} {rng.randint(0, 479)}")
            continue
        key = rng.choice(KEYS)
        if key in down:
            lines.append(f"{frame} up {key}")
            down.discard(key)
        else:
            lines.append(f"{frame} down {key}")
            down.add(key)
    return "\n".join(lines) + "\n"


def resident_kb(pid):
    """The process's resident set in kB, or None once it has gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--replay", default="build/quorvane-replay")
    parser.add_argument("--frames", type=int, default=200000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--assets", default=None)
    parser.add_argument("--early-frame", type=int, default=1000)
    parser.add_argument("--max-growth-kb", type=int, default=1024)
    parser.add_argument("--sample-every", type=int, default=10000, help="also print the resident memory this often")
    parser.add_argument("--capture-every", type=int, default=5000,
                        help="rasterise and save the picture of every Nth frame (the replay draws no others)")
    parser.add_argument("--write-script", default=None)
    args = parser.parse_args()

    script = make_script(args.frames, args.seed)
    if args.write_script:
        with open(args.write_script, "w") as out:
            out.write(script)
        return 0

    # The replay runs a few frames beyond the last one measured: the trace pipe holds only a few frames'
    # lines, so the process is certainly still running (not tearing down) when the line of the measured
    # frame is read and its memory sampled.
    command = [args.replay, "--frames", str(args.frames + MEASURE_MARGIN_FRAMES), "--trace", "-"]
    if args.assets:
        command += ["--assets", args.assets]
    captures = tempfile.TemporaryDirectory(prefix="soak-captures-")
    if args.capture_every > 0:
        # The replay rasterises only the frames it captures, and the device fills some caches on first use
        # (per texture, per state). Frames drawn often before the early measurement warm those up, so that the
        # two measurements compare like with like; after it, every Nth frame keeps the rasteriser in the run.
        frames = list(range(0, args.early_frame - 1, WARM_UP_CAPTURE_STEP))
        frames += list(range(args.capture_every, args.frames, args.capture_every))
        command += ["--capture", ",".join(str(f) for f in frames), "--out", captures.name]
    command.append("-")
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    process.stdin.write(script.encode())
    process.stdin.close()

    early = late = None
    last = -1
    started = time.monotonic()
    for line in process.stdout:
        match = FRAME_RE.match(line)
        if not match:
            continue
        last = int(match.group(1))
        # Frame numbers count from 0, so "at frame N" is the state after N frames: the line of index N - 1.
        done = last + 1
        if done == args.early_frame:
            early = resident_kb(process.pid)
        if done == args.frames:
            late = resident_kb(process.pid)
        if args.sample_every and done % args.sample_every == 0:
            rate = done / max(time.monotonic() - started, 1e-6)
            print(f"frame {done}: resident {resident_kb(process.pid)} kB, {rate:.0f} frames/s", flush=True)
    code = process.wait()
    pictures = len([name for name in os.listdir(captures.name) if name.endswith(".png")])
    captures.cleanup()
    print(f"pictures drawn and saved: {pictures}")
    print(f"frames replayed: {last + 1}, exit code {code}")
    print(f"resident at frame {args.early_frame}: {early} kB; at frame {args.frames}: {late} kB")
    if code != 0 or early is None or late is None:
        return 1
    growth = late - early
    print(f"growth: {growth} kB (limit {args.max_growth_kb} kB)")
    return 0 if growth < args.max_growth_kb else 1


if __name__ == "__main__":
    sys.exit(main())
