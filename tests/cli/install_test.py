#!/usr/bin/env python3
"""`cmake --install` puts exactly the product's files under the prefix: both
programs, the manual pages, the completion, the desktop entry, the icons and
the package's documents (the list the Debian package is checked against too).

usage: install_test.py PATH-TO-nrv-fix BUILD-FOLDER FILE-LIST
"""
import os
import subprocess

import nrvfix


class Install(nrvfix.ScratchTest):
    def test_installs_exactly_the_listed_files(self):
        subprocess.run(["cmake", "--install", nrvfix.ARGS["build"], "--prefix", self.dir],
                       capture_output=True, check=True)
        installed = sorted(os.path.relpath(os.path.join(folder, name), self.dir)
                           for folder, _, names in os.walk(self.dir) for name in names)
        with open(nrvfix.ARGS["files"]) as f:
            self.assertEqual(installed, sorted(f.read().split()))
        for program in ("nrv", "nrv-fix"):
            self.assertTrue(os.access(self.path("bin", program), os.X_OK))
        status = subprocess.run([self.path("bin", "nrv-fix"), "--version"], capture_output=True)
        self.assertEqual(status.stdout, b"nrv-fix 1.0.0.0\n")


if __name__ == "__main__":
    nrvfix.main("build", "files")
