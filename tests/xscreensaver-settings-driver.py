#!/usr/bin/python3
"""Drives xscreensaver-settings through its accessibility interface, as a
user would with the mouse: once told to begin, opens Zulp's settings page,
chooses the picture from a folder, names the folder, saves, then waits to be
told to quit.

usage: xscreensaver-settings-driver.py FOLDER BEGIN-MARKER CHOSEN-MARKER DONE-MARKER

Each step that cannot be done ends it with one line on standard error and
status 1; the marker files tell the test how far it got."""

import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

PICTURE_CHOICES = [
    "Picture: as the Advanced tab says",
    "Picture: the desktop",
    "Picture: an image from the folder",
]


def fail(why):
    print("driver: " + why, file=sys.stderr)
    sys.exit(1)


def eventually(what, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = what()
        if found is not None:
            return found
        time.sleep(0.2)
    return None


def marked(path, seconds):
    return eventually(lambda: True if os.path.exists(path) else None, seconds) is not None


def application(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    return None


def find(node, role, name=None):
    """The first element under node (depth first) with the role, and the name if given."""
    if node.get_role_name() == role and (name is None or node.get_name() == name):
        return node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            found = find(child, role, name)
            if found is not None:
                return found
    return None


def press(node):
    Atspi.Action.do_action(node, 0)


def main():
    if len(sys.argv) != 5:
        fail("usage: xscreensaver-settings-driver.py FOLDER BEGIN-MARKER CHOSEN-MARKER DONE-MARKER")
    folder, begin, chosen, done = sys.argv[1:]

    app = eventually(lambda: application("xscreensaver-settings"), 30)
    if app is None:
        fail("xscreensaver-settings did not appear on the accessibility bus")
    settings = eventually(lambda: find(app, "push button", "Settings..."), 20)
    if settings is None:
        fail("no Settings... button in the main window")
    if not marked(begin, 120):
        fail("the test never said to begin")
    press(settings)

    combo = eventually(lambda: find(app, "combo box", PICTURE_CHOICES[0]), 20)
    if combo is None:
        fail("Zulp's page has no picture choice")
    items = [combo.get_child_at_index(0).get_child_at_index(i).get_name()
             for i in range(combo.get_child_at_index(0).get_child_count())]
    if items != PICTURE_CHOICES:
        fail("the picture choice offers %r" % items)
    if not Atspi.Selection.select_child(combo, PICTURE_CHOICES.index("Picture: an image from the folder")):
        fail("the picture choice cannot be changed")

    label = find(app, "label", "Image folder")
    if label is None:
        fail("Zulp's page has no image folder")
    entry = find(label.get_parent(), "text")
    if entry is None or not Atspi.EditableText.set_text_contents(entry, folder):
        fail("the image folder cannot be typed in")

    save = find(app, "push button", "Save")
    if save is None:
        fail("the settings page has no Save button")
    press(save)
    with open(chosen, "w"):
        pass

    if not marked(done, 120):
        fail("the test never said it was done")


main()
