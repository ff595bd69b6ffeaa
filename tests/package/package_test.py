"""Tests of the Debian packages that build_packages.py made and extracted: their contents, control
fields, symbols and hardening, the vestlock tool run from the extracted files, a C program built
against the extracted header and vestlock.pc, lintian, and an install, run and purge on this
machine.

The environment gives QUILLMARK_PACKAGES (build_packages.py's output folder), QUILLMARK_LIBDIR
(the packages' library folder below /usr, lib/<triplet>), QUILLMARK_VERSION (the project's version)
and QUILLMARK_CC.
"""

import glob
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

OUTPUT = os.path.abspath(os.environ.get("QUILLMARK_PACKAGES", ""))
DEBS = os.path.join(OUTPUT, "debs")
ROOT = os.path.join(OUTPUT, "root")
LIBDIR = os.environ.get("QUILLMARK_LIBDIR", "lib")
VERSION = os.environ.get("QUILLMARK_VERSION", "")
CC = os.environ.get("QUILLMARK_CC", "cc")
PASSWORD = "Heron-7-gates"
PACKAGES = ("quillmark", "vestlock", "libvestlock1", "libvestlock-dev")
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
METAINFO = "usr/share/metainfo/org.quillmark.quillmark.metainfo.xml"
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def deb(name):
    found = glob.glob(os.path.join(DEBS, f"{name}_*.deb"))
    if len(found) != 1:
        raise AssertionError(f"expected one package {name}, found {found}")
    return found[0]


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **kwargs)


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


def library_version():
    """The library's own version, from the header the -dev package holds."""
    with open(os.path.join(ROOT, "usr/include/vestlock.h")) as f:
        return re.search(r'#define VL_VERSION_STRING "([0-9.]+)"', f.read()).group(1)


def library_package_version():
    """The version of libvestlock1 and libvestlock-dev: the library's, then the source's."""
    return f"{library_version()}+{VERSION}"


def version_compares(left, relation, right):
    return subprocess.run(["dpkg", "--compare-versions", left, relation, right]).returncode == 0


def library_env():
    env = dict(os.environ)
    env["LD_LIBRARY_PATH"] = os.path.join(ROOT, "usr", LIBDIR)
    return env


C_PROGRAM = r"""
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


def build_and_run_c_program(test, scratch, pkg_config_env, run_env):
    """Compiles C_PROGRAM with the flags pkg-config gives and checks what it prints."""
    source = os.path.join(scratch, "program.c")
    with open(source, "w") as f:
        f.write(C_PROGRAM)
    flags = run(["pkg-config", "--cflags", "--libs", "vestlock"], env=pkg_config_env, check=True).stdout.split()
    test.assertIn("-lvestlock", flags)
    program = os.path.join(scratch, "program")
    compiled = run([CC, "-std=c99", "-Wall", "-Werror", source, "-o", program, *flags])
    test.assertEqual(compiled.returncode, 0, compiled.stderr)
    result = run([program, os.path.join(scratch, "from_c.lf")], env=run_env)
    test.assertEqual(result.returncode, 0, result.stderr)
    version, number, value = result.stdout.split()
    test.assertEqual(value, "42")
    test.assertEqual(version, library_version())
    major, minor, patch = (int(part) for part in version.split("."))
    test.assertEqual(int(number), major * 1000000 + minor * 1000 + patch)
    return flags


class Contents(unittest.TestCase):
    def test_files_of_each_package(self):
        lib = f"usr/{LIBDIR}"
        library = f"libvestlock.so.{library_version()}"
        icons = [f"usr/share/icons/hicolor/{n}x{n}/apps/quillmark.png" for n in ICON_SIZES]
        expected = {
            "quillmark": [
                f"usr/bin/quillmark -> ../{LIBDIR}/quillmark/quillmark",
                f"{lib}/quillmark/quillmark",
                "usr/share/applications/quillmark.desktop",
                *icons,
                "usr/share/icons/hicolor/scalable/apps/quillmark.svg",
                METAINFO,
                "usr/share/mime/packages/quillmark.xml",
                "usr/share/man/man1/quillmark.1.gz",
                "usr/share/lintian/overrides/quillmark",
            ],
            "vestlock": ["usr/bin/vestlock", "usr/share/man/man1/vestlock.1.gz",
                         "usr/share/bash-completion/completions/vestlock",
                         "usr/share/zsh/vendor-completions/_vestlock"],
            "libvestlock1": [f"{lib}/libvestlock.so.1 -> {library}", f"{lib}/{library}"],
            "libvestlock-dev": [
                "usr/include/vestlock.h",
                f"{lib}/libvestlock.so -> libvestlock.so.1",
                f"{lib}/pkgconfig/vestlock.pc",
                # The page vestlock.h points to for how saves keep their guarantees.
                "usr/share/doc/libvestlock-dev/saving.md.gz",
            ],
        }
        found = {package: contents(package) for package in PACKAGES}
        for package, paths in expected.items():
            with self.subTest(package=package):
                for path in paths + [f"usr/share/doc/{package}/copyright", f"usr/share/doc/{package}/changelog.gz"]:
                    self.assertIn(path, found[package])
                # Nothing but the documentation beyond what is expected: the tool in its package
                # alone, the library only in libvestlock1, the header only in the -dev package.
                extra = [p for p in found[package] if p not in paths and not p.startswith(f"usr/share/doc/{package}/")]
                self.assertEqual(extra, [])

    def test_control_fields(self):
        architecture = run(["dpkg", "--print-architecture"]).stdout.strip()
        versions = {"quillmark": VERSION, "vestlock": VERSION}
        versions.update({"libvestlock1": library_package_version(), "libvestlock-dev": library_package_version()})
        multi_arch = {"quillmark": "no", "vestlock": "foreign", "libvestlock1": "same", "libvestlock-dev": "same"}
        # A package named as its source has no Source field; one of another version names it too.
        sources = {"quillmark": "", "vestlock": "quillmark", "libvestlock1": f"quillmark ({VERSION})",
                   "libvestlock-dev": f"quillmark ({VERSION})"}
        sections = {"quillmark": "utils", "vestlock": "utils", "libvestlock1": "libs", "libvestlock-dev": "libdevel"}
        for package in PACKAGES:
            with self.subTest(package=package):
                self.assertEqual(field(package, "Package"), package)
                self.assertEqual(field(package, "Version"), versions[package])
                self.assertEqual(field(package, "Architecture"), architecture)
                self.assertEqual(field(package, "Multi-Arch"), multi_arch[package])
                self.assertEqual(field(package, "Section"), sections[package])
                self.assertEqual(field(package, "Priority"), "optional")
                self.assertRegex(field(package, "Maintainer"), r"^[^<>]+ <[^@<>]+@[^@<>]+>$")
                # The project has no public homepage: no package names one.
                self.assertEqual(field(package, "Homepage"), "")
                self.assertEqual(field(package, "Source"), sources[package])
        # From the binaries and the symbols file: the window's license model asks for products and
        # computer codes, so it needs 1.3.
        program = field("quillmark", "Depends")
        for dependency in ("libc6", "libqt6widgets6", "libqt6core6", "libvestlock1 (>= 1.3.0)"):
            self.assertIn(dependency, program)
        tool = field("vestlock", "Depends")
        self.assertRegex(tool, r"libvestlock1 \(>= [0-9.]+\)")
        self.assertNotIn("qt", tool.lower(), "the tool pulls in no Qt")
        self.assertIn("libsodium23", field("libvestlock1", "Depends"))
        self.assertIn(f"libvestlock1 (= {library_package_version()})", field("libvestlock-dev", "Depends"))

    def test_library_package_versions_rise_with_every_release(self):
        built = field("libvestlock1", "Version")
        # Above the library's bare version, which the packages carried before, and above the same
        # library from an earlier source release; below the next library version from any release.
        major, minor, patch = (int(part) for part in library_version().split("."))
        for relation, other in (("gt", library_version()), ("gt", f"{library_version()}+1.0.0"),
                                ("lt", f"{library_version()}+{VERSION}.1"),
                                ("lt", f"{major}.{minor}.{patch + 1}+0"), ("lt", f"{major}.{minor + 1}.0")):
            with self.subTest(relation=relation, other=other):
                self.assertTrue(version_compares(built, relation, other), f"{built} {relation} {other}")
        # Every dependency the symbols and shlibs files make, which name library versions, is met by it.
        with tempfile.TemporaryDirectory() as control:
            subprocess.run(["dpkg-deb", "-e", deb("libvestlock1"), control], check=True)
            with open(os.path.join(control, "symbols")) as f:
                since = {line.split()[-1] for line in f if line.startswith(" vl_")}
        self.assertIn(library_version(), since)
        for version in since:
            with self.subTest(since=version):
                self.assertTrue(version_compares(built, "ge", version), f"{built} >= {version}")
                self.assertTrue(version_compares(version, "le", library_version()), version)

    def test_copyright_is_machine_readable_and_holds_the_license(self):
        with open(os.path.join(SOURCE, "LICENSE")) as f:
            # The license's own words, from "Permission is hereby granted" on, as one run of words.
            license_text = " ".join(f.read().partition("Permission ")[1:]).split()
        for package in PACKAGES:
            with self.subTest(package=package):
                with open(os.path.join(ROOT, f"usr/share/doc/{package}/copyright")) as f:
                    stanzas = [s for s in f.read().split("\n\n") if s.strip()]
                self.assertEqual(stanzas[0].splitlines()[0],
                                 "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
                files = [s for s in stanzas if s.startswith("Files: *\n")]
                self.assertEqual(len(files), 1, stanzas)
                self.assertIn("\nCopyright: 2026 The Quillmark developers\n", files[0] + "\n")
                self.assertRegex(files[0], r"(?m)^License: Expat$")
                # The stanza that gives the text: continuation lines, " ." for an empty line.
                text = [s for s in stanzas if s.startswith("License: Expat\n")]
                self.assertEqual(len(text), 1, stanzas)
                words = [w for line in text[0].splitlines()[1:] for w in line.split() if line.strip() != "."]
                self.assertEqual(words, license_text)

    def test_library_package_tells_the_linker_and_ldconfig(self):
        with tempfile.TemporaryDirectory() as control:
            subprocess.run(["dpkg-deb", "-e", deb("libvestlock1"), control], check=True)
            with open(os.path.join(control, "shlibs")) as f:
                self.assertEqual(f.read().strip(), f"libvestlock 1 libvestlock1 (>= {library_version()})")
            with open(os.path.join(control, "symbols")) as f:
                symbols = f.read()
            self.assertTrue(symbols.startswith("libvestlock.so.1 libvestlock1 #MINVER#\n"), symbols)
            for symbol, since in (("vl_lfopen", "1.0.0"), ("vl_errstr", "1.0.0"), ("vl_begin", "1.1.0"),
                                  ("vl_lfrekey", "1.1.0"), ("vl_lfcreateopen", "1.1.0")):
                self.assertIn(f" {symbol}@Base {since}\n", symbols)
            with open(os.path.join(control, "triggers")) as f:
                self.assertIn("activate-noawait ldconfig", f.read())
            # The trigger alone runs ldconfig: no maintainer script of the package's own.
            self.assertEqual(sorted(os.listdir(control)), ["control", "md5sums", "shlibs", "symbols", "triggers"])

    def test_debug_symbols_in_their_own_packages(self):
        for package in ("quillmark", "vestlock", "libvestlock1"):
            with self.subTest(package=package):
                debug = deb(f"{package}-dbgsym")
                self.assertEqual(run(["dpkg-deb", "-f", debug, "Depends"]).stdout.strip(),
                                 f"{package} (= {field(package, 'Version')})")
                self.assertTrue(any(p.startswith("usr/lib/debug/.build-id/") for p in contents(f"{package}-dbgsym")))

    def test_binaries_carry_no_rpath_and_are_hardened(self):
        binaries = ("usr/bin/vestlock", f"usr/{LIBDIR}/quillmark/quillmark",
                    f"usr/{LIBDIR}/libvestlock.so.{library_version()}")
        checker = shutil.which("hardening-check")
        for path in binaries:
            with self.subTest(path=path):
                dynamic = run(["readelf", "-d", os.path.join(ROOT, path)], check=True).stdout
                self.assertNotRegex(dynamic, r"\((RPATH|RUNPATH)\)")
                if not checker:
                    self.skipTest("hardening-check is not installed (scripts/deps installs devscripts)")
                # FORTIFY, stack protector, PIE, RELRO and BIND_NOW. Control-flow protection needs C
                # start files built for it, which Debian 12's are not.
                result = run([checker, "--nocfprotection", os.path.join(ROOT, path)])
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                for check in ("Position Independent Executable", "Stack protected", "Fortify Source functions",
                              "Read-only relocations", "Immediate binding"):
                    self.assertRegex(result.stdout, rf"{check}: (yes|no, regular shared library \(ignored\))")

    def test_desktop_entry_and_metainfo(self):
        entry_path = os.path.join(ROOT, "usr/share/applications/quillmark.desktop")
        with open(entry_path) as f:
            entry = f.read()
        self.assertRegex(entry, r'(?m)^Exec="/usr/bin/quillmark" %f$')
        main_categories = {"AudioVideo", "Audio", "Video", "Development", "Education", "Game", "Graphics",
                           "Network", "Office", "Science", "Settings", "System", "Utility"}
        categories = re.search(r"(?m)^Categories=(.*)$", entry).group(1).strip(";").split(";")
        self.assertEqual(len(main_categories.intersection(categories)), 1, categories)
        if shutil.which("desktop-file-validate"):
            result = run(["desktop-file-validate", entry_path])
            self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)
        if not shutil.which("appstreamcli"):
            self.skipTest("appstreamcli is not installed (scripts/deps installs appstream)")
        # With the network checks too: the metainfo names no address that could fail to answer.
        result = run(["appstreamcli", "validate", "--pedantic", os.path.join(ROOT, METAINFO)])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^[EWIP]: ", result.stdout)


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
        pc_folder = os.path.join(ROOT, "usr", LIBDIR, "pkgconfig")
        with open(os.path.join(pc_folder, "vestlock.pc")) as f:
            pc = f.read()
        self.assertRegex(pc, r"(?m)^prefix=/usr$")
        self.assertRegex(pc, rf"(?m)^libdir=\$\{{prefix\}}/{re.escape(LIBDIR)}$")
        self.assertRegex(pc, rf"(?m)^Version: {re.escape(library_version())}$")
        env = dict(os.environ)
        # Only the extracted vestlock.pc, its paths moved under the extracted root as for a sysroot.
        env["PKG_CONFIG_LIBDIR"] = pc_folder
        env["PKG_CONFIG_SYSROOT_DIR"] = ROOT
        env.pop("PKG_CONFIG_PATH", None)
        flags = build_and_run_c_program(self, self.scratch, env, library_env())
        include = [f[2:] for f in flags if f.startswith("-I")]
        self.assertEqual([os.path.realpath(p) for p in include], [os.path.realpath(os.path.join(ROOT, "usr/include"))])


class Lintian(unittest.TestCase):
    def test_no_errors_or_warnings(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed (scripts/deps installs it)")
        changes = glob.glob(os.path.join(DEBS, "*.changes"))
        self.assertEqual(len(changes), 1, changes)
        # The .changes file names every package of the build, the -dbgsym ones included.
        result = run(["lintian", "--pedantic", "-I", "--fail-on", "error,warning", "--tag-display-limit", "0", changes[0]])
        print(result.stdout, result.stderr)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^[EW]: ")


# What apt and dpkg keep of every install and removal, and the loader's cache: not the packages'.
BOOKKEEPING = ("/var/lib/dpkg/", "/var/lib/apt/", "/var/cache/", "/var/log/", "/etc/ld.so.cache")


def snapshot():
    paths = set()
    for top in ("/usr", "/etc", "/var"):
        for folder, subfolders, names in os.walk(top):
            for name in subfolders + names:
                path = os.path.join(folder, name)
                if not path.startswith(BOOKKEEPING):
                    paths.add(path)
    return paths


class Installed(unittest.TestCase):
    """The packages installed on this machine with apt-get, as a user would: the installed program
    runs as root without writing under /usr, is killed, and a purge leaves nothing of them."""

    def test_install_run_purge(self):
        if os.geteuid() != 0:
            self.skipTest("installing packages takes root (CI runs as root)")
        installed = [p for p in PACKAGES if run(["dpkg-query", "-W", "-f=${Status}", p]).stdout.endswith(" installed")]
        if installed:
            self.skipTest(f"{', '.join(installed)} installed already: this test installs and purges its own")
        scratch = tempfile.mkdtemp(prefix="quillmark-installed-")
        self.addCleanup(shutil.rmtree, scratch, True)
        before = snapshot()
        debs = sorted(p for p in glob.glob(os.path.join(DEBS, "*.deb")) if "-dbgsym_" not in p)
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        self.addCleanup(run, ["apt-get", "purge", "-y", *PACKAGES], env=env)
        result = run(["apt-get", "install", "-y", "--no-install-recommends", *debs], env=env)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

        self.assertEqual(run(["/usr/bin/quillmark", "--version"]).stdout, f"quillmark {VERSION}\n")
        self.assertEqual(run(["/usr/bin/vestlock", "--help"]).returncode, 0)
        # The installed -dev package serves a build without any help.
        pc = run(["pkg-config", "--variable=prefix", "vestlock"])
        self.assertEqual(pc.stdout.strip(), "/usr", pc.stderr)
        build_and_run_c_program(self, scratch, dict(os.environ), dict(os.environ))

        # The window as root, killed while its template file exists: the file is in root's private
        # folder, never beside the program under /usr.
        runtime = os.path.join(scratch, "runtime")
        os.mkdir(runtime, 0o700)
        program = subprocess.Popen(
            ["/usr/bin/quillmark"], env=dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(program.kill)
        template = os.path.join(runtime, "quillmark", "temp")
        deadline = time.monotonic() + 60
        while not os.path.exists(template) and time.monotonic() < deadline and program.poll() is None:
            time.sleep(0.1)
        self.assertTrue(os.path.exists(template), "the template file in the private folder")
        program.send_signal(signal.SIGKILL)
        program.wait(timeout=30)
        self.assertFalse(os.path.exists(f"/usr/{LIBDIR}/quillmark/temp"))

        result = run(["apt-get", "purge", "-y", *PACKAGES], env=env)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        left = sorted(snapshot() - before)
        print("left under /usr, /etc and /var after the purge:", left or "nothing")
        self.assertEqual(left, [])


if __name__ == "__main__":
    unittest.main()
