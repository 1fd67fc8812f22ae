"""What the tree's checks share: layers.txt read into its folders, and the layer a path belongs to."""
import os
import re

LAYER_LINE = re.compile(r'^(planned\s+)?([A-Za-z/]+):(.*)$')


def read_layers(root):
    """The folders in order, {folder: (used folders, line number)}, the planned folders and the
    lines that are not of the form "[planned] folder: used ..."."""
    order, deps, planned, bad = [], {}, set(), []
    with open(os.path.join(root, 'layers.txt'), encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            m = LAYER_LINE.match(line)
            if not m:
                bad.append(f'layers.txt:{n}: "{line}" is not "[planned] folder: the folders it uses"')
                continue
            folder = m.group(2)
            order.append(folder)
            deps[folder] = (m.group(3).split(), n)
            if m.group(1):
                planned.add(folder)
    return order, deps, planned, bad


def owner(path, order):
    """The layer folder a repository path belongs to (the longest matching prefix)."""
    best = None
    for folder in order:
        if path == folder or path.startswith(folder + '/'):
            if best is None or len(folder) > len(best):
                best = folder
    return best
