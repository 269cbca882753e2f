#!/usr/bin/python3
"""The page in a real browser: headless Chromium (Debian's chromium and chromium-driver) driven by Selenium against
the site folder served on 127.0.0.1 (scripts/web-serve, with and without the cross-origin isolation headers).
  - the site folder: only the page's files, each compressed copy the same bytes, the favicon, the manifest's icons;
  - on a desktop: the build each kind of page gets, the title picture and the data the page loads against the
    native ones, Enter, the arrows, the boxes, the keys the page leaves to the browser, the fullscreen button, a
    hidden tab that pauses the run, a run ending in the game-over box, what the server sent;
  - offline: a reload with the network off and the server gone still reaches the title and plays;
  - on a phone (touch emulation, 390 x 844 and turned): a run started, walked, looked around and its game-over box
    closed by touch alone, with screenshots of both layouts;
  - the baseline build (?simd=0) with a broken texture file of the player's, and a browser without WebAssembly;
  - and no console errors anywhere.
    tests/web/page_test.py --site build-web/site --native build [--port 18181] [--shots DIR]"""
import argparse
import base64
import gzip
import hashlib
import importlib.machinery
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVE = importlib.machinery.SourceFileLoader("web_serve", os.path.join(ROOT, "scripts", "web-serve")).load_module()

GAME_FILES = ["t.qmd"] + [f"{n:02x}.qmd" for n in range(14)]
# What the site holds: the page's own files and each build's (scripts/web-site), nothing of the build trees.
SITE_FILES = {"index.html", "touch_controls.js", "quorvane.data", "manifest.webmanifest", "favicon.ico",
              "icons/quorvane-192.png", "icons/quorvane-512.png", "service-worker.js", "quorvane.js", "quorvane.wasm",
              "simd/quorvane.js", "simd/quorvane.wasm", "threads/quorvane.js", "threads/quorvane.wasm",
              "threads/quorvane.worker.js"}
FAVICON_SIZES = [16, 32, 48]
PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True}
PHONE_TURNED = {"width": 844, "height": 390, "deviceScaleFactor": 3, "mobile": True,
                "screenOrientation": {"type": "landscapePrimary", "angle": 90}}
VK_LBUTTON, VK_RETURN, VK_UP = 0x01, 0x0D, 0x26
TOUCH_INPUT_BASE = 0x3000
KEY_DOWN, KEY_UP, MOUSE_MOVE, BUTTON_DOWN, BUTTON_UP = 1, 2, 3, 4, 5
HIDDEN_SECONDS = 12
RETURN_WINDOW_S = 1.5
BURST_WINDOW_MS = 300
CAUGHT_WITHIN_S = 120  # standing still, the creatures end a run long before this

CANVAS_DIGEST = """(() => { const c = document.getElementById('canvas');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let h = 0, lit = 0;
  for (let i = 0; i < d.length; i += 4) { h = (h * 31 + d[i] + d[i+1] * 7 + d[i+2] * 13) >>> 0; if (d[i] + d[i+1] + d[i+2] > 30) ++lit; }
  return [h, lit, c.width, c.height]; })()"""

CANVAS_RGB = """(() => { const c = document.getElementById('canvas');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const out = new Uint8Array(c.width * c.height * 3);
  for (let i = 0, o = 0; i < d.length; i += 4) { out[o++] = d[i]; out[o++] = d[i+1]; out[o++] = d[i+2]; }
  let s = ''; for (let i = 0; i < out.length; i += 8192) s += String.fromCharCode.apply(null, out.subarray(i, i + 8192));
  return btoa(s); })()"""

# SHA-256 of each texture file in the page's /game, as the game reads them.
PAGE_DATA_HASHES = """const done = arguments[arguments.length - 1];
  Promise.all(arguments[0].map(n => crypto.subtle.digest('SHA-256', Module.FS.readFile('/game/' + n))
    .then(h => [n, Array.from(new Uint8Array(h)).map(b => b.toString(16).padStart(2, '0')).join('')])))
  .then(pairs => done(Object.fromEntries(pairs)), e => done({error: String(e)}));"""

# Whether the page's key handling leaves each key to the browser: a cancelable key press dispatched at the canvas.
KEYS_TAKEN = """return arguments[0].map(code => {
  const e = new KeyboardEvent('keydown', {code: code, key: code, bubbles: true, cancelable: true});
  document.getElementById('canvas').dispatchEvent(e);
  document.getElementById('canvas').dispatchEvent(new KeyboardEvent('keyup', {code: code, key: code, bubbles: true}));
  return [code, e.defaultPrevented]; });"""

# Every event the page's controls hand to the game from now on: [kind, virtual key, x, y, input].
RECORD_INPUT = """if (!window.qvInputs) { window.qvInputs = []; const push = Module.qvInput, move = Module.qvMovePointer;
  Module.qvInput = function(k, v, x, y, i) { qvInputs.push([k, v, x, y, i]); push(k, v, x, y, i); };
  Module.qvMovePointer = function(x, y) { move(x, y); const p = Module.qvPointer(); qvInputs.push([3, 0, p[0], p[1], 0]); }; }"""


def native_title_rgb(native, work):
    """The native game's first title frame, as raw RGB bytes (quorvane-replay and ImageMagick)."""
    script = os.path.join(work, "title.qvs")
    with open(script, "w") as f:
        f.write("1 close\n")
    subprocess.run([os.path.join(native, "quorvane-replay"), "--assets", os.path.join(native, "game"),
                    "--capture", "0", "--out", work, script], check=True, stdout=subprocess.DEVNULL)
    return subprocess.run(["/usr/bin/convert", os.path.join(work, "frame-000000.png"), "rgb:-"],
                          check=True, stdout=subprocess.PIPE).stdout


def decompressed(path, coding):
    with open(path, "rb") as f:
        data = f.read()
    if coding == "gzip":
        return gzip.decompress(data)
    return subprocess.run(["brotli", "-d", "-c", path], check=True, stdout=subprocess.PIPE).stdout


def favicon_sizes(data):
    """The square sizes of an ICO's PNG entries, each checked against its PNG header (None if malformed)."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        return None
    sizes = []
    for i in range(count):
        width, height, _, _, _, _, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        png = data[offset:offset + length]
        if png[:8] != b"\x89PNG\r\n\x1a\n":
            return None
        png_width, png_height = struct.unpack_from(">II", png, 16)
        if (width or 256) != png_width or (height or 256) != png_height:
            return None
        sizes.append(png_width)
    return sizes


class Page:
    """One headless Chromium with its own profile; keeps what its console said."""

    def __init__(self, metrics=None):
        self.profile = tempfile.mkdtemp(prefix="quorvane-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--window-size=900,800", "--user-data-dir=" + self.profile]:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium refuses to run as root otherwise
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.console = []
        if metrics:
            self.phone(metrics)

    def phone(self, metrics):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def open(self, url):
        """Loads the page and waits for its Play button."""
        self.driver.get(url)
        deadline = time.time() + 60
        while time.time() < deadline and not self.play_shown():
            time.sleep(0.2)

    def play_shown(self):
        found = self.driver.find_elements(By.ID, "play")  # none on the browser's own error page
        return bool(found) and found[0].is_displayed()

    def digest(self):
        return self.js("return " + CANVAS_DIGEST)

    def box_open(self):
        return self.driver.find_element(By.ID, "box").get_attribute("open") is not None

    def hold(self, key, seconds=0.15):
        ActionChains(self.driver).key_down(key).pause(seconds).key_up(key).perform()

    def frame_times(self, seconds):
        self.js("window.qvTimes = []; Module.qvFrame = () => qvTimes.push(performance.now());")
        time.sleep(seconds)
        return self.js("Module.qvFrame = null; return qvTimes;")

    def wait_for_box(self, seconds=CAUGHT_WITHIN_S):
        deadline = time.time() + seconds
        while time.time() < deadline and not self.box_open():
            time.sleep(0.25)
        return self.box_open()

    def center(self, element_id):
        return self.js("""const r = document.getElementById(arguments[0]).getBoundingClientRect();
                          return [r.left + r.width / 2, r.top + r.height / 2, r.width, r.height];""", element_id)

    def touch(self, kind, points):
        """A touch event with the fingers now down, {id: (x, y)} (none for the end of the last)."""
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": kind, "touchPoints": [{"x": x, "y": y, "id": i} for i, (x, y) in points.items()]})

    def tap(self, element_id):
        x, y, _, _ = self.center(element_id)
        self.touch("touchStart", {0: (x, y)})
        time.sleep(0.08)
        self.touch("touchEnd", {})

    def shot(self, path):
        self.driver.save_screenshot(path)

    def close(self):
        self.collect_console()
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def collect_console(self):
        try:
            self.console += [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        except Exception:  # a page gone offline may refuse; what it logged before was taken
            pass


class Checks:
    def __init__(self):
        self.failures = []

    def __call__(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            self.failures.append(what)


def serve(site, port, isolation, sent=None):
    server = SERVE.make_server(site, port, isolation, sent)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def check_site(site, check):
    found = set()
    for folder, _, names in os.walk(site):
        for n in names:
            found.add(os.path.relpath(os.path.join(folder, n), site))
    plain = {f for f in found if not f.endswith((".gz", ".br"))}
    check(plain == SITE_FILES, f"the site holds only the page's files ({sorted(plain ^ SITE_FILES)} amiss)")
    same, copies, rows = True, 0, []
    for f in sorted(plain & SITE_FILES):
        with open(os.path.join(site, f), "rb") as fh:
            data = fh.read()
        row = [f, len(data)]
        for coding, suffix in [("gzip", ".gz"), ("br", ".br")]:
            path = os.path.join(site, f + suffix)
            if os.path.exists(path):
                copies += 1
                same = same and decompressed(path, coding) == data
                row.append(os.path.getsize(path))
            else:
                row.append(None)
        rows.append(row)
    orphans = {f for f in found - plain if f[:-3] not in plain}
    check(same and copies > 0 and not orphans,
          f"each of the {copies} compressed copies holds its file's bytes ({sorted(orphans)} without a file)")
    big = [r for r in rows if r[1] > 4096 and not r[0].endswith(".png")]  # a PNG is compressed already
    check(all(r[2] is not None and r[2] < r[1] for r in big), "every file over 4 KB but the PNG icons has a gzip copy")
    for f, size, gz, br in rows:
        print(f"     {f:28} {size:9} gzip {gz if gz is not None else '-':>8} brotli {br if br is not None else '-':>8}")
    with open(os.path.join(site, "favicon.ico"), "rb") as fh:
        sizes = favicon_sizes(fh.read())
    check(sizes == FAVICON_SIZES, f"favicon.ico holds the icon at {FAVICON_SIZES} pixels ({sizes})")
    with open(os.path.join(site, "manifest.webmanifest")) as fh:
        manifest = json.load(fh)
    icons_ok = True
    for icon in manifest.get("icons", []):
        with open(os.path.join(site, icon["src"]), "rb") as fh:
            png = fh.read()
        side = struct.unpack_from(">II", png, 16)
        icons_ok = icons_ok and png[:4] == b"\x89PNG" and icon["sizes"] == f"{side[0]}x{side[1]}"
    check(icons_ok and len(manifest.get("icons", [])) >= 2 and manifest.get("start_url") == "./",
          "the web app manifest names its icons at their real sizes")


def desktop_visit(page, url, sent, native_rgb, native_hashes, shots, check):
    page.open(url)
    build, threads, isolated = page.js("return [Module.qvBuild, Module.qvThreads, crossOriginIsolated]")
    check(build == "threads" and threads >= 2 and isolated,
          f"a cross-origin isolated page gets the threaded SIMD build ({build}, {threads} threads)")
    hashes = page.driver.execute_async_script(PAGE_DATA_HASHES, GAME_FILES)
    check(hashes == native_hashes, "the texture files the page loads are the native make-assets files, byte for byte")
    page.driver.find_element(By.ID, "play").click()
    time.sleep(2)
    title = page.digest()
    page.shot(os.path.join(shots, "title.png"))
    check(title[2:] == [640, 480] and title[1] > 10000, "the title shows on the 640 x 480 canvas")
    page_rgb = base64.b64decode(page.js("return " + CANVAS_RGB))
    differing = sum(1 for i in range(0, min(len(page_rgb), len(native_rgb)), 3)
                    if page_rgb[i:i + 3] != native_rgb[i:i + 3])
    check(len(page_rgb) == len(native_rgb) and differing == 0,
          f"the threaded page's title picture is the native title frame ({differing} pixels differ)")
    # On the title, where no box can open by itself: during a run the creatures' game-over box may come up and
    # cover the button.
    names = page.js("""return Array.from(document.querySelectorAll('button, canvas'))
        .map(e => [e.id, e.getAttribute('aria-label') || e.textContent.trim()]);""")
    unnamed = [i for i, name in names if not name]
    labels = {i: name for i, name in names}
    check(not unnamed and labels.get("fullscreen") == "fullscreen" and labels.get("pad-up") == "walk forward"
          and labels.get("touch-jump") == "jump" and labels.get("canvas"),
          f"every control and the canvas have an accessible name ({unnamed} without)")
    fullscreen = page.driver.find_element(By.ID, "fullscreen")
    fullscreen.click()
    time.sleep(0.5)
    entered = page.js("return [!!document.fullscreenElement, document.getElementById('fullscreen').getAttribute('aria-pressed')]")
    fullscreen.click()
    time.sleep(0.5)
    left = page.js("return !document.fullscreenElement")
    check(entered == [True, "true"] and left, f"the fullscreen button enters fullscreen and leaves it ({entered}, {left})")
    focus = page.js("return document.activeElement.id")
    check(focus == "canvas", f"after the button the keys go to the game again (focus on {focus!r})")

    page.hold(Keys.ENTER)
    time.sleep(1.5)
    check(page.digest()[0] != title[0], "Enter starts a run")
    before = page.digest()
    page.hold(Keys.ARROW_LEFT, 0.6)
    page.hold(Keys.ARROW_UP, 0.6)
    time.sleep(0.3)
    page.shot(os.path.join(shots, "playing.png"))
    check(page.digest()[0] != before[0], "the arrows move the view")
    check(page.js("return window.scrollY") == 0, "the arrow keys do not scroll the page")
    # The left button locks the pointer: mouse-look follows the mouse's own motion, also past the canvas's edge.
    page.js("window.qvLocks = []; document.addEventListener('pointerlockchange', () => qvLocks.push(!!document.pointerLockElement));")
    rect = page.js("const r = document.getElementById('canvas').getBoundingClientRect(); return [r.left, r.top, r.right];")
    y = rect[1] + 200
    mouse = lambda kind, x, buttons: page.driver.execute_cdp_cmd("Input.dispatchMouseEvent", {
        "type": kind, "x": x, "y": y, "button": "left", "buttons": buttons, "clickCount": 1})
    mouse("mouseMoved", rect[0] + 300, 0)
    mouse("mousePressed", rect[0] + 300, 1)
    time.sleep(0.2)
    steps = list(range(int(rect[0]) + 350, int(rect[2]) + 120, 50))  # out past the right edge
    for x in steps:
        mouse("mouseMoved", x, 1)
    time.sleep(0.1)
    at_edge = page.js("return Module.qvPointer()")[0]
    mouse("mouseMoved", steps[-1] - 50, 1)  # 50 page pixels back, still outside the canvas
    time.sleep(0.1)
    back = page.js("return Module.qvPointer()")[0]
    mouse("mouseReleased", steps[-1] - 50, 0)
    time.sleep(0.2)
    locks = page.js("return qvLocks")
    scale = page.js("return Module.qvClientScale()")
    check(locks == [True, False] and at_edge == 639 and abs((639 - back) - 50 * scale) <= 1,
          f"the held left button locks the pointer and mouse-look follows the mouse past the edge "
          f"(locks {locks}, pointer {at_edge} then {back})")
    times = page.frame_times(2)
    gaps = sorted(b - a for a, b in zip(times, times[1:]))
    median = gaps[len(gaps) // 2] if gaps else 0
    check(29 <= median <= 33, f"frames are presented about 30 ms apart (median {median:.1f} ms over {len(gaps)})")
    taken = dict(page.js(KEYS_TAKEN, ["ArrowUp", "ShiftLeft", "Numpad0", "Tab", "F5", "F11", "F12", "Space",
                                      "Backspace", "Escape", "KeyR"]))
    own = [k for k, v in taken.items() if v]
    check(own == ["ArrowUp", "ShiftLeft", "Numpad0"], f"the page takes the game's keys only ({own})")

    page.hold(Keys.NUMPAD0)
    time.sleep(0.5)
    caption = page.driver.find_element(By.ID, "box-caption")
    opened, lang = page.box_open(), caption.get_attribute("lang")
    page.shot(os.path.join(shots, "information.png"))
    check(opened and caption.text != "" and lang == "ja",
          f"numeric-pad 0 opens the information box, its texts marked Japanese ({caption.text!r}, lang {lang})")
    ActionChains(page.driver).send_keys(Keys.ENTER).perform()
    time.sleep(0.5)
    check(not page.box_open(), "Enter closes the box")
    page.hold(Keys.NUMPAD0)
    time.sleep(0.5)
    reopened = page.box_open()
    ActionChains(page.driver).send_keys(Keys.ESCAPE).perform()
    time.sleep(0.5)
    check(reopened and not page.box_open(), f"Escape closes the box too (opened again: {reopened})")

    # Another tab for a while: the run pauses (no frame computed), keeps its place and paces as before on return.
    page.js("window.qvHiddenFrames = 0; Module.qvFrame = () => { if (document.hidden) ++qvHiddenFrames; };")
    main = page.driver.current_window_handle
    page.driver.switch_to.new_window("tab")
    page.driver.get("about:blank")
    time.sleep(HIDDEN_SECONDS)
    page.driver.close()
    page.driver.switch_to.window(main)
    hidden_frames = page.js("return qvHiddenFrames")
    sign = page.js("return document.getElementById('paused').hidden")
    deadline = time.time() + 3
    while time.time() < deadline and page.js("return Module.qvIsPaused()"):
        time.sleep(0.05)
    times = page.frame_times(RETURN_WINDOW_S)
    check(hidden_frames == 0 and not page.box_open() and len(times) > RETURN_WINDOW_S * 1000 / 60,
          f"a run in a hidden tab pauses: {hidden_frames} frames in {HIDDEN_SECONDS} s, no box, "
          f"{len(times)} frames after the return")
    # A frame waits 30 ms of the game's clock before its picture is finished and shown, so shown frames may come a
    # little closer than that; a burst of frames making up for the pause would come many times faster.
    most = max((sum(1 for t in times if start <= t < start + BURST_WINDOW_MS) for start in times), default=0)
    check(most <= BURST_WINDOW_MS / 30 + 2 and sign, f"back from the pause the frames keep the 30 ms pace, no "
          f"catch-up ({most} frames in the busiest {BURST_WINDOW_MS} ms), the sign gone")
    page.js("window.dispatchEvent(new Event('blur'))")
    time.sleep(0.3)
    shown = page.js("return !document.getElementById('paused').hidden")
    page.shot(os.path.join(shots, "paused.png"))
    page.js("window.dispatchEvent(new Event('focus'))")
    check(shown, "a page that loses the focus shows the Paused sign over its last picture")

    # Stand still until the creatures end the run.
    caught = page.wait_for_box()
    text = page.driver.find_element(By.ID, "box-text").text if caught else ""
    page.shot(os.path.join(shots, "game-over.png"))
    check(any(ord(ch) > 0x3000 for ch in text), f"the run ends in the game-over box with its Japanese text ({text!r})")
    ActionChains(page.driver).send_keys(Keys.ENTER).perform()
    total = sum(size for _, _, size in sent)
    plain = sum(os.path.getsize(os.path.join(page.site, p.split("?")[0].lstrip("/") or "index.html"))
                for p, _, _ in sent)
    coded = {c for _, c, _ in sent}
    print(f"     sent for the first visit (the page, the threaded build, the worker's cache): {len(sent)} requests, "
          f"{total / 1e6:.2f} MB ({plain / 1e6:.2f} MB uncompressed)")
    check("identity" not in coded, f"the server sent every file compressed ({sorted(coded)})")
    return title[0]


def offline_visit(page, url, server, check):
    """The second visit, with the network off and the server gone: everything from the worker's cache."""
    page.open(url)
    ready = page.driver.execute_async_script("""const done = arguments[0];
        navigator.serviceWorker.ready.then(() => caches.keys()).then(k => done(k), e => done(String(e)));""")
    page.open(url)  # now the worker is in charge of the page
    controlled = page.js("return !!navigator.serviceWorker.controller")
    server.shutdown()
    server.server_close()
    page.driver.execute_cdp_cmd("Network.enable", {})
    page.driver.execute_cdp_cmd("Network.emulateNetworkConditions",
                                {"offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
    page.open(url)
    play = page.play_shown()
    if play:
        page.driver.find_element(By.ID, "play").click()
    time.sleep(2)
    title = page.digest()
    page.hold(Keys.ENTER)
    time.sleep(1.5)
    playing = page.digest()
    check(controlled and len(ready) == 1 and ready[0].startswith("quorvane-") and play and title[1] > 10000
          and playing[0] != title[0],
          f"offline, a reload still reaches the title and plays (cache {ready}, controlled {controlled})")


def static_host_visit(page, url, native_rgb, check):
    """A host without the isolation headers: one thread at first, threads once the service worker adds them."""
    page.open(url)
    first = page.js("return [Module.qvBuild, crossOriginIsolated]")
    page.driver.find_element(By.ID, "play").click()
    time.sleep(2)
    page_rgb = base64.b64decode(page.js("return " + CANVAS_RGB))
    check(first == ["simd", False] and page_rgb == native_rgb,
          f"without the isolation headers the page runs the one-thread SIMD build, same picture ({first})")
    page.driver.execute_async_script("const done = arguments[0]; navigator.serviceWorker.ready.then(() => done(1));")
    page.open(url)
    second = page.js("return [Module.qvBuild, crossOriginIsolated]")
    page.driver.find_element(By.ID, "play").click()
    time.sleep(2)
    page_rgb = base64.b64decode(page.js("return " + CANVAS_RGB))
    check(second == ["threads", True] and page_rgb == native_rgb,
          f"the service worker isolates the page on the next visit: threads, same picture ({second})")


def touch_visit(page, url, shots, check):
    page.open(url)
    check(page.js("return document.body.classList.contains('touch')"), "a touch screen gets the touch controls")
    page.tap("play")
    time.sleep(2)
    title = page.digest()
    page.js(RECORD_INPUT)
    page.tap("canvas")
    time.sleep(1.5)
    started = page.digest()
    check(started[0] != title[0], "a tap on the picture starts a run")
    px, py, pw, _ = page.center("pad")
    forward = (px, py - pw * 0.38)
    cx, cy, _, _ = page.center("canvas")
    page.touch("touchStart", {1: forward})
    time.sleep(0.4)
    page.shot(os.path.join(shots, "touch-portrait.png"))
    page.touch("touchStart", {1: forward, 2: (cx, cy)})  # walking while looking around: two fingers
    for step in range(1, 13):
        page.touch("touchMove", {1: forward, 2: (cx - 6 * step, cy - step)})
        time.sleep(0.04)
    time.sleep(0.3)
    page.shot(os.path.join(shots, "touch-look.png"))
    boxes = [page.js("""const r = document.getElementById(arguments[0]).getBoundingClientRect();
        return [r.left, r.top, r.right, r.bottom];""", e) for e in ["stage", "pad", "touch-buttons"]]
    check(boxes[1][1] >= boxes[0][3] and boxes[2][1] >= boxes[0][3],
          f"upright, the pad and the buttons sit below the picture ({boxes})")
    looking = page.digest()
    page.touch("touchMove", {1: forward})
    page.touch("touchEnd", {})
    time.sleep(0.3)
    inputs = page.js("return qvInputs")
    walk = TOUCH_INPUT_BASE + 1
    camera = TOUCH_INPUT_BASE + 8
    seq = [(k, v, i) for k, v, _, _, i in inputs]

    def first(event, after=-1):
        return next((n for n in range(after + 1, len(seq)) if seq[n] == event), -1)
    walk_down = first((KEY_DOWN, VK_UP, walk))
    look_down = first((BUTTON_DOWN, VK_LBUTTON, camera), walk_down)
    walk_up = first((KEY_UP, VK_UP, walk), walk_down)
    moves = [(x, y) for k, _, x, y, _ in inputs[look_down + 1:] if k == MOUSE_MOVE] if look_down >= 0 else []
    check(0 <= walk_down < look_down < walk_up and looking[0] != started[0],
          "the pad walks while a second finger holds the camera button (multi-touch), and the view moves")
    check(bool(moves) and moves[-1][0] < 320 - 40 and moves[-1][1] < 240,
          f"dragging the picture moves the pointer the game sees from the centre ({moves[-1] if moves else None})")
    check((KEY_DOWN, VK_RETURN, TOUCH_INPUT_BASE + 9) in seq and (BUTTON_UP, VK_LBUTTON, camera) in seq,
          "the tap was Enter and the camera button is let go with the finger")

    page.phone(PHONE_TURNED)
    time.sleep(1)
    page.shot(os.path.join(shots, "touch-landscape.png"))
    stage, pad, buttons = (page.js("""const r = document.getElementById(arguments[0]).getBoundingClientRect();
        return [r.left, r.top, r.right, r.bottom];""", e) for e in ["stage", "pad", "touch-buttons"])
    check(pad[2] <= stage[0] and buttons[0] >= stage[2],
          f"turned, the pad and the buttons sit beside the picture (stage {stage}, pad {pad}, buttons {buttons})")
    page.phone(PHONE)
    time.sleep(0.5)

    caught = page.wait_for_box()
    page.shot(os.path.join(shots, "touch-game-over.png"))
    if caught:
        page.tap("box-ok")
        time.sleep(1)
    check(caught and not page.box_open(), "the game-over box closes with a tap on OK")
    after = page.digest()
    time.sleep(0.5)
    check(after[2:] == [640, 480] and page.js("return !Module.qvIsPaused()"), "the game goes on after the box")


# A standard gamepad the test holds: navigator.getGamepads gives it while window.qvPad is set.
FAKE_GAMEPAD = """window.qvPad = null;
  navigator.getGamepads = () => [window.qvPad];
  window.qvPlug = () => { window.qvPad = { index: 0, id: 'test pad', connected: true, mapping: 'standard',
    timestamp: 0, axes: [0, 0, 0, 0], buttons: Array.from({length: 17}, () => ({pressed: false, value: 0})) }; };
  window.qvButton = (b, down) => { qvPad.buttons[b] = {pressed: down, value: down ? 1 : 0}; };"""
PAD_SOUTH, PAD_BACK, PAD_START = 0, 8, 9


def gamepad_visit(page, url, check):
    """A gamepad in the browser's standard layout, polled once a frame and plugged in while the game runs."""
    page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": FAKE_GAMEPAD})
    page.open(url)
    # Repeated pixels only at a whole multiple of the screen's pixels (here 1:1 on a 640-wide page), else smoothed.
    whole = []
    for width in (640, 700):
        page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": 900, "deviceScaleFactor": 1, "mobile": False})
        time.sleep(0.3)
        whole.append(page.js("return document.getElementById('canvas').classList.contains('whole')"))
    page.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    check(whole == [True, False], f"the picture's pixels are repeated at 1:1 and smoothed at 700 / 640 ({whole})")
    page.driver.find_element(By.ID, "play").click()
    time.sleep(1.5)
    title = page.digest()
    page.js("qvPlug()")
    for button in (PAD_START, PAD_BACK, PAD_SOUTH):
        time.sleep(0.3)
        page.js("qvButton(arguments[0], true)", button)
        time.sleep(0.3)
        page.js("qvButton(arguments[0], false)", button)
        if button == PAD_START:
            time.sleep(1)
            started = page.digest()[0] != title[0]
        elif button == PAD_BACK:
            time.sleep(0.3)
            info = page.box_open()
    time.sleep(0.5)
    check(started and info and not page.box_open(),
          f"a gamepad plugged in starts a run with Start, opens the information box with Back and closes it with "
          f"south (started {started}, box {info})")


def no_webassembly_visit(page, url, check):
    """Without WebAssembly the page says why, on the page."""
    page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": "delete window.WebAssembly;"})
    page.driver.get(url)
    time.sleep(1)
    error = page.driver.find_element(By.ID, "error")
    check(error.is_displayed() and "WebAssembly" in error.text, f"without WebAssembly the page says so ({error.text!r})")


def baseline_visit(page, url, title_digest, native_hashes, shots, check):
    """A texture file of the player's that cannot be read leaves its surface untextured: a broken title file."""
    page.open(url + "?simd=0")
    build = page.js("return Module.qvBuild")
    slow = page.driver.find_element(By.ID, "slow")
    check(build == "baseline" and slow.is_displayed() and "slowly" in slow.text,
          f"without SIMD the page runs the baseline build and says in one line it will be slow ({slow.text!r})")
    hashes = page.driver.execute_async_script(PAGE_DATA_HASHES, GAME_FILES)
    check(hashes == native_hashes, "the baseline page loads the native texture files too")
    broken = os.path.join(shots, "t.qmd")
    with open(broken, "wb") as f:
        f.write(b"not a picture")
    page.driver.find_element(By.ID, "files").send_keys(broken)
    time.sleep(0.5)
    placed = page.driver.find_element(By.ID, "dropped").text
    page.driver.find_element(By.ID, "play").click()
    time.sleep(2)
    untextured = page.digest()
    page.shot(os.path.join(shots, "broken-title.png"))
    check("1 of 15" in placed and "t.qmd" in placed and untextured[0] != title_digest and untextured[2:] == [640, 480],
          f"a broken texture file of the player's leaves the title untextured and the game runs ({placed!r})")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--site", default="build-web/site")
    ap.add_argument("--native", default="build")
    ap.add_argument("--port", type=int, default=18181)
    ap.add_argument("--shots", default=None)
    args = ap.parse_args()
    shots = args.shots or tempfile.mkdtemp(prefix="quorvane-web-")
    os.makedirs(shots, exist_ok=True)
    check = Checks()
    native_rgb = native_title_rgb(args.native, shots)
    native_hashes = {}
    for n in GAME_FILES:
        with open(os.path.join(args.native, "game", n), "rb") as f:
            native_hashes[n] = hashlib.sha256(f.read()).hexdigest()

    check_site(args.site, check)
    sent = []
    isolated = serve(args.site, args.port, True, sent)
    plain_host = serve(args.site, args.port + 1, False)
    url = f"http://127.0.0.1:{args.port}/"
    pages = []

    def visit(run, *rest, metrics=None):
        page = Page(metrics)
        page.site = args.site
        pages.append(page)
        try:
            return run(page, *rest)
        finally:
            page.close()

    try:
        title = visit(desktop_visit, url, sent, native_rgb, native_hashes, shots, check)
        visit(static_host_visit, f"http://127.0.0.1:{args.port + 1}/", native_rgb, check)
        visit(touch_visit, url, shots, check, metrics=PHONE)
        visit(gamepad_visit, url, check)
        visit(baseline_visit, url, title, native_hashes, shots, check)
        visit(no_webassembly_visit, url, check)
        visit(offline_visit, url, isolated, check)
    finally:
        for server in (isolated, plain_host):
            server.shutdown()
    errors = [e["message"][:200] for p in pages for e in p.console]
    check(not errors, f"no console errors ({errors})")
    print(f"screenshots in {shots}")
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
