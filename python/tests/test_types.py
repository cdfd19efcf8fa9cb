# The stub's parameters against the module's own. stubtest checks the names the stub declares,
# but reads no parameters from a compiled function; pybind11 writes them into the first line of
# each docstring, so they are compared here: names, order, kinds and literal defaults.
import ast
import pathlib

import pytest

import ormel_channels as oc

STUB = pathlib.Path(__file__).resolve().parents[1] / "ormel_channels" / "__init__.pyi"


def parameters(arguments: ast.arguments):
    """(name, kind, default) per parameter; default is the literal value, or ... when unknown."""
    out = []

    def literal(node):
        if node is None:
            return None
        try:
            value = ast.literal_eval(node)
        except ValueError:
            return ("unknown",)
        return ("unknown",) if value is Ellipsis else ("value", value)

    positional = arguments.posonlyargs + arguments.args
    defaults = [None] * (len(positional) - len(arguments.defaults)) + list(arguments.defaults)
    for a, d in zip(positional, defaults):
        out.append((a.arg, "positional", literal(d)))
    if arguments.vararg:
        out.append(("*", "var-positional", None))
    for a, d in zip(arguments.kwonlyargs, arguments.kw_defaults):
        out.append((a.arg, "keyword", literal(d)))
    if arguments.kwarg:
        out.append(("**", "var-keyword", None))
    return [p for p in out if p[0] != "self"]


def stub_functions():
    """{qualified name: [parameters of each overload]} for the public functions and methods."""
    tree = ast.parse(STUB.read_text())
    found = {}

    def collect(body, prefix):
        for node in body:
            if isinstance(node, ast.FunctionDef):
                public = not node.name.startswith("_") or node.name == "__init__"
                properties = any(isinstance(d, ast.Name) and d.id == "property" for d in node.decorator_list)
                if public and not properties:
                    found.setdefault(prefix + node.name, []).append(parameters(node.args))
            elif isinstance(node, ast.ClassDef):
                collect(node.body, prefix + node.name + ".")

    collect(tree.body, "")
    return found


def runtime_parameters(qualified):
    obj = oc
    for part in qualified.split("."):
        obj = getattr(obj, part)
    first = obj.__doc__.splitlines()[0]
    signature = first[: first.rindex(" -> ")] if " -> " in first else first
    name, _, rest = signature.partition("(")
    assert name == qualified.split(".")[-1], first
    return parameters(ast.parse(f"def f({rest}: pass").body[0].args)


STUBBED = stub_functions()


@pytest.mark.parametrize("qualified", sorted(STUBBED))
def test_stub_parameters_are_the_module_parameters(qualified):
    runtime = runtime_parameters(qualified)
    for overload in STUBBED[qualified]:
        assert [(n, k) for n, k, _ in overload] == [(n, k) for n, k, _ in runtime], qualified
        for (name, _, stub_default), (_, _, runtime_default) in zip(overload, runtime):
            # A stub default of ... says nothing; an overload may drop a default to narrow a Literal.
            if stub_default and stub_default[0] == "value":
                assert runtime_default == stub_default, f"{qualified}: default of {name}"


def test_every_public_function_of_the_module_is_in_the_stub():
    public = {n for n in dir(oc) if not n.startswith("_") and callable(getattr(oc, n))}
    classes = {n for n in public if isinstance(getattr(oc, n), type)}
    assert public - classes <= set(STUBBED), public - classes - set(STUBBED)
