"""What the tests of the tree's checks share: a planted tree in a temporary folder, and a check run on it."""
import os
import subprocess
import sys
import tempfile

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')


def plant(root, layers, files):
    """Writes layers.txt and each {repository path: text} into root."""
    with open(os.path.join(root, 'layers.txt'), 'w') as f:
        f.write(layers)
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w') as f:
            f.write(text)


def run_check(script, layers, files):
    """(exit status, standard output) of tools/<script> run on a planted tree."""
    with tempfile.TemporaryDirectory() as root:
        plant(root, layers, files)
        p = subprocess.run([sys.executable, os.path.join(TOOLS, script), root], capture_output=True, text=True)
        return p.returncode, p.stdout


def run_on_this_tree(script):
    """(exit status, standard output) of tools/<script> run on the repository itself."""
    p = subprocess.run([sys.executable, os.path.join(TOOLS, script), os.path.join(TOOLS, '..')],
                       capture_output=True, text=True)
    return p.returncode, p.stdout
