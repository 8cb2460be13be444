"""The type stubs in the package tree describe the modules that sit beside
them: the same names, the same month members in the same order, each name of
the kind it really is. Runs on every line; needs no type checker."""
import ast
import importlib
import os
import types
import unittest

from support import MONTHS, NUMFUNCS, PKG

# Set by the import system or the frame on every module; __test__ is the
# doctest table, an empty dict that no program uses.
STANDARD = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__",
            "__builtins__", "__cached__", "__test__"}


def stub_of(dotted):
    path = os.path.join(PKG, *dotted.split(".")) + ".pyi"
    with open(path) as f:
        return ast.parse(f.read(), path)


def top_level(tree):
    """name -> defining node of the stub's public top level, through `if` blocks
    (version tests), without imports and the stub's private helpers."""
    found = {}
    pending = list(tree.body)
    while pending:
        node = pending.pop(0)
        if isinstance(node, ast.If):
            pending[:0] = node.body + node.orelse
            continue
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            name = node.name
        elif isinstance(node, ast.AnnAssign):
            name = node.target.id
        elif isinstance(node, ast.Assign):
            name = node.targets[0].id
        else:
            continue
        if not (name.startswith("_") and not name.startswith("__")):
            found[name] = node
    return found


def annotation(node):
    return ast.dump(node.annotation) if isinstance(node, ast.AnnAssign) else None


def name_node(text):
    return ast.dump(ast.parse(text, mode="eval").body)


class StubsMatchModules(unittest.TestCase):
    def check_names(self, dotted):
        module = importlib.import_module(dotted)
        names = top_level(stub_of(dotted))
        self.assertEqual(sorted(names), sorted(set(vars(module)) - STANDARD), dotted)
        return module, names

    def test_months(self):
        module, names = self.check_names(MONTHS)
        months = module.Months
        cls = names["Months"]
        self.assertIsInstance(cls, ast.ClassDef)
        self.assertEqual([ast.dump(b) for b in cls.bases], [name_node("IntEnum")])
        members = [(n.targets[0].id, ast.literal_eval(n.value)) for n in cls.body if isinstance(n, ast.Assign)]
        self.assertEqual(members, [(m.name, m.value) for m in months])
        for member in months:
            with self.subTest(member=member.name):
                self.assertIs(getattr(module, member.name), member)
                self.assertEqual(annotation(names[member.name]), name_node("Months"))
        unpickle = names["__pyx_unpickle___Pyx_EnumMeta"]
        self.assertIsInstance(unpickle, ast.FunctionDef)
        self.assertTrue(callable(getattr(module, "__pyx_unpickle___Pyx_EnumMeta")))

    def test_numfuncs(self):
        module, names = self.check_names(NUMFUNCS)
        self.assertEqual(annotation(names["__pyx_capi__"]), name_node("Dict[str, _Capsule]"))
        self.assertIs(type(module.__pyx_capi__), dict)
        for name, capsule in module.__pyx_capi__.items():
            with self.subTest(entry=name):
                self.assertIsInstance(name, str)
                self.assertEqual(type(capsule).__name__, "PyCapsule")
                if hasattr(types, "CapsuleType"):
                    self.assertIsInstance(capsule, types.CapsuleType)


if __name__ == "__main__":
    unittest.main()
