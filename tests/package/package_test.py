"""Tests of the Debian packages that build_packages.py made and extracted: their contents and
control fields, the vestlock tool run from the extracted files, a C program built against the
extracted header and vestlock.pc, and lintian.

The environment gives QUILLMARK_PACKAGES (build_packages.py's output folder), QUILLMARK_LIBDIR
(the library folder below /usr), QUILLMARK_VERSION and QUILLMARK_CC.
"""

import glob
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

OUTPUT = os.environ.get("QUILLMARK_PACKAGES", "")
DEBS = os.path.join(OUTPUT, "debs")
ROOT = os.path.join(OUTPUT, "root")
LIBDIR = os.environ.get("QUILLMARK_LIBDIR", "lib")
VERSION = os.environ.get("QUILLMARK_VERSION", "")
CC = os.environ.get("QUILLMARK_CC", "cc")
PASSWORD = "Heron-7-gates"


def deb(name):
    found = glob.glob(os.path.join(DEBS, f"{name}_*.deb"))
    if len(found) != 1:
        raise AssertionError(f"expected one package {name}, found {found}")
    return found[0]


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)


def field(package, name):
    return run(["dpkg-deb", "-f", deb(package), name]).stdout.strip()


def contents(package):
    """Paths in a package, without the leading "./", links as "path -> target"."""
    listing = run(["dpkg-deb", "-c", deb(package)], check=True).stdout
    paths = []
    for line in listing.splitlines():
        entry = line.split(None, 5)[5]
        if not entry.endswith("/"):
            paths.append(entry[2:] if entry.startswith("./") else entry)
    return paths


def library_file():
    """The name of the shared library's file, libvestlock.so.1.MINOR.PATCH, as the SONAME link names it."""
    name = os.readlink(os.path.join(ROOT, "usr", LIBDIR, "libvestlock.so.1"))
    if not re.fullmatch(r"libvestlock\.so\.1\.\d+\.\d+", name):
        raise AssertionError(f"libvestlock.so.1 links to {name}")
    return name


def library_env():
    env = dict(os.environ)
    env["LD_LIBRARY_PATH"] = os.path.join(ROOT, "usr", LIBDIR)
    return env


class Contents(unittest.TestCase):
    def test_files_of_each_package(self):
        lib = f"usr/{LIBDIR}"
        expected = {
            "quillmark": [
                "usr/bin/quillmark -> ../lib/quillmark/quillmark",
                "usr/bin/vestlock",
                f"{lib}/quillmark/quillmark",
                "usr/share/applications/quillmark.desktop",
                "usr/share/icons/hicolor/64x64/apps/quillmark.png",
                "usr/share/doc/quillmark/copyright",
                "usr/share/doc/quillmark/changelog.gz",
                "usr/share/man/man1/quillmark.1.gz",
                "usr/share/man/man1/vestlock.1.gz",
            ],
            "libvestlock1": [
                f"{lib}/libvestlock.so.1 -> {library_file()}",
                f"{lib}/{library_file()}",
                "usr/share/doc/libvestlock1/copyright",
                "usr/share/doc/libvestlock1/changelog.gz",
            ],
            "libvestlock-dev": [
                "usr/include/vestlock.h",
                f"{lib}/libvestlock.so -> libvestlock.so.1",
                f"{lib}/pkgconfig/vestlock.pc",
                "usr/share/doc/libvestlock-dev/copyright",
                "usr/share/doc/libvestlock-dev/changelog.gz",
            ],
        }
        for package, paths in expected.items():
            with self.subTest(package=package):
                found = contents(package)
                for path in paths:
                    self.assertIn(path, found)
                # Nothing of one package in another: the library only in libvestlock1, the header
                # only in the -dev package.
                others = [p for name in expected if name != package for p in expected[name]]
                self.assertFalse(set(found) & set(others))

    def test_control_fields(self):
        for package in ("quillmark", "libvestlock1", "libvestlock-dev"):
            with self.subTest(package=package):
                self.assertEqual(field(package, "Package"), package)
                self.assertEqual(field(package, "Version"), VERSION)
                self.assertEqual(field(package, "Architecture"), run(["dpkg", "--print-architecture"]).stdout.strip())
                self.assertRegex(field(package, "Maintainer"), r"^[^<>]+ <[^@<>]+@[^@<>]+>$")
        # Computed from the binaries, plus the packages of this build at this very version.
        program = field("quillmark", "Depends")
        for dependency in ("libc6", "libqt6widgets6", "libqt6core6", f"libvestlock1 (= {VERSION})"):
            self.assertIn(dependency, program)
        self.assertIn("libsodium23", field("libvestlock1", "Depends"))
        self.assertIn(f"libvestlock1 (= {VERSION})", field("libvestlock-dev", "Depends"))

    def test_library_package_tells_the_linker_and_ldconfig(self):
        with tempfile.TemporaryDirectory() as control:
            subprocess.run(["dpkg-deb", "-e", deb("libvestlock1"), control], check=True)
            with open(os.path.join(control, "shlibs")) as f:
                self.assertEqual(f.read().strip(), f"libvestlock 1 libvestlock1 (>= {VERSION})")
            with open(os.path.join(control, "triggers")) as f:
                self.assertIn("activate-noawait ldconfig", f.read())

    def test_binaries_carry_no_rpath(self):
        for path in ("usr/bin/vestlock", f"usr/{LIBDIR}/quillmark/quillmark", f"usr/{LIBDIR}/{library_file()}"):
            with self.subTest(path=path):
                dynamic = run(["readelf", "-d", os.path.join(ROOT, path)], check=True).stdout
                self.assertNotRegex(dynamic, r"\((RPATH|RUNPATH)\)")

    def test_desktop_entry_starts_the_installed_program(self):
        with open(os.path.join(ROOT, "usr/share/applications/quillmark.desktop")) as f:
            entry = f.read()
        self.assertRegex(entry, r'(?m)^Exec="/usr/bin/quillmark"')


class Use(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="quillmark-package-")
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def vestlock(self, *args):
        result = run([os.path.join(ROOT, "usr/bin/vestlock"), *args], input=PASSWORD + "\n", env=library_env())
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_tool_on_a_license_file(self):
        path = os.path.join(self.scratch, "customer.lf")
        self.vestlock("create", path, "--password-stdin", "--kdf", "min")
        self.vestlock("set", path, "char", "1", "--password-stdin", "--", "Acme Widgets")
        self.vestlock("ids", path, "add", "--password-stdin", "--", "4711")
        shown = json.loads(self.vestlock("show", path, "--password-stdin", "--json"))
        self.assertEqual(shown["char"][0], "Acme Widgets")
        self.assertEqual(shown["ids"], [4711])

    def test_c_program_against_the_header_and_vestlock_pc(self):
        source = os.path.join(self.scratch, "program.c")
        with open(source, "w") as f:
            f.write(
                r"""
#include <vestlock.h>
#include <stdio.h>

int main(int argc, char **argv)
{
    int32_t handle = 0, value = 0;
    if (vl_lfcreate(argv[1], "pw", VL_KDF_MIN) != VL_OK || vl_lfopen(argv[1], 0, 1, "pw", &handle) != VL_OK)
        return 2;
    if (vl_setvarnum(handle, 1, 42) != VL_OK || vl_getvarnum(handle, 1, &value) != VL_OK)
        return 3;
    vl_lfclose(handle);
    printf("%s %d %d\n", VL_VERSION_STRING, (int)vl_version(), (int)value);
    return argc == 2 ? 0 : 4;
}
"""
            )
        env = dict(os.environ)
        # Only the extracted vestlock.pc: none installed on this machine may stand in for it.
        env["PKG_CONFIG_LIBDIR"] = os.path.join(ROOT, "usr", LIBDIR, "pkgconfig")
        env.pop("PKG_CONFIG_PATH", None)
        flags = run(["pkg-config", "--cflags", "--libs", "vestlock"], env=env, check=True).stdout.split()
        self.assertIn("-lvestlock", flags)
        include = [f[2:] for f in flags if f.startswith("-I")]
        self.assertEqual([os.path.realpath(p) for p in include], [os.path.realpath(os.path.join(ROOT, "usr/include"))])

        program = os.path.join(self.scratch, "program")
        compiled = run([CC, "-std=c99", "-Wall", "-Werror", source, "-o", program, *flags])
        self.assertEqual(compiled.returncode, 0, compiled.stderr)
        env = library_env()
        # A sanitizer build's library brings its runtime along; the plain C program does not.
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
        result = run([program, os.path.join(self.scratch, "from_c.lf")], env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        version, number, value = result.stdout.split()
        self.assertEqual(value, "42")
        major, minor, patch = (int(part) for part in version.split("."))
        self.assertEqual(int(number), major * 1000000 + minor * 1000 + patch)
        with open(os.path.join(ROOT, "usr", LIBDIR, "pkgconfig", "vestlock.pc")) as f:
            self.assertRegex(f.read(), rf"(?m)^Version: {re.escape(version)}$")


class Lintian(unittest.TestCase):
    def test_no_errors(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed (scripts/deps installs it)")
        result = run(["lintian", "--fail-on", "error", "--no-tag-display-limit", *sorted(glob.glob(os.path.join(DEBS, "*.deb")))])
        print(result.stdout, result.stderr)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^E: ")


if __name__ == "__main__":
    unittest.main()
