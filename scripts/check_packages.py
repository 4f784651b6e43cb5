#!/usr/bin/env python3
"""Checks that scripts/setup.sh installs every package a build finds its files in.

A machine where the build works may have packages installed by hand that a fresh one lacks, so
the check does not ask what is installed here. It resolves the set-up script's list against an
empty package state (what apt would install on a bare machine), then maps every system file the
configured and built tree used to the package that owns it: the headers the compiler read (ninja's
dependency log), the libraries the link lines name, the runtimes the compiler links in by itself
for the sanitizers and fuzzers, the CMake package directories CMake found (the cache) and the
pkg-config modules asked for. A file owned by a package outside that set fails the check.

  scripts/check_packages.py BUILD_DIR [BUILD_DIR...]   (each configured and built)
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def setup_packages():
    out = subprocess.run([os.path.join(HERE, "setup.sh"), "--list"], check=True,
                         capture_output=True, text=True).stdout
    return out.split()


def resolve_on_bare_machine(packages):
    """What `apt-get install --no-install-recommends` would install with nothing installed."""
    with tempfile.NamedTemporaryFile() as empty:
        cmd = ["apt-get", "-s", "-o", f"Dir::State::status={empty.name}", "install",
               "--no-install-recommends", *packages]
        run = subprocess.run(cmd, capture_output=True, text=True)
        if run.returncode != 0:
            # No package lists yet on this machine: fetch them once, then ask again.
            subprocess.run(["apt-get", "update", "-qq"], check=True)
            run = subprocess.run(cmd, capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit("check_packages: apt-get could not resolve the list:\n" + run.stderr)
    names = set()
    for line in run.stdout.splitlines():
        m = re.match(r"Inst (\S+)", line)
        if m:
            names.add(m.group(1).split(":")[0])
    return names


def used_files(build_dir):
    files = set()
    deps = subprocess.run(["ninja", "-C", build_dir, "-t", "deps"], check=True,
                          capture_output=True, text=True).stdout
    for line in deps.splitlines():
        path = line.strip()
        if line.startswith(" ") and path.startswith("/usr/"):
            files.add(os.path.normpath(path))
    # Libraries the link lines name (CMake finds some it does not link, such as OpenGL's extras).
    ninja = open(os.path.join(build_dir, "build.ninja"), encoding="utf-8").read()
    for path in re.findall(r"(/usr/\S+\.(?:so|a))(?=[\s;]|$)", ninja):
        if os.path.isfile(path):
            files.add(os.path.normpath(path))
    cache = open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8").read()
    for name, value in re.findall(r"^([A-Za-z0-9_]+):PATH=(/usr/\S*)$", cache, re.M):
        if name.endswith("_DIR") and os.path.isdir(value):
            # A CMake package directory: its config file says which package gave it.
            package = name[:-4]
            for config in (f"{package}Config.cmake", f"{package.lower()}-config.cmake"):
                if os.path.isfile(os.path.join(value, config)):
                    files.add(os.path.join(value, config))
    for modules in re.findall(r"^__pkg_config_arguments_\w+:INTERNAL=(.*)$", cache, re.M):
        for module in modules.split(";"):
            if module in ("REQUIRED", "QUIET", "IMPORTED_TARGET", "GLOBAL", "NO_CMAKE_PATH",
                          "NO_CMAKE_ENVIRONMENT_PATH") or not module:
                continue
            pc = subprocess.run(["pkg-config", "--path", module], capture_output=True, text=True)
            if pc.returncode == 0:
                files.add(pc.stdout.strip())
    return files | runtime_files(build_dir, cache)


def runtime_files(build_dir, cache):
    """What the compiler driver links in on its own for this build's sanitizers and fuzzers (their
    runtimes are named on no link line): a trivial program linked with the same flags, traced."""
    def cached(name):
        m = re.search(rf"^{name}:[A-Z]+=(.*)$", cache, re.M)
        return m.group(1) if m else ""
    flags = []
    if cached("NV_SANITIZE"):
        flags.append("-fsanitize=" + cached("NV_SANITIZE"))
    if cached("NV_FUZZ") in ("ON", "TRUE", "1"):
        flags.append("-fsanitize=fuzzer,address,undefined")
    if not flags:
        return set()
    if cached("NV_HAVE_LLD") == "1":
        flags.append("-fuse-ld=lld")
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "probe.cpp")
        fuzzer = any("fuzzer" in flag for flag in flags)  # libFuzzer brings its own main
        open(source, "w").write('extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) '
                                '{ return 0; }\n' if fuzzer else "int main() { return 0; }\n")
        run = subprocess.run([cached("CMAKE_CXX_COMPILER"), *flags, "-Wl,--trace", source, "-o",
                              os.path.join(work, "probe")], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"check_packages: {build_dir}'s compiler cannot link with {' '.join(flags)}:\n{run.stderr}")
    files = set()
    for line in run.stdout.splitlines():
        path = re.sub(r"\(.*\)$", "", line.strip())
        if path.startswith("/") and os.path.isfile(path):
            files.add(os.path.normpath(path))
    return files


def owners(files):
    """Maps each file to its package; tries the unmerged /lib and /bin names dpkg may record."""
    owner = {}
    remaining = sorted(files)
    for attempt in range(3):
        if not remaining:
            break
        queries = {}
        for f in remaining:
            q = f
            if attempt == 1:
                q = os.path.realpath(f)
            elif attempt == 2:
                q = re.sub(r"^/usr/(lib|bin|sbin)/", r"/\1/", os.path.realpath(f))
            queries[q] = f
        out = subprocess.run(["dpkg", "-S", *queries], capture_output=True, text=True).stdout
        for line in out.splitlines():
            pkgs, _, path = line.partition(": ")
            if path in queries and ", " not in pkgs:
                owner[queries[path]] = pkgs.split(":")[0]
        remaining = [f for f in remaining if f not in owner]
    return owner, remaining


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    wanted = resolve_on_bare_machine(setup_packages())
    files = set()
    for build_dir in sys.argv[1:]:
        files |= used_files(build_dir)
    owner, unowned = owners(files)
    missing = {}
    for f, pkg in owner.items():
        if pkg not in wanted:
            missing.setdefault(pkg, []).append(f)
    for f in unowned:
        print(f"check_packages: no package owns {f} (installed by hand?)")
    for pkg, paths in sorted(missing.items()):
        print(f"check_packages: {pkg} is not installed by scripts/setup.sh on a bare machine, "
              f"but the build uses {len(paths)} of its files, e.g. {sorted(paths)[0]}")
    print(f"check_packages: {len(files)} system files from {len(set(owner.values()))} packages; "
          f"the set-up list resolves to {len(wanted)} packages on a bare machine")
    return 1 if missing or unowned else 0


if __name__ == "__main__":
    sys.exit(main())
