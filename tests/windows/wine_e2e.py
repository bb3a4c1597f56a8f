"""What the end-to-end runs of the Windows program under wine share: the
Linux stand-in service, the program's process with its output in files (wine's
services keep a pipe open, so never a pipe), the kept wine prefix with one
wineserver per run, and calls to the program's HTTP API.

The builds are named by the command line: BUILD_WIN64 LINUX_OSTREL_SIM."""
import glob
import json
import os
import shutil
import subprocess
import sys
import time
import urllib.error
import urllib.request

BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
SIM = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else ""
WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"
PROGRAM = os.path.join(BUILD, "bin", "ostrel-desktop.exe")
HAVE_BUILDS = bool(BUILD and SIM and os.path.exists(PROGRAM))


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


def processes_with(text):
    """Wine shows a program's Windows command line as its Linux one."""
    done = subprocess.run(["pgrep", "-f", text], capture_output=True, text=True)
    return len(done.stdout.split())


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


class Wine:
    """The prefix BUILD_WIN64/e2e-wineprefix, kept between runs (setting one
    up is slow), with a wineserver of its own for the run."""
    prefix = ""

    @classmethod
    def env(cls, **extra):
        return dict(os.environ, WINEPREFIX=cls.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", **extra)

    @classmethod
    def start(cls):
        cls.prefix = os.path.join(BUILD, "e2e-wineprefix")
        os.makedirs(cls.prefix, exist_ok=True)
        # The program's stores from an earlier run are not kept.
        for stores in glob.glob(os.path.join(cls.prefix, "drive_c", "users", "*", "AppData", "*", "ostrel-desktop*")):
            shutil.rmtree(stores, ignore_errors=True)
        with open(os.path.join(BUILD, "e2e-wineserver.log"), "w") as log:
            subprocess.check_call([WINESERVER, "-p"], env=cls.env(), stdout=log, stderr=log)
            subprocess.check_call([WINE, "wineboot", "--init"], env=cls.env(), stdout=log, stderr=log,
                                  stdin=subprocess.DEVNULL)

    @classmethod
    def drive_c(cls, *parts):
        return os.path.join(cls.prefix, "drive_c", *parts)

    @classmethod
    def stop(cls):
        subprocess.call([WINESERVER, "-k"], env=cls.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Program:
    """ostrel-desktop.exe under wine with the sim's addresses; its output in
    files. With `serve`, in browser mode on any port, known by the address
    line it prints."""

    def __init__(self, work, sim, run, extra_env=None, serve=True):
        self.out_path = os.path.join(work, f"program-{run}.out")
        self.err_path = os.path.join(work, f"program-{run}.err")
        api = sim.info["api"]
        env = Wine.env(OSTREL_API_BASE_URL=api, OSTREL_IPPOOL_QUERY_BASE_URL=api, OSTREL_IPPOOL_REGION_BASE_URL=api,
                       OSTREL_UPSTREAM_ADDR=sim.info["gateway"], **(extra_env or {}))
        args = ["--serve", "--port", "0"] if serve else []
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.proc = subprocess.Popen([WINE, PROGRAM, *args], stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                         env=env)
        self.origin = self.token = ""
        if serve:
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
            raise AssertionError(f"ostrel-desktop.exe ended with {self.proc.returncode}: {self.errors()}")
        return None

    def errors(self):
        with open(self.err_path) as f:
            return f.read()

    def post(self, path, body=b"", token=None, headers=None):
        """(status, text) of a POST to the program's origin."""
        all_headers = {"Content-Type": "application/json", **(headers or {})}
        if token is not None:
            all_headers["Authorization"] = f"Bearer {token}"
        req = urllib.request.Request(f"{self.origin}{path}", data=body, method="POST", headers=all_headers)
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return r.status, r.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode()

    def call(self, method, arg=None):
        status, text = self.post(f"/api/{method}", b"" if arg is None else json.dumps(arg).encode(), self.token)
        if status != 200:
            raise AssertionError(f"{method}: HTTP {status}: {text}")
        return json.loads(text) if text else None

    def stop(self):
        if self.origin:
            try:
                self.post("/api/runtime/quit", token=self.token)
            except OSError:
                pass
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(10)
