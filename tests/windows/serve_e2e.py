#!/usr/bin/env python3
"""The Windows program end to end under wine, against the Linux stand-in
service: ostrel-desktop.exe --serve signs in, lists the pool, opens a forward
that Linux curl reaches a local web server through (over the sim's gateway),
moves it to the loopback, starts an imported browser stand-in through it and
stops it with its helper, releases it, keeps its session in the Credential
Manager across a restart, and forgets it on logout.

usage: serve_e2e.py BUILD_WIN64 LINUX_OSTREL_SIM

Wine's output goes to files, never a pipe (its services keep a pipe open);
the wine prefix is BUILD_WIN64/e2e-wineprefix, with one wineserver for the
run."""
import glob
import http.server
import json
import os
import re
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


def windows_path(path):
    """A Linux path as wine's programs name it (drive Z: is the root)."""
    return "Z:" + path.replace("/", "\\")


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

    def __init__(self, work, sim, run, extra_env=None):
        self.out_path = os.path.join(work, f"program-{run}.out")
        self.err_path = os.path.join(work, f"program-{run}.err")
        api = sim.info["api"]
        env = dict(os.environ, WINEPREFIX=Wine.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                   OSTREL_API_BASE_URL=api, OSTREL_IPPOOL_QUERY_BASE_URL=api, OSTREL_IPPOOL_REGION_BASE_URL=api,
                   OSTREL_UPSTREAM_ADDR=sim.info["gateway"], **(extra_env or {}))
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
        # The prefix is kept between runs (setting it up is slow); the
        # program's stores from an earlier run are not.
        for stores in glob.glob(os.path.join(cls.prefix, "drive_c", "users", "*", "AppData", "*", "ostrel-desktop*")):
            shutil.rmtree(stores, ignore_errors=True)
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


def processes_with(text):
    """Wine shows a program's Windows command line as its Linux one."""
    done = subprocess.run(["pgrep", "-f", text], capture_output=True, text=True)
    return len(done.stdout.split())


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

    def run_browser_through(self, program, forward):
        """Imports the stand-in by path, starts it through the forward, checks
        its arguments and its run, and stops it with its helper."""
        log = os.path.join(self.work, "browser.log")
        exe = windows_path(os.path.join(BUILD, "tests", "windows", "stand_in", "chrome.exe"))
        imported = program.call("ImportProgram", {"exe_path": exe})
        self.assertEqual((imported["name"], imported["exe_path"]), ("chrome", exe))
        address = f"{forward['local_ip']}:{forward['local_port']}"
        program.call("StartProgram", {
            "program_id": imported["id"], "proxy_server": address, "source": "forward",
            "session": forward["session"], "exit_ip": forward["exit_ip"], "exit_country": forward["country"],
            "local_ip": forward["local_ip"], "local_port": forward["local_port"]})

        def started():
            if not os.path.exists(log):
                return None
            with open(log) as f:
                lines = [line.rstrip("\n").split("\t") for line in f]
            return lines if len(lines) >= 2 else None
        lines = wait_for("the browser and its helper", started)
        main = [line for line in lines if line[-1] != "--type=helper"]
        self.assertEqual(len(main), 1, lines)
        pid, args = int(main[0][0]), main[0][1:]
        self.assertEqual(len(args), 2, args)
        self.assertEqual(args[0], f"--proxy-server={address}")
        profile = re.fullmatch(r"--user-data-dir=(.+\\chrome\\ot_[0-9a-f]{12})", args[1])
        self.assertIsNotNone(profile, args[1])

        runs = program.call("ListProgramRuns")["results"]
        self.assertEqual([(r["pid"], r["proxy_server"], r["exe_path"]) for r in runs], [(pid, address, exe)])
        token = profile.group(1).rsplit("\\", 1)[1]
        self.assertEqual(processes_with(token), 2, "the browser and its helper run")
        program.call("StopProgramRun", {"run_id": runs[0]["id"]})
        self.assertEqual(program.call("ListProgramRuns")["results"], [])
        wait_for("the browser and its helper to end", lambda: processes_with(token) == 0, 20)

    def test_sign_in_forward_release_restart_logout(self):
        stand_in_log = {"OSTREL_BROWSER_STAND_IN_LOG": windows_path(os.path.join(self.work, "browser.log"))}
        program = Program(self.work, self.sim, 1, stand_in_log)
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

            # Bound to the loopback: the forward moves there and serves on.
            program.call("SaveNetworkSettings", {
                "mode": "loopback", "interface_id": "loopback", "name": "Local Loopback (127.0.0.1)",
                "ipv4": "127.0.0.1", "subnet_mask": "255.0.0.0", "gateway": ""})
            [forward] = program.call("ListForwards")["results"]
            host, port = forward["local_ip"], forward["local_port"]
            self.assertEqual(host, "127.0.0.1")
            self.assertEqual(curl_through(host, port, url), "served to the Windows forward\n")

            self.run_browser_through(program, forward)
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
