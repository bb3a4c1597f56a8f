#!/usr/bin/env python3
"""ostrel-desktop in browser mode handing over to the updater.

    OSTREL_DESKTOP=path/to/ostrel-desktop OSTREL_SIM=path/to/ostrel-sim serve_update_test.py

A copy of the program runs from a temporary directory with a recording
stand-in `updater` beside it, against ostrel-sim's release server. An update
started through the page's API downloads the installer, starts the stand-in
with the serving address and token in its environment, and the program ends
shortly after; the page's quit ends a second run.
"""

import json
import os
import shutil
import stat
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request

APP = os.environ.get("OSTREL_DESKTOP", "")
SIM = os.environ.get("OSTREL_SIM", "")

RECORDER = """#!/bin/sh
{
  printf 'args=%s\\n' "$*"
  printf 'serve=%s\\n' "$OSTREL_SERVE"
  printf 'port=%s\\n' "$OSTREL_SERVE_PORT"
  printf 'token=%s\\n' "$OSTREL_SERVE_TOKEN"
} > "$(dirname "$0")/updater-record"
"""


class ServeUpdate(unittest.TestCase):
    def setUp(self):
        if not APP or not SIM:
            self.skipTest("OSTREL_DESKTOP or OSTREL_SIM not set")
        self.dir = tempfile.mkdtemp(prefix="ostrel-serve-update-")
        self.app = os.path.join(self.dir, "ostrel-desktop")
        shutil.copy(APP, self.app)
        updater = os.path.join(self.dir, "updater")
        with open(updater, "w") as f:
            f.write(RECORDER)
        os.chmod(updater, stat.S_IRWXU)
        self.sim = subprocess.Popen([SIM, "--ca-file", os.path.join(self.dir, "ca.pem")],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.first = json.loads(self.sim.stdout.readline())
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
            p.wait()
            p.stdout.close()
        self.sim.terminate()
        self.sim.wait(timeout=10)
        self.sim.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def serve(self, token):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("OSTREL_", "XDG_", "DBUS_", "DISPLAY"))}
        closed = "http://127.0.0.1:1"
        env.update(HOME=self.dir, XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                   OSTREL_SERVE="1", OSTREL_SERVE_TOKEN=token,
                   OSTREL_API_BASE_URL=closed, OSTREL_IPPOOL_QUERY_BASE_URL=closed,
                   OSTREL_IPPOOL_REGION_BASE_URL=closed, OSTREL_UPSTREAM_ADDR="127.0.0.1:1",
                   OSTREL_IPGEO_URLS=",".join([closed + "/geo"] * 4),
                   OSTREL_RELEASE_BASE_URL=self.first["release"], OSTREL_EXTRA_CA_FILE=self.first["ca_file"])
        p = subprocess.Popen([self.app], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.procs.append(p)
        line = p.stdout.readline()
        prefix = "ostrel-desktop serving on "
        self.assertTrue(line.startswith(prefix), line)
        return p, line[len(prefix):].split("#")[0]

    def call(self, base, method, body, token):
        req = urllib.request.Request(base + "api/" + method, data=body.encode(), method="POST",
                                     headers={"Authorization": "Bearer " + token,
                                              "Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return r.status, r.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode()

    def test_update_hands_over_with_the_serving_address_and_ends_the_program(self):
        token = "serve-update-token-0123456789"
        p, base = self.serve(token)
        port = base.rstrip("/").rsplit(":", 1)[1]
        self.assertEqual(self.call(base, "StartUpdate", "{}", token), (200, "null"))
        status = p.wait(timeout=20)
        self.assertEqual(status, 0)
        deadline = time.monotonic() + 10
        record = os.path.join(self.dir, "updater-record")
        while not os.path.exists(record) and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(record) as f:
            seen = dict(l.rstrip("\n").split("=", 1) for l in f if "=" in l)
        installer = os.path.join(self.dir, "updates", "ostrel-desktop-1.0.9-installer.run")
        self.assertEqual(seen["args"], f"--installer {installer} --app-pid {p.pid} --app-exe {self.app}")
        self.assertEqual((seen["serve"], seen["port"], seen["token"]), ("1", port, token))

    def test_the_pages_quit_ends_browser_mode(self):
        token = "serve-quit-token-0123456789ab"
        p, base = self.serve(token)
        self.assertEqual(self.call(base, "GetAppVersion", "", token), (200, '"1.0.8"'))
        self.assertEqual(self.call(base, "runtime/quit", "", token), (200, "null"))
        self.assertEqual(p.wait(timeout=20), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
