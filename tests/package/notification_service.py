"""A stand-in for the desktop's notification service, for the launcher test.

    python3 tests/package/notification_service.py RECORD
    python3 tests/package/notification_service.py --silent RECORD
    python3 tests/package/notification_service.py --bus-only

Run as the program of dbus-run-session. With RECORD, it owns
org.freedesktop.Notifications on the session bus and appends each
notification it is sent to RECORD as a line of JSON (app, icon, summary,
body, urgency). With --silent it records each notification the same way
but never answers it, as a hung service would. With --bus-only it owns no
name: a session bus where no notification service runs. Once ready it prints the bus's address and its
own pid on one line; it runs until it is sent SIGTERM, which ends the bus
with it.
"""

import json
import os
import signal
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""
URGENCY = {0: "low", 1: "normal", 2: "critical"}


def ready():
    print(os.environ["DBUS_SESSION_BUS_ADDRESS"], os.getpid(), flush=True)


def serve(record, loop, answer=True):
    sent = []
    # Calls left unanswered are kept: GDBus answers one with an error when it
    # is dropped.
    unanswered = []

    def call(connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            app, _, icon, summary, body, _, hints, _ = parameters.unpack()
            sent.append(1)
            with open(record, "a") as f:
                f.write(json.dumps({"app": app, "icon": icon, "summary": summary, "body": body,
                                    "urgency": URGENCY.get(hints.get("urgency"))}) + "\n")
            if answer:
                invocation.return_value(GLib.Variant("(u)", (len(sent),)))
            else:
                unanswered.append(invocation)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "tests", "1", "1.2")))
        else:
            invocation.return_value(None)

    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)

    def acquired_bus(connection, name):
        connection.register_object(PATH, node.interfaces[0], call, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, acquired_bus,
                     lambda connection, name: ready(), lambda connection, name: loop.quit())


def main():
    silent = sys.argv[1:2] == ["--silent"]
    args = sys.argv[2:] if silent else sys.argv[1:]
    if len(args) != 1:
        sys.exit(__doc__)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    if args[0] == "--bus-only":
        Gio.bus_get_sync(Gio.BusType.SESSION, None)
        ready()
    else:
        serve(args[0], loop, answer=not silent)
    loop.run()


if __name__ == "__main__":
    main()
