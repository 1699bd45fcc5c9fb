"""The type stubs describe the module as built (same names, members, values and parameters), and
they are the one source of its docstrings: every public name has prose, the same in help()."""

import ast
import inspect
import pathlib
import sys

import pytest

import tessaran
from conftest import SOURCE_DIR

STUB_PATH = pathlib.Path(tessaran.__file__).parent / "__init__.pyi"
STUB = ast.parse(STUB_PATH.read_text())
ALIASES = {"Series", "Channel", "CommandName", "Parity", "Flow", "T"}
DUNDERS = {"__enter__", "__exit__", "__aenter__", "__aexit__", "__bool__"}

sys.path.insert(0, str(SOURCE_DIR / "python"))
from docstrings import documented  # noqa: E402

DOCS = dict(documented(STUB.body))


def stub_classes():
    return {n.name: n for n in STUB.body if isinstance(n, ast.ClassDef)}


def stub_functions(body):
    return {n.name: n for n in body if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef))}


def stub_attributes(body):
    return {n.target.id for n in body if isinstance(n, ast.AnnAssign)}


def stub_parameters(fn):
    args = fn.args
    names = [a.arg for a in args.posonlyargs + args.args if a.arg != "self"]
    return names + ["*"] * bool(args.kwonlyargs or args.vararg) + [a.arg for a in args.kwonlyargs]


def runtime_parameters(fn):
    """Parameter names of a Python function, or from the signature line that pybind11 writes
    into the docstring of a bound one."""
    if inspect.isfunction(fn):
        names = []
        for p in list(inspect.signature(fn).parameters.values())[int(fn.__name__ != fn.__qualname__):]:
            if p.kind == p.KEYWORD_ONLY and "*" not in names:
                names.append("*")
            names.append(p.name)
        return names
    line = fn.__doc__.splitlines()[0]
    inner = line[line.index("(") + 1:line.rindex(") ->")]
    names, depth, current = [], 0, ""
    for ch in inner + ",":
        depth += ch in "[(<" and 1 or (ch in "])>" and -1 or 0)
        if ch == "," and depth == 0:
            names.append(current.strip().split(":")[0].split("=")[0].strip())
            current = ""
        else:
            current += ch
    return [n for n in names if n and n != "self"]


def own_public(cls):
    """Public names of a class, without those of the Python or pybind11 base it stands on."""
    base = next(b for b in cls.__mro__ if not b.__module__.startswith("tessaran"))
    names = set(dir(cls)) - set(dir(base)) if base is not object else set(dir(cls))
    return {n for n in names if not n.startswith("_") or n in DUNDERS}


def is_enum(cls):
    return hasattr(cls, "__members__")


def test_stub_names_every_public_name():
    stubbed = {n.name for n in STUB.body if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    stubbed |= stub_attributes(STUB.body)
    runtime = {n for n in dir(tessaran) if not n.startswith("_")} | {"__version__"}
    assert stubbed - ALIASES == runtime


@pytest.mark.parametrize("name", sorted(n for n in stub_classes() if is_enum(getattr(tessaran, n))))
def test_enum_members_and_values(name):
    cls = stub_classes()[name]
    stubbed = {t.targets[0].id: t.value.value for t in cls.body if isinstance(t, ast.Assign)}
    runtime = {k: int(v.value) for k, v in getattr(tessaran, name).__members__.items()}
    assert stubbed == runtime


@pytest.mark.parametrize("name", sorted(n for n in stub_classes()
                                        if not is_enum(getattr(tessaran, n))))
def test_class_attributes(name):
    body = stub_classes()[name].body
    stubbed = (set(stub_functions(body)) | stub_attributes(body)) - {"__init__"}
    instance = {"connect_outcome", "outcome"}  # set on each instance
    assert stubbed - instance == own_public(getattr(tessaran, name)) - {"add_note"}


def methods_with_parameters():
    for cname, cls in stub_classes().items():
        if is_enum(getattr(tessaran, cname)):
            continue
        for fname, fn in stub_functions(cls.body).items():
            runtime = getattr(getattr(tessaran, cname), fname)
            if fn.decorator_list or fname in DUNDERS:
                continue  # properties and protocol methods
            if fname == "__init__" and not inspect.isfunction(runtime):
                continue  # pybind11's constructors show their overloads, not one signature
            yield pytest.param(fn, runtime, id=f"{cname}.{fname}")
    for fname, fn in stub_functions(STUB.body).items():
        if fname != "simulated":
            yield pytest.param(fn, getattr(tessaran, fname), id=fname)


@pytest.mark.parametrize("stub,runtime", methods_with_parameters())
def test_parameters_match(stub, runtime):
    assert stub_parameters(stub) == runtime_parameters(runtime)


def public_names():
    """Every public name of the package: module names, class members, enum members."""
    for name in sorted(n for n in dir(tessaran) if not n.startswith("_")):
        obj = getattr(tessaran, name)
        yield name
        if not isinstance(obj, type):
            continue
        for member in sorted(own_public(obj) - DUNDERS - {"name", "value", "add_note"}):
            yield f"{name}.{member}"


def runtime_doc(key):
    owner, _, member = key.partition(".")
    obj = getattr(tessaran, owner)
    if member and is_enum(obj) and member in obj.__members__:
        return obj.__entries[member][1]
    if member:
        obj = inspect.getattr_static(obj, member)
        obj = obj.__func__ if isinstance(obj, staticmethod) else obj
        if member in getattr(tessaran, owner).__dict__.get("__annotations__", {}):
            return None
    return obj.__doc__


@pytest.mark.parametrize("key", list(public_names()))
def test_every_public_name_has_prose_from_the_stubs(key):
    prose = DOCS.get(key, "")
    assert len(prose.split()) >= 2, f"{key} has no prose in {STUB_PATH.name}"
    owner = getattr(tessaran, key.split(".")[0])
    if isinstance(owner, type) or callable(owner):  # a constant's own doc is its type's
        doc = runtime_doc(key)
        assert doc is not None and inspect.cleandoc(prose) in inspect.cleandoc(doc), key


def test_help_shows_the_prose():
    shown = __import__("pydoc").render_doc(tessaran.Controller.set_level, renderer=__import__(
        "pydoc").plaintext)
    assert DOCS["Controller.set_level"] in " ".join(shown.split())
