"""Files this library makes open with the 1.1 release of the library, whose file format they keep:
licenses made from an open handle (one key and salt for many files) and licenses of their own key.
Signed licenses are of a newer format, which 1.1 refuses with its own code.

The 1.1 library is built from this repository's history; without it (a source tree that is not a
clone) the test reports itself skipped.

Usage: earlier_library_test.py SOURCE_DIR VESTLOCK_TOOL"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

# The last commit of the 1.1 release, and its codes that this test expects.
RELEASE_1_1 = "9349b7b"
VL_OK = 1
VL_ERR_NEWER_FORMAT = -10
SALT = slice(32, 48)  # where the file header keeps the key derivation's salt
SKIPPED = 77

SOURCE, TOOL = sys.argv[1], sys.argv[2]
PASSWORD = "shared secret"


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs)


def history_at_hand():
    if shutil.which("git") is None:
        return False
    found = subprocess.run(["git", "-C", SOURCE, "cat-file", "-e", RELEASE_1_1 + "^{commit}"],
                           capture_output=True)
    return found.returncode == 0


def earlier_sources(into):
    """The 1.1 library's sources, put in into/vestlock."""
    archive = subprocess.run(["git", "-C", SOURCE, "archive", RELEASE_1_1, "vestlock"], check=True,
                             capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", into], input=archive, check=True)
    return os.path.join(into, "vestlock")


class EarlierLibrary(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="earlier-library-")
        self.addCleanup(shutil.rmtree, self.folder)

    def build_reader(self, sources):
        """The reader program linked with the 1.1 library, compiled from its sources."""
        reader = os.path.join(self.folder, "reader")
        objects = sorted(os.path.join(sources, f) for f in os.listdir(sources) if f.endswith(".cpp"))
        here = os.path.dirname(os.path.abspath(__file__))
        # No sanitizer flags from the environment: this is another program, built plainly.
        run(["c++", "-std=c++20", "-O1", "-DVESTLOCK_BUILD", "-I", sources, "-o", reader,
             os.path.join(here, "earlier_library_reader.cpp"), *objects, "-lsodium", "-pthread"])
        return reader

    def tool(self, args, input_text):
        return run([TOOL, *args], input=input_text)

    def test_files_of_this_library_open_with_release_1_1(self):
        sources = earlier_sources(self.folder)
        reader = self.build_reader(sources)

        out = os.path.join(self.folder, "out")
        os.mkdir(out)
        table = os.path.join(self.folder, "rows.csv")
        with open(table, "w") as f:
            f.write("file,Company Name,ids\n")
            for i in range(3):
                f.write(f"c{i},Customer {i},{i + 1};{i + 2}\n")
        # Three licenses under one password: made from one open handle, sharing its key and salt.
        self.tool(["issue", "--data", table, "--out", out, "--kdf", "min", "--password-stdin", "-q"], PASSWORD + "\n")
        own = os.path.join(self.folder, "own.lf")
        self.tool(["create", own, "--kdf", "min", "--password-stdin"], PASSWORD + "\n")

        key = os.path.join(self.folder, "issuer.key")
        self.tool(["key", "create", key, "--kdf", "min", "--passphrase-stdin"], "key passphrase\n")
        signed = os.path.join(self.folder, "signed.lf")
        self.tool(["create", signed, "--kdf", "min", "--sign", key, "--password-stdin", "--passphrase-stdin"],
                  PASSWORD + "\nkey passphrase\n")

        issued = [os.path.join(out, f"c{i}.lf") for i in range(3)]
        salts = set()
        for path in issued:
            with open(path, "rb") as f:
                salts.add(f.read()[SALT])
        self.assertEqual(len(salts), 1, "the issued files share one key and salt")
        lines = run([reader, *issued, own, signed], input=PASSWORD + "\n").stdout.splitlines()
        self.assertEqual(lines, [f"{VL_OK} Customer {i}|2" for i in range(3)] +
                         [f"{VL_OK} |0", str(VL_ERR_NEWER_FORMAT)])


if __name__ == "__main__":
    if not history_at_hand():
        print("skipped: no history of the 1.1 release in", SOURCE)
        sys.exit(SKIPPED)
    unittest.main(argv=[sys.argv[0]])
