"""The type stubs describe the module as built: same names, members, values and parameters."""

import ast
import pathlib
import re

import pytest

import tessaran

STUB = ast.parse((pathlib.Path(tessaran.__file__).parent / "__init__.pyi").read_text())
ALIASES = {"Series", "Channel", "CommandName", "Parity", "Flow", "T"}
DUNDERS = {"__enter__", "__exit__", "__aenter__", "__aexit__", "__bool__"}


def stub_classes():
    return {n.name: n for n in STUB.body if isinstance(n, ast.ClassDef)}


def stub_functions(body):
    return {n.name: n for n in body if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef))}


def stub_parameters(fn):
    args = fn.args
    names = [a.arg for a in args.posonlyargs + args.args if a.arg != "self"]
    return names + ["*"] * bool(args.kwonlyargs or args.vararg) + [a.arg for a in args.kwonlyargs]


def runtime_parameters(fn):
    """Parameter names from the signature line that pybind11 writes into the docstring."""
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


def public(obj):
    return {n for n in dir(obj) if not n.startswith("_") or n in DUNDERS}


def is_enum(cls):
    return hasattr(cls, "__members__")


def test_stub_names_every_public_name():
    stubbed = {n.name for n in STUB.body if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    stubbed |= {n.target.id for n in STUB.body if isinstance(n, ast.AnnAssign)}
    runtime = {n for n in dir(tessaran) if not n.startswith("_")} | {"__version__"}
    runtime -= {"_core"}
    assert stubbed - ALIASES == runtime


@pytest.mark.parametrize("name", sorted(n for n in stub_classes() if is_enum(getattr(tessaran, n))))
def test_enum_members_and_values(name):
    cls = stub_classes()[name]
    stubbed = {t.targets[0].id: t.value.value for t in cls.body if isinstance(t, ast.Assign)}
    runtime = {k: int(v) for k, v in getattr(tessaran, name).__members__.items()}
    assert stubbed == runtime


@pytest.mark.parametrize("name", sorted(n for n in stub_classes()
                                        if not is_enum(getattr(tessaran, n))))
def test_class_attributes(name):
    stubbed = set(stub_functions(stub_classes()[name].body)) - {"__init__"}
    assert stubbed == public(getattr(tessaran, name))


def methods_with_parameters():
    for cname, cls in stub_classes().items():
        if is_enum(getattr(tessaran, cname)):
            continue
        for fname, fn in stub_functions(cls.body).items():
            runtime = getattr(getattr(tessaran, cname), fname)
            if fn.decorator_list or fname in DUNDERS - {"__init__"}:
                continue  # properties and protocol methods
            yield pytest.param(fn, runtime, id=f"{cname}.{fname}")
    for fname, fn in stub_functions(STUB.body).items():
        if fname != "simulated":
            yield pytest.param(fn, getattr(tessaran, fname), id=fname)


@pytest.mark.parametrize("stub,runtime", methods_with_parameters())
def test_parameters_match(stub, runtime):
    assert stub_parameters(stub) == runtime_parameters(runtime)
