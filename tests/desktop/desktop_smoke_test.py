#!/usr/bin/env python3
"""ostrel-desktop end to end: the real program in a virtual X display.

    OSTREL_DESKTOP=path/to/ostrel-desktop OSTREL_X_PROBE=path/to/x_probe \
        OSTREL_SIM=path/to/ostrel-sim OSTREL_SMOKE_OUT=dir desktop_smoke_test.py

The program must be built with OSTREL_SMOKE_HOOK. Each run gets its own home
and XDG directories, its own session bus (dbus-run-session) with a private
keyring, and the service addresses pointing at a closed loopback port, so
nothing leaves the machine; the window run gets its releases from ostrel-sim,
whose installer digest is made wrong so that an update sends its progress
events and stops before any hand-off.
The window's picture is kept as OSTREL_SMOKE_OUT/desktop-window.png.
"""

import fcntl
import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
APP = os.environ.get("OSTREL_DESKTOP", "")
PROBE = os.environ.get("OSTREL_X_PROBE", "")
SIM = os.environ.get("OSTREL_SIM", "")
OUT = os.environ.get("OSTREL_SMOKE_OUT") or tempfile.gettempdir()
SCRIPT = os.path.join(HERE, "smoke_page.js")
CLOSED = "http://127.0.0.1:1"


class Xvfb:
    """A private X server on a display number it picks itself."""

    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([r], [], [], 1)
            if ready:
                chunk = os.read(r, 16)
                if not chunk:
                    break
                number += chunk
        os.close(r)
        if not number.endswith(b"\n"):
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Run:
    """ostrel-desktop started with its output collected line by line."""

    def __init__(self, argv, env):
        # A group of its own, so a run that hangs goes with everything it started.
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     start_new_session=True)
        self.lines, self.err = [], []
        self.cond = threading.Condition()
        self.readers = [threading.Thread(target=self._read, args=(self.proc.stdout, self.lines), daemon=True),
                        threading.Thread(target=self._read, args=(self.proc.stderr, self.err), daemon=True)]
        for t in self.readers:
            t.start()

    def _read(self, stream, into):
        for raw in stream:
            with self.cond:
                into.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self.cond.notify_all()

    def wait_line(self, prefix, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines:
                    if line.startswith(prefix):
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None and not any(t.is_alive() for t in self.readers):
                    return None
                self.cond.wait(min(left, 0.5))

    def finish(self, timeout):
        """Exit status within `timeout` seconds, or None (the process is killed)."""
        try:
            status = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
            status = None
        for t in self.readers:
            t.join(timeout=10)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return status

    def stderr(self):
        return "\n".join(self.err)


class DesktopTest(unittest.TestCase):
    def setUp(self):
        if not APP:
            self.skipTest("OSTREL_DESKTOP not set")
        self.home = tempfile.mkdtemp(prefix="ostrel-desktop-test-")
        os.makedirs(os.path.join(self.home, "run"), mode=0o700)

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def env(self, display=None, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("OSTREL_", "XDG_", "DBUS_", "DISPLAY"))}
        h = self.home
        env.update(
            HOME=h, XDG_CONFIG_HOME=os.path.join(h, "config"), XDG_DATA_HOME=os.path.join(h, "data"),
            XDG_CACHE_HOME=os.path.join(h, "cache"), XDG_RUNTIME_DIR=os.path.join(h, "run"),
            WEBKIT_DISABLE_DMABUF_RENDERER="1", NO_AT_BRIDGE="1",
            OSTREL_API_BASE_URL=CLOSED, OSTREL_IPPOOL_QUERY_BASE_URL=CLOSED, OSTREL_IPPOOL_REGION_BASE_URL=CLOSED,
            OSTREL_UPSTREAM_ADDR="127.0.0.1:1", OSTREL_IPGEO_URLS=",".join([CLOSED + "/geo"] * 4))
        if display:
            env["DISPLAY"] = display
        env.update(extra)
        return env

    def start(self, env):
        # The page asks for the session at once: a private, unlocked keyring
        # on the run's own bus answers (an activated one would want a prompt).
        inner = ('eval "$(printf desktop-test | gnome-keyring-daemon --daemonize --unlock --components=secrets)"; '
                 'export GNOME_KEYRING_CONTROL; "$0"; status=$?; kill "$GNOME_KEYRING_PID"; exit $status')
        return Run(["dbus-run-session", "--", "sh", "-c", inner, APP], env)


class Sim:
    """ostrel-sim on loopback, its listeners read from its first line."""

    def __init__(self, home):
        self.proc = subprocess.Popen([SIM, "--ca-file", os.path.join(home, "sim-ca.pem")],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.first = json.loads(self.proc.stdout.readline())

    def admin(self, what, body):
        req = urllib.request.Request(self.first["api"] + "/__sim/" + what, data=body.encode(), method="POST")
        with urllib.request.urlopen(req, timeout=10) as reply:
            return reply.status

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()


class WindowRun(DesktopTest):
    def setUp(self):
        super().setUp()
        if not PROBE or not SIM:
            self.skipTest("OSTREL_X_PROBE or OSTREL_SIM not set")
        self.x = Xvfb()
        self.sim = Sim(self.home)
        self.assertEqual(self.sim.admin("release", json.dumps({"version": "1.0.9", "sha256": "0" * 64})), 200)

    def tearDown(self):
        self.sim.close()
        self.x.close()
        super().tearDown()

    def run_page(self, picture):
        """One run: the page script's result, and what the probe saw."""
        run = self.start(self.env(self.x.display, OSTREL_SMOKE_SCRIPT=SCRIPT,
                                  OSTREL_RELEASE_BASE_URL=self.sim.first["release"],
                                  OSTREL_EXTRA_CA_FILE=self.sim.first["ca_file"]))
        line = run.wait_line("smoke", 90)
        if line is None or not line.startswith("smoke: "):
            status = run.finish(5)
            self.fail(f"no page result (status {status}): {line}\nstderr:\n{run.stderr()}")
        probe = subprocess.run([PROBE, "ostrel-desktop", picture], env={**os.environ, "DISPLAY": self.x.display},
                               capture_output=True, text=True, timeout=60)
        status = run.finish(30)
        self.assertEqual(probe.returncode, 0, probe.stderr)
        seen = dict(l.split("=", 1) for l in probe.stdout.splitlines() if "=" in l)
        self.assertEqual(status, 0, "the page's quit() did not end the program in time\n" + run.stderr())
        self.assertNotIn("Error:", run.stderr())
        return json.loads(line[len("smoke: "):]), seen

    def test_page_calls_the_program_and_quits_it(self):
        first, seen = self.run_page(os.path.join(OUT, "desktop-window.png"))

        self.assertEqual(first["href"], "app://localhost/")
        self.assertEqual(first["transport"], "window")
        # Every geolocation provider is unreachable: an unknown network, eligible.
        self.assertEqual(first["localNetwork"], {"ip": "", "country": "", "country_code": "", "eligible": True,
                                                 "not_eligible_reason": "", "source": ""})
        self.assertEqual(first["forwards"], {"results": []})
        # A failure arrives as the program's text, a plain string.
        self.assertEqual(first["failureType"], "string")
        self.assertEqual(first["failure"], "release forward failed: forward record not found")
        self.assertEqual(first["openFile"], "open external failed: only http and https links are opened")
        self.assertEqual(first["notJson"], ["rejected", "invalid bridge message: not JSON"])
        self.assertEqual(first["notText"], ["rejected", "invalid bridge message: not a string"])
        self.assertEqual(first["rawCall"], ["resolved", '{"results":[]}'])
        self.assertEqual(first["route"], [200, "text/html; charset=utf-8", True])
        self.assertEqual(first["missing"][0], 404)
        self.assertTrue(first["missing"][1].startswith("text/plain"))
        self.assertIsNone(first["runsBefore"])
        self.assertEqual(first["version"], "1.0.8")
        # The update reaches the page as events; the wrong digest stops it
        # before the updater could be started.
        self.assertTrue(first["update"].startswith("installer checksum mismatch: "), first["update"])
        self.assertEqual(first["stages"][0], "preparing")
        self.assertEqual(first["stages"][-1], "error")
        self.assertIn("downloading", first["stages"])

        self.assertEqual(seen["size"], "1440x900")
        self.assertEqual(seen["decorations"], "none")
        self.assertGreater(int(seen["colours"]), 1, "the window shows nothing")

        # The page's storage outlives the process.
        second, _ = self.run_page(os.path.join(self.home, "second.png"))
        self.assertEqual(second["runsBefore"], "1")


class StartFailure(DesktopTest):
    """Failures before any window: one "Error: " line, status 0."""

    def run_without_display(self, env):
        run = self.start(env)
        status = run.finish(60)
        return status, run.stderr().splitlines(), run.lines

    def test_unusable_settings_store(self):
        cases = {}
        # The configuration directory cannot be created: its parent is a file.
        config_file = os.path.join(self.home, "config-file")
        open(config_file, "w").close()
        cases["config dir under a file"] = self.env(XDG_CONFIG_HOME=config_file)
        # Another process holds the settings database.
        locked_dir = os.path.join(self.home, "locked", "ostrel-desktop-release")
        os.makedirs(locked_dir)
        holder = open(os.path.join(locked_dir, "settings.db"), "wb")
        fcntl.flock(holder, fcntl.LOCK_EX)
        cases["settings db locked"] = self.env(XDG_CONFIG_HOME=os.path.dirname(locked_dir))
        try:
            for name, env in cases.items():
                with self.subTest(name):
                    status, err, out = self.run_without_display(env)
                    self.assertEqual(status, 0)
                    errors = [l for l in err if l.startswith("Error: ")]
                    self.assertEqual(len(errors), 1, err)
                    self.assertTrue(errors[0].startswith("Error: init settings store: "), errors[0])
                    self.assertEqual(out, [])
        finally:
            holder.close()

    def test_no_display(self):
        status, err, _ = self.run_without_display(self.env())
        self.assertEqual(status, 0)
        self.assertIn("Error: cannot open display", err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
