"""Drives the real program's main window through WebKitWebDriver (the program started with
--automation) and checks its pages.
  webdriver_pages.py ORVALE_BINARY roundtrip   a command's answer and an error through the bridge
  webdriver_pages.py ORVALE_BINARY tabs        every tab in both themes without a console error
  webdriver_pages.py ORVALE_BINARY invoke NAME ARGS_JSON...
                                               calls the commands in turn and prints each answer as
                                               "ANSWER {json}" ({"ok": value} or {"error": text})
  webdriver_pages.py ORVALE_BINARY sign-in     login answers a code, then get_state shows signedIn
Prints what failed and exits 1; exits 0 when every check passed, 77 when the program has no
commands yet (a build without them)."""
import json
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

binary, mode = sys.argv[1], sys.argv[2]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


port = free_port()
base = f"http://127.0.0.1:{port}"
driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)


def request(method, path, body=None, timeout=60):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + path, data=data, method=method, headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as reply:
            return json.loads(reply.read() or b"null")
    except urllib.error.HTTPError as e:
        return json.loads(e.read() or b"null")


def until(condition, timeout=60, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise SystemExit(f"FAIL: timed out waiting for {what}")
        time.sleep(0.05)


def ready():
    try:
        return request("GET", "/status", timeout=2).get("value", {}).get("ready")
    except (urllib.error.URLError, ConnectionError):
        return False


failures = []
session = None
try:
    until(ready, what="the driver")
    caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}}}}
    started = request("POST", "/session", caps, timeout=120)
    session = started.get("value", {}).get("sessionId")
    if not session:
        raise SystemExit(f"FAIL: no session: {started}")

    def run(script, *args):
        return request("POST", f"/session/{session}/execute/sync", {"script": script, "args": list(args)})["value"]

    def run_async(script, *args):
        return request("POST", f"/session/{session}/execute/async", {"script": script, "args": list(args)})["value"]

    until(lambda: run("return document.readyState === 'complete' && typeof window.orvale === 'object' && location.href"),
          what="the main page")
    url = run("return location.href")
    if url != "orvale://app/index.html":
        failures.append(f"main page at {url}")

    settle = ("const done = arguments[arguments.length - 1];"
              "window.orvale.invoke(arguments[0], arguments[1]).then((v) => done({ ok: v }),"
              " (e) => done({ type: typeof e, error: e }));")
    got = run_async(settle, "no_such_command", {"x": "</script>"})
    if got != {"type": "string", "error": "Unknown command: no_such_command"}:
        failures.append(f"unknown command answered {got}")
    state = run_async(settle, "get_state", {})
    if state == {"type": "string", "error": "Unknown command: get_state"}:
        print("SKIP: this build has no commands")
        sys.exit(77)
    if mode == "roundtrip":
        if state.get("ok", {}).get("version") != "0.5.1" or state["ok"].get("os") != "linux":
            failures.append(f"get_state answered {state}")
        # An event through the bridge: the microphone test's level from the virtual microphone.
        run("window.levels = []; window.orvale.listen('mic-level', (v) => window.levels.push(v));")
        got = run_async(settle, "mic_test_start", {"mic": ""})
        if got != {"ok": None}:
            failures.append(f"mic_test_start answered {got}")
        else:
            levels = until(lambda: run("return window.levels.length > 2 && window.levels"), what="mic-level events")
            if not all(isinstance(v, (int, float)) and 0 <= v <= 1 for v in levels):
                failures.append(f"mic-level payloads {levels}")
            run_async(settle, "mic_test_stop", {})
    elif mode == "tabs":
        tabs = run("return [...document.querySelectorAll('.nav-btn[data-tab]')].map((b) => b.dataset.tab)")
        if len(tabs) < 10:
            failures.append(f"tabs: {tabs}")
        for theme in ("light", "dark"):
            run("applyTheme(arguments[0])", theme)
            for tab in tabs:
                run("document.querySelector(`.nav-btn[data-tab=\"${arguments[0]}\"]`).click()", tab)
                shown = until(lambda: run_async(
                    "const done = arguments[arguments.length - 1];"
                    "requestAnimationFrame(() => setTimeout(() => done("
                    "!document.getElementById('tab-' + arguments[0]).classList.contains('hidden')), 50));", tab),
                    timeout=10, what=f"tab {tab}")
                if not shown:
                    failures.append(f"tab {tab} not shown")
            if run("return document.documentElement.dataset.theme") != theme:
                failures.append(f"theme {theme} not applied")
    elif mode == "invoke":
        calls = sys.argv[3:]
        for name, args in zip(calls[::2], calls[1::2]):
            got = run_async(settle, name, json.loads(args))
            print("ANSWER " + json.dumps({"error": got["error"]} if "error" in got else got), flush=True)
    elif mode == "sign-in":
        got = run_async(settle, "login", {})
        if not isinstance(got.get("ok"), str):
            failures.append(f"login answered {got}")
        else:
            def signed_in():
                answer = run_async(settle, "get_state", {}).get("ok") or {}
                return answer.get("signedIn") is True
            try:
                until(signed_in, timeout=60, what="signedIn in get_state")
            except SystemExit as e:
                failures.append(str(e))
    errors = run("return window.__orvaleConsoleErrors || null")
    if errors is None:
        failures.append("no console recorder in the page")
    elif errors:
        failures.append(f"console errors: {errors}")
finally:
    if session:
        request("DELETE", f"/session/{session}")
    driver.terminate()
    driver.wait()

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
