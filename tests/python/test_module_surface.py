"""The module's surface: every public name has a docstring and a type in the stub that
lies beside the module, and the stub names nothing the module lacks."""

import ast
import inspect
import pathlib

import pytest

import orbweave

STUB = pathlib.Path(orbweave.__file__).with_name("orbweave.pyi")


def public(names):
    return {n for n in names if not n.startswith("_")}


def stub_tree():
    tree = ast.parse(STUB.read_text(encoding="utf-8"))
    functions = {n.name for n in tree.body if isinstance(n, ast.FunctionDef)}
    classes = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            members = set()
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    members.add(item.name)
                elif isinstance(item, ast.AnnAssign):
                    members.add(item.target.id)
            classes[node.name] = members
    return functions, classes


MODULE_CLASSES = ["Scene", "Conductor", "Ensemble", "Elements", "Error"]


def test_the_stub_lies_beside_the_module():
    assert STUB.is_file()


def test_module_functions_are_in_the_stub():
    functions, classes = stub_tree()
    module_names = public(dir(orbweave)) - {"__version__"}
    assert module_names == functions | set(classes)
    assert set(MODULE_CLASSES) <= set(classes)


@pytest.mark.parametrize("name", MODULE_CLASSES)
def test_class_members_are_in_the_stub_and_documented(name):
    _, classes = stub_tree()
    cls = getattr(orbweave, name)
    # pybind gives every class an __init__; only the Scene has a constructor of its own.
    members = {n for n in vars(cls) if not n.startswith("_")}
    members |= {n for n in ("__len__",) if n in vars(cls)}
    if name == "Scene":
        members.add("__init__")
    if name == "Error":
        members = set()
    assert members == classes[name]
    assert inspect.getdoc(cls)
    for member in members:
        assert inspect.getdoc(getattr(cls, member)), f"{name}.{member} has no docstring"


def test_module_functions_are_documented():
    assert inspect.getdoc(orbweave)
    for name in ("evaluate", "field_kernel"):
        assert inspect.getdoc(getattr(orbweave, name))
    assert orbweave.field_kernel() in ("avx512", "avx2", "portable")
