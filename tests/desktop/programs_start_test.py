#!/usr/bin/env python3
"""What every program of ours sets up before anything else.

    OSTREL_DESKTOP=... OSTREL_SIM=... OSTREL_RELAY=... OSTREL_KV=... OSTREL_UPDATER=... programs_start_test.py

A write to a pipe or socket whose reader has gone is an error to handle, never
the end of the program: each program is started with its standard output and
error on a pipe nobody reads any more and made to write at once (a usage
error), and must end with its own exit status. ostrel-desktop also raises its
open-file limit as the tools do: started with a low soft limit, it runs with
the hard one.
"""

import os
import resource
import shutil
import subprocess
import tempfile
import unittest

PROGRAMS = {name: os.environ.get(var, "") for name, var in [
    ("ostrel-desktop", "OSTREL_DESKTOP"), ("ostrel-sim", "OSTREL_SIM"), ("ostrel-relay", "OSTREL_RELAY"),
    ("ostrel-kv", "OSTREL_KV"), ("updater", "OSTREL_UPDATER")]}


class ProgramsStart(unittest.TestCase):
    def test_a_closed_pipe_is_no_end_of_the_program(self):
        # (program, arguments that make it write a usage error at once, exit status)
        cases = [
            ("ostrel-desktop", ["--no-such-flag"], 2),
            ("ostrel-sim", ["--no-such-flag"], 2),
            ("ostrel-relay", ["--no-such-flag"], 2),
            ("ostrel-kv", [], 2),
            ("updater", [], 2),
        ]
        for name, args, status in cases:
            with self.subTest(program=name):
                if not PROGRAMS[name]:
                    self.skipTest(name + " not given")
                r, w = os.pipe()
                os.close(r)
                try:
                    # restore_signals: the child starts with SIGPIPE at its
                    # default (Python itself ignores it).
                    p = subprocess.run([PROGRAMS[name]] + args, stdin=subprocess.DEVNULL, stdout=w, stderr=w,
                                       restore_signals=True, timeout=60)
                finally:
                    os.close(w)
                self.assertEqual(p.returncode, status, "a negative status is the signal that ended it")

    def test_ostrel_desktop_raises_its_open_file_limit(self):
        if not PROGRAMS["ostrel-desktop"]:
            self.skipTest("OSTREL_DESKTOP not set")
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard != resource.RLIM_INFINITY and hard <= 64:
            self.skipTest("hard open-file limit too low to lower the soft one")
        home = tempfile.mkdtemp(prefix="ostrel-start-")
        self.addCleanup(shutil.rmtree, home, True)
        closed = "http://127.0.0.1:1"
        env = {k: v for k, v in os.environ.items() if not k.startswith(("OSTREL_", "XDG_", "DBUS_", "DISPLAY"))}
        env.update(HOME=home, OSTREL_SERVE="1", OSTREL_SERVE_TOKEN="start-token-0123456789abcdef",
                   OSTREL_API_BASE_URL=closed, OSTREL_IPPOOL_QUERY_BASE_URL=closed,
                   OSTREL_IPPOOL_REGION_BASE_URL=closed, OSTREL_UPSTREAM_ADDR="127.0.0.1:1",
                   OSTREL_RELEASE_BASE_URL=closed, OSTREL_IPGEO_URLS=",".join([closed + "/geo"] * 4))
        p = subprocess.Popen([PROGRAMS["ostrel-desktop"]], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True,
                             preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (64, hard)))
        try:
            line = p.stdout.readline()
            self.assertTrue(line.startswith("ostrel-desktop serving on "), line)
            with open(f"/proc/{p.pid}/limits") as f:
                row = next(l for l in f if l.startswith("Max open files")).split()
            want = "unlimited" if hard == resource.RLIM_INFINITY else str(hard)
            self.assertEqual(row[3], want, "soft limit in force")
        finally:
            p.kill()
            p.wait()
            p.stdout.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
