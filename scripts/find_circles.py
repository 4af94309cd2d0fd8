#!/usr/bin/env python3
"""Finds include and call circles between the modules of engine folders.

Usage: python3 scripts/find_circles.py [build-dir [folder ...]]
(defaults: ./build and every folder under engine/; the build must hold the folders' object files).

A module is a file stem with a .cpp (x.h + x.cpp). A header without a .cpp of its own (a private
header such as vfs_local.h, or byteorder.h) is transparent: an include of it counts as including what it
includes. Include edges come from the #include lines; call edges come from the object files: module A
calls B when A's object references a symbol that B's object defines (nm). Prints every strongly
connected component of more than one module."""
import collections, os, re, subprocess, sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(root, 'build')
dirs = sys.argv[2:] or sorted('engine/' + d for d in os.listdir(os.path.join(root, 'engine'))
                              if os.path.isdir(os.path.join(root, 'engine', d)))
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
owner, refs = {}, collections.defaultdict(set)
for m in sorted(modules):
    d = os.path.dirname(m)
    obj = os.path.join(build, 'CMakeFiles', 'ostravel_' + os.path.basename(d) + '.dir', m + '.cpp.o')
    if not os.path.exists(obj):
        sys.exit(f'{obj} is missing: build the layer first')
    for line in nm(obj, '--defined-only', '-g'):
        kind, name = line.split(' ', 2)[1:]
        if kind in 'TDBRV': owner.setdefault(name, m)
    refs[m] = {line.split('U ', 1)[1].strip() for line in nm(obj, '-u')}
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
