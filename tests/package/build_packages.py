"""Builds the Debian packages of this build tree with CPack and extracts them with dpkg-deb -x into
one folder, as an installed system would hold them. The package tests and the end-to-end test of
the installed package read the result.

    build_packages.py BUILD_DIR OUTPUT_DIR

OUTPUT_DIR/debs gets the packages, OUTPUT_DIR/root their files.
"""

import glob
import os
import shutil
import subprocess
import sys


def main():
    build_dir, output = sys.argv[1], sys.argv[2]
    shutil.rmtree(output, ignore_errors=True)
    debs = os.path.join(output, "debs")
    root = os.path.join(output, "root")
    os.makedirs(debs)
    os.makedirs(root)
    cpack = os.environ.get("QUILLMARK_CPACK", "cpack")
    result = subprocess.run(
        [cpack, "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-B", debs],
        cwd=build_dir, capture_output=True, text=True, timeout=600,
    )
    print(result.stdout, result.stderr, sep="\n")
    if result.returncode != 0:
        sys.exit(f"cpack failed with status {result.returncode}")
    shutil.rmtree(os.path.join(debs, "_CPack_Packages"), ignore_errors=True)
    packages = sorted(glob.glob(os.path.join(debs, "*.deb")))
    if not packages:
        sys.exit("cpack made no package")
    for package in packages:
        subprocess.run(["dpkg-deb", "-x", package, root], check=True)
        print("extracted", os.path.basename(package))


if __name__ == "__main__":
    main()
