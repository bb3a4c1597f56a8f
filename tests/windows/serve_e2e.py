#!/usr/bin/env python3
"""The Windows program end to end under wine, against the Linux stand-in
service: ostrel-desktop.exe --serve signs in, lists the pool, opens a forward
that Linux curl reaches a local web server through (over the sim's gateway),
moves it to the loopback, starts an imported browser stand-in through it and
stops it with its helper, releases it, keeps its session in the Credential
Manager across a restart, and forgets it on logout.

usage: serve_e2e.py BUILD_WIN64 LINUX_OSTREL_SIM"""
import http.server
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

from wine_e2e import BUILD, HAVE_BUILDS, Program, Sim, Wine, processes_with, wait_for, windows_path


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


@unittest.skipUnless(HAVE_BUILDS, "needs the Windows build and the Linux ostrel-sim")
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
    # Arguments after the two builds name tests to run (e.g. AppWindow.test_x).
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
