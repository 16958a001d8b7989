"""What Linux's /proc tells of a process: its memory, threads, mapped files,
CPU time, command line and environment, and which processes run; and of the
machine: its processor, its memory and how busy its CPU has been.

Every reader of a process takes a pid. A process that ends while it is read
raises OSError (FileNotFoundError or ProcessLookupError), except where a
function says otherwise.
"""

import os


def status_fields(pid, *names):
    """The named fields of /proc/PID/status (VmHWM, RssAnon, ...), each as
    its number: KiB for the memory figures. A field the kernel does not give
    is left out."""
    found = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            key, _, value = line.partition(":")
            if key in names:
                found[key] = int(value.split()[0])
    return found


def peak_memory(pid):
    """The most memory the process has held (VmHWM), in bytes."""
    fields = status_fields(pid, "VmHWM")
    if "VmHWM" not in fields:
        raise OSError("/proc/%d/status gives no VmHWM" % pid)
    return fields["VmHWM"] * 1024


def thread_names(pid):
    """The names of the process's threads; a thread that ends meanwhile is
    left out."""
    names = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return names


def mapped_files(pid):
    """The paths of the files mapped into the process."""
    paths = set()
    with open("/proc/%d/maps" % pid) as maps:
        for line in maps:
            fields = line.split(None, 5)
            if len(fields) == 6 and fields[5].startswith("/"):
                paths.add(fields[5].rstrip("\n"))
    return paths


def _stat_fields(pid):
    """The fields of /proc/PID/stat after the command name, which may hold
    spaces and parentheses itself: field 3 of the whole line is the first."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()


def cpu_seconds(pid):
    """The CPU seconds (user and system) the process has used so far."""
    fields = _stat_fields(pid)
    # utime and stime are fields 14 and 15 of the whole line.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_seconds(pid):
    """When the process started, in seconds after the system booted."""
    return int(_stat_fields(pid)[19]) / os.sysconf("SC_CLK_TCK")


def parent_pid(pid):
    return int(_stat_fields(pid)[1])


def pids():
    """The pids of every process now running."""
    return [int(entry) for entry in os.listdir("/proc") if entry.isdigit()]


def command_line(pid):
    """The process's arguments, its program first, as bytes."""
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return f.read().split(b"\0")[:-1]


def pids_running(program_names):
    """The pids of the processes whose program (the first argument) is one of
    these names, compared without regard to case."""
    wanted = {name.lower() for name in program_names}
    found = []
    for pid in pids():
        try:
            argv = command_line(pid)
        except OSError:
            continue  # gone while we looked
        if argv and argv[0].decode(errors="replace").lower() in wanted:
            found.append(pid)
    return found


def environment_of(pid):
    """The environment the process was started with, as a dict of str."""
    with open("/proc/%d/environ" % pid, "rb") as f:
        entries = f.read().split(b"\0")
    return dict(entry.decode(errors="replace").partition("=")[::2] for entry in entries if entry)


def descendants(pid):
    """The processes below pid, at this moment."""
    children = {}
    for entry in pids():
        try:
            children.setdefault(parent_pid(entry), []).append(entry)
        except (OSError, ValueError):
            continue
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def processor_model():
    """The processor's model name, from /proc/cpuinfo's first entry."""
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown"


def memory_kib():
    """The machine's memory (MemTotal), in KiB."""
    with open("/proc/meminfo") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key == "MemTotal":
                return int(value.split()[0])
    raise OSError("/proc/meminfo gives no MemTotal")


def busy_seconds():
    """CPU seconds that every core of the machine has spent busy since it
    started, from the first line of /proc/stat: all but idle and iowait."""
    with open("/proc/stat") as f:
        fields = [int(x) for x in f.readline().split()[1:]]
    # user, nice, system, idle, iowait, irq, softirq, steal; guest time is
    # counted in user already.
    return (sum(fields[:8]) - fields[3] - fields[4]) / os.sysconf("SC_CLK_TCK")
