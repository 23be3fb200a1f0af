#!/usr/bin/python3
"""RealtimeKit for tests, on a private system bus: grants what the desktop's
rtkit-daemon grants, with its rules (the thread must belong to the caller,
the caller's RLIMIT_RTTIME must be at most 200 ms, the priority at most 20),
and logs each call.

realtimekit_standin.py <log file> <file to create once the name is owned>
"""
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.RealtimeKit1"
MAX_PRIORITY = 20
RTTIME_MAX_USEC = 200000


def realtime_budget(pid):
    with open(f"/proc/{pid}/limits") as limits:
        for line in limits:
            if line.startswith("Max realtime timeout"):
                soft = line.split()[3]
                return None if soft == "unlimited" else int(soft)
    return None


class RealtimeKit(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/RealtimeKit1")
        self.bus = bus
        self.log = log

    @dbus.service.method(NAME, in_signature="tu", out_signature="", sender_keyword="sender")
    def MakeThreadRealtime(self, thread, priority, sender=None):
        daemon = dbus.Interface(self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                                "org.freedesktop.DBus")
        pid = int(daemon.GetConnectionUnixProcessID(sender))
        verdict = "granted"
        if not os.path.exists(f"/proc/{pid}/task/{thread}"):
            verdict = "not the caller's thread"
        elif priority < 1 or priority > MAX_PRIORITY:
            verdict = "priority out of range"
        else:
            budget = realtime_budget(pid)
            if budget is None or budget > RTTIME_MAX_USEC:
                verdict = "RLIMIT_RTTIME not set"
        self.log.write(f"{pid} {thread} {priority} {verdict}\n")
        self.log.flush()
        if verdict != "granted":
            raise dbus.exceptions.DBusException(verdict, name="org.freedesktop.DBus.Error.AccessDenied")
        os.sched_setscheduler(thread, os.SCHED_RR | os.SCHED_RESET_ON_FORK, os.sched_param(priority))

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        values = {"MaxRealtimePriority": dbus.Int32(MAX_PRIORITY), "MinNiceLevel": dbus.Int32(-15),
                  "RTTimeUSecMax": dbus.Int64(RTTIME_MAX_USEC)}
        return values[prop]


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    log = open(sys.argv[1], "a")
    service = RealtimeKit(bus, log)
    name = dbus.service.BusName(NAME, bus)
    open(sys.argv[2], "w").close()
    GLib.MainLoop().run()
    del service, name


if __name__ == "__main__":
    main()
