#!/usr/bin/env python3
"""A second, independent reader and writer of the store file format.

The C++ engine's tests run every file they produce through `check`, and open
the files that `write` produces. Written separately from the engine on
purpose: where the two disagree about the format, one of them is wrong.

    kvcheck.py check FILE          validate; prints "ok ..." or the problems
    kvcheck.py dump FILE           one line per value: BUCKET-PATH KEY VALUE (hex)
    kvcheck.py write KIND FILE [--page-size N]
                                   KIND: sample, bigfree, nofreelist, small
"""

import os
import struct
import sys

U64 = (1 << 64) - 1
MAGIC = 0xED0CDAED
BRANCH, LEAF, META, FREELIST = 0x01, 0x02, 0x04, 0x10
BUCKET_FLAG = 0x01
NO_FREELIST = U64
KIB, GIB = 1024, 1 << 30


def fnv1a(data):
    h = 0xcbf29ce484222325
    for byte in data:
        h = ((h ^ byte) * 0x100000001b3) & U64
    return h


def mapped_size(in_use, page_size):
    size = 32 * KIB
    while size <= GIB:
        if in_use <= size:
            return size
        size *= 2
    size = -(-in_use // GIB) * GIB
    return -(-size // page_size) * page_size


class Bad(Exception):
    pass


# --------------------------------------------------------------------------
# Reading


def parse_meta(record):
    """The meta record's fields, or the reason it is not valid."""
    if len(record) < 64:
        return None, "short"
    magic, version, page_size, flags, root, seq, freelist, pgid, txid, checksum = \
        struct.unpack("<IIIIQQQQQQ", record[:64])
    if magic != MAGIC:
        return None, "bad magic"
    if version != 2:
        return None, "bad version"
    if checksum != fnv1a(record[:56]):
        return None, "bad checksum"
    return dict(page_size=page_size, flags=flags, root=root, sequence=seq,
                freelist=freelist, pgid=pgid, txid=txid), None


class StoreFile:
    def __init__(self, path):
        self.fh = open(path, "rb")
        self.size = os.fstat(self.fh.fileno()).st_size
        self.problems = []

    def bytes_at(self, offset, length):
        self.fh.seek(offset)
        data = self.fh.read(length)
        if len(data) != length:
            raise Bad("read of %d bytes at %d runs past the end" % (length, offset))
        return data

    def page_size(self):
        first, _ = parse_meta(self.bytes_at(0, min(4096, self.size))[16:80])
        if first:
            return first["page_size"]
        for i in range(15):
            offset = 1024 << i
            if offset >= self.size - 1024:
                break
            found, _ = parse_meta(self.bytes_at(offset + 16, 64))
            if found:
                return found["page_size"]
        raise Bad("no valid meta page found")


def page_run(store, ctx, pgid):
    """Header fields and the bytes of the whole run of page `pgid`."""
    size = ctx["P"]
    if not 2 <= pgid < ctx["pgid"]:
        raise Bad("page %d referenced outside 2..%d" % (pgid, ctx["pgid"] - 1))
    head = store.bytes_at(pgid * size, size)
    own_id, flags, count, overflow = struct.unpack("<QHHI", head[:16])
    if own_id != pgid:
        raise Bad("page %d carries id %d" % (pgid, own_id))
    if pgid + overflow >= ctx["pgid"]:
        raise Bad("page %d: overflow %d runs past the high-water mark" % (pgid, overflow))
    data = head + (store.bytes_at((pgid + 1) * size, overflow * size) if overflow else b"")
    return flags, count, overflow, data


def elements(data, flags, count, where):
    """(flags, key, value-or-child) of each element; checks the packing."""
    out = []
    expect = 16 + 16 * count
    if expect > len(data):
        raise Bad("%s: %d elements do not fit" % (where, count))
    for i in range(count):
        at = 16 + 16 * i
        if flags == LEAF:
            eflags, pos, ksize, vsize = struct.unpack("<IIII", data[at:at + 16])
        else:
            pos, ksize, child = struct.unpack("<IIQ", data[at:at + 16])
            eflags, vsize = 0, 0
        start = at + pos
        if start != expect:
            raise Bad("%s: element %d data at %d, expected packed at %d" % (where, i, start, expect))
        end = start + ksize + vsize
        if end > len(data):
            raise Bad("%s: element %d runs past the page" % (where, i))
        key = data[start:start + ksize]
        if not 1 <= len(key) <= 32768:
            raise Bad("%s: element %d key of %d bytes" % (where, i, len(key)))
        other = data[start + ksize:end] if flags == LEAF else child
        out.append((eflags, key, other))
        expect = end
    for (_, a, _), (_, b, _) in zip(out, out[1:]):
        if not a < b:
            raise Bad("%s: keys not strictly ascending" % where)
    return out, expect


class Walker:
    """Walks the tree of the current meta, recording every page it uses."""

    def __init__(self, store, ctx):
        self.store, self.ctx = store, ctx
        self.owner = {}

    def claim(self, first, overflow, what):
        for p in range(first, first + overflow + 1):
            if p in self.owner:
                raise Bad("page %d used twice (%s and %s)" % (p, self.owner[p], what))
            self.owner[p] = what

    def bucket_pages(self, root, name):
        """Contents of a paged bucket; also returns its leaf count and depth info."""
        leaves = []
        contents = {}
        self.node(root, name, None, None, None, 0, leaves, contents)
        depths = {d for d, _ in leaves}
        if len(depths) > 1:
            raise Bad("bucket %r: leaves at depths %s" % (name, sorted(depths)))
        return contents, leaves

    def node(self, pgid, name, low, high, first_key, depth, leaves, contents):
        if depth > 64:
            raise Bad("bucket %r: tree deeper than 64" % name)
        flags, count, overflow, data = page_run(self.store, self.ctx, pgid)
        where = "page %d" % pgid
        if flags not in (BRANCH, LEAF):
            raise Bad("%s: flags 0x%x inside bucket %r" % (where, flags, name))
        if count > 65534:
            raise Bad("%s: %d elements" % (where, count))
        self.claim(pgid, overflow, "bucket %r" % name)
        elems, used = elements(data, flags, count, where)
        wanted_overflow = -(-used // self.ctx["P"]) - 1
        if overflow != wanted_overflow:
            raise Bad("%s: %d overflow pages for %d bytes" % (where, overflow, used))
        if count == 0 and (flags == BRANCH or depth > 0):
            raise Bad("%s: empty page below the root" % where)
        if first_key is not None and elems and elems[0][1] != first_key:
            raise Bad("%s: parent key differs from the first key" % where)
        for _, key, _ in elems:
            if (low is not None and key < low) or (high is not None and key >= high):
                raise Bad("%s: key %r outside its parent's range" % (where, key))
        if flags == LEAF:
            leaves.append((depth, used if depth == 0 else None))
            self.leaf_entries(elems, name, contents, where)
            return
        for i, (_, key, child) in enumerate(elems):
            upper = elems[i + 1][1] if i + 1 < len(elems) else high
            self.node(child, name, key, upper, key, depth + 1, leaves, contents)

    def leaf_entries(self, elems, name, contents, where):
        for eflags, key, value in elems:
            if eflags & BUCKET_FLAG:
                contents[key] = self.bucket_value(value, name + [key])
            elif eflags:
                raise Bad("%s: unknown element flags 0x%x" % (where, eflags))
            else:
                contents[key] = value

    def bucket_value(self, value, name):
        if len(value) < 16:
            raise Bad("bucket %r: entry of %d bytes" % (name, len(value)))
        root, _seq = struct.unpack("<QQ", value[:16])
        quarter = self.ctx["P"] // 4
        if root == 0:
            image = value[16:]
            if len(image) < 16:
                raise Bad("inline bucket %r: image of %d bytes" % (name, len(image)))
            own_id, flags, count, overflow = struct.unpack("<QHHI", image[:16])
            if (own_id, flags, overflow) != (0, LEAF, 0):
                raise Bad("inline bucket %r: header id=%d flags=0x%x overflow=%d"
                          % (name, own_id, flags, overflow))
            elems, used = elements(image, LEAF, count, "inline bucket %r" % name)
            if used != len(image):
                raise Bad("inline bucket %r: %d bytes after its elements" % (name, len(image) - used))
            if any(f & BUCKET_FLAG for f, _, _ in elems):
                raise Bad("inline bucket %r holds a bucket" % name)
            if used > quarter:
                raise Bad("inline bucket %r: %d bytes, more than a quarter page" % (name, used))
            contents = {}
            self.leaf_entries(elems, name, contents, "inline bucket %r" % name)
            return contents
        contents, leaves = self.bucket_pages(root, name)
        has_buckets = any(isinstance(v, dict) for v in contents.values())
        if len(leaves) == 1 and leaves[0][1] <= quarter and not has_buckets:
            raise Bad("bucket %r: a %d-byte single leaf stored in pages, not inline"
                      % (name, leaves[0][1]))
        return contents


def read_store(path, allow_bad_meta=False):
    """Validates the whole file; returns (contents, summary)."""
    store = StoreFile(path)
    size = store.page_size()
    if size < 1024 or size & (size - 1):
        raise Bad("page size %d" % size)
    metas = []
    for n in (0, 1):
        head = store.bytes_at(n * size, 80)
        own_id, flags, count, overflow = struct.unpack("<QHHI", head[:16])
        meta, why = parse_meta(head[16:80])
        if meta is None:
            if not allow_bad_meta:
                raise Bad("meta page %d: %s" % (n, why))
            continue
        if (own_id, flags, count, overflow) != (n, META, 0, 0):
            raise Bad("meta page %d: header %r" % (n, (own_id, flags, count, overflow)))
        if meta["txid"] % 2 != n:
            raise Bad("meta page %d holds txid %d" % (n, meta["txid"]))
        if meta["page_size"] != size or meta["flags"] != 0 or meta["sequence"] != 0:
            raise Bad("meta page %d: fields %r" % (n, meta))
        metas.append(meta)
    if not metas:
        raise Bad("no valid meta page")
    metas.sort(key=lambda m: m["txid"])
    current = metas[-1]
    if len(metas) == 2 and metas[0]["txid"] + 1 != current["txid"]:
        raise Bad("meta txids %d and %d are not consecutive" % (metas[0]["txid"], current["txid"]))
    ctx = dict(P=size, pgid=current["pgid"])
    if store.size < current["pgid"] * size:
        raise Bad("file of %d bytes is smaller than %d pages" % (store.size, current["pgid"]))
    if store.size != mapped_size(current["pgid"] * size, size):
        raise Bad("file of %d bytes, expected %d for %d pages"
                  % (store.size, mapped_size(current["pgid"] * size, size), current["pgid"]))

    walker = Walker(store, ctx)
    walker.claim(0, 1, "meta")
    contents, _ = walker.bucket_pages(current["root"], [])
    free = free_pages(store, ctx, current, walker)
    missing = [p for p in range(current["pgid"]) if p not in walker.owner]
    # Without a stored free list every page the tree does not use is free.
    if missing and current["freelist"] != NO_FREELIST:
        raise Bad("pages neither used nor free: %s" % missing[:20])
    summary = "ok: page size %d, %d pages, %d free, txid %d" % (
        size, current["pgid"], len(free), current["txid"])
    return contents, summary


def free_pages(store, ctx, meta, walker):
    if meta["freelist"] == NO_FREELIST:
        return []
    flags, count, overflow, data = page_run(store, ctx, meta["freelist"])
    if flags != FREELIST:
        raise Bad("freelist page %d has flags 0x%x" % (meta["freelist"], flags))
    walker.claim(meta["freelist"], overflow, "freelist")
    start = 16
    if count == 0xFFFF:
        (count,) = struct.unpack("<Q", data[16:24])
        start = 24
        if count < 0xFFFF:
            raise Bad("freelist of %d pages uses the long form" % count)
    if start + 8 * count > len(data):
        raise Bad("freelist of %d pages does not fit its run" % count)
    ids = list(struct.unpack("<%dQ" % count, data[start:start + 8 * count]))
    if ids != sorted(set(ids)):
        raise Bad("freelist not strictly ascending")
    for p in ids:
        if not 2 <= p < ctx["pgid"]:
            raise Bad("free page %d out of range" % p)
    walker_owned = [p for p in ids if p in walker.owner]
    if walker_owned:
        raise Bad("pages both free and used: %s" % walker_owned[:20])
    for p in ids:
        walker.owner[p] = "free"
    return ids


def value_lines(contents, path=()):
    for key in sorted(contents):
        value = contents[key]
        if isinstance(value, dict):
            yield from value_lines(value, path + (key,))
        else:
            yield "%s %s %s" % ("/".join(p.hex() for p in path) or "-", key.hex(), value.hex() or "-")


# --------------------------------------------------------------------------
# Writing: a new file, then one commit that builds the given contents.


def page_header(pgid, flags, count, overflow):
    return struct.pack("<QHHI", pgid, flags, count, overflow)


def page_image(flags, entries, pgid=0, page_size=None):
    """entries: (flags, key, value-or-child) in key order."""
    elems, blobs = [], []
    at = 16 + 16 * len(entries)
    for i, (eflags, key, other) in enumerate(entries):
        pos = at - (16 + 16 * i)
        if flags == LEAF:
            elems.append(struct.pack("<IIII", eflags, pos, len(key), len(other)))
            blobs.append(key + other)
            at += len(key) + len(other)
        else:
            elems.append(struct.pack("<IIQ", pos, len(key), other))
            blobs.append(key)
            at += len(key)
    body = b"".join(elems) + b"".join(blobs)
    overflow = 0
    if page_size:
        overflow = -(-(16 + len(body)) // page_size) - 1
    return page_header(pgid, flags, len(entries), overflow) + body


def entry_size(flags, entry):
    return 16 + len(entry[1]) + (len(entry[2]) if flags == LEAF else 0)


class Commit:
    """Allocates pages at the high-water mark, as a commit after a new file does."""

    def __init__(self, page_size, first_free):
        self.P = page_size
        self.next = first_free
        self.pages = {}

    def place(self, flags, entries):
        size = 16 + sum(entry_size(flags, e) for e in entries)
        pgid = self.next
        self.next += -(-size // self.P)
        self.pages[pgid] = page_image(flags, entries, pgid, self.P)
        return pgid

    def tree(self, entries):
        """Root page of a B+tree over leaf entries; pages filled up to P."""
        flags, level = LEAF, entries
        if not level:
            return self.place(LEAF, [])
        while True:
            groups, group, size = [], [], 16
            for e in level:
                grow = entry_size(flags, e)
                if group and size + grow > self.P:
                    groups.append(group)
                    group, size = [], 16
                group.append(e)
                size += grow
            groups.append(group)
            placed = [(g[0][1], self.place(flags, g)) for g in groups]
            if len(placed) == 1:
                return placed[0][1]
            flags, level = BRANCH, [(0, key, pgid) for key, pgid in placed]

    def bucket_value(self, contents):
        entries = []
        for key in sorted(contents):
            value = contents[key]
            if isinstance(value, dict):
                entries.append((BUCKET_FLAG, key, self.bucket_value(value)))
            else:
                entries.append((0, key, value))
        size = 16 + sum(16 + len(k) + len(v) for _, k, v in entries)
        nested = any(f & BUCKET_FLAG for f, _, _ in entries)
        if not nested and size <= self.P // 4:
            return struct.pack("<QQ", 0, 0) + page_image(LEAF, entries)
        return struct.pack("<QQ", self.tree(entries), 0)


def meta_page(page_size, root, freelist, pgid, txid):
    record = struct.pack("<IIIIQQQQQ", MAGIC, 2, page_size, 0, root, 0, freelist, pgid, txid)
    record += struct.pack("<Q", fnv1a(record))
    return page_header(txid % 2, META, 0, 0) + record


def write_store(path, contents, page_size, extra_free=0, store_freelist=True):
    """A new file (pages 0-3), then commit 2 holding `contents` in the
    top-level bucket. The commit frees the new file's free list and root
    (pages 2 and 3) and, with `extra_free`, that many pages more."""
    commit = Commit(page_size, 4)
    entries = []
    for name in sorted(contents):
        entries.append((BUCKET_FLAG, name, commit.bucket_value(contents[name])))
    root = commit.tree(entries)
    free = [2, 3]
    if extra_free:
        free += list(range(commit.next, commit.next + extra_free))
        commit.next += extra_free
    freelist = NO_FREELIST
    if store_freelist:
        n = len(free)
        stored = 16 + 8 * (n + 1 if n >= 0xFFFF else n)
        freelist, run = commit.next, stored // page_size + 1
        commit.next += run
        body = (struct.pack("<Q", n) if n >= 0xFFFF else b"") + struct.pack("<%dQ" % n, *free)
        commit.pages[freelist] = page_header(freelist, FREELIST, min(n, 0xFFFF), run - 1) + body
    pgid = commit.next

    with open(path, "wb") as fh:
        # The new file.
        for txid in (0, 1):
            fh.seek(txid * page_size)
            fh.write(meta_page(page_size, 3, 2, 4, txid))
        fh.seek(2 * page_size)
        fh.write(page_header(2, FREELIST, 0, 0))
        fh.seek(3 * page_size)
        fh.write(page_header(3, LEAF, 0, 0))
        fh.truncate(mapped_size(pgid * page_size, page_size))
        # The commit: new pages in ascending order, then the meta of txid 2.
        for pgid_at in sorted(commit.pages):
            fh.seek(pgid_at * page_size)
            fh.write(commit.pages[pgid_at])
        fh.seek(0)
        fh.write(meta_page(page_size, root, freelist, pgid, 2))


def sample_contents():
    alpha = {b"key-%04d" % i: (b"value-%d-" % i) * (1 + i % 7) for i in range(300)}
    deep = {b"d%03d" % i: bytes([i % 251]) * 40 for i in range(100)}
    return {
        b"alpha": alpha,
        b"tiny": {b"a": b"1", b"b": b""},
        b"empty": {},
        b"blobs": {b"big": bytes(range(256)) * 40, b"small": b"x"},
        b"outer": {b"inner": {b"k": b"v"}, b"deep": deep, b"plain": b"text"},
    }


def small_contents():
    settings = b'{"start_port":10000,"port_count":1000,"network":{"mode":"auto"}}'
    programs = {b"id-%d" % i: b'{"ID":"id-%d","IconBase64":"%s"}' % (i, b"A" * 600) for i in range(4)}
    return {
        b"settings": {b"app": settings},
        b"program_proxy": programs,
        b"outer": {b"inner": {b"k": b"v"}, b"x": b"y"},
    }


def write_kind(kind, path, page_size):
    if kind == "small":
        write_store(path, small_contents(), page_size)
    elif kind == "sample":
        write_store(path, sample_contents(), page_size)
    elif kind == "bigfree":
        write_store(path, {b"data": {b"k": b"v"}}, page_size, extra_free=70000)
    elif kind == "nofreelist":
        write_store(path, sample_contents(), page_size, extra_free=5, store_freelist=False)
    else:
        raise SystemExit("unknown kind %r" % kind)


def main(argv):
    if len(argv) >= 3 and argv[1] == "check":
        try:
            _, summary = read_store(argv[2], allow_bad_meta="--allow-bad-meta" in argv)
        except Bad as err:
            print("%s: %s" % (argv[2], err))
            return 1
        print(summary)
        return 0
    if len(argv) == 3 and argv[1] == "dump":
        contents, _ = read_store(argv[2])
        for line in value_lines(contents):
            print(line)
        return 0
    if len(argv) >= 4 and argv[1] == "write":
        page_size = int(argv[argv.index("--page-size") + 1]) if "--page-size" in argv else 4096
        write_kind(argv[2], argv[3], page_size)
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
