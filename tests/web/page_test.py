#!/usr/bin/python3
"""The page in a real browser: headless Chromium (Debian's chromium and chromium-driver) driven by Selenium
against the page served on 127.0.0.1. The title shows, Enter starts a run, the arrows move the view,
numeric-pad 0 opens the information box and Enter closes it, and a run ends in the game-over box.
    tests/web/page_test.py --build build-web [--port 18181] [--shots DIR]"""
import argparse
import base64
import functools
import http.server
import os
import shutil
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


def native_title_rgb(native, work):
    """The native game's first title frame, as raw RGB bytes (quorvane-replay and ImageMagick)."""
    script = os.path.join(work, "title.qvs")
    with open(script, "w") as f:
        f.write("1 close\n")
    subprocess.run([os.path.join(native, "quorvane-replay"), "--assets", os.path.join(native, "game"),
                    "--capture", "0", "--out", work, script], check=True, stdout=subprocess.DEVNULL)
    return subprocess.run(["/usr/bin/convert", os.path.join(work, "frame-000000.png"), "rgb:-"],
                          check=True, stdout=subprocess.PIPE).stdout


PROFILES = []


def new_driver():
    PROFILES.append(tempfile.mkdtemp(prefix="quorvane-chromium-"))
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=900,800",
                 "--user-data-dir=" + PROFILES[-1]]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to run as root otherwise
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def wait_ready(driver, url):
    driver.get(url)
    deadline = time.time() + 60
    while time.time() < deadline and not driver.find_element(By.ID, "play").is_displayed():
        time.sleep(0.2)


def hold(driver, key, seconds=0.15):
    ActionChains(driver).key_down(key).pause(seconds).key_up(key).perform()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build-web")
    ap.add_argument("--native", default="build")
    ap.add_argument("--port", type=int, default=18181)
    ap.add_argument("--shots", default=None)
    args = ap.parse_args()
    shots = args.shots or tempfile.mkdtemp(prefix="quorvane-web-")
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=args.build)
    handler.log_message = lambda *a: None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    url = f"http://127.0.0.1:{args.port}/quorvane.html"
    driver = new_driver()
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            failures.append(what)

    try:
        wait_ready(driver, url)
        driver.find_element(By.ID, "play").click()
        time.sleep(2)
        title = driver.execute_script("return " + CANVAS_DIGEST)
        driver.save_screenshot(os.path.join(shots, "title.png"))
        check(title[2:] == [640, 480] and title[1] > 10000, "the title shows on the 640 x 480 canvas")
        simd = driver.execute_script("return Module.qvSimd")
        loaded = driver.execute_script("return Array.from(document.scripts).map(s => s.src).join(' ')")
        check(simd and "simd/quorvane.js" in loaded, "a browser with WebAssembly SIMD gets the SIMD build")
        page_rgb = base64.b64decode(driver.execute_script("return " + CANVAS_RGB))
        native_rgb = native_title_rgb(args.native, shots)
        differing = sum(1 for i in range(0, min(len(page_rgb), len(native_rgb)), 3)
                        if page_rgb[i:i + 3] != native_rgb[i:i + 3])
        check(len(page_rgb) == len(native_rgb) and differing == 0,
              f"the page's title picture is the native title frame ({differing} pixels differ)")
        hold(driver, Keys.ENTER)
        time.sleep(1.5)
        playing = driver.execute_script("return " + CANVAS_DIGEST)
        check(playing[0] != title[0], "Enter starts a run")
        before = driver.execute_script("return " + CANVAS_DIGEST)
        hold(driver, Keys.ARROW_LEFT, 0.6)
        hold(driver, Keys.ARROW_UP, 0.6)
        time.sleep(0.3)
        after = driver.execute_script("return " + CANVAS_DIGEST)
        driver.save_screenshot(os.path.join(shots, "playing.png"))
        check(after[0] != before[0], "the arrows move the view")
        check(driver.execute_script("return window.scrollY") == 0, "the arrow keys do not scroll the page")
        # The busy 30 ms wait yields to the browser and still paces the frames.
        driver.execute_script("window.qvTimes = []; Module.qvFrame = () => qvTimes.push(performance.now());")
        time.sleep(2)
        times = driver.execute_script("Module.qvFrame = null; return qvTimes;")
        gaps = sorted(b - a for a, b in zip(times, times[1:]))
        median = gaps[len(gaps) // 2] if gaps else 0
        check(29 <= median <= 33, f"frames are presented about 30 ms apart (median {median:.1f} ms over {len(gaps)})")
        hold(driver, Keys.NUMPAD0)
        time.sleep(0.5)
        box = driver.find_element(By.ID, "box")
        opened = box.get_attribute("open") is not None
        caption = driver.find_element(By.ID, "box-caption").text
        driver.save_screenshot(os.path.join(shots, "information.png"))
        check(opened and caption != "", f"numeric-pad 0 opens the information box ({caption!r})")
        ActionChains(driver).send_keys(Keys.ENTER).perform()
        time.sleep(0.5)
        check(box.get_attribute("open") is None, "Enter closes the box")
        hold(driver, Keys.NUMPAD0)
        time.sleep(0.5)
        reopened = box.get_attribute("open") is not None
        ActionChains(driver).send_keys(Keys.ESCAPE).perform()
        time.sleep(0.5)
        check(reopened and box.get_attribute("open") is None,
              f"Escape closes the box too (opened again: {reopened})")
        # Stand still until the creatures end the run.
        deadline = time.time() + 240
        text = ""
        while time.time() < deadline:
            if box.get_attribute("open") is not None:
                text = driver.find_element(By.ID, "box-text").text
                break
            time.sleep(0.5)
        driver.save_screenshot(os.path.join(shots, "game-over.png"))
        check(any(ord(ch) > 0x3000 for ch in text), f"the run ends in the game-over box with its Japanese text ({text!r})")
    finally:
        driver.quit()

    # A texture file of the player's that cannot be read leaves its surface untextured: a broken title file.
    # (The baseline build, without SIMD, this time.)
    driver = new_driver()
    try:
        wait_ready(driver, url + "?simd=0")
        broken = os.path.join(shots, "t.qmd")
        with open(broken, "wb") as f:
            f.write(b"not a picture")
        driver.find_element(By.ID, "files").send_keys(broken)
        time.sleep(0.5)
        placed = driver.find_element(By.ID, "dropped").text
        driver.find_element(By.ID, "play").click()
        time.sleep(2)
        untextured = driver.execute_script("return " + CANVAS_DIGEST)
        driver.save_screenshot(os.path.join(shots, "broken-title.png"))
        check("15" in placed and untextured[0] != title[0] and untextured[2:] == [640, 480],
              f"a broken texture file of the player's leaves the title untextured and the game runs ({placed!r})")
    finally:
        driver.quit()

    # Without WebAssembly the page says why, on the page.
    driver = new_driver()
    try:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": "delete window.WebAssembly;"})
        driver.get(url)
        time.sleep(1)
        error = driver.find_element(By.ID, "error")
        check(error.is_displayed() and "WebAssembly" in error.text, f"without WebAssembly the page says so ({error.text!r})")
    finally:
        driver.quit()
        server.shutdown()
    for profile in PROFILES:
        shutil.rmtree(profile, ignore_errors=True)
    print(f"screenshots in {shots}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
