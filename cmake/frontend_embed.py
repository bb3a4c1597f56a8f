#!/usr/bin/env python3
"""Builds the user interface (npm run build in frontend/) when its inputs have
changed, copies frontend/dist into the build directory and writes the C++
source that embeds those copies with .incbin.

Several build directories share frontend/dist, so the npm build and the copy
run under one exclusive flock. Every file is written only when its content
changes, so an unchanged interface rebuilds nothing.

Usage: frontend_embed.py FRONTEND_DIR OUT_DIR OUT_CPP
"""
import fcntl
import hashlib
import os
import shutil
import subprocess
import sys

# Inputs of the npm build besides these folders: every top-level file of
# frontend/ (package.json, the lock file, index.html, configs).
SKIPPED_DIRS = {"node_modules", "dist"}


def fail(message):
    sys.stderr.write("frontend: " + message + "\n")
    sys.exit(1)


def inputs_digest(frontend):
    h = hashlib.sha256()
    for root, dirs, files in os.walk(frontend):
        if root == frontend:
            dirs[:] = [d for d in dirs if d not in SKIPPED_DIRS and not d.startswith(".")]
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            h.update(os.path.relpath(path, frontend).encode() + b"\0")
            with open(path, "rb") as f:
                h.update(hashlib.sha256(f.read()).digest())
    return h.hexdigest()


def read_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


def write_if_changed(path, data):
    """Writes bytes; returns whether the file changed."""
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return False
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
    return True


def build_dist(frontend, cache_dir):
    digest = inputs_digest(frontend)
    stamp = os.path.join(cache_dir, "ostrel-dist-inputs")
    dist_index = os.path.join(frontend, "dist", "index.html")
    if read_text(stamp) == digest and os.path.isfile(dist_index):
        return
    print("frontend: npm run build", flush=True)
    # Drop the stamp first: a build that fails half-way must run again.
    if os.path.exists(stamp):
        os.remove(stamp)
    result = subprocess.run(["npm", "run", "build", "--silent"], cwd=frontend)
    if result.returncode != 0:
        fail("npm run build failed (exit status %d)" % result.returncode)
    if not os.path.isfile(dist_index):
        fail("npm run build wrote no dist/index.html")
    write_if_changed(stamp, digest.encode())


def snapshot_dist(dist, snapshot):
    """Copies dist into snapshot, removing files that are gone; returns the
    sorted relative paths."""
    paths = []
    for root, dirs, files in os.walk(dist):
        dirs.sort()
        for name in files:
            paths.append(os.path.relpath(os.path.join(root, name), dist).replace(os.sep, "/"))
    paths.sort()
    keep = set(paths)
    for path in paths:
        with open(os.path.join(dist, path), "rb") as f:
            write_if_changed(os.path.join(snapshot, path), f.read())
    for root, _, files in os.walk(snapshot, topdown=False):
        for name in files:
            rel = os.path.relpath(os.path.join(root, name), snapshot).replace(os.sep, "/")
            if rel not in keep:
                os.remove(os.path.join(root, name))
        if root != snapshot and not os.listdir(root):
            os.rmdir(root)
    return paths


def c_string(text):
    out = []
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif 32 <= ord(ch) < 127:
            out.append(ch)
        else:
            for b in ch.encode():
                out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def generate_cpp(snapshot, paths):
    lines = [
        "// Generated from frontend/dist by cmake/frontend_embed.py; do not edit.",
        '#include "shell/assets/assets.h"',
        '#include "shell/assets/content_type.h"',
        "",
    ]
    elf, coff = [], []
    entries = []
    for i, path in enumerate(paths):
        full = os.path.abspath(os.path.join(snapshot, path))
        with open(full, "rb") as f:
            data = f.read()
        symbol = "ostrel_asset_%d" % i
        # The digest makes this file change whenever the bytes that .incbin
        # pulls in change, which is how the compiler (and ccache) notice.
        lines.append("// %s sha256 %s" % (path, hashlib.sha256(data).hexdigest()))
        # Quoted once for the assembler, once more for the C++ literal.
        incbin = '    ".incbin %s\\n"' % c_string(c_string(full))[1:-1]
        elf += ['    ".globl %s\\n"' % symbol, '    ".hidden %s\\n"' % symbol, '    ".balign 16\\n"',
                '    "%s:\\n"' % symbol, incbin]
        coff += ['    ".globl %s\\n"' % symbol, '    ".balign 16\\n"', '    "%s:\\n"' % symbol, incbin]
        entries.append((path, symbol, len(data)))
    if entries:
        lines += ["", "#if defined(_WIN32)", 'asm(".section .rdata,\\"dr\\"\\n"'] + coff + ['    ".text\\n");']
        lines += ["#else", 'asm(".pushsection .rodata.ostrel_assets,\\"a\\",@progbits\\n"'] + elf + ['    ".popsection\\n");']
        lines += ["#endif", ""]
        lines += ['extern "C" const char %s[];' % symbol for _, symbol, _ in entries]
    lines += ["", "namespace ostrel::shell::assets::detail {", ""]
    if entries:
        lines.append("namespace {")
        lines.append("constexpr Asset kTable[] = {")
        for path, symbol, size in entries:
            lines.append("    {%s, contentTypeFor(%s), {%s, %d}}," % (c_string(path), c_string(path), symbol, size))
        lines.append("};")
        lines.append("}  // namespace")
        lines.append("")
        lines.append("std::span<const Asset> embeddedTable() { return kTable; }")
    else:
        lines.append("std::span<const Asset> embeddedTable() { return {}; }")
    lines += ["", "}  // namespace ostrel::shell::assets::detail", ""]
    return "\n".join(lines).encode()


def main():
    if len(sys.argv) != 4:
        fail("usage: frontend_embed.py FRONTEND_DIR OUT_DIR OUT_CPP")
    frontend, out_dir, out_cpp = (os.path.abspath(a) for a in sys.argv[1:])
    node_modules = os.path.join(frontend, "node_modules")
    if not os.path.isdir(node_modules):
        fail("%s is missing: run scripts/setup.sh (it runs npm ci in frontend/)" % node_modules)
    cache_dir = os.path.join(node_modules, ".cache")
    os.makedirs(cache_dir, exist_ok=True)
    with open(os.path.join(cache_dir, "ostrel-build.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        build_dist(frontend, cache_dir)
        snapshot = os.path.join(out_dir, "dist")
        paths = snapshot_dist(os.path.join(frontend, "dist"), snapshot)
    if "index.html" not in paths:
        fail("frontend/dist has no index.html")
    write_if_changed(out_cpp, generate_cpp(snapshot, paths))


if __name__ == "__main__":
    main()
