#!/usr/bin/python3
# Prints the button events of the devices MyKestoMic offers on the session bus.
import dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
bus.add_signal_receiver(lambda event, button, path: print(f"{path}: button {button} event {event}", flush=True),
                        signal_name="Button", dbus_interface="com.vantrelspeech.Kesto.Device", path_keyword="path")
print("Waiting for button events (Ctrl+C ends)...", flush=True)
GLib.MainLoop().run()
