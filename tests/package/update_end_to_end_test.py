#!/usr/bin/env python3
"""A self-update that really happens, from the page's API to the new version.

    OSTREL_DESKTOP=... OSTREL_DESKTOP_NEXT=... OSTREL_UPDATER=... OSTREL_SIM=...
    OSTREL_MAKE_INSTALLER=packaging/make_installer.sh
    OSTREL_CURRENT_VERSION=1.0.8 OSTREL_NEXT_VERSION=1.0.9
    update_end_to_end_test.py

This build's program is installed into a temporary directory with its own
installer, an installer of the next version is served by ostrel-sim's release
server, and the installed program runs in browser mode on a fixed port and
token. CheckUpdate finds the release, StartUpdate downloads it with progress
events and hands over to the updater; the program ends, the updater runs the
installer and restarts the program, which then answers with the new version.
A tampered installer is refused and leaves the installation as it was.
"""

import http.client
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

APP = os.environ.get("OSTREL_DESKTOP", "")
APP_NEXT = os.environ.get("OSTREL_DESKTOP_NEXT", "")
UPDATER = os.environ.get("OSTREL_UPDATER", "")
SIM = os.environ.get("OSTREL_SIM", "")
MAKE_INSTALLER = os.environ.get("OSTREL_MAKE_INSTALLER", "")
CURRENT = os.environ.get("OSTREL_CURRENT_VERSION", "")
NEXT = os.environ.get("OSTREL_NEXT_VERSION", "")

TOKEN = "end-to-end-update-token-0123456789"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def pids_running(exe):
    """Processes whose executable is `exe` (a replaced file reads "exe (deleted)")."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            target = os.readlink(f"/proc/{entry}/exe")
            with open(f"/proc/{entry}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if state != "Z" and target.removesuffix(" (deleted)") == exe:
            found.append(int(entry))
    return found


class EventReader(threading.Thread):
    """Collects the page's events until the program closes the stream."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        self.conn.request("GET", "/api/events", headers={"Authorization": "Bearer " + TOKEN})
        self.resp = self.conn.getresponse()
        self.events = []

    def run(self):
        name = None
        try:
            for raw in self.resp:
                line = raw.decode().rstrip("\n")
                if line.startswith("event: "):
                    name = line[len("event: "):]
                elif line.startswith("data: ") and name is not None:
                    self.events.append((name, json.loads(line[len("data: "):])))
                elif not line:
                    name = None
        except (OSError, http.client.HTTPException):
            pass

    def finish(self):
        self.join(timeout=10)
        self.conn.close()

    def progress(self):
        return [data for name, data in self.events if name == "updater:progress"]


class UpdateEndToEnd(unittest.TestCase):
    def setUp(self):
        if not all([APP, APP_NEXT, UPDATER, SIM, MAKE_INSTALLER, CURRENT, NEXT]):
            self.skipTest("the program, its next version, the updater, the sim or make_installer not given")
        self.tmp = tempfile.mkdtemp(prefix="ostrel-update-e2e-")
        self.home = os.path.join(self.tmp, "home")
        self.install = os.path.join(self.tmp, "install dir")
        self.exe = os.path.join(self.install, "ostrel-desktop")
        os.makedirs(self.home)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("OSTREL_", "XDG_", "DBUS_", "DISPLAY", "WAYLAND"))}
        self.env.update(HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"))
        self.procs = []

        # This build as the installed release, through its own installer.
        self.current = self.installer(APP, CURRENT, os.path.join(self.tmp, "current"))
        subprocess.run([self.current["path"], "/S", "/D=" + self.install], env=self.env, check=True)
        self.installed_before = read(self.exe)

        self.sim = subprocess.Popen([SIM, "--ca-file", os.path.join(self.tmp, "ca.pem")],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.first = json.loads(self.sim.stdout.readline())
        # The release the server offers: the next version's installer and the
        # manifest written with it.
        self.next = self.installer(APP_NEXT, NEXT, os.path.join(self.tmp, "next"),
                                   self.first["release"] + "/ostrel/release/download/")

    def tearDown(self):
        for pid in pids_running(self.exe) if hasattr(self, "exe") else []:
            os.kill(pid, 9)
        for p in self.procs:
            if p.poll() is None:
                p.kill()
            p.wait()
            p.stdout.close()
        if hasattr(self, "sim"):
            self.sim.terminate()
            self.sim.wait(timeout=10)
            self.sim.stdout.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def installer(self, program, version, out, base_url=None):
        """Builds an installer of `program` (debug sections dropped, as a release ships it)."""
        bindir = os.path.join(out, "bin")
        os.makedirs(bindir)
        subprocess.run(["objcopy", "--strip-debug", program, os.path.join(bindir, "ostrel-desktop")], check=True)
        subprocess.run(["objcopy", "--strip-debug", UPDATER, os.path.join(bindir, "updater")], check=True)
        args = ["bash", MAKE_INSTALLER, bindir, version, out] + ([base_url] if base_url else [])
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(out, "latest-release.json")) as f:
            manifest = json.load(f)
        return {"path": os.path.join(out, f"ostrel-desktop-{version}-installer.run"), "manifest": manifest,
                "program": read(os.path.join(bindir, "ostrel-desktop"))}

    def offer(self, manifest, body_file):
        req = urllib.request.Request(self.first["api"] + "/__sim/release", method="POST",
                                     data=json.dumps(dict(manifest, body_file=body_file)).encode(),
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as r:
            self.assertEqual(r.status, 200)

    def start_installed(self, port):
        closed = "http://127.0.0.1:1"
        env = dict(self.env, OSTREL_SERVE="1", OSTREL_SERVE_PORT=str(port), OSTREL_SERVE_TOKEN=TOKEN,
                   OSTREL_API_BASE_URL=closed, OSTREL_IPPOOL_QUERY_BASE_URL=closed,
                   OSTREL_IPPOOL_REGION_BASE_URL=closed, OSTREL_UPSTREAM_ADDR="127.0.0.1:1",
                   OSTREL_IPGEO_URLS=",".join([closed + "/geo"] * 4),
                   OSTREL_RELEASE_BASE_URL=self.first["release"], OSTREL_EXTRA_CA_FILE=self.first["ca_file"])
        p = subprocess.Popen([self.exe], env=env, cwd=self.home, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
        self.procs.append(p)
        self.assertEqual(p.stdout.readline(),
                         f"ostrel-desktop serving on http://127.0.0.1:{port}/#token={TOKEN}\n")
        return p

    def call(self, port, method, body=""):
        req = urllib.request.Request(f"http://127.0.0.1:{port}/api/{method}", data=body.encode(), method="POST",
                                     headers={"Authorization": "Bearer " + TOKEN,
                                              "Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return r.status, json.loads(r.read())
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode()

    def wait_for_version(self, port, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                return self.call(port, "GetAppVersion")
            except (urllib.error.URLError, ConnectionError):
                time.sleep(0.2)
        self.fail(f"nothing answered on port {port} within {timeout} s; updater log:\n" + self.updater_log())

    def updater_log(self):
        try:
            with open(os.path.join(self.install, "logs", "updater.log")) as f:
                return f.read()
        except OSError:
            return ""

    def test_the_next_version_is_downloaded_installed_and_started(self):
        self.offer(self.next["manifest"], self.next["path"])
        port = free_port()
        p = self.start_installed(port)
        self.assertEqual(self.call(port, "GetAppVersion"), (200, CURRENT))
        status, check = self.call(port, "CheckUpdate")
        self.assertEqual(status, 200, check)
        self.assertTrue(check["has_update"], check)
        self.assertEqual((check["current_version"], check["latest_version"], check["url"]),
                         (CURRENT, NEXT, self.next["manifest"]["url"]))

        events = EventReader(port)
        events.start()
        self.assertEqual(self.call(port, "StartUpdate", json.dumps({"url": check["url"]})), (200, None))
        self.assertEqual(p.wait(timeout=30), 0)
        events.finish()

        stages = [e["stage"] for e in events.progress()]
        self.assertEqual(stages[0], "preparing", stages)
        self.assertIn("downloading", stages)
        self.assertEqual(stages[-2:], ["downloaded", "handoff"], stages)
        size = os.path.getsize(self.next["path"])
        downloaded = [e for e in events.progress() if e["stage"] == "downloaded"][0]
        self.assertEqual((downloaded["downloaded"], downloaded["total"]), (size, size))

        # The updater waits for the old process, runs the installer and starts
        # the installed program again, with the same serving address.
        self.assertEqual(self.wait_for_version(port, 90), (200, NEXT))
        self.assertEqual(read(self.exe), self.next["program"])
        with open(os.path.join(self.env["XDG_DATA_HOME"], "applications", "ostrel-desktop.desktop")) as f:
            self.assertIn(f"X-Ostrel-Version={NEXT}\n", f.read())
        log = self.updater_log()
        for line in ["start installer in silent mode: " + os.path.join(self.install, "updates", os.path.basename(
                         self.next["path"])), "installer completed", "restarting app: " + self.exe]:
            self.assertIn(line, log)
        self.assertNotIn("updater failed", log)
        self.assertNotIn(TOKEN, log)

        restarted = pids_running(self.exe)
        self.assertEqual(len(restarted), 1, restarted)
        self.assertEqual(self.call(port, "runtime/quit"), (200, None))
        deadline = time.monotonic() + 20
        while pids_running(self.exe) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(pids_running(self.exe), [])

    def test_a_tampered_installer_is_refused_and_nothing_is_installed(self):
        tampered = os.path.join(self.tmp, "tampered.run")
        body = bytearray(read(self.next["path"]))
        body[-100] ^= 0xFF
        with open(tampered, "wb") as f:
            f.write(body)
        self.offer(self.next["manifest"], tampered)
        port = free_port()
        p = self.start_installed(port)
        events = EventReader(port)
        events.start()
        status, text = self.call(port, "StartUpdate", "{}")
        self.assertEqual(status, 500, text)
        self.assertIn("installer checksum mismatch: manifest sha256 " + self.next["manifest"]["sha256"], text)
        self.assertEqual(self.call(port, "GetAppVersion"), (200, CURRENT))
        self.assertIsNone(p.poll())
        self.assertEqual(read(self.exe), self.installed_before)
        self.assertEqual(os.listdir(os.path.join(self.install, "updates")), [])
        self.assertEqual(self.updater_log(), "")
        self.assertEqual(self.call(port, "runtime/quit"), (200, None))
        self.assertEqual(p.wait(timeout=20), 0)
        events.finish()
        stages = [e["stage"] for e in events.progress()]
        self.assertEqual(stages[-1], "error", stages)


if __name__ == "__main__":
    unittest.main(verbosity=2)
