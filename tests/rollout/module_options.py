#!/usr/bin/env python3
"""Checks the options of every task in tasks files against the modules' own
documentation (ansible-doc): no option that the module does not document, every
option that it requires, a value among its choices where it lists them.

ansible-lint checks the options of Python modules by loading them; the Windows
modules are PowerShell, which it cannot load, so this is the check of the Windows
tasks that no Windows machine runs here.

    module_options.py <tasks file>...
"""
import json
import subprocess
import sys

import yaml

# Task keywords, not module options.
KEYWORDS = {
    "name", "when", "register", "changed_when", "failed_when", "ignore_errors",
    "ignore_unreachable", "environment", "vars", "tags", "delegate_to", "run_once",
    "become", "become_user", "loop", "loop_control", "notify", "no_log", "args",
    "block", "rescue", "always", "until", "retries", "delay", "timeout", "check_mode",
}


def tasks_of(tasks):
    for task in tasks or []:
        for part in ("block", "rescue", "always"):
            if part in task:
                yield from tasks_of(task[part])
        if "block" not in task:
            yield task


def module_of(task):
    modules = [key for key in task if key not in KEYWORDS]
    if len(modules) != 1:
        raise SystemExit("%s: not one module in %s" % (task.get("name"), sorted(task)))
    return modules[0]


def main(paths):
    tasks = [task for path in paths for task in tasks_of(yaml.safe_load(open(path)))]
    modules = sorted({module_of(task) for task in tasks})
    documented = subprocess.run(["ansible-doc", "--json", "-t", "module", *modules],
                                check=True, capture_output=True, text=True).stdout
    docs = {name: entry["doc"] for name, entry in json.loads(documented).items()}
    problems = []
    for task in tasks:
        module = module_of(task)
        if module not in docs:
            problems.append("%s: module %s has no documentation here" % (task["name"], module))
            continue
        options = docs[module].get("options", {})
        names = {alias: name for name, option in options.items()
                 for alias in [name, *option.get("aliases", [])]}
        given = task[module]
        if not isinstance(given, dict):
            given = {"_raw_params": given}
        given = {names.get(key, key): value for key, value in {**task.get("args", {}), **given}.items()}
        for key, value in given.items():
            if key not in options:
                problems.append("%s: %s documents no option %r" % (task["name"], module, key))
            elif options[key].get("choices") and "{{" not in str(value) and \
                    value not in options[key]["choices"]:
                problems.append("%s: %s=%r is none of %s" % (task["name"], key, value,
                                                            options[key]["choices"]))
        for name, option in options.items():
            if option.get("required") and name not in given:
                problems.append("%s: %s requires option %r" % (task["name"], module, name))
    for problem in problems:
        print("module_options: " + problem, file=sys.stderr)
    print("module_options: %d tasks of %s checked against %s"
          % (len(tasks), ", ".join(paths), ", ".join(modules)))
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    sys.exit(main(sys.argv[1:]))
