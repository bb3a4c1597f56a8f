#!/usr/bin/env python3
"""ostrel-kv end to end, and the independent checker's own teeth.

    OSTREL_KV_TOOL=path/to/ostrel-kv ostrel_kv_test.py
                               without the variable only the checker's cases run
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
KVCHECK = os.path.join(HERE, "kvcheck.py")
TOOL = os.environ.get("OSTREL_KV_TOOL")


def run(*argv):
    done = subprocess.run(list(argv), capture_output=True, timeout=60)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def kvcheck(*args):
    return run(sys.executable, KVCHECK, *args)


def patch(path, offset, data):
    with open(path, "r+b") as fh:
        fh.seek(offset)
        fh.write(data)


class Workspace(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ostrel-kv-test-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def sample(self):
        path = self.path("sample.db")
        status, out, _ = kvcheck("write", "sample", path)
        self.assertEqual(status, 0, out)
        return path


def current_meta(data):
    fields = struct.unpack("<IIIIQQQQQ", data[16:72])
    return dict(root=fields[4], freelist=fields[6], pgid=fields[7])


def entry_value_offset(data, leaf_page, key):
    """Offset in the file of the value of `key` on a leaf page."""
    at = leaf_page * 4096
    count = struct.unpack("<H", data[at + 10:at + 12])[0]
    for i in range(count):
        elem = at + 16 + 16 * i
        _flags, pos, ksize, _vsize = struct.unpack("<IIII", data[elem:elem + 16])
        if data[elem + pos:elem + pos + ksize] == key:
            return elem + pos + ksize
    raise AssertionError("no key %r on page %d" % (key, leaf_page))


def alpha_root(data):
    at = entry_value_offset(data, current_meta(data)["root"], b"alpha")
    return struct.unpack("<Q", data[at:at + 8])[0]


def free_a_used_page(path, data):
    # The sample's free list is [2, 3]; 3 becomes alpha's root page.
    freelist = current_meta(data)["freelist"] * 4096
    patch(path, freelist + 16 + 8, struct.pack("<Q", alpha_root(data)))


def grow_by_a_page(path, _data):
    with open(path, "ab") as fh:
        fh.write(b"\0" * 4096)


def drop_the_free_list(path, data):
    patch(path, current_meta(data)["freelist"] * 4096 + 10, struct.pack("<H", 0))


def unorder_keys(path, data):
    # The first key of alpha's first leaf becomes larger than the second.
    first_leaf = struct.unpack("<Q", data[alpha_root(data) * 4096 + 24:alpha_root(data) * 4096 + 32])[0]
    elem = first_leaf * 4096 + 16
    pos = struct.unpack("<I", data[elem + 4:elem + 8])[0]
    patch(path, elem + pos, b"key-9999")


def misname_a_nested_bucket(path, data):
    # "outer" holds the buckets "deep" and "inner" and the value "plain" on a
    # leaf page of its own; "deep" renamed "zzzz" is still listed by the leaf
    # but, out of order, cannot be found by its name.
    outer = entry_value_offset(data, current_meta(data)["root"], b"outer")
    leaf = struct.unpack("<Q", data[outer:outer + 8])[0]
    patch(path, entry_value_offset(data, leaf, b"deep") - len(b"deep"), b"zzzz")


class CheckerCatchesDamage(Workspace):
    """Each kind of damage the independent checker exists for makes it fail;
    the sound sample passes."""

    def test_sound_sample_passes(self):
        status, out, _ = kvcheck("check", self.sample())
        self.assertEqual(status, 0, out)

    def test_damage_fails(self):
        cases = {
            "meta checksum": (lambda p, d: patch(p, 16 + 56, b"\xff"), "bad checksum"),
            "page id": (lambda p, d: patch(p, alpha_root(d) * 4096, struct.pack("<Q", 99)), "carries id 99"),
            "free page in use": (free_a_used_page, "both free and used"),
            "leaked pages": (drop_the_free_list, "neither used nor free"),
            "keys out of order": (unorder_keys, "not strictly ascending"),
            "nested bucket out of order": (misname_a_nested_bucket, "not strictly ascending"),
            "file size": (grow_by_a_page, "expected 131072"),
        }
        for name, (damage, why) in cases.items():
            with self.subTest(name):
                path = self.sample()
                with open(path, "rb") as fh:
                    damage(path, fh.read())
                status, out, _ = kvcheck("check", path)
                self.assertNotEqual(status, 0, out)
                self.assertIn(why, out)


@unittest.skipUnless(TOOL, "ostrel-kv not built")
class Tool(Workspace):
    def tool(self, *args):
        return run(TOOL, *args)

    def test_put_get_dump_check(self):
        path = self.path("settings.db")
        self.assertEqual(self.tool("put", path, "settings", "app", '{"start_port":10000}')[0], 0)
        self.assertEqual(self.tool("put", path, "settings", "other", "line\none")[0], 0)
        status, out, _ = self.tool("get", path, "settings", "app")
        self.assertEqual((status, out), (0, '{"start_port":10000}\n'))
        status, out, _ = self.tool("dump", path)
        self.assertEqual(out, 'bucket "settings"\n'
                              '  "app" = "{\\"start_port\\":10000}"\n'
                              '  "other" = "line\\none"\n')
        status, out, _ = self.tool("check", path)
        self.assertEqual(status, 0, out)
        self.assertTrue(out.startswith("ok: "), out)
        # What the tool wrote passes the independent checker.
        status, out, _ = kvcheck("check", path)
        self.assertEqual(status, 0, out)

    def test_dump_shows_nested_buckets_and_binary_values(self):
        path = self.sample()
        status, out, _ = self.tool("dump", path)
        self.assertEqual(status, 0)
        self.assertIn('bucket "outer"\n  "plain" = "text"\n  bucket "deep"\n    "d000" = ', out)
        self.assertIn('  bucket "inner"\n    "k" = "v"\n', out)
        self.assertIn('  "big" = 0x000102', out)  # not UTF-8: hex
        self.assertIn('bucket "empty"\nbucket "outer"', out)

    def test_failures(self):
        path = self.sample()
        cases = [
            (("get", path, "nope", "k"), 1, 'bucket "nope" not found'),
            (("get", path, "tiny", "zz"), 1, 'key "zz" not found in bucket "tiny"'),
            (("dump", self.path("missing.db")), 1, "No such file or directory"),
            (("check", path, "extra"), 2, "wrong number of arguments"),
            (("frobnicate",), 2, "unknown command"),
        ]
        for argv, want_status, want_text in cases:
            with self.subTest(argv[0]):
                status, _, err = self.tool(*argv)
                self.assertEqual(status, want_status, err)
                self.assertIn(want_text, err)

    def test_check_reports_damage(self):
        path = self.sample()
        # The first element of the top-level leaf now names page 2 (free).
        with open(path, "rb") as fh:
            data = fh.read()
        top = struct.unpack("<Q", data[32:40])[0] * 4096
        flags, pos, ksize, vsize = struct.unpack("<IIII", data[top + 16:top + 32])
        patch(path, top + 16 + pos + ksize, struct.pack("<Q", 2))
        status, out, _ = self.tool("check", path)
        self.assertEqual(status, 1, out)
        self.assertIn("page 2", out)

    def test_dump_reports_damage_as_check_does(self):
        # Multi-page files damaged so that the tree names what is not there:
        # dump lists the checker's problems, exactly as check prints them,
        # with status 1, and never crashes or prints a partial dump.
        cases = {
            "nested bucket out of order": misname_a_nested_bucket,
            "keys out of order": unorder_keys,
            "free page in use": free_a_used_page,
        }
        for name, damage in cases.items():
            with self.subTest(name):
                path = self.sample()
                with open(path, "rb") as fh:
                    damage(path, fh.read())
                check_status, check_out, _ = self.tool("check", path)
                self.assertEqual(check_status, 1, check_out)
                status, out, err = self.tool("dump", path)
                self.assertEqual(status, 1, "dump ended with %d: %s" % (status, err))
                self.assertEqual(out, check_out)
                self.assertEqual(err, "")

    def test_help(self):
        status, out, _ = self.tool("--help")
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith("usage: ostrel-kv dump FILE"), out)


if __name__ == "__main__":
    unittest.main(verbosity=1)
