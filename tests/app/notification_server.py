#!/usr/bin/env python3
"""A desktop notification server (org.freedesktop.Notifications) for the trainee's-day test, on the session
bus of DBUS_SESSION_BUS_ADDRESS: every notification shown is logged as a line "ID<TAB>SUMMARY<TAB>BODY" to
LOG; SIGUSR1 clicks the newest one (the "default" action, as a click on its bubble does).

  notification_server.py LOG READY-FILE
It writes READY-FILE once it owns the name.
"""
import signal
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg direction="out" type="as"/></method>
  <method name="Notify">
    <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
    <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
    <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/><arg direction="out" type="u"/>
  </method>
  <method name="CloseNotification"><arg direction="in" type="u"/></method>
  <method name="GetServerInformation">
    <arg direction="out" type="s"/><arg direction="out" type="s"/><arg direction="out" type="s"/>
    <arg direction="out" type="s"/>
  </method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>
"""
PATH = "/org/freedesktop/Notifications"
NAME = "org.freedesktop.Notifications"


def main():
    log, ready = sys.argv[1:3]
    state = {"connection": None, "last": 0}

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "Notify":
            _app, replaces, _icon, summary, body, _actions, _hints, _timeout = params.unpack()
            state["last"] = replaces or state["last"] + 1
            with open(log, "a") as f:
                f.write("%d\t%s\t%s\n" % (state["last"], summary, body))
            invocation.return_value(GLib.Variant("(u)", (state["last"],)))
        elif method == "CloseNotification":
            invocation.return_value(None)
        else:
            invocation.return_value(GLib.Variant("(ssss)", ("korvane-test", "korvane", "1", "1.2")))

    def on_bus(connection, name):
        state["connection"] = connection
        node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
        connection.register_object(PATH, node.interfaces[0], on_call, None, None)

    def on_name(connection, name):
        with open(ready, "w") as f:
            f.write("ready\n")

    def click():
        if state["connection"] is not None and state["last"]:
            state["connection"].emit_signal(None, PATH, NAME, "ActionInvoked",
                                            GLib.Variant("(us)", (state["last"], "default")))
        return GLib.SOURCE_CONTINUE

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                     lambda *a: sys.exit("the notification name is taken"))
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, click)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
