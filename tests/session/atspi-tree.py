# Prints, as JSON, the accessible tree of every application named by the
# first argument, as a screen reader reads it over AT-SPI: for each object
# its role, name, description, extents on the screen, relations (each with
# its targets' names), states, actions and children.
import json
import sys

import pyatspi


def node(obj, depth=0):
    try:
        ext = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        extents = [ext.x, ext.y, ext.width, ext.height]
    except NotImplementedError:
        extents = None
    relations = []
    for relation in obj.getRelationSet():
        targets = [relation.getTarget(i) for i in range(relation.getNTargets())]
        relations.append({"type": pyatspi.relationToString(relation.getRelationType()),
                          "targets": [t.name for t in targets if t is not None]})
    try:
        action = obj.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        actions = []
    states = [pyatspi.stateToString(s) for s in obj.getState().getStates()]
    children = []
    if depth < 12:
        for i in range(obj.childCount):
            child = obj.getChildAtIndex(i)
            if child is not None:
                children.append(node(child, depth + 1))
    return {"role": obj.getRoleName(), "name": obj.name, "description": obj.description,
            "extents": extents, "relations": relations, "states": states, "actions": actions,
            "children": children}


desktop = pyatspi.Registry.getDesktop(0)
apps = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
print(json.dumps([node(app) for app in apps if app is not None and app.name == sys.argv[1]]))
