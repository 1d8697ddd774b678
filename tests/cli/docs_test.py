#!/usr/bin/env python3
"""The manual pages and the bash completion: the pages render without a
warning, and they and the completion know every option that nrv-fix knows and
every reason code the engine gives.

usage: docs_test.py PATH-TO-nrv-fix MANUAL-PAGES-FOLDER SOURCE-FOLDER
"""
import os
import re
import subprocess

import nrvfix

BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


def long_options():
    """The long options that nrv-fix --help lists."""
    usage = subprocess.run([nrvfix.PROGRAM, "--help"], capture_output=True, check=True).stdout.decode()
    return sorted(set(re.findall(r"^\s+(?:-\w, )?(--[\w-]+)", usage, re.M)))


def reason_codes():
    """The reason codes that the engine declares, for both judges."""
    with open(os.path.join(nrvfix.ARGS["source"], "engine", "EntryReasons.h")) as f:
        header = f.read()
    codes = []
    for namespace in ("EntryReason", "DeepReason"):
        block = re.search(r"namespace %s \{(.*?)\n\}" % namespace, header, re.S).group(1)
        codes += re.findall(r'"([a-z-]+)"', block)
    return codes


def man_page(name):
    return os.path.join(nrvfix.ARGS["man"], name + ".1")


def man_pages():
    return [man_page(n) for n in ("nrv-fix", "nrv") if os.path.exists(man_page(n))]


class ManualPages(nrvfix.ScratchTest):
    def test_render_without_warnings(self):
        self.assertIn(man_page("nrv-fix"), man_pages())
        for page in man_pages():
            with self.subTest(os.path.basename(page)):
                groff = subprocess.run(["groff", "-ww", "-z", "-man", page], capture_output=True)
                self.assertEqual((groff.returncode, groff.stderr), (0, b""))
                env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
                man = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, env=env)
                self.assertEqual((man.returncode, man.stderr), (0, b""))
                self.assertIn(b"EXIT STATUS", man.stdout)
                with open(page + ".gz", "rb") as f:
                    self.assertEqual(f.read(2), b"\x1f\x8b", "installed compressed")

    def test_nrv_fix_page_documents_every_option_and_reason(self):
        with open(man_page("nrv-fix")) as f:
            page = f.read().replace("\\-", "-")
        for option in long_options():
            self.assertIn(option, page)
        for code in reason_codes():
            self.assertRegex(page, r"\.RB \( %s \)" % re.escape(code))
        self.assertGreaterEqual(len(reason_codes()), 16)


class Completion(nrvfix.ScratchTest):
    def complete(self, line):
        """What bash completes for the command line typed so far."""
        script = """
            source %s
            source %s
            COMP_LINE=%s
            COMP_POINT=${#COMP_LINE}
            read -ra COMP_WORDS <<< "$COMP_LINE"
            [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
            COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
            _nrv_fix nrv-fix "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
            printf '%%s\\n' "${COMPREPLY[@]}"
        """ % (BASH_COMPLETION, nrvfix.ARGS["completion"], "'" + line + "'")
        r = subprocess.run(["bash", "-c", script], cwd=self.dir, capture_output=True, check=True)
        return sorted(r.stdout.decode().split())

    def test_options_and_files(self):
        for name in ("a.zip", "B.EXE", "notes.txt", "sub/inner.zip"):
            self.write(name, b"")
        cases = [
            ("every long option", "nrv-fix --", long_options()),
            ("an option by its start", "nrv-fix --js", ["--json"]),
            ("archives, programs and folders", "nrv-fix ", ["B.EXE", "a.zip", "sub"]),
            ("-o takes any file or folder", "nrv-fix -o ", ["B.EXE", "a.zip", "notes.txt", "sub"]),
            ("--output=", "nrv-fix --output=", ["B.EXE", "a.zip", "notes.txt", "sub"]),
            ("after --, files only", "nrv-fix -- --", []),
        ]
        for what, line, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.complete(line), expected)


if __name__ == "__main__":
    nrvfix.main("man", "source", "completion")
