#!/usr/bin/env python3
"""The Windows program end to end under wine, against the Linux stand-in
service: ostrel-desktop.exe --serve signs in, lists the pool, opens a forward
that Linux curl reaches a local web server through (over the sim's gateway),
releases it, keeps its session in the Credential Manager across a restart,
and forgets it on logout.

usage: serve_e2e.py BUILD_WIN64 LINUX_OSTREL_SIM

Wine's output goes to files, never a pipe (its services keep a pipe open);
the wine prefix is BUILD_WIN64/e2e-wineprefix, with one wineserver for the
run."""
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
SIM = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else ""
WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"


def wait_for(what, done, limit=60.0):
    """Polls `done` until it gives something; the limit only guards a hang."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        got = done()
        if got:
            return got
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


class Sim:
    def __init__(self, work):
        self.out = open(os.path.join(work, "sim.out"), "w+")
        self.err = open(os.path.join(work, "sim.err"), "w")
        self.proc = subprocess.Popen([SIM, "--gateway-open"], stdout=self.out, stderr=self.err)
        self.info = wait_for("the sim's listeners", self._info)

    def _info(self):
        self.out.seek(0)
        line = self.out.readline()
        return json.loads(line) if line.endswith("\n") else None

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.out.close()
        self.err.close()


class Program:
    """ostrel-desktop.exe --serve under wine; its output in files."""

    def __init__(self, work, sim, run):
        self.out_path = os.path.join(work, f"program-{run}.out")
        self.err_path = os.path.join(work, f"program-{run}.err")
        api = sim.info["api"]
        env = dict(os.environ, WINEPREFIX=Wine.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                   OSTREL_API_BASE_URL=api, OSTREL_IPPOOL_QUERY_BASE_URL=api, OSTREL_IPPOOL_REGION_BASE_URL=api,
                   OSTREL_UPSTREAM_ADDR=sim.info["gateway"])
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.proc = subprocess.Popen([WINE, os.path.join(BUILD, "bin", "ostrel-desktop.exe"), "--serve", "--port", "0"],
                                         stdout=out, stderr=err, stdin=subprocess.DEVNULL, env=env)
        # The one line with the address and the token (Windows ends it with CR LF).
        line = wait_for("the program's address", self._address)
        self.origin, self.token = line.split("/#token=")
        self.token = self.token.strip()

    def _address(self):
        with open(self.out_path) as f:
            for line in f:
                if "/#token=" in line:
                    return line.split(" on ", 1)[1].strip()
        if self.proc.poll() is not None:
            raise AssertionError(f"ostrel-desktop.exe ended with {self.proc.returncode}: {open(self.err_path).read()}")
        return None

    def call(self, method, arg=None):
        body = b"" if arg is None else json.dumps(arg).encode()
        req = urllib.request.Request(f"{self.origin}/api/{method}", data=body, method="POST",
                                     headers={"Authorization": f"Bearer {self.token}",
                                              "Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                text = r.read().decode()
        except urllib.error.HTTPError as e:
            raise AssertionError(f"{method}: HTTP {e.code}: {e.read().decode()}") from None
        return json.loads(text) if text else None

    def stop(self):
        try:
            req = urllib.request.Request(f"{self.origin}/api/runtime/quit", data=b"", method="POST",
                                         headers={"Authorization": f"Bearer {self.token}"})
            urllib.request.urlopen(req, timeout=10).read()
        except (OSError, urllib.error.URLError):
            pass
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(10)


class Wine:
    prefix = ""

    @classmethod
    def start(cls):
        cls.prefix = os.path.join(BUILD, "e2e-wineprefix")
        os.makedirs(cls.prefix, exist_ok=True)
        env = dict(os.environ, WINEPREFIX=cls.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        with open(os.path.join(BUILD, "e2e-wineserver.log"), "w") as log:
            subprocess.check_call([WINESERVER, "-p"], env=env, stdout=log, stderr=log)
            subprocess.check_call([WINE, "wineboot", "--init"], env=env, stdout=log, stderr=log,
                                  stdin=subprocess.DEVNULL)

    @classmethod
    def stop(cls):
        env = dict(os.environ, WINEPREFIX=cls.prefix)
        subprocess.call([WINESERVER, "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Page(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def curl_through(host, port, url):
    done = subprocess.run(["curl", "-s", "--max-time", "20", "--socks5-hostname", f"{host}:{port}", url],
                          capture_output=True, text=True)
    return done.stdout


def port_open(host, port):
    try:
        socket.create_connection((host, port), timeout=2).close()
        return True
    except OSError:
        return False


@unittest.skipUnless(BUILD and SIM and os.path.exists(os.path.join(BUILD, "bin", "ostrel-desktop.exe")),
                     "needs the Windows build and the Linux ostrel-sim")
class WindowsServe(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="ostrel-win-e2e-")
        www = os.path.join(self.work, "www")
        os.makedirs(www)
        with open(os.path.join(www, "index.html"), "w") as f:
            f.write("served to the Windows forward\n")
        handler = lambda *a, **kw: Page(*a, directory=www, **kw)  # noqa: E731
        self.web = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.web.serve_forever, daemon=True).start()
        self.sim = Sim(self.work)
        Wine.start()

    def tearDown(self):
        Wine.stop()
        self.sim.stop()
        self.web.shutdown()
        self.web.server_close()
        if os.environ.get("OSTREL_E2E_KEEP") != "1":
            shutil.rmtree(self.work, ignore_errors=True)

    def test_sign_in_forward_release_restart_logout(self):
        program = Program(self.work, self.sim, 1)
        try:
            session = program.call("Login", {"email": self.sim.info["email"], "password": "ostrel-demo"})
            self.assertTrue(session["authenticated"])
            row = program.call("QueryIPPool", {"page": 1, "page_size": 5})["results"][0]
            forward = program.call("CreateForward", {
                "session": row["session"], "exit_ip": row["ip"], "country": row["country_short"],
                "state": row["region"], "city": row["city"], "local_port": 0, "source": "ip_pool",
                "skip_extract": False})
            host, port = forward["local_ip"], forward["local_port"]
            self.assertTrue(forward["listening"])
            url = f"http://127.0.0.1:{self.web.server_address[1]}/index.html"
            self.assertEqual(curl_through(host, port, url), "served to the Windows forward\n")
            program.call("ReleaseForward", {"local_port": port})
            wait_for("the released port to close", lambda: not port_open(host, port), 20)
        finally:
            program.stop()

        # The session lives in the Credential Manager, not in the process.
        program = Program(self.work, self.sim, 2)
        try:
            self.assertTrue(program.call("GetSession")["authenticated"])
            program.call("Logout")
            self.assertFalse(program.call("GetSession")["authenticated"])
        finally:
            program.stop()
        program = Program(self.work, self.sim, 3)
        try:
            self.assertFalse(program.call("GetSession")["authenticated"])
        finally:
            program.stop()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
