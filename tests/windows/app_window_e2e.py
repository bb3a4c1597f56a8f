#!/usr/bin/env python3
"""The Windows program's window under wine: ostrel-desktop.exe started without
arguments serves its pages on 127.0.0.1 and opens them in Edge (else Chrome,
else the default browser) as an app window whose address carries a launch
code, never the token. Browser stand-ins record how they were started: our
stand-in executable placed where the program looks for Edge and Chrome, and
for the default browser a Linux script that wine's browser hand-off runs.

usage: app_window_e2e.py BUILD_WIN64 LINUX_OSTREL_SIM"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from wine_e2e import BUILD, HAVE_BUILDS, WINE, Program, Sim, Wine, processes_with, wait_for, windows_path

STAND_IN = os.path.join(BUILD, "tests", "windows", "stand_in", "chrome.exe")
EDGE = ("Program Files", "Microsoft", "Edge", "Application", "msedge.exe")
CHROME = ("Program Files", "Google", "Chrome", "Application", "chrome.exe")
LAUNCH = re.compile(r"--app=http://127\.0\.0\.1:(\d+)/#launch=([A-Za-z0-9_-]{43})")


@unittest.skipUnless(HAVE_BUILDS, "needs the Windows build and the Linux ostrel-sim")
class AppWindow(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="ostrel-win-app-")
        self.log = os.path.join(self.work, "browser.log")
        self.sim = Sim(self.work)
        Wine.start()
        for browser in (EDGE, CHROME):
            shutil.rmtree(Wine.drive_c(*browser[:2]), ignore_errors=True)
        self.programs = []

    def tearDown(self):
        for p in self.programs:
            p.stop()
        Wine.stop()
        self.sim.stop()
        if os.environ.get("OSTREL_E2E_KEEP") != "1":
            shutil.rmtree(self.work, ignore_errors=True)

    def install(self, where):
        path = Wine.drive_c(*where)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copy(STAND_IN, path)

    def start(self, run):
        program = Program(self.work, self.sim, run, {"OSTREL_BROWSER_STAND_IN_LOG": windows_path(self.log)},
                          serve=False)
        self.programs.append(program)
        return program

    def windows(self):
        """Each main stand-in process's arguments, in start order."""
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            lines = [line.rstrip("\r\n").split("\t") for line in f]
        return [line[1:] for line in lines if line[-1] != "--type=helper"]

    def test_edge_app_window_with_a_launch_code_ends_with_the_browser(self):
        self.install(EDGE)
        self.install(CHROME)
        program = self.start(1)
        [args] = wait_for("the app window", lambda: self.windows() or None)
        launch = LAUNCH.fullmatch(args[0])
        self.assertIsNotNone(launch, args)
        self.assertRegex(args[1], r"^--user-data-dir=C:\\users\\[^\\]+\\AppData\\Local\\ostrel-desktop\\ui$")
        self.assertEqual(args[2:], ["--window-size=1440,900", "--no-first-run", "--no-default-browser-check"])
        self.assertNotIn("token", " ".join(args))
        with open(program.out_path) as out:
            self.assertNotIn("#token=", out.read())
        self.assertEqual(processes_with("msedge.exe"), 2, "Edge, not Chrome, and its helper")

        # The code is good once, for the token; the token reaches the API.
        program.origin = f"http://127.0.0.1:{launch.group(1)}"
        code = json.dumps({"code": launch.group(2)}).encode()
        own = {"Origin": program.origin}
        self.assertEqual(program.post("/api/session", code, headers={"Origin": "http://evil.example"})[0], 403)
        status, text = program.post("/api/session", code, headers=own)
        self.assertEqual(status, 200, text)
        program.token = json.loads(text)["token"]
        self.assertEqual(program.post("/api/session", code, headers=own), (401, "launch code not valid"))
        session = program.call("Login", {"email": self.sim.info["email"], "password": "ostrel-demo"})
        self.assertTrue(session["authenticated"])
        program.call("Logout")  # the kept prefix's Credential Manager starts the next run empty

        # A second start asks the first for another window and ends.
        second = self.start(2)
        self.assertEqual(second.proc.wait(60), 0, second.errors())
        windows = wait_for("a second window", lambda: self.windows() if len(self.windows()) == 2 else None)
        again = LAUNCH.fullmatch(windows[1][0])
        self.assertEqual(again.group(1), launch.group(1), "the same server")
        self.assertNotEqual(again.group(2), launch.group(2))

        # The window's browser ends: so does the program.
        subprocess.run(["pkill", "-KILL", "-f", "msedge.exe"], check=False)
        self.assertEqual(program.proc.wait(60), 0, program.errors())
        program.origin = ""

    def test_chrome_when_there_is_no_edge(self):
        self.install(CHROME)
        program = self.start(1)
        [args] = wait_for("the app window", lambda: self.windows() or None)
        self.assertIsNotNone(LAUNCH.fullmatch(args[0]), args)
        self.assertEqual(processes_with("chrome.exe"), 2)
        program.origin = f"http://127.0.0.1:{LAUNCH.fullmatch(args[0]).group(1)}"
        subprocess.run(["pkill", "-KILL", "-f", "chrome.exe"], check=False)
        self.assertEqual(program.proc.wait(60), 0, program.errors())
        program.origin = ""

    def test_the_default_browser_gets_just_the_address(self):
        # Wine hands web addresses to the Linux browsers named in its
        # registry: here a script that writes its arguments down.
        opened = os.path.join(self.work, "default-browser.log")
        script = os.path.join(self.work, "default-browser")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{opened}"\n')
        os.chmod(script, 0o755)
        with open(os.path.join(self.work, "reg.out"), "w") as out:
            subprocess.check_call([WINE, "reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/d",
                                   script, "/f"], env=Wine.env(), stdout=out, stderr=out, stdin=subprocess.DEVNULL)
        program = self.start(1)

        def address():
            if not os.path.exists(opened):
                return None
            with open(opened) as f:
                return f.read().split()
        [url] = wait_for("the default browser", address)
        launch = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/#launch=[A-Za-z0-9_-]{43}", url)
        self.assertIsNotNone(launch, url)
        # No browser of ours to watch: the page asks the program to end.
        program.origin = f"http://127.0.0.1:{launch.group(1)}"
        self.assertEqual(program.post("/api/runtime/quit", token="wrong-token-0123456789")[0], 401)
        self.assertIsNone(program.proc.poll())
        status, text = program.post("/api/session", json.dumps({"code": url.split("=", 1)[1]}).encode())
        self.assertEqual(status, 200, text)
        program.token = json.loads(text)["token"]
        program.stop()
        self.assertEqual(program.proc.returncode, 0, program.errors())
        program.origin = ""


if __name__ == "__main__":
    # Arguments after the two builds name tests to run (e.g. AppWindow.test_x).
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
