"""Writes the docstrings of tessaran/__init__.pyi as a C++ table for the extension module, so
that the stubs are their one source: python3 docstrings.py STUB OUTPUT.

Keys: "name" for module-level names, "Class.member" for members (enum members take the string
after their assignment)."""

import ast
import inspect
import os
import sys


def documented(body, prefix=""):
    for i, node in enumerate(body):
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            doc = ast.get_docstring(node)
            if doc and not any(isinstance(d, ast.Attribute) and d.attr == "setter"
                               for d in getattr(node, "decorator_list", [])):
                yield prefix + node.name, doc
            if isinstance(node, ast.ClassDef):
                yield from documented(node.body, node.name + ".")
        elif isinstance(node, (ast.Assign, ast.AnnAssign)) and i + 1 < len(body):
            after = body[i + 1]
            if isinstance(after, ast.Expr) and isinstance(after.value, ast.Constant) and \
                    isinstance(after.value.value, str):
                target = node.targets[0] if isinstance(node, ast.Assign) else node.target
                yield prefix + target.id, inspect.cleandoc(after.value.value)


def main(stub, output):
    with open(stub, encoding="utf-8") as f:
        entries = dict(documented(ast.parse(f.read()).body))
    lines = ["// Generated from tessaran/__init__.pyi by python/docstrings.py: edit the stubs.", ""]
    lines += [f'{{"{key}", R"tsdoc({text})tsdoc"}},' for key, text in sorted(entries.items())]
    text = "\n".join(lines) + "\n"
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main(*sys.argv[1:])
