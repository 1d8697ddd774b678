#!/usr/bin/env python3
"""`cmake --install` puts exactly the product's files under the prefix: both
programs, the manual pages, the completion, the desktop entry, the icons and
the packages' documents (the lists the Debian packages are checked against
too); each component alone, exactly its package's files.

usage: install_test.py PATH-TO-nrv-fix BUILD-FOLDER PACKAGING-FOLDER
"""
import os
import subprocess

import nrvfix


class Install(nrvfix.ScratchTest):
    def installed(self, *component):
        """What cmake --install puts under a fresh prefix (of one component)."""
        prefix = self.path("prefix-" + "-".join(component))
        subprocess.run(["cmake", "--install", nrvfix.ARGS["build"], "--prefix", prefix, *component],
                       capture_output=True, check=True)
        return sorted(os.path.relpath(os.path.join(folder, name), prefix)
                      for folder, _, names in os.walk(prefix) for name in names)

    def listed(self, package):
        with open(os.path.join(nrvfix.ARGS["files"], package + ".files")) as f:
            return sorted(f.read().split())

    def test_installs_exactly_the_listed_files(self):
        self.assertEqual(self.installed(), sorted(self.listed("norvane") + self.listed("norvane-gui")))
        self.assertEqual(self.installed("--component", "cli"), self.listed("norvane"))
        self.assertEqual(self.installed("--component", "gui"), self.listed("norvane-gui"))
        for program in ("nrv", "nrv-fix"):
            self.assertTrue(os.access(self.path("prefix-", "bin", program), os.X_OK))
        status = subprocess.run([self.path("prefix-", "bin", "nrv-fix"), "--version"], capture_output=True)
        self.assertEqual(status.stdout, b"nrv-fix 1.0.0.0\n")


if __name__ == "__main__":
    nrvfix.main("build", "files")
