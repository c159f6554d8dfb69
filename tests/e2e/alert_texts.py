"""The texts of the message boxes an application shows, as a screen reader
reads them: each window of the role of an alert on the accessibility bus given,
then the names of what it holds (its title, its text, its buttons), one a
line. Run by the whole-application scenarios; needs PyGObject (gi)."""
import sys

from gi.repository import Gio, GLib

ROOT = '/org/a11y/atspi/accessible/root'
ACCESSIBLE = 'org.a11y.atspi.Accessible'

bus = Gio.DBusConnection.new_for_address_sync(
    sys.argv[1], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None, None)


def call(name, path, interface, method, args=None):
    return bus.call_sync(name, path, interface, method, args, None, Gio.DBusCallFlags.NONE, 5000, None).unpack()


# The role of a message box among AT-SPI's roles (its name is the toolkit's).
ALERT = 2


def role(name, path):
    return call(name, path, ACCESSIBLE, 'GetRole')[0]


def children(name, path):
    return call(name, path, ACCESSIBLE, 'GetChildren')[0]


def label(name, path):
    return call(name, path, 'org.freedesktop.DBus.Properties', 'Get', GLib.Variant('(ss)', (ACCESSIBLE, 'Name')))[0]


def texts(name, path, depth=0):
    if depth > 20:
        return
    text = label(name, path)
    if text:
        print(text)
    for child in children(name, path):
        texts(*child, depth=depth + 1)


for peer in call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'ListNames')[0]:
    if not peer.startswith(':'):
        continue
    try:
        windows = children(peer, ROOT)
    except GLib.Error:
        continue  # not an application: the bus's other peers
    for window in windows:
        if role(*window) == ALERT:
            print('--- alert')
            texts(*window)
