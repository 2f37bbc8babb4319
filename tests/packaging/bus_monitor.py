"""What dbus-monitor recorded of the notification server's traffic, and of
Plasma's job view, for the progress tests: run it as MONITOR, with its output
in a log, and read the log while it still writes, from an offset on, only to
the last whole message."""
import re
import time

MONITOR = ["dbus-monitor", "--session", "interface='org.freedesktop.Notifications'",
           "interface='org.kde.JobViewServerV2'", "interface='org.kde.JobViewV3'", "type='method_return'"]
JOB_CALLS = ("requestView", "update", "terminate")


def whole(message):
    """Whether a message that dbus-monitor recorded is all there: a call to
    Notify ends with its timeout, CloseNotification with its id, a signal
    with its last argument, a return with its newline."""
    if not message.endswith("\n"):
        return False
    head = message.split("\n", 1)[0]
    if "member=Notify" in head:
        return re.search(r"^\s+int32 -?\d+\n\Z", message, re.M) is not None
    if "member=CloseNotification" in head or "member=NotificationClosed" in head:
        return re.search(r"^\s+uint32 \d+\n\Z", message, re.M) is not None
    if "member=ActionInvoked" in head:
        return re.search(r'^\s+string ".*"\n\Z', message, re.M) is not None
    if any(f"member={call}" in head for call in JOB_CALLS):
        return re.search(r"^\s+\]\n\Z", message, re.M) is not None  # the hints end each
    return True


def messages(log, start):
    """The messages recorded in LOG from offset `start` on, the last one only
    once it is whole: dbus-monitor may be writing it."""
    with open(log) as f:
        f.seek(start)
        text = f.read()
    found = re.split(r"\n(?=\S)", text)
    if found and not whole(found[-1]):
        found.pop()
    return found


def wait_for(find, seconds):
    """What `find` finds once it finds something, or None after `seconds`:
    the tests wait so for what the log and the screen come to show."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.1)
    return None


def returned(blocks, value):
    """What the server returned, by the (caller, serial) of the call: the
    first line of each return that the pattern `value` finds."""
    returns = {}
    for block in blocks:
        head = re.match(r"method return .*sender=\S+ -> destination=(\S+) .*reply_serial=(\d+)", block)
        found = re.search(value, block, re.M)
        if head and found:
            returns[head.groups()] = found.group(1)
    return returns


def notifications(log, start):
    """The launcher's notifications (Notify and CloseNotification), each
    with the name it was sent to ("to"), and the server's signals, in order;
    each Notify with the id that the server returned for it, or None where it
    returned none."""
    found, blocks = [], messages(log, start)
    returns = {call: int(n) for call, n in returned(blocks, r"^\s+uint32 (\d+)$").items()}
    for block in blocks:
        strings = re.findall(r'^\s+string "(.*)"$', block, re.M)
        numbers = [int(n) for n in re.findall(r"^\s+uint32 (\d+)$", block, re.M)]
        signal = re.match(r"signal .*member=(ActionInvoked|NotificationClosed)", block)
        if signal:
            found.append({"signal": signal.group(1), "id": numbers[0], "action": strings[0] if strings else None})
            continue
        head = re.match(r"method call .*sender=(\S+) -> destination=(\S+) serial=(\d+) .*member=(\w+)", block)
        if not head:
            continue
        sender, destination, serial, member = head.groups()
        if member == "Notify" and strings[0] == "zel":
            value = re.search(r'string "value"\s+variant\s+int32 (\d+)', block)
            entry = re.search(r'string "desktop-entry"\s+variant\s+string "(.*)"', block)
            found.append({"to": destination, "replaces": numbers[0], "id": returns.get((sender, serial)),
                          "icon": strings[1],
                          "summary": strings[2], "body": strings[3],
                          "value": int(value.group(1)) if value else None,
                          "entry": entry.group(1) if entry else None,
                          "cancel": 'string "cancel"' in block, "transient": 'string "transient"' in block})
        elif member == "CloseNotification":
            found.append({"to": destination, "closes": numbers[0]})
    return found


def jobs(log, start):
    """The launcher's calls to Plasma's job view, and its answers, in order:
    requestView with the desktop entry, its capabilities and the path that the
    server returned (None where it returned none); update with its hints;
    terminate with its code and text; and the server's cancelRequested."""
    found, blocks = [], messages(log, start)
    returns = returned(blocks, r'^\s+object path "(.*)"$')
    for block in blocks:
        if re.match(r"signal .*interface=org.kde.JobViewV3; member=cancelRequested", block):
            found.append({"call": "cancelRequested", "path": re.search(r"path=([^;]+);", block).group(1)})
            continue
        head = re.match(r"method call .*sender=(\S+) -> destination=\S+ serial=(\d+) path=([^;]+);.*member=(\w+)",
                        block)
        if not head or head.group(4) not in JOB_CALLS:
            continue
        sender, serial, path, member = head.groups()
        hints = {key: (int(number) if number else text) for key, number, text in re.findall(
            r'string "([\w.]+)"\s+variant\s+(?:u?int\d+ (\d+)|string "(.*)")$', block, re.M)}
        found.append({"call": member, "path": path, "hints": hints})
        if member == "requestView":
            found[-1].update(entry=re.search(r'^\s+string "(.*)"$', block, re.M).group(1),
                             capabilities=int(re.search(r"^\s+int32 (-?\d+)$", block, re.M).group(1)),
                             returned=returns.get((sender, serial)))
        elif member == "terminate":
            found[-1].update(code=int(re.search(r"^\s+uint32 (\d+)$", block, re.M).group(1)),
                             text=re.search(r'^\s+string "(.*)"$', block, re.M).group(1))
    return found
