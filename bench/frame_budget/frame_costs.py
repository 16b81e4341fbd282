#!/usr/bin/env python3
"""Instructions per frame on the main thread, split by subsystem, from callgrind's per-frame dumps.

    frame_costs.py [--last N] [--json FILE] DUMP...

The DUMPs are the main thread's parts of one callgrind run with a dump before every call of the
director's mainLoop (and before every screenshot the host saves, which is not frame work). A part
is a frame when the part before it ended at mainLoop; the part that ends with the program (the
shutdown, and the last frame when the host ran no mainLoop after it) is left out. --last N takes the last N frames (all: 0). A subsystem's cost in a frame is the
inclusive cost of its entry functions: the calls into them, less those made by the subsystem's own
entries (a manager's update calling its base's update, a particle system driving a child system),
so that nothing is counted twice within a subsystem. Subsystems nest in the frame loop's phases:
net runs inside the script's Update, the particles' and the UI's drawing inside the render
submission; the phase rows add up to the frame.
"""
import json
import re
import statistics
import sys

FRAME_LOOP = r"gx::Director::drawScene\("


def scheduled(targets):
    """The scheduler's callback for an update of one of `targets`: the target's update may be inlined into it."""
    return r"std::_Function_handler<void \(float\), gx::Scheduler::scheduleUpdate<gx::(" + targets + r")>"


# name, entry functions (regexes on callgrind's demangled names, argument list included), the
# subsystem's own callers whose calls into an entry are nested (not counted again).
SUBSYSTEMS = [
    ("script", [r"gx::AppShell::logicUpdate\("], None),
    # The script binding as well, in case a build inlines the manager's update into it.
    ("net", [r"gx::NetManager::update\(", r"gx::\(anonymous namespace\)::w_NetManager_update\("],
     r"gx::(NetManager|Network\w*)::"),
    ("resource pump", [r"gx::ResService::update\(", r"gx::TexDecoder::update\(",
                       r"gx::(ResObj|ResCsprite|ModelMesh|Skeleton3D|Res2DSkeleData)Manager::update\(",
                       scheduled("ResService|TexDecoder|ResObjManager|ResCspriteManager|ModelMeshManager|"
                                 "Skeleton3DManager|Res2DSkeleDataManager")], None),
    ("map instance", [r"gx::MapInstance::update\(", scheduled("MapInstance")], None),
    # A system updates and visits its techniques and child systems itself.
    ("particles", [r"gx::MyParticleSystem::(update|visit)\(", r"gx::ParticleTechnique::(visit|draw)\("],
     r"gx::(MyParticleSystem|ParticleTechnique|\w*Renderer|\w*Emitter|\w*Affector)::"),
    ("UI", [r"gx::(Control|ControlButton|ControlSlider|ControlSwitch|EditBox|ScrollView)::(layout|draw|update)\(",
            r"gx::ControlLayoutAuxiliary::", r"gx::\w*RichLabel\w*::"],
     r"gx::(ControlLayoutAuxiliary|\w*RichLabel\w*)::"),
    # Engine actions (sprite-sheet animations run as actions) and 2D skeletons.
    ("actions, animations", [r"gx::ActionManager::update\(", scheduled("ActionManager"),
                             r"gx::SkeletonAnimation::update\("], None),
    ("render submission", [r"gx::Renderer::(beginFrame|render)\(", r"gx::\w*Scene::visit\(", r"gx::Node::visit\("],
     None),
]
# The frame loop's phases: what drawScene calls. "frame other" is the rest of the frame.
PHASES = [
    ("phase: script", [r"gx::AppShell::logicUpdate\(", r"gx::Application::logicUpdate\("]),
    ("phase: scheduler", [r"gx::Scheduler::update\("]),
    ("phase: render", [r"gx::Renderer::(beginFrame|render)\(", r"gx::\w*Scene::visit\(", r"gx::Node::visit\("]),
]
AIM = 20_000_000   # a busy frame's main-thread instructions: a third of a mid-range phone's 16 ms
ROWS = ["frame"] + [p[0] for p in PHASES] + ["frame other"] + [s[0] for s in SUBSYSTEMS]


class Dump:
    """One part of a callgrind run: its trigger, its total and the inclusive cost of each call arc."""

    def __init__(self, path):
        self.path = path
        self.part = 0
        self.trigger = ""
        self.total = 0
        self.calls = {}   # (caller, callee) -> inclusive cost of the calls
        self.parse()

    def parse(self):
        names = {}

        def name(field):   # "(id) name" defines a compressed name, "(id)" refers to it
            m = re.match(r"\((\d+)\)\s*(.*)", field)
            if not m:
                return field
            if m.group(2):
                names[m.group(1)] = m.group(2)
            return names.get(m.group(1), field)

        fn = callee = None
        call_cost_next = False
        with open(self.path, errors="replace") as f:
            for line in f:
                head = line[:1]
                if head.isdigit() or head in "+-*":
                    if call_cost_next:
                        cost = line.split()
                        key = (fn, callee)
                        self.calls[key] = self.calls.get(key, 0) + (int(cost[1]) if len(cost) > 1 else 0)
                        call_cost_next = False
                elif line.startswith("fn="):
                    fn = name(line[3:].strip())
                elif line.startswith("cfn="):
                    callee = name(line[4:].strip())
                elif line.startswith("calls="):
                    call_cost_next = True
                elif line.startswith("part:"):
                    self.part = int(line.split()[1])
                elif line.startswith("desc: Trigger:"):
                    self.trigger = line[len("desc: Trigger:"):].strip()
                elif line.startswith("summary:"):
                    self.total = int(line.split()[1])

    def ends_at_main_loop(self):
        return "mainLoop" in self.trigger


def strip_recursion(name):
    return re.sub(r"'\d+$", "", name)


def inclusive(dump, entries, nested_callers=None, callers=None):
    """The cost of the calls into `entries`, without those made by an entry or a nested caller."""
    entry_res = [re.compile(e) for e in entries]
    is_entry = lambda n: any(e.match(n) for e in entry_res)
    nested = re.compile(nested_callers) if nested_callers else None
    only = re.compile(callers) if callers else None
    total = 0
    for (caller, callee), cost in dump.calls.items():
        if caller is None or not is_entry(strip_recursion(callee)):
            continue
        caller = strip_recursion(caller)
        if only and not only.match(caller):
            continue
        if not only and (is_entry(caller) or (nested and nested.match(caller))):
            continue
        total += cost
    return total


def frame_figures(dump):
    figures = {"frame": dump.total}
    for name, entries in PHASES:
        figures[name] = inclusive(dump, entries, callers=FRAME_LOOP)
    figures["frame other"] = dump.total - sum(figures[p[0]] for p in PHASES)
    for name, entries, nested in SUBSYSTEMS:
        if name == "render submission":
            figures[name] = figures["phase: render"]
        else:
            figures[name] = inclusive(dump, entries, nested)
    return figures


def frames_of(paths):
    dumps = sorted((Dump(p) for p in paths), key=lambda d: d.part)
    return [d for before, d in zip(dumps, dumps[1:])
            if before.ends_at_main_loop() and "termination" not in d.trigger.lower()]


def report(per_frame, first, paths):
    worst = max(range(len(per_frame)), key=lambda k: per_frame[k]["frame"])
    lines = [f"{len(per_frame)} frames (frames {first}-{first + len(per_frame) - 1}), "
             f"worst: frame {first + worst}; instructions on the main thread",
             f"the worst frame's dump, for callgrind_annotate: {paths[worst]}",
             f"{'':22}{'mean':>13}{'worst':>13}{'in worst frame':>16}"]
    for row in ROWS:
        values = [f[row] for f in per_frame]
        lines.append(f"{row:22}{statistics.mean(values):>13,.0f}{max(values):>13,}{per_frame[worst][row]:>16,}")
    over = sum(1 for f in per_frame if f["frame"] >= AIM)
    lines.append(f"aim of {AIM:,} instructions a frame: " +
                 (f"not met by {over} frame(s)" if over else "met by every frame"))
    return "\n".join(lines)


def main(argv):
    last, json_out, paths = 0, None, []
    args = iter(argv)
    for arg in args:
        if arg == "--last":
            last = int(next(args))
        elif arg == "--json":
            json_out = next(args)
        else:
            paths.append(arg)
    frames = frames_of(paths)
    if not frames:
        print("frame_costs: no frames in the dumps", file=sys.stderr)
        return 1
    first = max(0, len(frames) - last) if last > 0 else 0
    per_frame = [frame_figures(d) for d in frames[first:]]
    print(report(per_frame, first + 1, [d.path for d in frames[first:]]))
    if json_out:
        with open(json_out, "w") as f:
            json.dump({"first_frame": first + 1, "frames": per_frame}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
