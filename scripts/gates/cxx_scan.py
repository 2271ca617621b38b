"""What the structure gates read from the C++ sources, and their limits file.

Not a C++ parser: a lexer that blanks comments, string and character
literals and preprocessor lines (keeping every line break, so line numbers
stay true), and a walk over the braces that tells records, functions and
other blocks apart. It is meant to be stable rather than exact; what it
counts is defined here once and every gate uses the same definitions:

- A record is a `struct`, `class` or `union` with a name and a body (not an
  `enum class`, not a forward declaration) at namespace or record scope, in
  a header or a source file. Records nested in records are records of their
  own; an anonymous struct is not one (a member declared with one is a field
  of the record around it); a class inside a function is part of it.
- A field of a record is a data member declared directly in its body: a
  declaration ending in `;` that is not a function (a name followed by a
  parameter list before any `=` or `{`), not `static` (nor `constexpr`,
  which needs static), not `using`, `typedef`, `friend`, `static_assert`,
  `template` or an access label, and not a nested type without declarators.
  `int a, b;` is two fields. A public field is one in a public part (a
  struct's and a union's start, a class's after `public:`). A member written
  `T x(3);` is taken for a function (none is written so in the tree).
- A `std::function` member is a field whose type is spelled
  `std::function<...>` or `std::move_only_function<...>` (optionally
  const): not a container of them, nor an alias of one.
- A function is a body `{...}` at namespace or record scope whose head holds
  a parameter list: free functions, member functions defined in or out of
  their class, constructors (their initialiser list is part of the head).
  Lambdas and local classes are part of the function they are written in; a
  lambda given to a namespace-scope variable is not counted. A function is
  named as written, a member defined in its class with the class's name
  before it (`EditorView::show` either way). Its length is the lines from
  the one holding its name to the one holding its closing brace, both
  counted, blank and comment lines included.
"""

import bisect
import concurrent.futures
import os
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".cc", ".inc"}
IDENT = re.compile(r"[A-Za-z_]\w*")
NEWLINE = re.compile(r"\n")
STRUCTURE = re.compile(r"[{}()\[\];:]")


def sources(root, relative, suffixes=SOURCE_SUFFIXES):
    base = pathlib.Path(root) / relative
    if not base.is_dir():
        return []
    return sorted(p for p in base.rglob("*") if p.is_file() and p.suffix in suffixes)


def read(path):
    return pathlib.Path(path).read_text(encoding="utf-8", errors="replace")


# Every alternative starts with a literal character, so the engine skips
# ahead to the next candidate quickly. A quote after a (hex) digit is a
# digit separator (1'000, 0xff'ff), not a character literal.
LEXEME = re.compile(
    r"(?P<raw>(?:R|u8R|uR|UR|LR)\"(?P<delim>[^()\\\s]{0,16})\((?:.|\n)*?\)(?P=delim)\")"
    r"|(?P<line>//[^\n]*)"
    r"|(?P<block>/\*(?:.|\n)*?(?:\*/|\Z))"
    r"|(?P<pp>\#(?:\\\n|[^\n])*)"
    r"|(?P<string>\"(?:\\.|[^\"\\\n])*\"?)"
    r"|(?P<char>'(?<![0-9A-Fa-f]')(?:\\.|[^'\\\n])*'?)")
NOT_NEWLINE = re.compile(r"[^\n]")


def _blank(match):
    kind = match.lastgroup
    text = match.group(0)
    if kind == "pp":
        start = match.string.rfind("\n", 0, match.start()) + 1
        if match.string[start:match.start()].strip():
            return text  # a "#" inside a line (a macro's stringizing): not a directive
    if kind in ("string", "char", "raw"):
        # The literal's length kept, its quotes at the end: `"a{b"` becomes `  ""`.
        quote = "'" if kind == "char" else '"'
        inner = NOT_NEWLINE.sub(" ", text[:-1])
        return inner[:-1] + quote + quote if inner else quote + quote
    return NOT_NEWLINE.sub(" ", text)


def blank_code(text):
    """The text with comments, literals and preprocessor lines blanked.

    String and character literals become `""` and `''` padded with spaces
    to their length, so a statement's shape stays; everything blanked
    becomes spaces, line breaks stay where they were.
    """
    return LEXEME.sub(_blank, text)


class Record:
    def __init__(self, path, name, kind, line):
        self.path = path
        self.name = name
        self.kind = kind
        self.line = line
        self.fields = []  # (line, public, declaration text)

    @property
    def public_fields(self):
        return [f for f in self.fields if f[1]]

    @property
    def function_members(self):
        return [f for f in self.fields if FUNCTION_TYPE.match(f[2])]


class Function:
    def __init__(self, path, name, first, last):
        self.path = path
        self.name = name
        self.first = first
        self.last = last

    @property
    def lines(self):
        return self.last - self.first + 1


FUNCTION_TYPE = re.compile(r"^(?:mutable\s+)?(?:const\s+)?(?:std\s*::\s*)(?:move_only_)?function\s*<")
RECORD_HEAD = re.compile(
    r"(?:^|[\s;{}])(struct|class|union)\s+(?:\[\[[^\]]*\]\]\s*)?(?:alignas\s*\([^)]*\)\s*)?"
    r"([A-Za-z_][\w:]*)\s*(?:<[^{;]*>\s*)?(?:final\s*)?(?::[^;{}]*)?$")
NOT_FIELD_START = re.compile(
    r"^(?:using|typedef|friend|static_assert|template|static|constexpr|inline\s+static|"
    r"enum|public|private|protected)\b")
ACCESS = re.compile(r"^(public|private|protected)\s*:(?!:)\s*")


# The scanner's fixed patterns, compiled once.
OPERATOR_CALL = re.compile(r"\boperator\s*\(\s*\)")
OPERATOR_SYMBOL = re.compile(r"\boperator\s*(?:<=>|<<=|>>=|<<|>>|[-+*/%^&|~!=<>]=?|&&|\|\||\+\+|--|->\*?|\[\s*\]|,)")
INNER_ANGLES = re.compile(r"<[^<>;{}()]*>")
ANGLES = re.compile(r"<[^<>;{}]*>")
KEYWORD_PARENS = re.compile(r"\b(?:decltype|alignas|__attribute__|noexcept|requires|sizeof|alignof)\s*\(")
ATTRIBUTE = re.compile(r"\[\[.*?\]\]")
ASSIGN = re.compile(r"(?<![=!<>])=(?!=)")
NAME_PAREN = re.compile(r"(~?[A-Za-z_]\w*)\s*\(\s*(?![*&^])")
POINTER_PAREN = re.compile(r"\(\s*[*&^]")
WORD_PAREN = re.compile(r"\w\s*\(")
QUALIFIED_NAME_PAREN = re.compile(r"((?:[A-Za-z_]\w*\s*::\s*)*~?[A-Za-z_]\w*)\s*\(")
SPACES = re.compile(r"\s+")
OPERATOR_PLACEHOLDER = re.compile(r"operator_(?:call|sym)$")
RECORD_KEYWORD = re.compile(r"^(?:struct|class|union)\b")
DECLARATOR_AFTER_BODY = re.compile(r"\}\s*\w")
STATIC_WORD = re.compile(r"\b(?:static|constexpr)\b")
INIT_LIST_COLON = re.compile(r"\)\s*:(?!:)")
ENDS_IN_NAME = re.compile(r"[\w>]\s*$")
ENUM_WORD = re.compile(r"\benum\b")
NAMESPACE_HEAD = re.compile(r"^(?:inline\s+)?namespace\b[^=]*$")
EXTERN_C_HEAD = re.compile(r'^extern\s+"\s*"$')
ENUM_HEAD = re.compile(r"^(?:enum|typedef\s+enum)\b")


def collapse_angles(text):
    """Template argument lists removed, so their parentheses do not count."""
    text = OPERATOR_CALL.sub("operator_call", text)
    text = OPERATOR_SYMBOL.sub("operator_sym", text)
    previous = None
    while previous != text:
        previous = text
        text = INNER_ANGLES.sub(" ", text)
        text = ANGLES.sub(" ", text)
    return text


def top_level_commas(text):
    depth = 0
    count = 0
    for c in text:
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        elif c == "," and depth == 0:
            count += 1
    return count


def is_function_head(head):
    """Whether a statement's head (before any body or `;`) declares a function."""
    flat = collapse_angles(head)
    flat = KEYWORD_PARENS.sub(" (", flat)
    flat = ATTRIBUTE.sub(" ", flat)
    eq = ASSIGN.search(flat)
    paren = NAME_PAREN.search(flat)
    if paren is None:
        return False
    if eq is not None and eq.start() < paren.start():
        return False
    # `(` that opens a function pointer's declarator: `void (*fp)(int)`.
    if POINTER_PAREN.search(flat[:paren.end() + 1]) and not WORD_PAREN.search(flat[:paren.start() + 1]):
        return False
    return True


def function_name(head):
    flat = collapse_angles(head)
    flat = ATTRIBUTE.sub(" ", flat)
    m = QUALIFIED_NAME_PAREN.search(flat)
    name = SPACES.sub("", m.group(1)) if m else "?"
    return OPERATOR_PLACEHOLDER.sub("operator", name)


def classify_field(statement):
    """The number of fields a record-level statement declares (0 when none)."""
    s = ATTRIBUTE.sub(" ", statement).strip()
    if not s or NOT_FIELD_START.match(s):
        return 0
    if RECORD_KEYWORD.match(s):
        # A nested type: fields only when declarators follow its body.
        if "{}" not in s:
            return 0 if not DECLARATOR_AFTER_BODY.search(s) else 1
        after = s.split("{}", 1)[1].strip()
        return 0 if not after else top_level_commas(after) + 1
    if is_function_head(s.split("{}", 1)[0]):
        return 0
    if STATIC_WORD.search(s.split("=", 1)[0].split("{}", 1)[0]):
        return 0
    head = s.split("=", 1)[0]
    return top_level_commas(collapse_angles(head)) + 1


class Scan:
    """Records and functions of one file."""

    def __init__(self, path, rel):
        self.path = path
        self.rel = rel
        self.text = read(path)
        self.code = blank_code(self.text)
        self.records = []
        self.functions = []
        self._walk()

    def _walk(self):
        code = self.code
        newlines = [m.start() for m in NEWLINE.finditer(code)]

        def line_at(pos):
            return bisect.bisect_right(newlines, pos - 1) + 1

        # A scope: [kind, record or function, public access (records)]; kinds
        # are "ns", "record", "function", "block" (inside a function) and
        # "expr" (an initialiser's braces at namespace or record scope).
        stack = [["ns", None, True]]
        # The statement being read at the current namespace or record scope:
        # the parts already read (a nested body as "{}") and where the rest starts.
        parts = []
        seg = 0
        saved = []  # (parts, seg) of the scopes below, restored when a scope closes
        depth = 0  # unbalanced ( and [ in the statement
        init_list = False  # the statement is a constructor past its parameter list's ":"
        begin = 0  # where the statement starts

        def statement(upto):
            return "".join(parts) + code[seg:upto]

        for match in STRUCTURE.finditer(code):
            c = match.group(0)
            i = match.start()
            top = stack[-1]
            kind = top[0]
            if kind in ("function", "block", "expr"):
                if c == "{":
                    stack.append(["block" if kind != "expr" else "expr", None, True])
                elif c == "}":
                    stack.pop()
                    if len(stack) > 0 and stack[-1][0] in ("ns", "record"):
                        parts, seg, depth, init_list, begin = saved.pop()
                        if kind == "function":
                            top[1].last = line_at(i)
                            self.functions.append(top[1])
                            parts, seg, depth, init_list, begin = [], i + 1, 0, False, i + 1
                        else:
                            parts = parts + ["{}"]
                            seg = i + 1
                continue
            if c in "([":
                depth += 1
                continue
            if c in ")]":
                depth -= 1
                continue
            if c == ":":
                if kind == "record" and ACCESS.match(statement(i + 1).lstrip()):
                    top[2] = statement(i + 1).strip().startswith("public")
                    parts, seg, begin = [], i + 1, i + 1
                continue
            if c == ";":
                if kind == "record":
                    text = statement(i)
                    count = classify_field(text)
                    if count:
                        start = begin + len(code[begin:i]) - len(code[begin:i].lstrip())
                        for _ in range(count):
                            top[1].fields.append((line_at(start), top[2], text.strip()))
                parts, seg, depth, init_list, begin = [], i + 1, 0, False, i + 1
                continue
            if c == "}":
                if len(stack) == 1:
                    continue  # a stray brace (a macro's half): nothing to close
                stack.pop()
                if kind == "record":
                    self.records.append(top[1])
                parts, seg, depth, init_list, begin = saved.pop() if saved else ([], i + 1, 0, False, i + 1)
                if kind == "record":
                    parts = parts + ["{}"]
                else:
                    parts, begin = [], i + 1
                seg = i + 1
                continue
            # c == "{" at namespace or record scope.
            head = statement(i)
            stripped = head.strip()
            flat = collapse_angles(stripped)
            if INIT_LIST_COLON.search(flat) and is_function_head(stripped):
                init_list = True
            if depth > 0 or (init_list and ENDS_IN_NAME.search(stripped)):
                saved.append((parts + [code[seg:i]], i, depth, init_list, begin))
                stack.append(["expr", None, True])
                continue
            saved.append((parts + [code[seg:i]], i, depth, init_list, begin))
            record = None if ENUM_WORD.search(stripped) else RECORD_HEAD.search(" " + stripped)
            if NAMESPACE_HEAD.match(stripped) or EXTERN_C_HEAD.match(stripped):
                stack.append(["ns", None, True])
            elif record is not None and not is_function_head(stripped):
                name = record.group(2).split("::")[-1]
                at = code.find(record.group(2), code.find(record.group(1), begin, i), i)
                first = line_at(at) if at >= 0 else line_at(i)
                stack.append(["record", Record(self.rel, name, record.group(1), first), record.group(1) != "class"])
            elif ENUM_HEAD.match(stripped) or "=" in flat.split("(", 1)[0]:
                stack.append(["expr", None, True])
                continue
            elif stripped and is_function_head(stripped):
                name = function_name(stripped)
                short = name.split("::")[-1]
                at = code.find(short if short != "operator" else "operator", begin, i)
                first = line_at(at) if at >= 0 else line_at(i)
                if kind == "record" and "::" not in name:
                    name = f"{top[1].name}::{name}"
                stack.append(["function", Function(self.rel, name, first, first), True])
            else:
                stack.append(["expr", None, True])
                continue
            parts, seg, depth, init_list, begin = [], i + 1, 0, False, i + 1


def _scan_one(job):
    path, rel = job
    scan = Scan(path, rel)
    scan.text = scan.code = None
    return scan


def _blank_one(job):
    path, rel = job
    return rel, blank_code(read(path))


def _jobs(root, folders, suffixes=SOURCE_SUFFIXES):
    root = pathlib.Path(root)
    return [(str(p), p.relative_to(root).as_posix()) for folder in folders for p in sources(root, folder, suffixes)]


def _map(work, jobs):
    # The files are read by a few processes at once: the whole tree takes
    # seconds in one.
    workers = min(6, os.cpu_count() or 1)
    if len(jobs) >= 200 and workers > 1:
        try:
            with concurrent.futures.ProcessPoolExecutor(max_workers=workers) as pool:
                return list(pool.map(work, jobs, chunksize=32))
        except (OSError, ImportError, concurrent.futures.process.BrokenProcessPool):
            pass  # no process pool here (a sandbox without shared memory): one process reads all
    return [work(job) for job in jobs]


def scan_tree(root, folders):
    """The records and functions of every source file under the folders."""
    return _map(_scan_one, _jobs(root, folders))


def blanked_tree(root, folders, suffixes=SOURCE_SUFFIXES):
    """{path relative to root: the file's text with comments and literals blanked}."""
    return dict(_map(_blank_one, _jobs(root, folders, suffixes)))


# The limits file of a gate: one figure a line,
#   <figure> [<subject>] = <value>   # what the issue aims at ("target 25")
# A subject names one offender the figure allows as it is today: a path
# suffix (matched at a "/" boundary, so a file may move between folders;
# "*" matches any file), with ":<name>" for a record or a function in it.

def read_limits(path):
    limits = {}
    for number, raw in enumerate(read(path).splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if "=" not in line:
            raise SystemExit(f"{path}:{number}: expected '<figure> [<subject>] = <value>'")
        lhs, value = (part.strip() for part in line.split("=", 1))
        words = lhs.split()
        figure = words[0]
        subject = " ".join(words[1:]) if len(words) > 1 else None
        value = int(value) if re.fullmatch(r"-?\d+", value) else value
        limits.setdefault(figure, {})[subject] = value
    return limits


def suffix_matches(key, rel):
    return key == "*" or rel == key or rel.endswith("/" + key)


def allowance(entries, rel, name=None):
    """The value an allow-list gives the offender at `rel` (with `name`), or None."""
    for subject, value in entries.items():
        if subject is None:
            continue
        path_key, _, name_key = subject.partition(":")
        if name_key and name_key != name:
            continue
        if not name_key and name is not None:
            continue
        if suffix_matches(path_key, rel):
            return value
    return None


class Findings:
    def __init__(self):
        self.faults = []
        self.notes = []

    def fault(self, text):
        self.faults.append(text)

    def note(self, text):
        self.notes.append(text)

    def finish(self, summary):
        for fault in self.faults:
            print(fault)
        for note in self.notes:
            print("note:", note)
        if self.faults:
            print(f"{len(self.faults)} finding(s): {summary}", file=sys.stderr)
            return 1
        return 0


def check_figure(findings, limits, figure, value, where, what):
    """A single figure against its limit: more than the limit is a finding."""
    entry = limits.get(figure, {})
    limit = entry.get(None)
    if limit is None:
        raise SystemExit(f"the limits file has no '{figure}'")
    if value > limit:
        findings.fault(f"{where}: {what} is {value}, more than {limit} ({figure})")
    elif value < limit:
        findings.note(f"{figure} could be lowered to {value} (now {limit})")


def check_offenders(findings, limits, figure, offenders, what):
    """Offenders over a figure's limit: each must be allowed, at most at its figure.

    `offenders` are (rel, name or None, value, where) of everything over the
    limit; the limit is the figure's unnamed entry.
    """
    entries = limits.get(figure, {})
    used = set()
    for rel, name, value, where in offenders:
        allowed = allowance(entries, rel, name)
        shown = f"`{name}`" if name else rel
        if allowed is None:
            findings.fault(f"{where}: {what} {shown} has {value}, over {entries.get(None)} ({figure})")
            continue
        for subject in entries:
            if subject is not None:
                path_key, _, name_key = subject.partition(":")
                if suffix_matches(path_key, rel) and (name_key or None) == name:
                    used.add(subject)
        if value > allowed:
            findings.fault(f"{where}: {what} {shown} has {value}, more than the {allowed} it is allowed ({figure})")
        elif value < allowed:
            findings.note(f"{figure} {shown} could be lowered to {value} (now {allowed})")
    for subject in entries:
        if subject is not None and subject not in used:
            findings.note(f"{figure} {subject} is no longer over the limit: its entry can go")


def gate_arguments(argv, doc, default_limits, figures):
    """ROOT [--limits FILE]: the checkout and the gate's limits file.

    Every figure the file names must be one of `figures`, so a misspelt
    entry fails instead of leaving its figure unchecked.
    """
    args = argv[1:]
    limits = pathlib.Path(__file__).resolve().parent / default_limits
    if "--limits" in args:
        at = args.index("--limits")
        if at + 1 >= len(args):
            print(doc, file=sys.stderr)
            raise SystemExit(2)
        limits = pathlib.Path(args[at + 1])
        del args[at:at + 2]
    if len(args) != 1:
        print(doc, file=sys.stderr)
        raise SystemExit(2)
    read = read_limits(limits)
    unknown = sorted(set(read) - set(figures))
    if unknown:
        raise SystemExit(f"{limits}: no such figure: {', '.join(unknown)} (known: {', '.join(figures)})")
    return pathlib.Path(args[0]), read


def limit_of(limits, figure):
    value = limits.get(figure, {}).get(None)
    if value is None:
        raise SystemExit(f"the limits file has no '{figure} = <value>'")
    return value
