"""A callgrind profile, read from callgrind's output file.

Only what the format needs for one event (Ir) and one position column is
read. Names are compressed as "(id) name" on first use and "(id)" after; a
cost line follows each position line, and the cost line after a "calls=" line
is the inclusive cost of that call rather than the caller's own.
"""
import collections

# The name kinds of the format: each position line's key and the table its
# compressed names share ("cfn" names the same functions as "fn").
NAME_KINDS = {"ob": "ob", "cob": "ob", "fn": "fn", "cfn": "fn",
              "fl": "fl", "fi": "fl", "fe": "fl", "cfi": "fl", "cfl": "fl"}


class Profile:
    """Instructions in each function's own code and in each object file's
    code; summed over every call, the instructions in a function and all it
    calls; and how often each function was called, in all and by each
    caller."""

    def __init__(self, path):
        self.total = 0
        self.own = collections.Counter()
        self.own_by_object = collections.Counter()
        self.inclusive = collections.Counter()
        self.calls = collections.Counter()
        # (caller, callee): calls.
        self.calls_from = collections.Counter()
        names = {kind: {} for kind in set(NAME_KINDS.values())}

        def name(kind, text):
            if not text.startswith("("):
                return text
            ident, _, given = text.partition(")")
            if given.strip():
                names[kind][ident] = given.strip()
            return names[kind][ident]

        function = obj = callee = None
        call_count = None
        with open(path) as f:
            for line in f:
                line = line.rstrip("\n")
                if not line or line.startswith("#"):
                    continue
                if line[0].isdigit() or line[0] in "+-*":
                    fields = line.split()
                    cost = int(fields[1]) if len(fields) > 1 else 0
                    if call_count is not None:
                        self.inclusive[callee] += cost
                        self.calls[callee] += call_count
                        self.calls_from[function, callee] += call_count
                        call_count = None
                    else:
                        self.own[function] += cost
                        self.own_by_object[obj] += cost
                    continue
                key, eq, rest = line.partition("=")
                if eq and key in NAME_KINDS:
                    value = name(NAME_KINDS[key], rest)
                    if key == "ob":
                        obj = value
                    elif key == "fn":
                        function = value
                    elif key == "cfn":
                        callee = value
                elif eq and key == "calls":
                    call_count = int(rest.split()[0])
                elif line.startswith(("summary:", "totals:")):
                    self.total = int(line.split(":", 1)[1].split()[0])

    def calls_to(self, text):
        """Calls of the functions whose names contain text."""
        return sum(n for f, n in self.calls.items() if f and text in f)

    def function(self, text):
        """The one function whose name contains text."""
        found = {n for n in list(self.own) + list(self.inclusive) if n and text in n}
        if len(found) != 1:
            raise ValueError(f"callgrind profile: {len(found)} functions named like {text!r}")
        return found.pop()
