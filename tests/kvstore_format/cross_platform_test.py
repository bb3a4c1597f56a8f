#!/usr/bin/env python3
"""Store files are the same on Linux and Windows, byte for byte.

    OSTREL_KV_TOOL=linux/ostrel-kv OSTREL_KV_WINDOWS_TOOL=win64/ostrel-kv.exe cross_platform_test.py

The Windows ostrel-kv runs under wine, in the wine prefix of its own build
(BUILD/wineprefix, as scripts/wine-ctest.sh uses it), with wine's output in
files. Without OSTREL_KV_WINDOWS_TOOL (no Windows build) the test is skipped
with status 77.

What wine cannot show: the Windows tool's writes go through wine's
WriteFile/FlushFileBuffers onto a Linux file system, so the bytes are the
Windows build's, but not their durability on NTFS.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
KVCHECK = os.path.join(HERE, "kvcheck.py")
sys.path.insert(0, HERE)
import kvcheck  # noqa: E402  (for its sample contents and dump lines; files go through its command line)

WINE_RUN = os.path.join(HERE, "..", "..", "cmake", "wine-run.sh")
TOOL = os.environ.get("OSTREL_KV_TOOL")
WINDOWS_TOOL = os.environ.get("OSTREL_KV_WINDOWS_TOOL")
SKIP = 77

# One commit each, the same on both systems: text beyond ASCII in every
# position, a value large enough for overflow pages, and replacements that
# free pages (so the free list is written too).
PUTS = [
    ("settings", "app", '{"start_port":10000,"port_count":1000}'),
    ("program_proxy", "id-1", '{"ID":"id-1","Name":"Zürich 東京"}'),
    ("program_proxy", "id-2", "x" * 20000),
    ("program_proxy", "id-3", 'a "quoted" word, a back\\slash and spaces'),
    ("settings", "app", '{"start_port":20000}'),
    ("program_proxy", "id-2", "small again"),
    ("späť", "ключ", "值"),
]
# A file name beyond ASCII: the Windows tool takes it from its command line.
FILE_NAME = "store ü 東.db"


def program(name, *fallbacks):
    return shutil.which(name) or next((f for f in fallbacks if os.path.exists(f)), name)


def build_dir_of(exe):
    d = os.path.dirname(os.path.abspath(exe))
    while d != os.path.dirname(d):
        if os.path.exists(os.path.join(d, "CMakeCache.txt")):
            return d
        d = os.path.dirname(d)
    raise SystemExit("%s is not inside a CMake build directory" % exe)


class Wine:
    """The Windows build's wine prefix, with a wineserver kept for the run."""

    def __init__(self, exe):
        self.prefix = os.path.join(build_dir_of(exe), "wineprefix")
        self.wine = program("wine64", "/usr/lib/wine/wine64")
        self.server = program("wineserver", "/usr/lib/wine/wineserver64")
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        os.makedirs(self.prefix, exist_ok=True)
        log = os.path.join(os.path.dirname(self.prefix), "cross-platform-wineserver.log")
        with open(log, "ab") as out:
            # Fails when a server already runs for the prefix: that one is
            # left to whoever started it.
            self.own_server = subprocess.call([self.server, "-p"], env=self.env, stdout=out, stderr=out) == 0
        if not os.path.exists(os.path.join(self.prefix, "system.reg")):
            with open(log, "ab") as out:
                subprocess.check_call([self.wine, "wineboot", "--init"], env=self.env, stdout=out, stderr=out,
                                      stdin=subprocess.DEVNULL)
        self.root_drive = self._drive_of_root()

    def _drive_of_root(self):
        devices = os.path.join(self.prefix, "dosdevices")
        for name in sorted(os.listdir(devices)):
            if len(name) == 2 and name[1] == ":" and os.path.realpath(os.path.join(devices, name)) == "/":
                return name
        raise SystemExit("no drive of %s stands for /" % self.prefix)

    def path(self, linux_path):
        return self.root_drive + os.path.abspath(linux_path).replace("/", "\\")

    def run(self, exe, *args):
        """Status, standard output (bytes) and error of a Windows program;
        wine-run.sh keeps wine's own output in files."""
        done = subprocess.run([WINE_RUN, self.wine, self.prefix, exe, *args], env=self.env, capture_output=True,
                              timeout=300)
        return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")

    def close(self):
        if self.own_server:
            subprocess.call([self.server, "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def linux(*args):
    done = subprocess.run([TOOL, *args], capture_output=True, timeout=60)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")


def independent(*args):
    done = subprocess.run([sys.executable, KVCHECK, *args], capture_output=True, timeout=120)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def contents_after(puts):
    model = {}
    for bucket, key, value in puts:
        model.setdefault(bucket.encode(), {})[key.encode()] = value.encode()
    return model


class Across(unittest.TestCase):
    wine = None

    @classmethod
    def setUpClass(cls):
        cls.wine = Wine(WINDOWS_TOOL)

    @classmethod
    def tearDownClass(cls):
        cls.wine.close()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kv-cross-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def windows(self, *args):
        return self.wine.run(WINDOWS_TOOL, *args)

    def assert_sound(self, path, want):
        """Both Linux readers pass the file, and the independent one reads `want`."""
        status, out, err = linux("check", path)
        self.assertEqual(status, 0, out + err.encode())
        status, out = independent("check", path)
        self.assertEqual(status, 0, out)
        self.assertTrue(out.startswith("ok:"), out)
        status, out = independent("dump", path)
        self.assertEqual(status, 0, out)
        self.assertEqual(out.splitlines(), list(kvcheck.value_lines(want)))

    def test_windows_writes_the_bytes_linux_writes(self):
        on_linux = os.path.join(self.dir, "linux.db")
        on_windows = os.path.join(self.dir, FILE_NAME)
        for bucket, key, value in PUTS:
            self.assertEqual(linux("put", on_linux, bucket, key, value)[0], 0)
            status, _, err = self.windows("put", self.wine.path(on_windows), bucket, key, value)
            self.assertEqual(status, 0, "%s %s: %s" % (bucket, key, err))
        with open(on_linux, "rb") as fh:
            linux_bytes = fh.read()
        with open(on_windows, "rb") as fh:
            windows_bytes = fh.read()
        differ = [i for i in range(min(len(linux_bytes), len(windows_bytes))) if linux_bytes[i] != windows_bytes[i]]
        self.assertEqual((len(windows_bytes), differ[:10]), (len(linux_bytes), []))
        self.assert_sound(on_windows, contents_after(PUTS))

    def test_windows_reads_and_changes_what_the_independent_writer_wrote(self):
        path = os.path.join(self.dir, FILE_NAME)
        self.assertEqual(independent("write", "sample", path), (0, ""))
        at = self.wine.path(path)
        for args in (("check", path), ("dump", path), ("get", path, "blobs", "big"), ("get", path, "outer", "plain")):
            with self.subTest(args[0]):
                want = linux(*args)
                got = self.windows(args[0], at, *args[2:])
                self.assertEqual(want[0], 0, want[2])
                self.assertEqual(got[:2], want[:2], got[2])
        self.assertEqual(linux("get", path, "blobs", "big")[1], bytes(range(256)) * 40 + b"\n")

        for bucket, key, value in (("tiny", "c", "3"), ("alpha", "key-0150", "changed"), ("blobs", "big", "")):
            status, _, err = self.windows("put", at, bucket, key, value)
            self.assertEqual(status, 0, err)
        want = kvcheck.sample_contents()
        want[b"tiny"][b"c"] = b"3"
        want[b"alpha"][b"key-0150"] = b"changed"
        want[b"blobs"][b"big"] = b""
        self.assert_sound(path, want)


if __name__ == "__main__":
    if not WINDOWS_TOOL:
        print("skipped: OSTREL_KV_WINDOWS_TOOL names no Windows ostrel-kv (no Windows build)")
        sys.exit(SKIP)
    if not TOOL:
        raise SystemExit("OSTREL_KV_TOOL names no Linux ostrel-kv")
    unittest.main(verbosity=2)
