#!/usr/bin/python3
"""The include check catches an include against the direction, a widget header
where none may be, the message boxes in an engine that shows none, a topic folder's header reached without its folder (or,
where two layers have a folder of that name, without its layer), and passes
a tree that keeps the rules.

The check runs in this process, once for each tree (a Python start costs more
than the check of a small tree).

    check_includes_selftest.py <scripts/check-includes>
"""
import contextlib
import importlib.machinery
import importlib.util
import io
import os
import sys
import tempfile

GOOD = {
    'platform/gbk.h': '#pragma once\n',
    'platform/messagebox.h': '#pragma once\n',
    'core/gateway/gateway.h': '#pragma once\n',
    'pravik/widgets/panel.h': '#pragma once\n',
    'pravik/sending/compose.h': '#pragma once\n',
    'messenger/engine/records.h': '#pragma once\n',
    'messenger/chat.h': '#pragma once\n',
    'award/engine/draw.h': '#pragma once\n',
    'core/contacts/groups.h': '#pragma once\n',
    'pravik/contacts/book.h': '#pragma once\n',
    'core/gateway/gateway.cpp': '#include "gateway/gateway.h"\n#include "gbk.h"\n',
    'pravik/sending/compose.cpp': '#include "widgets/panel.h"\n#include "gateway/gateway.h"\n#include <QDialog>\n',
    'pravik/shell/main.cpp':
        '#include "sending/compose.h"\n#include "pravik/contacts/book.h"\n#include "core/contacts/groups.h"\n',
    'messenger/engine/records.cpp': '#include "messenger/engine/records.h"\n#include "gateway/gateway.h"\n',
    'messenger/chat.cpp':
        '#include "messenger/engine/records.h"\n#include "chat.h"\n#include "messagebox.h"\n#include <QWidget>\n',
    'award/engine/draw.cpp': '#include "award/engine/draw.h"\n#include "messagebox.h"\n',
}

# What is added to the good tree (a file's text appended, or a new file), and
# the line the check must give for it.
CASES = [
    ("core including the main program's windows",
     {'core/gateway/gateway.cpp': '+#include "widgets/panel.h"\n'},
     'core/gateway/gateway.cpp:3: includes pravik/widgets/panel.h against the direction'),
    ('a widget header in core',
     {'core/gateway/gateway.cpp': '+#include <QWidget>\n'},
     'core/gateway/gateway.cpp:3: includes the widget header <QWidget>'),
    ('a widget header in an engine',
     {'messenger/engine/records.cpp': '+#include <QWidget>\n'},
     'messenger/engine/records.cpp:3: includes the widget header <QWidget>'),
    ('an engine including its windows',
     {'messenger/engine/records.cpp': '#include "messenger/engine/records.h"\n#include "chat.h"\n'},
     'messenger/engine/records.cpp:2: includes messenger/chat.h against the direction'),
    ('message boxes in an engine that shows none',
     {'messenger/engine/records.cpp': '#include "messenger/engine/records.h"\n#include "messagebox.h"\n'},
     'messenger/engine/records.cpp:2: includes the message boxes (platform/messagebox.h): its window shows them'),
    ("a program reaching another program's engine",
     {'award/engine/draw.cpp': '#include "messenger/engine/records.h"\n'},
     'award/engine/draw.cpp:1: includes messenger/engine/records.h against the direction'),
    ('a topic header without its folder',
     {'core/gateway/gateway.cpp': '+#include "gateway.h"\n'},
     'core/gateway/gateway.cpp:3: includes "gateway.h" where its folder is named: "gateway/gateway.h"'),
    ('a header by a name that finds nothing',
     {'messenger/chat.cpp': '+#include "records.h"\n'},
     '"records.h" is not found as written; the header is messenger/engine/records.h'),
    ('a folder two layers have, without its layer',
     {'pravik/shell/main.cpp': '+#include "contacts/book.h"\n'},
     'pravik/shell/main.cpp:4: includes "contacts/book.h" where its layer is named: "pravik/contacts/book.h"'),
    ("core including the main program's windows by their layer's name",
     {'core/gateway/gateway.cpp': '+#include "pravik/contacts/book.h"\n'},
     'core/gateway/gateway.cpp:3: includes pravik/contacts/book.h against the direction'),
    ('an engine header without its program',
     {'messenger/chat.cpp': '+#include "engine/records.h"\n'},
     'messenger/chat.cpp:5: includes "engine/records.h" where its layer is named: "messenger/engine/records.h"'),
    ('a folder one layer has, named with its layer',
     {'core/gateway/gateway.cpp': '+#include "core/gateway/gateway.h"\n'},
     'core/gateway/gateway.cpp:3: includes "core/gateway/gateway.h" where its folder is named: "gateway/gateway.h"'),
    ('a header name in two folders',
     {'pravik/shell/gateway.h': '#pragma once\n'},
     'pravik/shell/gateway.h: the header name is taken by core/gateway/gateway.h'),
]


def load_check(path):
    loader = importlib.machinery.SourceFileLoader('check_includes', path)
    spec = importlib.util.spec_from_loader('check_includes', loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def write_tree(root, files):
    for name, text in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(root, name), 'w', encoding='utf-8') as f:
            f.write(text)


def run_check(check, root):
    """The check's exit status and what it printed, for the tree at root."""
    out = io.StringIO()
    here = os.getcwd()
    argv = sys.argv
    sys.argv = ['check-includes', root]
    try:
        with contextlib.redirect_stdout(out):
            status = check.main()
    finally:
        sys.argv = argv
        os.chdir(here)
    return status, out.getvalue()


def main():
    check = load_check(os.path.abspath(sys.argv[1]))
    with tempfile.TemporaryDirectory() as base:
        good = os.path.join(base, 'good')
        write_tree(good, GOOD)
        status, out = run_check(check, good)
        if status != 0:
            print('a tree that keeps the rules failed')
            print(out)
            return 1
        for n, (what, change, line) in enumerate(CASES):
            files = dict(GOOD)
            for name, text in change.items():
                files[name] = files[name] + text[1:] if text.startswith('+') else text
            root = os.path.join(base, 'case%d' % n)
            write_tree(root, files)
            status, out = run_check(check, root)
            if status == 0:
                print('not caught: ' + what)
                return 1
            if line not in out:
                print('no line for: ' + what)
                print(out)
                return 1
    print('include check self-test passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
