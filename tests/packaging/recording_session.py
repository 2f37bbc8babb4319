"""recording_session.py RECORD [--no-actions] [--server NAME] [--cancel-after N]
[--close-after N] [--job-view] -- COMMAND...: a desktop's side of the session bus for the launcher's tests.
Owns org.freedesktop.Notifications, and with --job-view Plasma's
org.kde.JobViewServer, runs COMMAND with ZEL_NOTIFICATIONS=RECORD in its
environment, and exits with its status. Each call the launcher makes is
appended to RECORD as one JSON object a line, before the call is answered,
so that a run that has ended has been recorded:
  {"call": "Notify", "id", "replaces", "icon", "body", "actions", "hints"}
  {"call": "CloseNotification", "id"}
  {"call": "requestView", "capabilities"}, {"call": "update", "hints"},
  {"call": "terminate", "code", "text"}
--no-actions leaves "actions" out of GetCapabilities; --server NAME is the
name that GetServerInformation gives. --close-after N closes the Nth
progress notification as the user would (NotificationClosed, reason 2), and
records {"call": "closed", "id"}. --cancel-after N
presses Cancel once N progress updates (notifications with a Cancel action,
or job updates) have come: ActionInvoked to the connection that posted the
notification, or the job's cancelRequested."""
import json
import sys

from gi.repository import Gio, GLib

NOTIFICATIONS = """<node><interface name="org.freedesktop.Notifications">
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="Notify"><arg type="s"/><arg type="u"/><arg type="s"/><arg type="s"/><arg type="s"/>
<arg type="as"/><arg type="a{sv}"/><arg type="i"/><arg type="u" direction="out"/></method>
<method name="CloseNotification"><arg type="u"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
<signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
<signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface></node>"""
JOB_VIEWS = """<node><interface name="org.kde.JobViewServerV2">
<method name="requestView"><arg type="s"/><arg type="i"/><arg type="a{sv}"/>
<arg type="o" direction="out"/></method></interface></node>"""
JOB = """<node><interface name="org.kde.JobViewV3">
<method name="update"><arg type="a{sv}"/></method>
<method name="terminate"><arg type="u"/><arg type="s"/><arg type="a{sv}"/></method>
<signal name="cancelRequested"/></interface></node>"""

args = sys.argv[1:]
split = args.index("--")
options, command = args[:split], args[split + 1:]
record = options[0]
actions = "--no-actions" not in options
job_view = "--job-view" in options


def option(name, default=None):
    return options[options.index(name) + 1] if name in options else default


cancel_after = int(option("--cancel-after")) if "--cancel-after" in options else None
close_after = int(option("--close-after")) if "--close-after" in options else None
server = option("--server", "recorder")
progress = 0
last_id = 0
jobs = 0


def write(entry):
    with open(record, "a") as f:
        f.write(json.dumps(entry) + "\n")


def plain(hints):
    return {k: v for k, v in hints.items()}


def press_cancel_later(connection, emit):
    global cancel_after
    if cancel_after is None:
        return
    cancel_after -= 1
    if cancel_after == 0:
        cancel_after = None
        GLib.idle_add(lambda: emit() and False)


def close_later(connection, sender, path, interface, nid):
    global close_after
    if close_after is None:
        return
    close_after -= 1
    if close_after == 0:
        close_after = None

        def close():
            write({"call": "closed", "id": nid})
            connection.emit_signal(sender, path, interface, "NotificationClosed", GLib.Variant("(uu)", (nid, 2)))
        GLib.idle_add(lambda: close() and False)


def notifications(connection, sender, path, interface, method, params, invocation):
    global last_id
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", [["body", "body-markup"] + (["actions"] if actions else [])]))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", (server, "zel", "1", "1.2")))
    elif method == "Notify":
        app, replaces, icon, summary, body, acts, hints, timeout = params.unpack()
        nid = replaces or last_id + 1
        last_id = max(last_id, nid)
        write({"call": "Notify", "id": nid, "replaces": replaces, "icon": icon, "summary": summary,
               "body": body, "actions": acts, "hints": plain(hints)})
        invocation.return_value(GLib.Variant("(u)", (nid,)))
        if "cancel" in acts:
            close_later(connection, sender, path, interface, nid)
            press_cancel_later(connection, lambda: connection.emit_signal(
                sender, path, interface, "ActionInvoked", GLib.Variant("(us)", (nid, "cancel"))))
    elif method == "CloseNotification":
        (nid,) = params.unpack()
        write({"call": "CloseNotification", "id": nid})
        invocation.return_value(None)
        connection.emit_signal(sender, path, interface, "NotificationClosed", GLib.Variant("(uu)", (nid, 3)))


def job(connection, sender, path, interface, method, params, invocation):
    if method == "update":
        (hints,) = params.unpack()
        write({"call": "update", "path": path, "hints": plain(hints)})
        invocation.return_value(None)
        press_cancel_later(connection, lambda: connection.emit_signal(
            None, path, interface, "cancelRequested", None))
    elif method == "terminate":
        code, text, _ = params.unpack()
        write({"call": "terminate", "path": path, "code": code, "text": text})
        invocation.return_value(None)


def job_views(connection, sender, path, interface, method, params, invocation):
    global jobs
    desktop_entry, capabilities, _ = params.unpack()
    jobs += 1
    job_path = f"/JobViewServer/JobView_{jobs}"
    connection.register_object(job_path, Gio.DBusNodeInfo.new_for_xml(JOB).interfaces[0], job, None, None)
    write({"call": "requestView", "entry": desktop_entry, "capabilities": capabilities, "path": job_path})
    invocation.return_value(GLib.Variant("(o)", (job_path,)))


loop = GLib.MainLoop()
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
bus.register_object("/org/freedesktop/Notifications",
                    Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS).interfaces[0], notifications, None, None)
names = ["org.freedesktop.Notifications"]
if job_view:
    bus.register_object("/JobViewServer", Gio.DBusNodeInfo.new_for_xml(JOB_VIEWS).interfaces[0],
                        job_views, None, None)
    names.append("org.kde.JobViewServer")
for name in names:
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"),
                          Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        sys.exit(f"recording_session: {name} is taken")
status = 1


def ended(process, result):
    global status
    process.wait_finish(result)
    status = process.get_exit_status() if process.get_if_exited() else 128 + process.get_term_sig()
    loop.quit()


launcher = Gio.SubprocessLauncher.new(Gio.SubprocessFlags.NONE)
launcher.setenv("ZEL_NOTIFICATIONS", record, True)
launcher.spawnv(command).wait_async(None, ended)
loop.run()
sys.exit(status)
