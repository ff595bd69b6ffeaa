"""Builds the Debian packages (packaging/build-packages, which runs dpkg-buildpackage on a copy of
the source tree) and extracts them with dpkg-deb -x into one folder, as an installed system would
hold them. The package tests and the end-to-end test of the installed package read the result.

    build_packages.py SOURCE_DIR OUTPUT_DIR

OUTPUT_DIR/debs gets the packages, OUTPUT_DIR/root the files of all but the -dbgsym ones.
"""

import glob
import os
import shutil
import subprocess
import sys


def main():
    source, output = sys.argv[1], sys.argv[2]
    shutil.rmtree(output, ignore_errors=True)
    debs = os.path.join(output, "debs")
    root = os.path.join(output, "root")
    subprocess.run([sys.executable, os.path.join(source, "packaging", "build-packages"), debs], check=True)
    os.makedirs(root)
    packages = sorted(p for p in glob.glob(os.path.join(debs, "*.deb")) if "-dbgsym_" not in p)
    if not packages:
        sys.exit("no package was built")
    for package in packages:
        subprocess.run(["dpkg-deb", "-x", package, root], check=True)
        print("extracted", os.path.basename(package))


if __name__ == "__main__":
    main()
