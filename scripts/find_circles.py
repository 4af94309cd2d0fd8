#!/usr/bin/env python3
"""Finds include and call circles between the modules of the source folders.

Usage: python3 scripts/find_circles.py [build-dir [folder ...]]
(defaults: ./build and every folder with C++ modules: engine/*, editor/*, game/, script/, app/, tools/*;
a folder named stands for every module folder under it; the build must hold the folders' object files).

A module is a file stem with a .cpp (x.h + x.cpp). A header without a .cpp of its own (a private
header such as vfs_local.h, or byteorder.h) is transparent: an include of it counts as including what it
includes. Include edges come from the #include lines; call edges come from the object files: module A
calls B when A's object references a symbol that B's object defines (nm). A module's object is found
wherever the build compiled it (any CMakeFiles/<target>.dir tree), so the script needs no library names.
Prints every strongly connected component of more than one module."""
import collections, concurrent.futures, glob, os, re, subprocess, sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(root, 'build')


def module_folders():
    """Every folder under the source trees that holds a .cpp of its own, sorted."""
    found = set()
    for top in ('engine', 'editor', 'game', 'script', 'app', 'tools'):
        for folder, _, names in os.walk(os.path.join(root, top)):
            if any(n.endswith('.cpp') for n in names):
                found.add(os.path.relpath(folder, root))
    return sorted(found)


# A folder named on the command line stands for itself and every module folder under it (editor: editor/*).
dirs = sorted({f for d in sys.argv[2:] for f in module_folders() if f == d.rstrip('/') or
               f.startswith(d.rstrip('/') + '/')}) if len(sys.argv) > 2 else module_folders()
if not dirs:
    sys.exit('no folder with C++ modules among ' + ' '.join(sys.argv[2:]))
stem = lambda path: os.path.splitext(path)[0]
files = [os.path.join(d, f) for d in dirs for f in sorted(os.listdir(os.path.join(root, d)))
         if f.endswith(('.h', '.cpp'))]
modules = {stem(f) for f in files if f.endswith('.cpp')}
includes = {}
for f in files:
    text = open(os.path.join(root, f)).read()
    includes[f] = [m for m in re.findall(r'^\s*#\s*include\s+"([^"]+)"', text, re.M)
                   if any(m.startswith(d + '/') for d in dirs)]

def reached(header, seen):  # modules an include of `header` brings in
    if stem(header) in modules: return {stem(header)}
    if header in seen: return set()
    seen.add(header)
    out = set()
    for h in includes.get(header, []): out |= reached(h, seen)
    return out

inc = collections.defaultdict(set)
for f in files:
    if stem(f) not in modules: continue
    for h in includes[f]:
        inc[stem(f)] |= reached(h, set()) - {stem(f)}

def nm(obj, *flags):
    return subprocess.run(['nm', '-C', *flags, obj], capture_output=True, text=True).stdout.splitlines()


def object_files():
    """Source path (relative to the root) -> its object file. CMake puts the object of <dir>/x.cpp,
    compiled by a target defined in <cmakedir>/CMakeLists.txt, at <build>/<cmakedir>/CMakeFiles/
    <target>.dir/<path of x.cpp relative to cmakedir, '..' written '__'>.o. A source compiled by
    several targets keeps an object built outside the tests and benchmarks, the newest of them (an
    object left behind by a target that no longer compiles the file is older)."""
    found = {}
    pattern = os.path.join(build, '**', 'CMakeFiles', '*.dir', '**', '*.cpp.o')
    rank = lambda o: ('/tests/' in o or '/bench/' in o, -os.path.getmtime(o), o)
    for obj in sorted(glob.glob(pattern, recursive=True), key=rank):
        cmake_dir, inside = os.path.relpath(obj, build).split('CMakeFiles' + os.sep, 1)
        relative = inside.split('.dir' + os.sep, 1)[1][:-len('.o')]
        parts = ['..' if p == '__' else p for p in relative.split(os.sep)]
        source = os.path.normpath(os.path.join(cmake_dir, *parts))
        found.setdefault(source, obj)
    return found


objects = object_files()
owner, refs = {}, collections.defaultdict(set)
for m in sorted(modules):
    if objects.get(m + '.cpp') is None:
        sys.exit(f'{m}.cpp has no object file under {build}: build it first')
# Both symbol lists of every object, read by as many nm processes at once as this process has cores (on
# two cores that halves the wait); the results are used in the same module order as before.
with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0)) or 1) as pool:
    listed = {m: (pool.submit(nm, objects[m + '.cpp'], '--defined-only', '-g'),
                  pool.submit(nm, objects[m + '.cpp'], '-u')) for m in sorted(modules)}
for m in sorted(modules):
    defined, undefined = (job.result() for job in listed[m])
    for line in defined:
        kind, name = line.split(' ', 2)[1:]
        if kind in 'TDBRV': owner.setdefault(name, m)
    refs[m] = {line.split('U ', 1)[1].strip() for line in undefined}
calls = collections.defaultdict(set)
for m, names in refs.items():
    for n in names:
        if owner.get(n, m) != m: calls[m].add(owner[n])

def circles(graph):
    index, low, stack, on, found, counter = {}, {}, [], set(), [], [0]
    def visit(v):
        index[v] = low[v] = counter[0]; counter[0] += 1; stack.append(v); on.add(v)
        for w in graph.get(v, ()):
            if w not in index: visit(w); low[v] = min(low[v], low[w])
            elif w in on: low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop(); on.discard(w); component.append(w)
                if w == v: break
            if len(component) > 1: found.append(sorted(component))
    for v in sorted(modules):
        if v not in index: visit(v)
    return found

both = {m: inc[m] | calls[m] for m in modules}
total = 0
for name, graph in (('include', inc), ('call', calls), ('include+call', both)):
    for c in circles(graph):
        print(f'{name} circle: ' + ' <-> '.join(c)); total += 1
print(f'{len(modules)} modules, {sum(map(len, inc.values()))} include edges, '
      f'{sum(map(len, calls.values()))} call edges, {total} circles')
if os.environ.get('CIRCLES_VERBOSE'):
    for m in sorted(modules): print(m, '->', sorted(both[m]))
sys.exit(1 if total else 0)
